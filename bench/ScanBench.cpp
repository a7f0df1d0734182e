// Scans a generated tree (1,000 folders of 100 files for the full run: small files of an extension no parser
// takes, 10% ".txt", 1% 64 x 64 ".png") into a storage volume, once with a rule that parses nothing and once with
// the factory rule that parses everything, with a job window that does nothing and a log file written by the
// scan thread. The same tree is listed by find(1) as the reference. Reports each scan's time, files per second,
// the ratio to find, and the peak resident set (VmHWM, reset before each scan) at 10,000 and 100,000 files
// (the arguments may name other numbers of folders: "qzCatalog_scan_bench 3000" scans 300,000 files).
// Then the shapes of media, each at two sizes with the rule that parses nothing: folders of 10 files side by
// side in one folder, folders of 1 file side by side, one folder of files, a chain of 1,500 nested folders with
// files at every level, and the tree above. Each prints its ratio to find and how the cost per entry grows from
// the smaller size to the larger ("qzCatalog_scan_bench shapes 10000 1000000" runs only these, at those sizes;
// "shapes=beside 1000000 1100000" only those whose name holds "beside"). Among them: sibling folders named to share
// one value of an unkeyed FNV-1a hash against random names of the same length, and one folder of files beside 200
// sub-folders.
// The scanner runs with its own built-in parsers. Then folders of 2,000 small pictures, X pixmaps, GIFs and BMPs
// against PNGs of the same picture: an X pixmap gets a fresh picture worker each, the PNGs, GIFs and BMPs share one.
// Then folders of camera-like JPEG photos, each with EXIF, XMP and ICC blocks: 100 of 2,000 x 1,500 and 20 of
// 4,000 x 3,000, each against Qt's JPEG reader decoding the same photos whole in this process, as the scan decoded
// them before it decoded them at the size of their thumbnails. Last, the picture worker: the first picture of a
// scan, which starts the worker, against each later one ("qzCatalog_scan_bench photos" runs only the photos).
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzcatalog/KelParser.h"
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureWorker.h"
#include "qzcatalog/SettingsEntryPoints.h"
#include "qzshared/Dib.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include "FnvCollisions.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int kRuns = 3;  // every figure is the median of this many runs, or of those run in kLongRun
constexpr double kLongRun = 60;

class QuietSink : public IScanJobSink {
public:
    void ScanStarted(bool) override {}
    void ScanFolder(const QString&, const SScanCounters&) override {}
    void ScanFile(const QString&, const SScanCounters&) override {}
    void ScanRefresh(const QString&, const SScanCounters&) override {}
    bool AskPassword(const QString&) override { return false; }
    void ScanFinished() override {}
    void CancelScan() override {}
    void ScanStopped(const QString&) override {}
    void ScanEnded() override {}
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
    find.start(QStringLiteral("find"), {root, QStringLiteral("-printf"), QStringLiteral("%s %T@ %p\\n")});
    find.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e9;
}

