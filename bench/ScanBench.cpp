// Scans a generated tree (1,000 folders of 100 files for the full run: small files of an extension no parser
// takes, 10% ".txt", 1% 64 x 64 ".png") into a storage volume, once with a rule that parses nothing and once with
// the factory rule that parses everything, with a job window that does nothing and a log file written by the
// scan thread. The same tree is listed by find(1) as the reference. Reports each scan's time, files per second,
// the ratio to find, and the peak resident set (VmHWM, reset before each scan) at 10,000 and 100,000 files.
// Last, the picture worker: the first picture of a scan, which starts the worker, against each later one.
//
// Until the scanner's own built-in parsers land, a stand-in serves the plain-text parser (the file as one text)
// and the picture parser (Qt's reader and a 96 x 96 thumbnail).
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzcatalog/KelParser.h"
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureWorker.h"
#include "qzcatalog/SettingsEntryPoints.h"
#include "qzshared/Dib.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

constexpr uint32_t kTextParser = 4;
constexpr uint32_t kImageParser = 5;

struct SOpenFile {
    QString text;
    QImage image;
};

class BenchBuiltIns : public IBuiltInParsers {
public:
    int32_t Open(uint32_t number, QZ_PARSER_SESSION* session) override
    {
        auto open = std::make_unique<SOpenFile>();
        const QString path = QString::fromUtf16(session->fileName);
        if (number == kTextParser) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return QZ_E_FAIL;
            open->text = QString::fromUtf8(file.readAll());
        } else if (number != kImageParser || !open->image.load(path)) {
            return QZ_E_FAIL;
        }
        session->parserState = reinterpret_cast<intptr_t>(open.release());
        return QZ_S_OK;
    }
    int32_t Close(uint32_t, QZ_PARSER_SESSION* session) override
    {
        delete Of(session);
        return QZ_S_OK;
    }
    int32_t GetFileInfo(QZ_PARSER_SESSION*, char16_t**) override { return QZ_E_FAIL; }
    int32_t GetTextCount(QZ_PARSER_SESSION* session, int32_t* count) override
    {
        *count = Of(session)->text.isEmpty() ? 0 : 1;
        return QZ_S_OK;
    }
    int32_t GetTextInfo(QZ_PARSER_SESSION* session, int32_t, int32_t* length) override
    {
        *length = int32_t(Of(session)->text.size());
        return QZ_S_OK;
    }
    int32_t GetTextFirst(QZ_PARSER_SESSION* session, int32_t, char16_t* buffer, int32_t room,
                         int32_t* delivered) override
    {
        const QString& text = Of(session)->text;
        *delivered = std::min(room, int32_t(text.size()));
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), *delivered, buffer);
        return QZ_S_OK;
    }
    int32_t GetImageCount(QZ_PARSER_SESSION* session, int32_t* count) override
    {
        *count = Of(session)->image.isNull() ? 0 : 1;
        return QZ_S_OK;
    }
    int32_t GetImageInfo(QZ_PARSER_SESSION* session, int32_t, QZ_IMAGE_INFO* info) override
    {
        info->kind = QZ_IMAGE_PICTURE;
        info->width = Of(session)->image.width();
        info->height = Of(session)->image.height();
        return QZ_S_OK;
    }
    int32_t GetImageThumbnail(QZ_PARSER_SESSION* session, int32_t, QZ_THUMBNAIL* thumbnail) override
    {
        const QImage& image = Of(session)->image;
        const QImage small = image.scaled(96, 96, Qt::KeepAspectRatio).convertToFormat(QImage::Format_Indexed8);
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "BMP");
        auto dib = std::make_unique<CDib>();
        const qzDibInfo info{uint32_t(image.width()), uint32_t(image.height()), 32, 0};
        if (!dib->Create(bmp.constData(), uint32_t(bmp.size()), &info))
            return QZ_E_FAIL;
        thumbnail->kind = QZ_IMAGE_PICTURE;
        thumbnail->dib = dib.release();
        return QZ_S_OK;
    }
    int32_t ChangeDirectory(QZ_PARSER_SESSION*, const char16_t*) override { return QZ_E_FAIL; }
    int32_t FindFirst(QZ_PARSER_SESSION*, QZ_ARCHIVE_INFO*) override { return QZ_E_FAIL; }
    int32_t FindNext(QZ_PARSER_SESSION*, QZ_ARCHIVE_INFO*) override { return QZ_E_FAIL; }
    int32_t Extract(QZ_PARSER_SESSION*, const char16_t*, const char16_t*) override { return QZ_E_FAIL; }

private:
    static SOpenFile* Of(QZ_PARSER_SESSION* session) { return reinterpret_cast<SOpenFile*>(session->parserState); }
};

class QuietSink : public IScanJobSink {
public:
    void ScanStarted(bool) override {}
    void ScanFolder(const QString&, const SScanCounters&) override {}
    void ScanCounters(const SScanCounters&) override {}
    void ScanRefresh(const QString&, const SScanCounters&) override {}
    bool AskPassword(const QString&) override { return false; }
    void ScanFinished() override {}
    void CancelScan() override {}
};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// folders x 100 files: every 10th a text, every 100th a picture, the rest small files no parser takes.
void GenerateTree(const QString& root, int folders)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 4, (x ^ y) * 4));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QByteArray text = QByteArray("A short text file of the benchmark tree, scanned as one text value.\n").repeated(2);
    for (int folder = 0; folder < folders; ++folder) {
        const QString dir = root + QStringLiteral("/folder%1/").arg(folder, 4, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int file = 0; file < 100; ++file) {
            const QString name = dir + QStringLiteral("file%1").arg(file, 3, 10, QLatin1Char('0'));
            if (file == 0)
                WriteFile(name + QStringLiteral(".png"), png);
            else if (file % 10 == 1)
                WriteFile(name + QStringLiteral(".txt"), text);
            else
                WriteFile(name + QStringLiteral(".dat"), QByteArray("data"));
        }
    }
}