// The run of median time among runs of measure (a callable returning something with a seconds field).
template <typename Measure>
auto MedianRun(Measure measure)
{
    std::vector<decltype(measure())> runs;
    double spent = 0;
    for (int run = 0; run < kRuns && spent < kLongRun; ++run) {
        runs.push_back(measure());
        spent += runs.back().seconds;
    }
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

// Hands the memory freed by earlier scans back to the system first, so that the peak measured from here is the
// scan's own and not what an earlier, larger scan left in the allocator.
void ResetPeak()
{
    malloc_trim(0);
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
    job.volume->AllowReplacing(info.Name());  // each scan replaces the one before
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

// The picture in the format: Qt writes PNGs and X pixmaps, ImageMagick's convert the GIF from the PNG. Empty
// when it cannot be written.
QByteArray Encoded(const QImage& picture, const char* format, const QString& dir)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (QByteArray(format) != "gif") {
        picture.save(&buffer, format);
        return bytes;
    }
    const QString png = dir + QStringLiteral("/convert.png");
    const QString gif = dir + QStringLiteral("/convert.gif");
    picture.save(png);
    QProcess::execute(QStringLiteral("convert"), {png, gif});
    QFile file(gif);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder of 2,000 pictures of each format, 32 x 32, scanned with the rule given; the X pixmaps', the GIFs' and the
// BMPs' time against the PNGs'.
void ScanPictureFolders(CKelParser& scanner, const QZ_PROFILE& rule, const QString& dir)
{
    constexpr int kPictures = 2000;
    QImage picture(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb(x * 8, y * 8, (x ^ y) * 8));
    double png = 0;
    const std::pair<const char*, const char*> formats[] = {{"png", "PNGs"}, {"xpm", "X pixmaps"}, {"gif", "GIFs"},
                                                          {"bmp", "BMPs"}};
    for (const auto& [format, name] : formats) {
        const QByteArray bytes = Encoded(picture, format, dir);
        if (bytes.isEmpty()) {
            std::printf("no %s: the picture cannot be written as one\n", name);
            continue;
        }
        const QString root = dir + QStringLiteral("/pictures-") + QLatin1String(format);
        QDir().mkpath(root);
        for (int i = 0; i < kPictures; ++i)
            WriteFile(root + QStringLiteral("/picture%1.").arg(i, 4, 10, QLatin1Char('0')) + QLatin1String(format),
                      bytes);
        const SScanResult result =
            MedianRun([&] { return Scan(scanner, rule, root, dir + QStringLiteral("/catalog")); });
        std::printf("%-8d %-12s %9.3f %12.0f %9s %11ld\n", result.files, format, result.seconds,
                    result.files / result.seconds, "-", result.peakKiB);
        if (png == 0)
            png = result.seconds;
        else
            std::printf("%d %s against %d PNGs: ratio %.2f\n", kPictures, name, kPictures, result.seconds / png);
    }
}

// A JPEG marker segment: the marker, its length and its data.
QByteArray JpegSegment(uint8_t marker, const QByteArray& data)
{
    const int length = int(data.size()) + 2;
    return QByteArray(1, '\xFF') + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
}

// An EXIF block as a camera writes one, little-endian: the picture's directory (maker, model, orientation, date)
// and its EXIF directory (exposure, aperture, date taken).
QByteArray CameraExif()
{
    QByteArray values;  // the values placed after both directories
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); };
    const auto le32 = [&](uint32_t v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); };
    constexpr uint32_t kMain = 8, kMainEntries = 5, kExifEntries = 3;
    const uint32_t exifAt = kMain + 2 + kMainEntries * 12 + 4;
    const uint32_t valuesAt = exifAt + 2 + kExifEntries * 12 + 4;
    const auto entry = [&](int tag, int type, uint32_t count, const QByteArray& value) {
        if (value.size() <= 4)
            return le16(tag) + le16(type) + le32(count) + value + QByteArray(4 - value.size(), '\0');
        const uint32_t at = valuesAt + uint32_t(values.size());
        values += value;
        return le16(tag) + le16(type) + le32(count) + le32(at);
    };
    const QByteArray date("2024:05:17 14:03:22", 20);
    tiff += le16(kMainEntries);
    tiff += entry(0x010F, 2, 12, QByteArray("Bench Maker", 12));
    tiff += entry(0x0110, 2, 14, QByteArray("Bench Camera", 14));
    tiff += entry(0x0112, 3, 1, le16(1));
    tiff += entry(0x0132, 2, 20, date);
    tiff += entry(0x8769, 4, 1, le32(exifAt));
    tiff += le32(0);
    tiff += le16(kExifEntries);
    tiff += entry(0x829A, 5, 1, le32(1) + le32(250));
    tiff += entry(0x829D, 5, 1, le32(28) + le32(10));
    tiff += entry(0x9003, 2, 20, date);
    tiff += le32(0);
    return QByteArray("Exif\0\0", 6) + tiff + values;
}

// A camera-like photo: pixels of smooth light with grain, and after the start marker an EXIF block, an XMP packet
// and the sRGB profile, as cameras and photo programs write them.
QByteArray CameraPhoto(QSize size)
{
    QImage photo(size, QImage::Format_RGB32);
    const int width = size.width();
    const int height = size.height();
    uint32_t grain = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            grain = grain * 1103515245u + 12345u;
            const int noise = int((grain >> 16) & 15);
            line[x] = qRgb((x * 250 / width + noise) & 0xFF, (y * 250 / height + noise) & 0xFF,
                           ((x + y) * 250 / (width + height) + noise) & 0xFF);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG", 90);
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/", 29)
                           + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                             "22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/"
                             "xap/1.0/\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta>";
    const QByteArray icc = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QColorSpace(QColorSpace::SRgb).iccProfile();
    return jpeg.left(2) + JpegSegment(0xE1, CameraExif()) + JpegSegment(0xE1, xmp) + JpegSegment(0xE2, icc)
           + jpeg.mid(2);
}

// Qt's JPEG reader decoding every photo of the folder whole in this process, with the fast transform the scan's
// reader asks for.
double DecodeWholeSeconds(const QString& root)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString& name : QDir(root).entryList(QDir::Files)) {
        QImageReader reader(root + u'/' + name);
        reader.setQuality(49);
        if (reader.read().isNull())
            std::fprintf(stderr, "cannot decode %s\n", qPrintable(name));
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// A folder of camera-like JPEG photos (CameraPhoto) of that size scanned with the rule given, against Qt's reader
// decoding them whole. The folder is removed after its scans.
void ScanPhotoFolder(CKelParser& scanner, const QZ_PROFILE& rule, const QString& dir, int photos, QSize size)
{
    const QByteArray photo = CameraPhoto(size);
    const QString root = dir + QStringLiteral("/photos");
    QDir().mkpath(root);
    for (int i = 0; i < photos; ++i)
        WriteFile(root + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), photo);
    const double decode = MedianRun([&] { return SScanResult{DecodeWholeSeconds(root)}; }).seconds;
    const SScanResult result = MedianRun([&] { return Scan(scanner, rule, root, dir + QStringLiteral("/catalog")); });
    std::printf("%-8d %-12s %9.3f %12.0f %9s %11ld\n", result.files, "jpeg photos", result.seconds,
                result.files / result.seconds, "-", result.peakKiB);
    std::printf("%d camera-like JPEG photos of %d x %d (%lld KiB each): %.1f ms a photo; Qt's reader decodes them "
                "whole in %.3f s: ratio %.2f\n",
                photos, size.width(), size.height(), static_cast<long long>(photo.size() / 1024),
                result.seconds * 1000 / photos, decode, result.seconds / decode);
    QDir(root).removeRecursively();
}

void ScanPhotoFolders(CKelParser& scanner, const QZ_PROFILE& rule, const QString& dir)
{
    ScanPhotoFolder(scanner, rule, dir, 100, {2000, 1500});
    ScanPhotoFolder(scanner, rule, dir, 20, {4000, 3000});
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


// A file of a few bytes in the folder open at folderFd, made without Qt: the large shapes hold up to a million of
// them, and a chain's folders are reached through their parents' descriptors rather than their long paths.
void WriteSmallFile(int folderFd, const QByteArray& name, const QByteArray& content)
{
    const int fd = ::openat(folderFd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, content.constData(), content.size()) != content.size())
        std::fprintf(stderr, "cannot write %s\n", name.constData());
    if (fd >= 0)
        ::close(fd);
}

void WriteSmallFiles(int folderFd, int count, const QByteArray& content = "data")
{
    for (int file = 0; file < count; ++file)
        WriteSmallFile(folderFd, "file" + QByteArray::number(file), content);
}

// Makes the folder name inside the folder open at parentFd (AT_FDCWD: name is a path) and answers a descriptor
// open on it.
int MakeFolder(int parentFd, const QByteArray& name)
{
    ::mkdirat(parentFd, name.constData(), 0755);
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        std::fprintf(stderr, "cannot make the folder %s\n", name.constData());
    return fd;
}

// Makes a shape of about entries files and folders under root; answers the number made.
using ShapeMaker = int (*)(const QString& root, int entries);

int SideBySide(const QString& root, int entries, int filesEach)
{
    const int folders = std::max(1, entries / (filesEach + 1));
    const int rootFd = MakeFolder(AT_FDCWD, QFile::encodeName(root));
    for (int folder = 0; folder < folders; ++folder) {
        const int fd = MakeFolder(rootFd, "day" + QByteArray::number(folder));
        WriteSmallFiles(fd, filesEach);
        ::close(fd);
    }
    ::close(rootFd);
    return folders * (filesEach + 1);
}