double FindSeconds(const QString& root)
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {root, QStringLiteral("-printf"), QStringLiteral("%s %T@\\n")});
    find.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e9;
}

void ResetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

long PeakKiB()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct SScanResult {
    double seconds = -1;
    long peakKiB = -1;
    int files = 0;
};

SScanResult Scan(CKelParser& scanner, const QZ_PROFILE& rule, const QString& root, const QString& catalogRoot)
{
    SScanResult result;
    CArchiveCatalog catalog;
    catalog.SetConnection(QZ_CONNECTION_DIRECTORY, catalogRoot);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Bench"));
    CParserParam job;
    if (catalog.CreateVolume(&info, &job.volume, QZ_VOLUME_TEMPORARY_COMMIT) != QZ_S_OK)
        return result;
    job.imageName = QStringLiteral("Bench");
    job.sourceRootPath = root;
    QZ_SHARED_PARSER& state = *scanner.GetSharedParser();
    state.rules.push_back(std::make_unique<QZ_PROFILE>(rule));
    state.ruleIndex = int32_t(state.rules.size() - 1);

    ResetPeak();
    QElapsedTimer timer;
    timer.start();
    if (scanner.Parse(&job) == QZ_S_OK)
        while (!state.doneEvent.WaitFor(std::chrono::milliseconds(20)))
            QCoreApplication::processEvents();
    delete job.volume;  // commits the volume
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.peakKiB = PeakKiB();
    result.files = state.processedFiles;
    state.rules.pop_back();
    return result;
}

// The picture worker's cost: its start with the first picture of a scan, against each later picture.
void MeasurePictureWorker(const QString& folder)
{
    const QString path = folder + QStringLiteral("/worker.png");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(qRgb(40, 120, 200));
    picture.save(path);
    auto thumbnail = [&path](CPictureWorker& worker) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<CPictureReader> reader;
        std::unique_ptr<CDib> dib;
        if (CPictureReader::Open(path, worker, &reader) != QZ_S_OK || reader->GetImageThumbnail(0, {96, 96}, &dib) != QZ_S_OK)
            std::fprintf(stderr, "the picture worker failed\n");
        return double(timer.nsecsElapsed()) / 1e6;
    };
    constexpr int kScans = 10;
    constexpr int kPictures = 200;
    double first = 0;
    double later = 0;
    for (int scan = 0; scan < kScans; ++scan) {
        CPictureWorker worker;
        first += thumbnail(worker);
        for (int i = 0; i < kPictures; ++i)
            later += thumbnail(worker);
    }
    std::printf("picture worker: first picture of a scan (start included) %.2f ms, each later 64 x 64 picture %.3f ms\n",
                first / kScans, later / (kScans * kPictures));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("Data/"));
    const QString tmp = dir.filePath(QStringLiteral("Tmp/"));
    const QString plugIns = dir.filePath(QStringLiteral("PlugIns/"));
    for (const QString& folder : {data, tmp, plugIns, dir.filePath(QStringLiteral("catalog"))})
        QDir().mkpath(folder);

    std::mutex logMutex;
    QFile log(dir.filePath(QStringLiteral("scan.log")));
    log.open(QIODevice::WriteOnly);
    SetLogLineWriter([&](const CErrorMessage& message) {
        std::lock_guard lock(logMutex);
        log.write(message.Text().toUtf8().append('\n'));
    });

    QuietSink sink;
    SSettingsEntryPoints entryPoints;
    entryPoints.createJobWindow = [&sink](void* state) {
        static_cast<QZ_SHARED_PARSER*>(state)->jobSink = &sink;
        return 0;
    };
    SetSettingsEntryPoints(entryPoints);

    CKelParser scanner;
    scanner.SetDataFilePath(data);
    scanner.SetTmpFilePath(tmp);
    scanner.SetPlugInPath(plugIns);
    scanner.ReloadPlugInParsers();
    SScanServices services;
    services.builtInParsers = [](CParserHostBase&) { return std::make_unique<BenchBuiltIns>(); };
    scanner.SetScanServices(services);

    QZ_PROFILE parsingOff;  // empty filters, no aliases, properties or EXIF, file names remembered
    QZ_PROFILE full = *scanner.GetSharedParser()->rules.back();  // "Maximal details"

    std::printf("%-8s %-12s %9s %12s %9s %11s\n", "files", "rule", "seconds", "files/s", "x find", "VmHWM KiB");
    for (int folders : {100, 1000}) {
        const QString root = dir.filePath(QStringLiteral("tree%1").arg(folders));
        GenerateTree(root, folders);
        const double find = FindSeconds(root);
        std::printf("%-8d %-12s %9.3f %12.0f %9s %11s\n", folders * 100, "find", find, folders * 100 / find, "1.0", "-");
        for (const auto& [name, rule] : {std::pair<const char*, const QZ_PROFILE*>{"parsing off", &parsingOff},
                                         std::pair<const char*, const QZ_PROFILE*>{"full rule", &full}}) {
            const SScanResult result = Scan(scanner, *rule, root, dir.filePath(QStringLiteral("catalog")));
            std::printf("%-8d %-12s %9.3f %12.0f %9.1f %11ld\n", result.files, name, result.seconds,
                        result.files / result.seconds, result.seconds / find, result.peakKiB);
        }
    }
    SetLogLineWriter({});
    MeasurePictureWorker(dir.path());
    return 0;
}