int OneFolder(const QString& root, int entries)
{
    const int fd = MakeFolder(AT_FDCWD, QFile::encodeName(root));
    WriteSmallFiles(fd, entries);
    ::close(fd);
    return entries;
}

// A chain of 1,500 nested folders with the files spread over its levels.
int Chain(const QString& root, int entries)
{
    constexpr int kDepth = 1500;
    const int filesEach = std::max(0, entries / kDepth - 1);
    int fd = MakeFolder(AT_FDCWD, QFile::encodeName(root));
    for (int level = 0; level < kDepth; ++level) {
        const int next = MakeFolder(fd, "d");
        ::close(fd);
        fd = next;
        WriteSmallFiles(fd, filesEach);
    }
    ::close(fd);
    return kDepth * (filesEach + 1);
}

// Empty folders side by side, named as the list says.
int NamedFolders(const QString& root, const QStringList& names)
{
    const int rootFd = MakeFolder(AT_FDCWD, QFile::encodeName(root));
    for (const QString& name : names)
        ::close(MakeFolder(rootFd, name.toLatin1()));
    ::close(rootFd);
    return int(names.size());
}

// Folder names that share one value of the unkeyed FNV-1a hash over case-folded units.
int CollidingFolders(const QString& root, int entries)
{
    return NamedFolders(root, fnvcollisions::CollidingNames(entries));
}

// Random folder names of the letters and length of the colliding ones.
int RandomFolders(const QString& root, int entries)
{
    const qsizetype length = fnvcollisions::CollidingNames(entries).front().size();
    std::mt19937 random(11);
    QStringList names;
    for (int i = 0; i < entries; ++i) {
        QString name;
        for (qsizetype at = 0; at < length; ++at)
            name += QLatin1Char(fnvcollisions::kAlphabet[random() % fnvcollisions::kLetters]);
        names << name;
    }
    return NamedFolders(root, names);
}

// One folder of empty files beside 200 sub-folders of 40 empty folders each, about entries in all: the scan looks each
// inner folder's name up in its sub-folder before it makes it, so each sub-folder is indexed in turn, between the
// lookups in the large folder that make the sub-folders.
int OneFolderBesideFolders(const QString& root, int entries)
{
    constexpr int kFolders = 200;
    constexpr int kInnerEach = 40;
    const int fd = MakeFolder(AT_FDCWD, QFile::encodeName(root));
    const int files = std::max(0, entries - kFolders * (kInnerEach + 1));
    WriteSmallFiles(fd, files, QByteArray());  // empty: millions of them take no room on a memory file system
    for (int folder = 0; folder < kFolders; ++folder) {
        const int sub = MakeFolder(fd, "sub" + QByteArray::number(folder));
        for (int inner = 0; inner < kInnerEach; ++inner)
            ::close(MakeFolder(sub, "inner" + QByteArray::number(inner)));
        ::close(sub);
    }
    ::close(fd);
    return files + kFolders * (kInnerEach + 1);
}

int BenchTree(const QString& root, int entries)
{
    const int folders = std::max(1, entries / 101);
    GenerateTree(root, folders);
    return folders * 101;
}

struct SShape {
    const char* name;
    ShapeMaker make;
};

const SShape kShapes[] = {
    {"side by side, 10 files each", [](const QString& root, int entries) { return SideBySide(root, entries, 10); }},
    {"side by side, 1 file each", [](const QString& root, int entries) { return SideBySide(root, entries, 1); }},
    {"one folder", OneFolder},
    {"chain 1,500 deep", Chain},
    {"folders of 100 files", BenchTree},
    {"colliding folder names", CollidingFolders},
    {"random folder names", RandomFolders},
    {"files beside 200 folders", OneFolderBesideFolders},
};

// Each shape whose name holds only (every shape when empty) at each size with the rule given: the scan against
// find of the same tree, and the growth of the cost per entry from the first size to the last. Each tree is
// removed after its scans.
void ScanShapes(CKelParser& scanner, const QZ_PROFILE& rule, const QString& dir, const QList<int>& sizes,
                const QString& only = QString())
{
    std::printf("\nshapes, rule that parses nothing; reference find TREE -printf '%%s %%T@ %%p\\n'\n");
    std::printf("%-28s %9s %9s %9s %8s %9s %11s\n", "shape", "entries", "find s", "scan s", "x find", "us/entry",
                "VmHWM KiB");
    for (const SShape& shape : kShapes) {
        if (!QLatin1String(shape.name).contains(only))
            continue;
        double firstPerEntry = 0;
        double firstFindPerEntry = 0;
        for (const int size : sizes) {
            const QString root = dir + QStringLiteral("/shape");
            const int entries = shape.make(root, size);
            const double find = MedianRun([&] { return SScanResult{FindSeconds(root)}; }).seconds;
            const SScanResult scan =
                MedianRun([&] { return Scan(scanner, rule, root, dir + QStringLiteral("/catalog")); });
            const double perEntry = scan.seconds / entries;
            std::printf("%-28s %9d %9.3f %9.3f %8.2f %9.2f %11ld\n", shape.name, entries, find, scan.seconds,
                        scan.seconds / find, perEntry * 1e6, scan.peakKiB);
            if (firstPerEntry == 0) {
                firstPerEntry = perEntry;
                firstFindPerEntry = find / entries;
            } else {
                std::printf("%-28s growth of the cost per entry from %d to %d entries: scan %.2f, find %.2f\n",
                            shape.name, sizes.front(), size, perEntry / firstPerEntry,
                            find / entries / firstFindPerEntry);
            }
            // rm walks the tree by descriptors: removing by paths would look up every level of a deep chain.
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), root});
            std::fflush(stdout);
        }
    }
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
    QZ_PROFILE parsingOff;  // empty filters, no aliases, properties or EXIF, file names remembered
    QZ_PROFILE full = *scanner.GetSharedParser()->rules.back();  // "Maximal details"
    // Both take empty files, stated here rather than left to the defaults: a rule that skips them has the
    // counting pass read every entry's status, so the figures compare across versions only with the flag fixed.
    parsingOff.zero_files = full.zero_files = true;

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("photos")}) {
        ScanPhotoFolders(scanner, full, dir.path());
        SetLogLineWriter({});
        return 0;
    }
    const bool onlyShapes = !arguments.isEmpty() && arguments.first().startsWith(QLatin1String("shapes"));
    if (onlyShapes) {
        const QString only = arguments.takeFirst().section(u'=', 1);
        QList<int> sizes;
        for (const QString& argument : arguments)
            sizes << argument.toInt();
        ScanShapes(scanner, parsingOff, dir.path(), sizes.isEmpty() ? QList<int>{10000, 100000} : sizes, only);
        SetLogLineWriter({});
        return 0;
    }
    QList<int> folderCounts;
    for (const QString& argument : arguments)
        folderCounts << argument.toInt();
    if (folderCounts.isEmpty())
        folderCounts = {100, 1000};

    std::printf("reference: find TREE -printf '%%s %%T@ %%p\\n'; medians of %d runs\n", kRuns);
    std::printf("%-8s %-12s %9s %12s %9s %11s\n", "files", "rule", "seconds", "files/s", "x find", "VmHWM KiB");
    for (int folders : folderCounts) {
        const QString root = dir.filePath(QStringLiteral("tree%1").arg(folders));
        GenerateTree(root, folders);
        const double find = MedianRun([&] { return SScanResult{FindSeconds(root)}; }).seconds;
        std::printf("%-8d %-12s %9.3f %12.0f %9s %11s\n", folders * 100, "find", find, folders * 100 / find, "1.0", "-");
        for (const auto& [name, rule] : {std::pair<const char*, const QZ_PROFILE*>{"parsing off", &parsingOff},
                                         std::pair<const char*, const QZ_PROFILE*>{"full rule", &full}}) {
            const SScanResult result =
                MedianRun([&] { return Scan(scanner, *rule, root, dir.filePath(QStringLiteral("catalog"))); });
            std::printf("%-8d %-12s %9.3f %12.0f %9.1f %11ld\n", result.files, name, result.seconds,
                        result.files / result.seconds, result.seconds / find, result.peakKiB);
        }
    }
    ScanShapes(scanner, parsingOff, dir.path(), {10000, 100000});
    ScanPictureFolders(scanner, full, dir.path());
    ScanPhotoFolders(scanner, full, dir.path());
    SetLogLineWriter({});
    MeasurePictureWorker(dir.path());
    return 0;
}
