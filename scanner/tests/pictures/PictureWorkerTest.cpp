#include "BuiltInHost.h"
#include "ExifBuilder.h"
#include "PictureFixtures.h"
#include "PictureHeaders.h"
#include "PictureLoaders.h"
#include "PictureMeasure.h"
#include "PictureWorkerProtocol.h"
#include "ScopedEnvironment.h"
#include "SystemFormats.h"
#include "WorkerFollowUp.h"
#include "ZipBuilder.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureWorker.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QObject>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

const QSize kBox(96, 96);
const QByteArray kPngSignature("\x89PNG\r\n\x1A\n", 8);

QByteArray Le16(int value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<uint16_t>(uint16_t(value), bytes.data());
    return bytes;
}

QByteArray Le32(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<uint32_t>(value, bytes.data());
    return bytes;
}

// A GIF without colour tables: the logical screen, then per frame its rectangle and a few bytes of data.
QByteArray Gif(QSize screen, const QList<QRect>& frames)
{
    QByteArray gif = "GIF89a" + Le16(screen.width()) + Le16(screen.height()) + QByteArray(3, '\0');
    for (const QRect& frame : frames)
        gif += ',' + Le16(frame.x()) + Le16(frame.y()) + Le16(frame.width()) + Le16(frame.height())
               + QByteArray("\x00\x02\x08\x84\x8F\xA9\xCB\xED\x0F\x63\x2B\x00", 12);
    return gif + ';';
}

// A GIF whose 256-colour palette DevIL reads before it finds the frame's data cut short.
QByteArray CutGifWithPalette()
{
    return "GIF89a" + Le16(4) + Le16(4) + QByteArray("\x87\0\0", 3) + QByteArray(768, '\x11') + ',' + Le16(0) + Le16(0)
           + Le16(4) + Le16(4) + QByteArray("\0\x08\x05\x01\x02\x03\x04;", 9);
}

// A GIF whose frame lies far outside its 4 x 4 logical screen.
QByteArray GifFrameOutsideItsScreen()
{
    return "GIF89a" + Le16(4) + Le16(4) + QByteArray("\x80\0\0\0\0\0\xFF\xFF\xFF", 9) + ',' + Le16(2) + Le16(2)
           + Le16(200) + Le16(200)
           + QByteArray("\0\x02\x16\x8C\x2D\x99\x87\x2A\x1C\xDC\x33\xA0\x02\x75\xEC\x95\xFA\xA8\xDE\x60\x8C\x04"
                        "\x91\x4C\x01\x00;",
                        27);
}

// A PNG whose compressed pixels are damaged.
QByteArray DamagedPng()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    MakeTestPicture(10, 10, 50).save(&buffer, "PNG");
    const qsizetype data = png.indexOf("IDAT") + 4;
    for (qsizetype i = data + 2; i < data + 12 && i < png.size(); ++i)
        png[i] = char(png[i] ^ 0x5A);
    return png;
}

// A file of the fixtures with every third byte from offset on turned over.
QByteArray Damaged(const QString& path, qsizetype offset)
{
    QByteArray bytes = ReadTestFile(path);
    for (qsizetype i = offset; i < bytes.size(); i += 3)
        bytes[i] = char(~bytes[i]);
    return bytes;
}

// Red, green, blue and white quarters.
const QRgb kQuarters[2][2] = {{qRgb(255, 0, 0), qRgb(0, 255, 0)}, {qRgb(0, 0, 255), qRgb(255, 255, 255)}};

QImage Quarters(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, kQuarters[y * 2 / size.height()][x * 2 / size.width()]);
    return picture;
}

// The colour at the middle of each quarter of the thumbnail.
QList<QRgb> QuarterColours(const QImage& thumbnail)
{
    QList<QRgb> colours;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            colours.append(thumbnail.pixel(thumbnail.width() * (1 + 2 * column) / 4, thumbnail.height() * (1 + 2 * row) / 4));
    return colours;
}

int ColourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

QByteArray Encoded(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// The picture as a JPEG of quality 90.
QByteArray Jpeg(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
    return bytes;
}

// A JPEG of the picture (Jpeg) as a camera and a photo program leave it: after its start, an EXIF block (maker,
// model, an orientation that turns it, the date taken, the exposure), an XMP packet, IPTC data in a Photoshop block
// and the sRGB profile.
QByteArray CameraJpeg(const QImage& picture)
{
    const auto segment = [](uint8_t marker, const QByteArray& data) {
        return QByteArray(1, '\xFF') + char(marker) + Be16(uint16_t(data.size() + 2)) + data;
    };
    scanner_test::CExifBuilder exif(false);
    using Directory = scanner_test::CExifBuilder::Directory;
    exif.AddText(Directory::kMain, 0x010F, "Maker");
    exif.AddText(Directory::kMain, 0x0110, "Camera 5");
    exif.AddShort(Directory::kMain, 0x0112, 6);
    exif.AddText(Directory::kExif, 0x9003, "2024:05:17 14:03:22");
    exif.AddRational(Directory::kExif, 0x829A, 1, 250);
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/", 29)
                           + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                             "22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>";
    const QByteArray caption = "A caption";
    const QByteArray iptc = QByteArray("\x1C\x02\x78", 3) + Be16(uint16_t(caption.size())) + caption + '\0';
    const QByteArray photoshop = QByteArray("Photoshop 3.0\0008BIM\x04\x04\0\0", 22) + Be32(uint32_t(iptc.size())) + iptc;
    const QByteArray icc = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QColorSpace(QColorSpace::SRgb).iccProfile();
    const QByteArray jpeg = Jpeg(picture);
    return jpeg.left(2) + segment(0xE1, exif.Build()) + segment(0xE1, xmp) + segment(0xED, photoshop)
           + segment(0xE2, icc) + jpeg.mid(2);
}

// A progressive JPEG of the picture whose last scan is repeated until it holds that many scans in all.
QByteArray JpegOfScans(const QImage& picture, int scans)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(picture));
    const QByteArray startOfScan("\xFF\xDA");
    const qsizetype last = jpeg.lastIndexOf(startOfScan);
    const qsizetype end = jpeg.lastIndexOf("\xFF\xD9");
    const int written = int(jpeg.count(startOfScan));
    EXPECT_GT(written, 1);
    EXPECT_LE(written, scans);
    return jpeg.left(end) + jpeg.mid(last, end - last).repeated(scans - written) + jpeg.mid(end);
}

// A photo-like picture: smooth light in three directions with a fine grain.
QImage PhotoLike(QSize size)
{
    QImage photo(size, QImage::Format_RGB32);
    uint32_t grain = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            grain = grain * 1103515245u + 12345u;
            const int noise = int((grain >> 16) & 15);
            line[x] = qRgb((x * 200 / size.width() + noise) & 0xFF, (y * 200 / size.height() + noise) & 0xFF,
                           ((x + y) * 100 / (size.width() + size.height()) + 60 + noise) & 0xFF);
        }
    }
    return photo;
}

// Line art: lines one and two pixels wide, black on white, in the given format (RGB32 or grey).
QImage LineArt(QSize size, QImage::Format format)
{
    QImage art(size, format);
    art.fill(Qt::white);
    QPainter painter(&art);
    for (int step = 0; step < 40; ++step) {
        painter.setPen(QPen(Qt::black, 1 + step % 2));
        painter.drawLine(step * size.width() / 40, 0, size.width() - 1, step * size.height() / 40);
        painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), step * 7, step * 5);
    }
    return art;
}

// The peak signal-to-noise ratio of two pictures of one size over their red, green and blue, in decibels; infinite
// for equal pictures.
double Psnr(const QImage& a, const QImage& b)
{
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += double(d) * d;
        }
    const double mean = squares / (3.0 * first.width() * first.height());
    return 10 * std::log10(255.0 * 255.0 / mean);
}

// The workers' parents this process started, and the picture workers they run.
QList<int> Parents()
{
    return ChildProcesses(getpid(), "qzPictureWorker");
}

QList<int> Workers()
{
    QList<int> workers;
    for (const int parent : Parents())
        workers += ChildProcesses(parent, "qzPictureWorker");
    return workers;
}

// The workers once there are count of them: a worker ended without a wait may still be there for a moment. The
// workers there are when that did not happen within a generous ceiling.
QList<int> WorkersOnceThereAre(qsizetype count)
{
    QElapsedTimer waited;
    waited.start();
    QList<int> workers = Workers();
    while (workers.size() != count && waited.elapsed() < 20'000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        workers = Workers();
    }
    return workers;
}

// The fields of /proc/<pid>/stat after the command: the state first.
QList<QByteArray> StatFields(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// The bytes the process wrote so far ("wchar" of /proc/<pid>/io); 0 once it is gone.
uint64_t BytesWritten(int pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toULongLong();
    return 0;
}

// The warnings sent while it lives, and where each was sent (QZ_MSG_TO_LIST, QZ_MSG_TO_LOG).
class WarningCapture
{
public:
    WarningCapture()
    {
        SetErrorMessageReceiver(&m_context, [this](const CErrorMessage& message) {
            if (message.type == QZ_MSG_WARNING) {
                texts.append(message.Text());
                flags.append(message.flags);
            }
        });
    }
    ~WarningCapture() { ClearErrorMessageReceiver(); }
    QStringList texts;
    QList<uint32_t> flags;

private:
    QObject m_context;
};

class PictureWorkerTest : public ::testing::Test
{
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WriteTestFile(path, bytes));
        return path;
    }

    QString GoodPicture()
    {
        const QString path = m_dir.filePath(QStringLiteral("good.png"));
        EXPECT_TRUE(MakeTestPicture(120, 40, 5).save(path));
        return path;
    }

    // A picture of one colour, 24 bits a pixel, saved in the format its name's extension names.
    QString FlatPicture(const QString& name, QSize size)
    {
        QImage picture(size, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // Opens the file through the worker and makes its first page's thumbnail; true when both worked.
    static bool Thumbnail(CPictureWorker& worker, const QString& path)
    {
        std::unique_ptr<CPictureReader> reader;
        std::unique_ptr<CDib> dib;
        return CPictureReader::Open(path, worker, &reader) == QZ_S_OK && reader->GetImageThumbnail(0, kBox, &dib) == QZ_S_OK
               && dib;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(PictureAnswerTest, BytesThatAreNotAnAnswerToTheRequestAreRefused)
{
    SPictureRequest page;
    page.call = PictureCall::Page;
    page.box = kBox;
    SPictureAnswer thumbnail;
    thumbnail.status = kPictureDone;
    thumbnail.size = QSize(200, 100);
    thumbnail.depth = 24;
    thumbnail.fitted = QImage(96, 48, QImage::Format_RGB32);
    thumbnail.fitted.fill(Qt::red);
    const QByteArray answer = EncodeAnswer(thumbnail);
    const std::optional<SPictureAnswer> decoded = DecodeAnswer(answer, page);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->fitted, thumbnail.fitted);
    EXPECT_EQ(decoded->size, thumbnail.size);

    SPictureRequest open;
    open.call = PictureCall::Open;
    open.loader = kPictureLoaderFreeImage;
    SPictureAnswer opened;
    opened.status = kPictureDone;
    opened.loader = kPictureLoaderFreeImage;
    opened.pages = 1;
    ASSERT_TRUE(DecodeAnswer(EncodeAnswer(opened), open));

    SPictureRequest measure;
    measure.call = PictureCall::Measure;
    SPictureAnswer measured;
    measured.status = kPictureDone;
    measured.loader = kPictureLoaderDevIL;
    measured.size = QSize(300, 200);
    measured.hurt = true;
    // A note's control characters come escaped: a worker may send anything there.
    measured.note = QStringLiteral("unknown tag\n[00:00:00] forged\x1b[2J");
    const std::optional<SPictureAnswer> decodedMeasure = DecodeAnswer(EncodeAnswer(measured), measure);
    ASSERT_TRUE(decodedMeasure);
    EXPECT_EQ(decodedMeasure->size, QSize(300, 200));
    EXPECT_TRUE(decodedMeasure->hurt);
    EXPECT_EQ(decodedMeasure->note, QStringLiteral("unknown tag\\n[00:00:00] forged\\x1B[2J"));

    auto field = [](QByteArray bytes, int offset, uint32_t value) {
        qToLittleEndian<uint32_t>(value, bytes.data() + offset);
        return bytes;
    };
    const struct {
        const char* what;
        QByteArray bytes;
        const SPictureRequest& request;
    } cases[] = {
        {"cut short", answer.chopped(1), page},
        {"a byte too many", answer + 'x', page},
        {"unknown status", field(answer, 0, 7), page},
        {"original beyond the limits", field(answer, 12, 30000), page},
        {"fitted wider than the box", field(field(answer, 24, 97), 28, 1), page},
        {"fitted not the fit of the original", field(field(answer, 24, 48), 28, 96), page},
        {"a loader not asked for", EncodeAnswer(opened).replace(4, 4, Le32(kPictureLoaderDevIL)), open},
        {"no pages", field(EncodeAnswer(opened), 8, 0), open},
        {"pixels in an open's answer", EncodeAnswer(opened) + QByteArray(4, '\0'), open},
        {"measured beyond the limits", field(EncodeAnswer(measured), 12, 30000), measure},
        {"a note longer than allowed", field(EncodeAnswer(opened) + QByteArray(600, 'x'), 36, 600), open},
        {"a note past the end", field(EncodeAnswer(measured), 36, 12), measure},
        {"hurt neither yes nor no", field(EncodeAnswer(opened), 32, 2), open},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(DecodeAnswer(c.bytes, c.request)) << c.what;
}

TEST(WorkerFollowUpTest, WhatFollowsACallFollowsHowItEnded)
{
    using End = WorkerCallEnd;
    using Next = WorkerFollowUp;
    const struct {
        End end;
        bool servedOthers;
        bool readWell;
        Next next;
    } cases[] = {
        {End::Answered, false, true, Next::Keep},
        {End::Answered, true, true, Next::Keep},
        // Another format, or a decoding that failed.
        {End::Answered, false, false, Next::ThisPictureOnly},
        {End::Answered, true, false, Next::ThisPictureOnly},
        // The harm may come from an earlier picture: once more on a new worker, which served no other.
        {End::Died, true, false, Next::Retry},
        {End::Died, false, false, Next::Fail},
        // The picture spent its processor time: no second budget.
        {End::DiedOfProcessorLimit, true, false, Next::Fail},
        {End::DiedOfProcessorLimit, false, false, Next::Fail},
        // A stall or a trickle, and a flood, cost no second wait.
        {End::Stalled, true, false, Next::Fail},
        {End::Late, true, false, Next::Fail},
        {End::OverTime, true, false, Next::Fail},
        {End::Flooded, true, false, Next::Fail},
        // A worker that answers wrongly may have been taken over by an earlier picture.
        {End::Garbage, true, false, Next::Retry},
        {End::Garbage, false, false, Next::Fail},
        {End::Cancelled, true, false, Next::Abandon},
        {End::Cancelled, false, false, Next::Abandon},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FollowUpOfCall(c.end, c.servedOthers, c.readWell), c.next)
            << int(c.end) << " served others " << c.servedOthers << " read well " << c.readWell;
}

TEST(ReadWellTest, TheScannerHoldsAPictureAsReadWellByItsRequestItsNameAndItsFirstBytes)
{
    const QByteArray png = kPngSignature + "rest";
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 12);
    const QByteArray tiff("MM\0*\0\0\0\x08", 8);
    const QByteArray webp("RIFF\x10\0\0\0WEBP", 12);
    const QByteArray gif("GIF89a\x01\0\x01\0\0\0", 12);
    const QByteArray bmp("BM\x3E\0\0\0\0\0\0\0\x3E\0", 12);
    const uint32_t asPng = SystemFormatOf(QStringLiteral("a.png"), png);
    const uint32_t none = kNoSystemFormat;
    const int any = kAnyWorkerLoader;
    const int freeImage = kPictureLoaderFreeImage;
    const int devil = kPictureLoaderDevIL;
    const int qt = kPictureLoaderQt;
    const uint32_t failed = uint32_t(PictureOpen::Unreadable);
    const struct {
        const char* what;
        const char* name;
        QByteArray start;
        PictureCall call;
        int asked;
        uint32_t format;  // the format whose reader alone was asked
        int answered;
        uint32_t status;
        bool readWell;
    } cases[] = {
        {"a PNG asked of its reader", "a.png", png, PictureCall::Open, qt, asPng, qt, kPictureDone, true},
        {"a PNG's measure", "a.PNG", png, PictureCall::Measure, qt, asPng, qt, kPictureDone, true},
        {"a page of a PNG", "a.png", png, PictureCall::Page, qt, asPng, 0, kPictureDone, true},
        {"a JPEG", "a.jpeg", jpeg, PictureCall::Open, qt, SystemFormatOf(QStringLiteral("a.jpg"), jpeg), qt,
         kPictureDone, true},
        {"a TIFF", "a.tif", tiff, PictureCall::Open, qt, SystemFormatOf(QStringLiteral("a.tiff"), tiff), qt,
         kPictureDone, true},
        {"a WebP", "a.webp", webp, PictureCall::Open, qt, SystemFormatOf(QStringLiteral("a.webp"), webp), qt,
         kPictureDone, true},
        {"a GIF", "a.gif", gif, PictureCall::Open, qt, SystemFormatOf(QStringLiteral("a.gif"), gif), qt, kPictureDone,
         true},
        {"a BMP", "a.bmp", bmp, PictureCall::Open, qt, SystemFormatOf(QStringLiteral("a.dib"), bmp), qt, kPictureDone,
         true},
        // The worker's word on which loader read the picture counts for nothing.
        {"a PNG of any loader, said to be FreeImage's", "a.png", png, PictureCall::Open, any, none, freeImage,
         kPictureDone, false},
        {"a PNG of FreeImage's", "a.png", png, PictureCall::Open, freeImage, none, freeImage, kPictureDone, false},
        {"a PNG of DevIL's, said to be Qt's", "a.png", png, PictureCall::Open, devil, none, qt, kPictureDone, false},
        {"a PNG of Qt's readers picked by its bytes", "a.png", png, PictureCall::Open, qt, none, qt, kPictureDone,
         false},
        {"a page of a PNG of FreeImage's", "a.png", png, PictureCall::Page, freeImage, none, 0, kPictureDone, false},
        // The request's format, the name and the bytes agree.
        {"a PNG's name on JPEG's bytes", "a.png", jpeg, PictureCall::Open, qt, asPng, qt, kPictureDone, false},
        {"PNG's bytes under another name", "a.xpm", png, PictureCall::Open, qt, asPng, qt, kPictureDone, false},
        {"no name's extension", "png", png, PictureCall::Open, qt, asPng, qt, kPictureDone, false},
        {"a RIFF file that is not WebP", "a.webp", QByteArray("RIFF\x10\0\0\0WAVE", 12), PictureCall::Open, qt,
         SystemFormatOf(QStringLiteral("a.webp"), webp), qt, kPictureDone, false},
        {"a signature cut short", "a.png", kPngSignature.left(5), PictureCall::Open, qt, asPng, qt, kPictureDone,
         false},
        {"a GIF asked as a PNG", "a.gif", gif, PictureCall::Open, qt, asPng, qt, kPictureDone, false},
        {"an open that failed", "a.png", png, PictureCall::Open, qt, asPng, qt, failed, false},
        {"a page that failed", "a.png", png, PictureCall::Page, qt, asPng, 0, kPictureFailed, false},
    };
    for (const auto& c : cases) {
        SPictureRequest request;
        request.call = c.call;
        request.loader = c.asked;
        request.format = c.format;
        request.path = QByteArray("/medium/") + c.name;
        SPictureAnswer answer;
        answer.status = c.status;
        answer.loader = c.answered;
        EXPECT_EQ(ReadWellBySystemLibrary(request, answer, c.start), c.readWell) << c.what;
    }
}

TEST(PictureMeasureTest, TheScannerMeasuresPicturesItselfAndRefusesAJpegOfMoreScansThanARealPictureHas)
{
    const QImage picture = MakeTestPicture(64, 48, 3);
    QByteArray bmp = Encoded(picture, "BMP");
    QByteArray topDown = bmp;
    qToLittleEndian<int32_t>(-48, topDown.data() + 22);
    const QByteArray jpeg = JpegOfScans(picture, 200);
    const QString tooMany = QStringLiteral("its JPEG data has more than 200 scans");
    const struct {
        const char* what;
        QByteArray bytes;
        uint64_t pixels;
        QString refusal;
    } cases[] = {
        {"PNG", Encoded(picture, "PNG"), 64 * 48, {}},
        {"BMP", bmp, 64 * 48, {}},
        {"BMP stored top down", topDown, 64 * 48, {}},
        {"baseline JPEG", Encoded(picture, "JPG"), 64 * 48, {}},
        {"JPEG of 200 scans", jpeg, 64 * 48, {}},
        {"JPEG of 201 scans", JpegOfScans(picture, 201), 64 * 48, tooMany},
        {"JPEG of 3000 scans", JpegOfScans(picture, 3000), 64 * 48, tooMany},
        // What a damaged file holds is left to the decoder to tell.
        {"JPEG cut inside its scans", jpeg.left(jpeg.size() / 2), 64 * 48, {}},
        {"JPEG cut inside its frame", jpeg.left(jpeg.indexOf("\xFF\xC2") + 6), 0, {}},
        // A header's claim beyond what the file's bits can hold.
        {"BMP cut after its header", bmp.left(54), 54 * 8, {}},
        {"no picture", QByteArray("GIF89a"), 0, {}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QLatin1String(c.what));
        ASSERT_TRUE(WriteTestFile(path, c.bytes));
        const int descriptor = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        const SPictureMeasure measure = MeasurePicture(descriptor);
        close(descriptor);
        EXPECT_EQ(measure.bytes, uint64_t(c.bytes.size()));
        EXPECT_EQ(measure.pixels, c.pixels);
        EXPECT_EQ(measure.refusal, c.refusal);
    }
}

TEST(EscapeControlsTest, ControlCharactersAreShownEscaped)
{
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile"),
         QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile")},
        {QStringLiteral("one\ntwo\r\tthree"), QStringLiteral("one\\ntwo\\r\\tthree")},
        {QStringLiteral("\x1b[2J\x1b]0;title\x07"), QStringLiteral("\\x1B[2J\\x1B]0;title\\x07")},
        {QString(QChar(0)) + QChar(0x7F) + QChar(0x9B) + QChar(0x85), QStringLiteral("\\x00\\x7F\\x9B\\x85")},
        {QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\\u2028\\u2029")},
        // Format characters: a right-to-left override that would show "gnp.exe" as "exe.png", the other
        // bidirectional embeddings, overrides, isolates and marks, zero-width characters, a tag beyond the BMP.
        {QStringLiteral("a\u202Egnp.exe"), QStringLiteral("a\\u202Egnp.exe")},
        {QStringLiteral("\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C"),
         QStringLiteral("\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F\\u061C")},
        {QStringLiteral("zero\u200Bwidth\u200C\u200D\u2060\uFEFF"),
         QStringLiteral("zero\\u200Bwidth\\u200C\\u200D\\u2060\\uFEFF")},
        {QString::fromUcs4(U"tag\U000E0001 \U0001F600"), QString::fromUcs4(U"tag\\U000E0001 \U0001F600")},
        {QStringLiteral("C:\\Bilder\\Straße 日本.png"), QStringLiteral("C:\\Bilder\\Straße 日本.png")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown.toStdString();
}

TEST_F(PictureWorkerTest, GifSizeIsTheScreenGrownToEveryFrame)
{
    const struct {
        QSize screen;
        QList<QRect> frames;
        QSize size;
    } cases[] = {
        {{40000, 40000}, {{0, 0, 40000, 40000}}, {40000, 40000}},
        {{65535, 65535}, {}, {65535, 65535}},
        {{10, 10}, {{5, 5, 20, 20}}, {25, 25}},
        {{10, 10}, {{0, 0, 4, 4}, {65535, 0, 1, 1}}, {65536, 10}},
    };
    for (const auto& c : cases) {
        const QString path = Write(QStringLiteral("a.gif"), Gif(c.screen, c.frames));
        EXPECT_EQ(PictureHeaderSize(FIF_GIF, path), c.size) << c.size.width();
    }
    // A file cut inside its first frame: the screen as far as it was read.
    const QString cut = Write(QStringLiteral("cut.gif"), Gif({30, 20}, {{0, 0, 30, 20}}).left(20));
    EXPECT_EQ(PictureHeaderSize(FIF_GIF, cut), QSize(30, 20));
    EXPECT_EQ(PictureHeaderSize(FIF_GIF, Write(QStringLiteral("not.gif"), "GIF")), std::nullopt);
}

TEST_F(PictureWorkerTest, FormatsWithoutAHeaderOnlyLoadAreMeasuredFromTheirHeaders)
{
    // Each claims a side beyond the limit in a few header bytes; FreeImage alone would decode it to learn that.
    const QByteArray zeros(16, '\0');
    const struct {
        FREE_IMAGE_FORMAT format;
        const char* name;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {FIF_SGI, "a.sgi", QByteArray("\x01\xDA\0\x01", 4) + Be16(2) + Be16(30000) + Be16(2), {30000, 2}},
        {FIF_DDS, "a.dds", "DDS " + Le32(124) + Le32(7) + Le32(5) + Le32(70000), {70000, 5}},
        {FIF_WBMP, "a.wbmp", QByteArray("\0\0\x82\xB8\x40\x01", 6), {40000, 1}},
        {FIF_IFF, "a.iff", "FORM" + Be32(60) + "ILBMANNO" + Be32(3) + "abc" + '\0' + "BMHD" + Be32(20) + Be16(50000)
                               + Be16(3) + zeros,
         {50000, 3}},
        {FIF_XBM, "a.xbm", "#define a_width 25000\n#define a_height 2\nstatic char a_bits[] = {0};\n", {25000, 2}},
        {FIF_J2K, "a.j2k", QByteArray("\xFF\x4F\xFF\x51\0\x29\0\0", 8) + Be32(30010) + Be32(7) + Be32(10) + Be32(0),
         {30000, 7}},
        {FIF_JP2, "a.jp2", Be32(12) + "jP  \r\n\x87\n" + Be32(20) + "ftypjp2 " + Be32(0) + "jp2 " + Be32(30) + "jp2h"
                               + Be32(22) + "ihdr" + Be32(9) + Be32(25000) + Be16(3) + QByteArray(4, '\x07'),
         {25000, 9}},
        {FIF_MNG, "a.mng", QByteArray("\x8AMNG\r\n\x1A\n", 8) + Be32(28) + "MHDR" + Be32(100) + Be32(100) + zeros
                               + QByteArray(8, '\0') + Be32(13) + "IHDR" + Be32(26000) + Be32(1) + QByteArray(9, '\0')
                               + Be32(0) + "MEND",
         {26000, 100}},
    };
    for (const auto& c : cases) {
        const QString path = Write(QLatin1String(c.name), c.bytes);
        EXPECT_EQ(PictureHeaderSize(c.format, path), c.size) << c.name;
        EXPECT_EQ(MakeFreeImageLoader()->Open(path), PictureOpen::TooLarge) << c.name;
        // A header cut short tells nothing, and nothing is decoded.
        const QString cut = Write(QStringLiteral("cut-") + QLatin1String(c.name), c.bytes.left(5));
        EXPECT_EQ(PictureHeaderSize(c.format, cut), std::nullopt) << c.name;
        EXPECT_EQ(MakeFreeImageLoader()->Open(cut), PictureOpen::Unreadable) << c.name;
    }
}

TEST_F(PictureWorkerTest, AHugeGifIsRefusedFromItsHeader)
{
    // 35 bytes claiming 40,000 x 40,000 pixels: neither decoder may get to decoding it.
    const QByteArray gif = Gif({40000, 40000}, {{0, 0, 40000, 40000}});
    ASSERT_EQ(gif.size(), 35);
    const QString path = Write(QStringLiteral("huge.gif"), gif);
    EXPECT_EQ(MakeFreeImageLoader()->Open(path), PictureOpen::TooLarge);
    EXPECT_EQ(MakeDevilLoader()->Open(path), PictureOpen::TooLarge);
    CPictureWorker worker;
    std::unique_ptr<CPictureReader> reader;
    EXPECT_EQ(CPictureReader::Open(path, worker, &reader), QZ_E_FAIL);
}

TEST_F(PictureWorkerTest, LoadersTellARefusedSizeFromAnUnreadableFile)
{
    // The chain stops at a loader that refused the size, so each loader has to say which it was.
    QImage picture = MakeTestPicture(100, 60, 3);
    const QString big = m_dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(picture.save(big));
    const QString garbage = Write(QStringLiteral("bad.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + "but not really");
    QzInputLimits limits;
    limits.pictureSide = 80;
    ScopedInputLimits scoped(limits);
    const struct {
        std::function<std::unique_ptr<CPictureLoader>()> make;
        const char* name;
    } loaders[] = {{MakeFreeImageLoader, "FreeImage"}, {MakeDevilLoader, "DevIL"}, {MakeQtImageLoader, "Qt"}};
    for (const auto& loader : loaders) {
        EXPECT_EQ(loader.make()->Open(big), PictureOpen::TooLarge) << loader.name;
        EXPECT_EQ(loader.make()->Open(garbage), PictureOpen::Unreadable) << loader.name;
        EXPECT_EQ(loader.make()->Open(m_dir.filePath(QStringLiteral("missing.png"))), PictureOpen::Unreadable)
            << loader.name;
    }
    CPictureWorker worker;
    std::unique_ptr<CPictureReader> reader;
    EXPECT_EQ(CPictureReader::Open(big, worker, &reader), QZ_E_FAIL);
    EXPECT_FALSE(reader);
}

TEST_F(PictureWorkerTest, ADecoderThatCrashesHangsOrBalloonsFailsOnePictureAndTheWorkerComesBack)
{
    // HANG blocks without using the processor: the wait for a worker that neither reads nor computes ends it.
    QzInputLimits limits;
    limits.pictureStallMilliseconds = 3000;
    limits.pictureWorkerBytes = 128u << 20;
    ScopedInputLimits scoped(limits);
    const QString good = GoodPicture();
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    ASSERT_TRUE(Thumbnail(worker, good));
    for (const char* marker : {"CRASH", "HANG", "BALLOON"}) {
        const QString path = Write(QStringLiteral("%1.png").arg(QLatin1String(marker)), marker);
        WarningCapture warnings;
        EXPECT_FALSE(Thumbnail(worker, path)) << marker;
        if (QByteArray(marker) != "BALLOON") {
            ASSERT_EQ(warnings.texts.size(), 1) << marker;
            EXPECT_TRUE(warnings.texts[0].contains(path)) << warnings.texts[0].toStdString();
        }
        // What the worker said on its standard error before it crashed goes with the warning.
        if (QByteArray(marker) == "CRASH") {
            EXPECT_TRUE(warnings.texts[0].contains(QStringLiteral("the stand-in's words about its picture")))
                << warnings.texts[0].toStdString();
        }
        EXPECT_TRUE(Thumbnail(worker, good)) << "after " << marker;
    }
}

TEST_F(PictureWorkerTest, TheMemoryLimitIsWhatRefusesTheBalloon)
{
    const QString path = Write(QStringLiteral("balloon.png"), "BALLOON");
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    EXPECT_TRUE(Thumbnail(worker, path));
}

TEST_F(PictureWorkerTest, AWorkerKilledByTheHarmOfAnEarlierPictureServesTheNextOneAfresh)
{
    // The poisoned picture is read; the worker dies when the next call makes it release that picture.
    const QString good = GoodPicture();
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    WarningCapture warnings;
    EXPECT_TRUE(Thumbnail(worker, Write(QStringLiteral("poison.png"), kPngSignature + "POISON")));
    EXPECT_TRUE(Thumbnail(worker, good));
    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PictureWorkerTest, DamagedFilesHarmOnlyTheWorker)
{
    // DevIL fails on them, or reads something out of what it overwrote, or dies of it: all inside the worker.
    const QString good = GoodPicture();
    CPictureWorker worker;
    for (const auto& [name, bytes] : {std::pair{"palette.gif", CutGifWithPalette()}, std::pair{"outside.gif", GifFrameOutsideItsScreen()},
                                       std::pair{"damaged.png", DamagedPng()}}) {
        const QString path = Write(QLatin1String(name), bytes);
        std::unique_ptr<CPictureReader> reader;
        std::unique_ptr<CDib> dib;
        if (CPictureReader::OpenWith(kPictureLoaderDevIL, path, worker, &reader) == QZ_S_OK)
            reader->GetImageThumbnail(0, kBox, &dib);
        EXPECT_TRUE(Thumbnail(worker, good)) << name;
    }
}

TEST_F(PictureWorkerTest, DevilsLeaksOnDamagedFilesStayInTheWorker)
{
    // The worker's leak check at its end finds nothing but DevIL's known leaks, which these tests suppress.
    for (const auto& [name, bytes] : {std::pair{"palette.gif", CutGifWithPalette()}, std::pair{"damaged.png", DamagedPng()}}) {
        CPictureWorker worker;
        std::unique_ptr<CPictureReader> reader;
        EXPECT_EQ(CPictureReader::OpenWith(kPictureLoaderDevIL, Write(QLatin1String(name), bytes), worker, &reader), QZ_E_FAIL);
        EXPECT_TRUE(worker.Stop()) << name;
    }
}

TEST_F(PictureWorkerTest, WhereNoWorkerCanRunQtsReadersReadTheWellKeptFormatsAlone)
{
    const QString good = GoodPicture();
    CPictureWorker worker(m_dir.filePath(QStringLiteral("no-such-worker")));
    WarningCapture warnings;
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(good, worker, &reader), QZ_S_OK);
    EXPECT_EQ(reader->GetLoader(), kPictureLoaderQt);
    ASSERT_EQ(CPictureReader::Open(good, worker, &reader), QZ_S_OK);
    // An X pixmap, or a PNG's name on an X pixmap's bytes, is read by no reader here.
    const QByteArray xpm = ReadTestFile(QStringLiteral(PICTURE_FIXTURES "/quarters.xpm"));
    EXPECT_EQ(CPictureReader::Open(Write(QStringLiteral("a.xpm"), xpm), worker, &reader), QZ_E_FAIL);
    EXPECT_EQ(CPictureReader::Open(Write(QStringLiteral("pixmap.png"), xpm), worker, &reader), QZ_E_FAIL);
    // Said once, not at every picture, with what becomes of the pictures.
    ASSERT_EQ(warnings.texts.size(), 1);
    EXPECT_TRUE(warnings.texts[0].contains(QStringLiteral("decoded in the scanner's own process")))
        << warnings.texts[0].toStdString();
}

// Once a picture's reader is gone, no descriptor of the scanner names the picture's file: a medium whose last
// picture stayed open could not be unmounted, and a temporary copy's space would stay taken.
TEST_F(PictureWorkerTest, NoFileOfAPictureStaysOpenAfterItsReader)
{
    const QString good = GoodPicture();
    const QString named = QFileInfo(good).canonicalFilePath();
    const auto isOpen = [&named] {
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QString& number : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t length =
                readlink(QFile::encodeName(descriptors.filePath(number)).constData(), target, sizeof target);
            if (length > 0 && QFile::decodeName(QByteArray(target, int(length))) == named)
                return true;
        }
        return false;
    };
    CPictureWorker worker;
    EXPECT_TRUE(Thumbnail(worker, good));
    EXPECT_FALSE(isOpen());
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(good, worker, &reader), QZ_S_OK);
    reader.reset();
    EXPECT_FALSE(isOpen());
}

TEST_F(PictureWorkerTest, AStartThatFailedIsTriedAgainForTheNextPicture)
{
    // The first two workers end before they are ready: the first picture's start fails, the second's does not. No
    // picture is read in the scanner's own process meanwhile.
    const QString starts = m_dir.filePath(QStringLiteral("failed.starts"));
    const ScopedEnvironment counted("STANDIN_STARTS", QFile::encodeName(starts));
    const ScopedEnvironment failed("STANDIN_FAILED_STARTS", "2");
    const QString good = GoodPicture();
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    WarningCapture warnings;
    EXPECT_FALSE(Thumbnail(worker, good));
    EXPECT_EQ(Workers(), QList<int>());
    EXPECT_TRUE(Thumbnail(worker, good));
    EXPECT_TRUE(Thumbnail(worker, good));
    EXPECT_EQ(Workers().size(), 1);
    EXPECT_EQ(ReadTestFile(starts).count('\n'), 3);
    ASSERT_EQ(warnings.texts.size(), 1);
    EXPECT_TRUE(warnings.texts[0].contains(QStringLiteral("started again for later pictures")))
        << warnings.texts[0].toStdString();
}

TEST_F(PictureWorkerTest, StartsThatKeepFailingAreGivenUpAfterABoundAndThatIsSaidOnceWithWhy)
{
    // Workers that end before they are ready, or a parent that ends with status 127 at each start, as one whose
    // libraries cannot be loaded does: the program ran, so no picture is read in the scanner's own process.
    const QString good = GoodPicture();
    const struct {
        const char* variable;
        const char* countedBy;
        int starts;  // counted, for the bound of failed starts: two attempts a start, and the parent's first try
        const char* why;
    } cases[] = {
        {"STANDIN_FAILED_STARTS", "STANDIN_STARTS", 2 * CPictureWorker::kMaxFailedStarts,
         "the new worker did not say it was ready"},
        {"STANDIN_PARENT_127", "STANDIN_PARENT_STARTS", 2 * CPictureWorker::kMaxFailedStarts + 1,
         "it ended with status 127 before it was ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        const QString starts = m_dir.filePath(QLatin1String(c.variable));
        const ScopedEnvironment counted(c.countedBy, QFile::encodeName(starts));
        const ScopedEnvironment failed(c.variable, "1000");
        CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
        WarningCapture warnings;
        for (int picture = 0; picture < CPictureWorker::kMaxFailedStarts + 2; ++picture)
            EXPECT_FALSE(Thumbnail(worker, good)) << picture;
        EXPECT_EQ(ReadTestFile(starts).count('\n'), c.starts);
        // The first failure, then the end of the thumbnails, each with why.
        ASSERT_EQ(warnings.texts.size(), 2) << warnings.texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(warnings.texts[0].contains(QStringLiteral("started again for later pictures")))
            << warnings.texts[0].toStdString();
        EXPECT_TRUE(warnings.texts[1].contains(QStringLiteral("makes no more thumbnails")))
            << warnings.texts[1].toStdString();
        for (const QString& warning : warnings.texts)
            EXPECT_TRUE(warning.contains(QLatin1String(c.why))) << warning.toStdString();
    }
}

TEST_F(PictureWorkerTest, AParentThatEndedWithStatus127IsStartedAgainAndNoPictureIsReadInTheScannersProcess)
{
    const QString starts = m_dir.filePath(QStringLiteral("parent.starts"));
    const ScopedEnvironment counted("STANDIN_PARENT_STARTS", QFile::encodeName(starts));
    const ScopedEnvironment failed("STANDIN_PARENT_127", "1");
    const QString good = GoodPicture();
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    WarningCapture warnings;
    EXPECT_TRUE(worker.Available());
    EXPECT_TRUE(Thumbnail(worker, good));
    EXPECT_EQ(Workers().size(), 1);
    EXPECT_EQ(ReadTestFile(starts).count('\n'), 2);
    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PictureWorkerTest, ACancelledScanEndsTheCallAndTheWorkerAtOnce)
{
    // Only the cancel can end this call early: the worker hangs, and the wait for a stalled worker is long.
    QzInputLimits limits;
    limits.pictureStallMilliseconds = 600'000;
    ScopedInputLimits scoped(limits);
    std::atomic<int32_t> runState = 1;
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER), &runState);
    const QString hang = Write(QStringLiteral("hang.png"), "HANG");
    ASSERT_TRUE(worker.Available());
    QElapsedTimer cancelled;
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancelled.start();
        runState = -1;
    });
    WarningCapture warnings;
    EXPECT_FALSE(Thumbnail(worker, hang));
    const qint64 waited = cancelled.elapsed();
    cancel.join();
    // The aim is 0.2 s; the bound only tells the cancel from the stalled wait, on any machine.
    EXPECT_LT(waited, 60'000);
    EXPECT_EQ(Workers(), QList<int>());
    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    // The next picture of the next scan gets a new worker.
    runState = 1;
    EXPECT_TRUE(Thumbnail(worker, GoodPicture()));
}

TEST_F(PictureWorkerTest, AScanCancelledBeforeItsWorkerStartedReadsNoPictureInItsOwnProcess)
{
    // The cancel cuts the worker's start short; that says nothing of whether a worker can run, and Qt's readers in
    // the scanner itself would decode the picture.
    std::atomic<int32_t> runState = -1;
    CPictureWorker worker(QString(), &runState);
    std::unique_ptr<CPictureReader> reader;
    EXPECT_EQ(CPictureReader::Open(GoodPicture(), worker, &reader), QZ_E_FAIL);
    runState = 1;
    ASSERT_EQ(CPictureReader::Open(GoodPicture(), worker, &reader), QZ_S_OK);
    EXPECT_EQ(Workers().size(), 1);
}

TEST_F(PictureWorkerTest, AWorkerWhoseScannerIsGoneEndsWithIt)
{
    // A worker that hangs while its program is killed: the workers' parent ends with the program, the worker with
    // its parent.
    // Passing for a PNG, it leaves its worker alone, without a spare beside it.
    const QString hang = Write(QStringLiteral("hang.png"), kPngSignature + "HANG");
    QProcess holder;
    holder.start(QStringLiteral(WORKER_HOLDER), {QStringLiteral(STANDIN_WORKER), hang});
    ASSERT_TRUE(holder.waitForReadyRead(60'000));
    QList<int> processes;
    for (QDeadlineTimer deadline(60'000); processes.size() < 2 && !deadline.hasExpired();) {
        processes = ChildProcesses(int(holder.processId()), "qzPictureWorker");
        if (processes.size() == 1)
            processes += ChildProcesses(processes[0], "qzPictureWorker");
    }
    ASSERT_EQ(processes.size(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.kill();
    holder.waitForFinished();
    for (const int pid : processes) {
        const bool ended = ProcessEnded(pid, std::chrono::milliseconds(60'000));
        EXPECT_TRUE(ended);
        if (!ended)
            kill(pid, SIGKILL);
    }
}

TEST_F(PictureWorkerTest, AProcessAWorkerMadeEndsWithTheWorker)
{
    // Each worker of the stand-in makes a process that waits for ever, in the worker's process group.
    const ScopedEnvironment forks("STANDIN_FORKS", "1");
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    ASSERT_TRUE(worker.Available());
    const QList<int> workers = Workers();
    ASSERT_EQ(workers.size(), 1);
    const QList<int> made = ChildProcesses(workers[0], "qzPictureWorker");
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(worker.Stop());
    const bool ended = ProcessEnded(made[0], std::chrono::milliseconds(60'000));
    EXPECT_TRUE(ended);
    if (!ended)
        kill(made[0], SIGKILL);
}

TEST_F(PictureWorkerTest, WorkersAndTheirParentHaveNoTerminalAndNoDescriptorOfTheScanner)
{
    // A descriptor of the scanner's that its programs would inherit.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    CPictureWorker worker;
    ASSERT_TRUE(worker.Available());
    const QList<int> parents = Parents();
    const QList<int> workers = Workers();
    ASSERT_EQ(parents.size(), 1);
    ASSERT_EQ(workers.size(), 1);
    // Before its first picture a worker holds its sockets to the scanner and its standard error, a pipe; the
    // parent the same.
    for (const int pid : {parents[0], workers[0]}) {
        // Its own session, and so its own process group, without a controlling terminal (tty_nr 0).
        const QList<QByteArray> stat = StatFields(pid);
        ASSERT_GT(stat.size(), 4);
        EXPECT_EQ(stat[2].toInt(), pid);
        EXPECT_EQ(stat[3].toInt(), pid);
        EXPECT_EQ(stat[4].toInt(), 0);
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList held = descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
        ASSERT_FALSE(held.isEmpty());
        for (const QString& descriptor : held) {
            const QString target = QFile::symLinkTarget(descriptors.filePath(descriptor));
            EXPECT_TRUE(target.contains(QStringLiteral("socket:[")) || target.contains(QStringLiteral("pipe:[")))
                << pid << ": " << descriptor.toStdString() << " " << target.toStdString();
        }
    }
    close(stray);
}

TEST_F(PictureWorkerTest, AWorkerThatSaysMuchOnStandardErrorIsNotStalledByIt)
{
    // The worker writes a megabyte to its standard error, more than a pipe holds: unread, it would stall there.
    QzInputLimits limits;
    limits.pictureStallMilliseconds = 3000;
    ScopedInputLimits scoped(limits);
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    WarningCapture warnings;
    EXPECT_TRUE(Thumbnail(worker, Write(QStringLiteral("chatty.png"), "CHATTY")));
    for (const QString& warning : warnings.texts)
        EXPECT_FALSE(warning.contains(QStringLiteral("failed"))) << warning.left(200).toStdString();
}

TEST_F(PictureWorkerTest, AWorkerThatTricklesRereadsDripsOrFloodsFailsItsPictureWithoutHoldingTheScan)
{
    // TRICKLE reads a byte every 100 ms for 40 s, and would then read well; REREAD reads the 64 KiB of its file again
    // and again, far above the least rate of reading, on almost no processor time; LATE answers each call 1.5 s after
    // it, each within a stall time, but without work for two stall times over its calls together; DRIP sends the
    // length of its answer and then a byte of it at a time, each within the scanner's short waits, which the stall
    // time ends, or, where that is an hour, the time the rest of an answer may take; FLOOD writes to its standard
    // error without end. Each comes after a picture its worker served, and is not tried again on a new worker: two
    // workers start, the first and the spare asked for once the marked picture's measure named no format of a reader
    // well kept, which serves the next picture.
    const QString good = GoodPicture();
    const char* const tooLittle = "read and computed too little";
    constexpr uint32_t kHour = 3'600'000;
    const struct {
        const char* marker;
        uint32_t stallMilliseconds;
        uint32_t answerMilliseconds;
        const char* why;
    } cases[] = {
        {"TRICKLE", 2000, kHour, tooLittle},
        {"REREAD", 2000, kHour, tooLittle},
        {"LATE", 2000, kHour, tooLittle},
        {"DRIP", 2000, kHour, tooLittle},
        {"DRIP", kHour, 1000, "its answer did not follow its length within 1000 ms"},
        {"FLOOD", 2000, kHour, "MiB to its standard error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        QzInputLimits limits;
        limits.pictureStallMilliseconds = c.stallMilliseconds;
        limits.pictureAnswerMilliseconds = c.answerMilliseconds;
        ScopedInputLimits scoped(limits);
        const QString starts = m_dir.filePath(QStringLiteral("%1-%2.starts").arg(QLatin1String(c.marker)).arg(c.stallMilliseconds));
        const ScopedEnvironment counted("STANDIN_STARTS", QFile::encodeName(starts));
        CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
        ASSERT_TRUE(Thumbnail(worker, good));
        WarningCapture warnings;
        const QByteArray bytes = c.marker + QByteArray(1 << 16, '.');
        EXPECT_FALSE(Thumbnail(worker, Write(QStringLiteral("%1.png").arg(QLatin1String(c.marker)), bytes)));
        ASSERT_EQ(warnings.texts.size(), 1);
        EXPECT_TRUE(warnings.texts[0].contains(QLatin1String(c.why))) << warnings.texts[0].left(300).toStdString();
        EXPECT_EQ(warnings.flags[0], uint32_t(QZ_MSG_TO_LIST | QZ_MSG_TO_LOG));
        EXPECT_TRUE(Thumbnail(worker, good)) << "after";
        EXPECT_EQ(ReadTestFile(starts).count('\n'), 2);
    }
}

TEST_F(PictureWorkerTest, APictureOfAWellKeptReaderWhoseAnswersComeJustUnderTheStallTimeFailsOnce)
{
    // Read with the PNG reader alone, a LATE picture keeps its worker while each answer comes: its calls together
    // are held to one stall time, and it fails without a second try on a new worker.
    QzInputLimits limits;
    limits.pictureStallMilliseconds = 2000;
    ScopedInputLimits scoped(limits);
    const QString starts = m_dir.filePath(QStringLiteral("late.starts"));
    const ScopedEnvironment counted("STANDIN_STARTS", QFile::encodeName(starts));
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    WarningCapture warnings;
    EXPECT_FALSE(Thumbnail(worker, Write(QStringLiteral("late.png"), kPngSignature + "LATE")));
    ASSERT_EQ(warnings.texts.size(), 1);
    EXPECT_TRUE(warnings.texts[0].contains(QStringLiteral("read and computed too little for 2000 ms")))
        << warnings.texts[0].toStdString();
    EXPECT_EQ(ReadTestFile(starts).count('\n'), 1);
}

TEST_F(PictureWorkerTest, AWorkerThatComputesALittleAndWaitsTheRestHoldsItsPictureForItsBudgetAndAStallTimeAtMost)
{
    // HOLD claims 20000 x 5000 pixels at its measure, then computes a seventh of the time without answering: never a
    // stall, and its processor time alone would let it hold the picture seven times as long. Its budget follows what
    // the scanner read itself (4 bytes: the floor), not the claim (the ceiling), and the wait is bound by that
    // budget, the two seconds by which the worker's own limit rounds it, and one stall time.
    QzInputLimits limits;
    limits.pictureFloorMilliseconds = 500;
    limits.pictureMilliseconds = 3000;
    limits.pictureStallMilliseconds = 3000;
    ScopedInputLimits scoped(limits);
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    WarningCapture warnings;
    EXPECT_FALSE(Thumbnail(worker, Write(QStringLiteral("hold.png"), "HOLD")));
    ASSERT_EQ(warnings.texts.size(), 1);
    EXPECT_TRUE(warnings.texts[0].contains(QStringLiteral("held its picture beyond 5500 ms")))
        << warnings.texts[0].toStdString();
    EXPECT_EQ(warnings.flags[0], uint32_t(QZ_MSG_TO_LIST | QZ_MSG_TO_LOG));
}

TEST_F(PictureWorkerTest, WhatAFloodLeftBehindIsNoLaterPicturesWords)
{
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    ASSERT_TRUE(Thumbnail(worker, GoodPicture()));
    EXPECT_FALSE(Thumbnail(worker, Write(QStringLiteral("FLOOD.png"), "FLOOD" + QByteArray(1 << 16, '.'))));
    WarningCapture warnings;
    EXPECT_FALSE(Thumbnail(worker, Write(QStringLiteral("unreadable.png"), "not a picture")));
    for (const QString& warning : warnings.texts)
        EXPECT_FALSE(warning.contains(QStringLiteral("...."))) << warning.left(200).toStdString();
}

TEST_F(PictureWorkerTest, ACancelledScanEndsACallWhoseAnswerComesAByteAtATime)
{
    // DRIP sends the length of the longest answer, then a byte of it every 10 ms, each within the scanner's short
    // waits; the call's processor time and the wait for a stalled worker are an hour each: only the cancel can end
    // this call.
    QzInputLimits limits;
    limits.pictureMilliseconds = 3'600'000;
    limits.pictureStallMilliseconds = 3'600'000;
    ScopedInputLimits scoped(limits);
    std::atomic<int32_t> runState = 1;
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER), &runState);
    ASSERT_TRUE(worker.Available());
    const QList<int> workers = Workers();
    ASSERT_EQ(workers.size(), 1);
    // The scan is cancelled once the worker began its answer: since its ready message it wrote nothing before it.
    const uint64_t ready = BytesWritten(workers[0]);
    std::thread cancel([&] {
        while (BytesWritten(workers[0]) == ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        runState = -1;
    });
    SPictureRequest request;
    request.call = PictureCall::Open;
    request.picture = worker.NewPicture();
    request.path = QFile::encodeName(Write(QStringLiteral("drip.png"), "DRIP"));
    SPictureNotes notes;
    EXPECT_FALSE(worker.Call(request, &notes));
    cancel.join();
    EXPECT_TRUE(notes.failure.isEmpty()) << notes.failure.toStdString();
    EXPECT_EQ(Workers(), QList<int>());
}

TEST_F(PictureWorkerTest, AWorkerTakenOverThatDoesNotTakeItsPicturesServesNoOtherPicture)
{
    // The decoder of a picture that passes for a PNG read well takes its worker over: from then on it answers every
    // call with a forged magenta pixel and never takes the pictures it is sent.
    const QString deaf = Write(QStringLiteral("deaf.png"), kPngSignature + "DEAF");
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    std::unique_ptr<CPictureReader> taken;
    ASSERT_EQ(CPictureReader::Open(deaf, worker, &taken), QZ_S_OK);
    // Its answer about the next picture is refused, and the call is made again on a new worker.
    WarningCapture warnings;
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(GoodPicture(), worker, &reader), QZ_S_OK);
    std::unique_ptr<CDib> dib;
    ASSERT_EQ(reader->GetImageThumbnail(0, kBox, &dib), QZ_S_OK);
    const QImage thumbnail = dib->ToImage();
    EXPECT_EQ(thumbnail.size(), QSize(96, 32));
    EXPECT_NE(thumbnail.pixel(0, 0), QColor(Qt::magenta).rgb());
    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PictureWorkerTest, AWorkerThatClaimsAnotherLoaderServesNoOtherPicture)
{
    // A PNG that Qt's PNG reader and FreeImage cannot read takes its worker over in DevIL's reader: from then on it
    // answers every call itself, taking the pictures it is sent, and names FreeImage as the loader that read it.
    const QString claim = Write(QStringLiteral("claim.png"), kPngSignature + "CLAIM");
    const QString good = GoodPicture();
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    ASSERT_TRUE(Thumbnail(worker, good));
    const QList<int> served = WorkersOnceThereAre(1);
    Thumbnail(worker, claim);
    // The next picture is served by another worker, which gives its own thumbnail.
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(good, worker, &reader), QZ_S_OK);
    std::unique_ptr<CDib> dib;
    ASSERT_EQ(reader->GetImageThumbnail(0, kBox, &dib), QZ_S_OK);
    EXPECT_NE(dib->ToImage().pixel(0, 0), QColor(Qt::magenta).rgb());
    const QList<int> next = WorkersOnceThereAre(1);
    ASSERT_EQ(next.size(), 1);
    EXPECT_FALSE(served.contains(next[0]));
}

TEST_F(PictureWorkerTest, AWorkerThatWritesOnOnceItsRequestsEndedIsEndedAtTheScansEnd)
{
    // Taken over, the worker writes to its answers without end once its requests end.
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(Write(QStringLiteral("deaf.png"), kPngSignature + "DEAF"), worker, &reader),
              QZ_S_OK);
    EXPECT_FALSE(worker.Stop());
    EXPECT_EQ(Workers(), QList<int>());
}

TEST_F(PictureWorkerTest, WhatAWorkerWritesIsShownWithItsControlAndFormatCharactersEscaped)
{
    // CONTROLS writes a forged log line, a terminal's clear-screen, a right-to-left override and a zero-width space,
    // on its standard error and as a decoder's word.
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    WarningCapture warnings;
    EXPECT_FALSE(Thumbnail(worker, Write(QStringLiteral("controls.png"), "CONTROLS")));
    ASSERT_EQ(warnings.texts.size(), 1);
    const QString& warning = warnings.texts[0];
    EXPECT_EQ(std::count_if(warning.begin(), warning.end(),
                            [](QChar c) {
                                return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
                            }),
              0);
    EXPECT_TRUE(warning.contains(QStringLiteral("a title\\x07\\u202Egnp.exe\\u200B"))) << warning.toStdString();
    // Both ways in: the decoder's message, whose line breaks the worker makes spaces, and its standard error.
    EXPECT_TRUE(warning.contains(QStringLiteral("Qt: a line [00:00:00] Warning: a forged line\\x1B[2J")))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains(
        QStringLiteral("; a line\\n[00:00:00] Warning: a forged line\\x1B[2J\\x1B]0;a title\\x07")))
        << warning.toStdString();
}

TEST_F(PictureWorkerTest, WorkersThatCannotConfineThemselvesAreToldOfOnceAScan)
{
    // The system refuses the stand-in's filters, as a kernel without seccomp would. X pixmaps get a worker each.
    const ScopedEnvironment unconfined("STANDIN_UNCONFINED", "1");
    const QString xpm = QStringLiteral(PICTURE_FIXTURES "/quarters.xpm");
    WarningCapture warnings;
    for (int scan = 0; scan < 2; ++scan) {
        CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
        EXPECT_TRUE(Thumbnail(worker, xpm));
        EXPECT_TRUE(Thumbnail(worker, xpm));
        ASSERT_EQ(warnings.texts.size(), scan + 1) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    }
    for (qsizetype i = 0; i < warnings.texts.size(); ++i) {
        EXPECT_TRUE(warnings.texts[i].contains(QStringLiteral("cannot confine itself (Function not implemented)")))
            << warnings.texts[i].toStdString();
        EXPECT_EQ(warnings.flags[i], uint32_t(QZ_MSG_TO_LIST | QZ_MSG_TO_LOG));
    }
}

TEST_F(PictureWorkerTest, AFreshWorkerForEachPictureGivesEveryThumbnail)
{
    // An X pixmap's reader may overrun: the picture after each is served by a new worker, started beside the one
    // that serves as a spare.
    const QString xpm = QStringLiteral(PICTURE_FIXTURES "/quarters.xpm");
    CPictureWorker worker;
    QList<int> served;
    for (int picture = 0; picture < 10; ++picture) {
        EXPECT_TRUE(Thumbnail(worker, xpm)) << picture;
        const QList<int> workers = WorkersOnceThereAre(2);
        EXPECT_EQ(workers.size(), 2) << picture;
        served += workers;
    }
    // Ten that served, and the spare for the next picture.
    EXPECT_EQ(QSet<int>(served.begin(), served.end()).size(), 11);
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(Workers(), QList<int>());
}

TEST_F(PictureWorkerTest, AParentThatDiedWithItsSpareIsStartedAgainForTheNextPicture)
{
    const QString xpm = QStringLiteral(PICTURE_FIXTURES "/quarters.xpm");
    CPictureWorker worker;
    WarningCapture warnings;
    ASSERT_TRUE(Thumbnail(worker, xpm));
    const QList<int> parents = Parents();
    ASSERT_EQ(parents.size(), 1);
    // Its spare, asked for after the X pixmap, ends with it.
    kill(parents[0], SIGKILL);
    ASSERT_TRUE(ProcessEnded(parents[0], std::chrono::seconds(20)));
    EXPECT_TRUE(Thumbnail(worker, xpm));
    EXPECT_TRUE(Thumbnail(worker, GoodPicture()));
    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(Workers(), QList<int>());
}

TEST_F(PictureWorkerTest, AWorkerThatSpinsPastItsTimeEndsOnItsOwn)
{
    // Nobody waits for this worker's answer: its own processor-time limit, which it cannot lift, ends it.
    int channel[2];
    ASSERT_TRUE(MakePictureChannel(channel));
    QProcess worker;
    worker.setChildProcessModifier([end = channel[1]] { dup2(end, kPictureChannel); });
    worker.start(QStringLiteral(STANDIN_WORKER), {QStringLiteral("--processor-milliseconds"), QStringLiteral("1000")});
    ASSERT_TRUE(worker.waitForStarted());
    close(channel[1]);
    SPictureRequest request;
    request.call = PictureCall::Open;
    request.picture = 1;
    request.pictureSide = 100;
    request.picturePixels = 10'000;
    request.milliseconds = 1000;
    request.path = QFile::encodeName(Write(QStringLiteral("spin.png"), "SPIN"));
    const QByteArray message = EncodeRequest(request);
    const std::chrono::milliseconds before = EndedChildrenProcessorTime();
    const int picture = open(request.path.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(SendPicture(channel[0], picture));
    close(picture);
    worker.write(FrameLength(uint32_t(message.size())) + message);
    ASSERT_TRUE(worker.waitForFinished(600'000));
    close(channel[0]);
    EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit);
    // The second, rounded up beyond the seconds used at the request, and the worker's start.
    EXPECT_LT(EndedChildrenProcessorTime() - before, std::chrono::milliseconds(4000));
}

TEST_F(PictureWorkerTest, APictureThatSpinsCostsOneProcessorBudgetWhetherItsWorkerKeepsItsLimitOrNot)
{
    // SPIN is ended by the worker's own limit; ESCAPE lifts that limit and is ended by the scanner. Each comes after
    // a picture the worker served, and is not decoded again on a new worker.
    QzInputLimits limits;
    limits.pictureFloorMilliseconds = 1000;
    ScopedInputLimits scoped(limits);
    const QString good = GoodPicture();
    for (const char* marker : {"SPIN", "ESCAPE"}) {
        const QString path = Write(QStringLiteral("%1.png").arg(QLatin1String(marker)), marker);
        const std::chrono::milliseconds before = EndedChildrenProcessorTime();
        WarningCapture warnings;
        {
            CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
            ASSERT_TRUE(Thumbnail(worker, good)) << marker;
            EXPECT_FALSE(Thumbnail(worker, path)) << marker;
        }
        ASSERT_EQ(warnings.texts.size(), 1) << marker;
        EXPECT_TRUE(warnings.texts[0].contains(path) && warnings.texts[0].contains(QStringLiteral("processor time")))
            << warnings.texts[0].toStdString();
        // The second of the budget, up to two of rounding of the worker's own limit, and the worker's start; a
        // second try would spend the budget and its rounding again.
        EXPECT_LT(EndedChildrenProcessorTime() - before, std::chrono::milliseconds(4500)) << marker;
    }
}

TEST_F(PictureWorkerTest, PicturesImageMagickWritesGetTheirOwnColours)
{
    // Red, green, blue and white quarters; a loader that reads leftover memory or the wrong channels gives others.
    const QString sgi = QStringLiteral(PICTURE_FIXTURES "/quarters16.sgi");
    const QString pict = QStringLiteral(PICTURE_FIXTURES "/quarters.pict");
    const QString gif = QStringLiteral(PICTURE_FIXTURES "/quarters.gif");
    // The worker reads what Qt's readers read: a BMP with the 124-byte header only they read.
    const QString bmp = QStringLiteral(PICTURE_FIXTURES "/quarters.bmp");
    const QString xpm = QStringLiteral(PICTURE_FIXTURES "/quarters.xpm");
    const struct {
        QString path;
        int loader;
        QSize size;
    } cases[] = {
        {sgi, kPictureLoaderDevIL, {16, 16}},
        {sgi, kAnyWorkerLoader, {16, 16}},
        {pict, kAnyWorkerLoader, {70, 46}},
        {gif, kPictureLoaderFreeImage, {200, 120}},
        {gif, kPictureLoaderDevIL, {200, 120}},
        {gif, kAnyWorkerLoader, {200, 120}},
        {bmp, kAnyWorkerLoader, {16, 16}},
        {xpm, kAnyWorkerLoader, {16, 16}},
    };
    const QRgb quarters[2][2] = {{qRgb(255, 0, 0), qRgb(0, 255, 0)}, {qRgb(0, 0, 255), qRgb(255, 255, 255)}};
    CPictureWorker worker;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " loader " + std::to_string(c.loader));
        // Read well, they leave nothing in the log: no loader tried before says it cannot read them.
        WarningCapture warnings;
        std::unique_ptr<CPictureReader> reader;
        ASSERT_EQ(CPictureReader::OpenWith(c.loader, c.path, worker, &reader), QZ_S_OK);
        ParserImageInfo info;
        ASSERT_EQ(reader->GetImageInfo(0, &info), QZ_S_OK);
        EXPECT_EQ(QSize(int(info.width), int(info.height)), c.size);
        std::unique_ptr<CDib> dib;
        ASSERT_EQ(reader->GetImageThumbnail(0, kBox, &dib), QZ_S_OK);
        const QImage thumbnail = dib->ToImage();
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column) {
                const QRgb pixel = thumbnail.pixel(thumbnail.width() * (1 + 2 * column) / 4,
                                                   thumbnail.height() * (1 + 2 * row) / 4);
                const QRgb expected = quarters[row][column];
                EXPECT_LE(std::abs(qRed(pixel) - qRed(expected)) + std::abs(qGreen(pixel) - qGreen(expected))
                              + std::abs(qBlue(pixel) - qBlue(expected)),
                          12)
                    << std::hex << pixel << " at quarter " << row << column;
            }
        EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PictureWorkerTest, TheDecodersWordsReachTheUserOnlyForAPictureThatFailed)
{
    // libtiff reports every tag it does not know, on the TIFFs FreeImage and ImageMagick write; they are read
    // well, and nothing of it reaches the log or the worker's standard error. What each loader that tried the
    // damaged PNG said makes its warning, in the message list beside the picture's failure and in the log.
    const QString tiff = m_dir.filePath(QStringLiteral("page.tif"));
    ASSERT_TRUE(WriteMultiPageTiff(tiff, {MakeTestPicture(30, 20, 4)}));
    const QString magick = QStringLiteral(PICTURE_FIXTURES "/quarters.tif");
    const QString damaged = Write(QStringLiteral("damaged.png"), DamagedPng());
    const QString errors = m_dir.filePath(QStringLiteral("errors.txt"));
    QStringList logged;
    QList<uint32_t> places;
    QObject context;
    SetErrorMessageReceiver(&context, [&](const CErrorMessage& message) {
        logged.append(message.Text());
        places.append(message.flags);
    });
    CPictureWorker worker;
    {
        // A worker that wrote to the scanner's standard error would write here.
        const int saved = dup(STDERR_FILENO);
        const int file = open(QFile::encodeName(errors).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
        EXPECT_TRUE(Thumbnail(worker, tiff));
        EXPECT_TRUE(Thumbnail(worker, magick));
        worker.Stop();
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Thumbnail(worker, damaged));
    ClearErrorMessageReceiver();
    QFile written(errors);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray());
    ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("The picture decoder on '%1': ").arg(damaged))) << logged[0].toStdString();
    EXPECT_EQ(places[0], uint32_t(QZ_MSG_TO_LIST | QZ_MSG_TO_LOG));
    for (const char* loader : {"FreeImage: ", "DevIL: ", "Qt: "})
        EXPECT_TRUE(logged[0].contains(QLatin1String(loader))) << loader << logged[0].toStdString();
}

// A file no decoder takes for a picture, about which none of them says a word, still gets its reason beside the
// failure the walk reports.
TEST_F(PictureWorkerTest, AFileNoDecoderTakesForAPictureIsToldWithItsReason)
{
    const QString fake = Write(QStringLiteral("fake.png"), QByteArray("not a picture\n"));
    QStringList logged;
    QObject context;
    SetErrorMessageReceiver(&context, [&](const CErrorMessage& message) { logged.append(message.Text()); });
    CPictureWorker worker;
    EXPECT_FALSE(Thumbnail(worker, fake));
    ClearErrorMessageReceiver();
    ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged[0].contains(fake) && logged[0].contains(QStringLiteral("can read it")))
        << logged[0].toStdString();
}

TEST_F(PictureWorkerTest, ALargePictureIsFittedBeforeItIsCopied)
{
    // Decoded, the picture takes 36 MB; copies of it at 32 bits a pixel would not fit beside it in the worker.
    const QString path = FlatPicture(QStringLiteral("large.png"), QSize(4000, 3000));
    QzInputLimits limits;
    limits.pictureWorkerBytes = 100u << 20;
    ScopedInputLimits scoped(limits);
    CPictureWorker worker;
    WarningCapture warnings;
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(path, worker, &reader), QZ_S_OK) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    std::unique_ptr<CDib> dib;
    ASSERT_EQ(reader->GetImageThumbnail(0, kBox, &dib), QZ_S_OK) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dib->ToImage().size(), QSize(96, 72));
}

TEST_F(PictureWorkerTest, AJpegDecodedNoLargerThanItsThumbnailNeedsLooksAsDecodedWhole)
{
    // Qt's JPEG reader told the thumbnails' box at the open against the same reader told none: the whole picture's
    // size and depth, and its thumbnail within 35 dB of the one fitted from the whole decode. A page asked for a
    // box larger than the open's is decoded anew as large as that box needs.
    const QSize wide(200, 200);
    const struct {
        const char* what;
        QImage picture;
        QSize openBox;
        QSize pageBox;
    } cases[] = {
        {"a photo", PhotoLike({1600, 1200}), kBox, kBox},
        {"a photo in a box that takes half its sides", PhotoLike({1600, 1200}), wide, wide},
        {"a photo whose page is asked for a larger box", PhotoLike({1600, 1200}), kBox, wide},
        {"line art", LineArt({1600, 1200}, QImage::Format_RGB32), kBox, kBox},
        {"grey line art", LineArt({1200, 1600}, QImage::Format_Grayscale8), kBox, kBox},
        {"line art of odd sides", LineArt({1001, 763}, QImage::Format_RGB32), kBox, kBox},
        {"a photo smaller than the box", PhotoLike({80, 50}), kBox, kBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The photo as a camera leaves it, its EXIF orientation turning it: thumbnails are made as it is stored.
        const QString path = Write(QStringLiteral("picture.jpg"), CameraJpeg(c.picture));
        const std::unique_ptr<CPictureDecoder> whole = MakeQtImageLoader();
        const std::unique_ptr<CPictureDecoder> reduced = MakeQtImageLoader();
        ASSERT_EQ(whole->OpenAs(path, "jpeg", QSize()), PictureOpen::Opened);
        ASSERT_EQ(reduced->OpenAs(path, "jpeg", c.openBox), PictureOpen::Opened);
        EXPECT_EQ(reduced->PageSize(0), std::optional<QSize>(c.picture.size()));
        const std::optional<PicturePage> expected = whole->Page(0, c.pageBox);
        const std::optional<PicturePage> page = reduced->Page(0, c.pageBox);
        ASSERT_TRUE(expected && page);
        EXPECT_EQ(page->originalSize, c.picture.size());
        EXPECT_EQ(page->originalDepth, expected->originalDepth);
        ASSERT_EQ(page->image.size(), expected->image.size());
        EXPECT_GE(Psnr(page->image, expected->image), 35.0);
    }
}

TEST_F(PictureWorkerTest, ACameraPhotoIsDecodedNoLargerThanItsThumbnailNeeds)
{
    // Decoded whole, the 4000 x 3000 photo takes 48 MB, more than its worker may add; decoded at an eighth of its
    // sides for its thumbnail, 750 KB.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString path = Write(QStringLiteral("IMG_0002.JPG"), CameraJpeg(photo));
    QzInputLimits limits;
    limits.pictureWorkerBytes = 32u << 20;
    ScopedInputLimits scoped(limits);
    CPictureWorker worker;
    WarningCapture warnings;
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(path, worker, &reader, kBox), QZ_S_OK) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(reader->GetLoader(), kPictureLoaderQt);
    ParserImageInfo info;
    ASSERT_EQ(reader->GetImageInfo(0, &info), QZ_S_OK);
    EXPECT_EQ(QSize(int(info.width), int(info.height)), QSize(4000, 3000));
    std::unique_ptr<CDib> dib;
    ASSERT_EQ(reader->GetImageThumbnail(0, kBox, &dib), QZ_S_OK);
    EXPECT_EQ(dib->ToImage().size(), QSize(96, 72));
    QSize original;
    uint16_t depth = 0;
    dib->GetOriginalSize(&original);
    dib->GetOriginalColorDepth(&depth);
    EXPECT_EQ(original, QSize(4000, 3000));
    EXPECT_EQ(depth, 24);
    // A box no request may name is not told: the picture is decoded whole, as it is for no box.
    ASSERT_EQ(CPictureReader::Open(GoodPicture(), worker, &reader, QSize(5000, 5000)), QZ_S_OK);
    EXPECT_EQ(reader->GetImageThumbnail(0, kBox, &dib), QZ_S_OK);
}

TEST_F(PictureWorkerTest, APictureReadThroughASlowMediumGetsItsThumbnail)
{
    // The worker reads files at about 1 MB/s, as from a slow medium: the 3 MB picture takes it 3 s, far beyond the
    // processor time its decoding may use and, were its pixels read in one call, beyond the wait for a worker that
    // shows no work.
    const QString path = FlatPicture(QStringLiteral("scan.bmp"), QSize(1000, 1000));
    QzInputLimits limits;
    limits.pictureFloorMilliseconds = 500;
    limits.pictureStallMilliseconds = 2000;
    ScopedInputLimits scoped(limits);
    CPictureWorker worker;
    {
        // A sanitized program would refuse a library loaded before the sanitizers' own.
        const ScopedEnvironment preload("LD_PRELOAD", SLOW_READS);
        const ScopedEnvironment sanitizers("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        ASSERT_TRUE(worker.Available());
    }
    QElapsedTimer clock;
    clock.start();
    WarningCapture warnings;
    EXPECT_TRUE(Thumbnail(worker, path));
    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    // The reads were slowed indeed.
    EXPECT_GE(clock.elapsed(), 2500);
}

TEST_F(PictureWorkerTest, AHeadersClaimBuysAPictureWithoutCompressionNoProcessorTime)
{
    // 103 bytes claiming 9000 x 9000 pixels, cut inside their bits, on which FreeImage never ends: the time its
    // decoding may use follows what the scanner read itself, 103 bytes of a format whose header it does not read,
    // not the 81 million pixels claimed (8 s more).
    QByteArray xbm = "#define a_width 9000\n#define a_height 9000\nstatic char a_bits[] = {\n";
    while (xbm.size() < 100)
        xbm += "0x55,";
    const QString path = Write(QStringLiteral("claim.xbm"), xbm);
    QzInputLimits limits;
    limits.pictureFloorMilliseconds = 1000;
    ScopedInputLimits scoped(limits);
    const std::chrono::milliseconds before = EndedChildrenProcessorTime();
    {
        CPictureWorker worker;
        EXPECT_FALSE(Thumbnail(worker, path));
    }
    // The floor, rounded up beyond the second begun at the request, and the worker's start.
    EXPECT_LT(EndedChildrenProcessorTime() - before, std::chrono::milliseconds(4000));
}

TEST_F(PictureWorkerTest, APictureTheWorkerCannotReadIsNotReadInTheScannersProcess)
{
    // Qt's reader would open it here and leave libpng's complaint on the scanner's standard error.
    CPictureWorker worker;
    std::unique_ptr<CPictureReader> reader;
    EXPECT_EQ(CPictureReader::Open(Write(QStringLiteral("damaged.png"), DamagedPng()), worker, &reader), QZ_E_FAIL);
    EXPECT_FALSE(reader);
}

TEST_F(PictureWorkerTest, AWorkerServesTheNextPictureOnlyAfterOneOfACommonFormatReadWell)
{
    // PNG, JPEG and TIFF are decoded by Qt's readers over the system's libraries, GIF and BMP by Qt's own readers,
    // each asked alone; PICT, X pixmaps and CUT by the loaders' own readers, some known to write or read out of
    // bounds on damaged files, as are GIF and BMP that Qt's readers cannot read; and a decoding that failed may have
    // left anything behind. The stand-in reads these with the real decoders; its marked pictures are read as 1 x 1
    // by whatever reader is asked, as a reader taken over would: the scanner goes by its request, the file's name
    // and its first bytes.
    const QString good = GoodPicture();
    const QString gif = QStringLiteral(PICTURE_FIXTURES "/quarters.gif");
    const QString pict = QStringLiteral(PICTURE_FIXTURES "/quarters.pict");
    const QString xpm = QStringLiteral(PICTURE_FIXTURES "/quarters.xpm");
    // 4 x 2 pixels of Dr. Halo's format: two lines of one run each.
    const QByteArray cut = Le16(4) + Le16(2) + Le16(0) + QByteArray("\x03\0\x84\x01\0\x03\0\x84\x02\0", 10);
    const struct {
        const char* what;
        QString path;
        bool keeps;
    } cases[] = {
        {"a PNG read well", good, true},
        {"a JPEG read well", FlatPicture(QStringLiteral("flat.jpg"), QSize(30, 20)), true},
        {"a TIFF read well", QStringLiteral(PICTURE_FIXTURES "/quarters.tif"), true},
        {"a GIF read well", gif, true},
        {"an animated GIF read well", QStringLiteral(PICTURE_FIXTURES "/frames.gif"), true},
        {"a BMP read well", FlatPicture(QStringLiteral("flat.bmp"), QSize(30, 20)), true},
        {"a GIF cut inside its colour table", Write(QStringLiteral("cut.gif"), ReadTestFile(gif).left(40)), false},
        {"an X pixmap named as a GIF", Write(QStringLiteral("pixmap.gif"), ReadTestFile(xpm)), false},
        {"a PICT read well", pict, false},
        {"an X pixmap read well", xpm, false},
        {"a CUT", Write(QStringLiteral("a.cut"), cut), false},
        {"a damaged PICT", Write(QStringLiteral("damaged.pict"), Damaged(pict, 560)), false},
        {"a damaged X pixmap", Write(QStringLiteral("damaged.xpm"), Damaged(xpm, 100)), false},
        {"a PNG whose decoding failed", Write(QStringLiteral("damaged.png"), DamagedPng()), false},
        {"an X pixmap said to be read well", Write(QStringLiteral("forged.xpm"), "FORGED"), false},
        {"a GIF said to be read well", Write(QStringLiteral("forged.gif"), "FORGED"), false},
        {"a PNG by name only, said to be read well", Write(QStringLiteral("forged.png"), "FORGED"), false},
        {"a PNG by its bytes only, said to be read well", Write(QStringLiteral("signed.xpm"), kPngSignature + "FORGED"),
         false},
        {"a PNG by name and bytes, said to be read well", Write(QStringLiteral("signed.png"), kPngSignature + "FORGED"),
         true},
    };
    CPictureWorker worker(QStringLiteral(STANDIN_WORKER));
    ASSERT_TRUE(Thumbnail(worker, good));
    for (const auto& c : cases) {
        // The worker that serves the case's picture: the one that served the last PNG, alone.
        const QList<int> served = WorkersOnceThereAre(1);
        Thumbnail(worker, c.path);
        EXPECT_TRUE(Thumbnail(worker, good)) << c.what;
        const QList<int> next = WorkersOnceThereAre(1);
        ASSERT_EQ(next.size(), 1) << c.what;
        EXPECT_EQ(served.contains(next[0]), c.keeps) << c.what;
    }
}

TEST_F(PictureWorkerTest, EachWellKeptFormatIsReadByItsOwnQtReaderAsFreeImageReadIt)
{
    // One row a line of the table of who reads the bytes (SystemFormats.h): read by its Qt reader alone, the
    // picture keeps its worker for the next one, and gives the pages, sizes, depths and colours FreeImage gave.
    const QImage palette = Quarters({64, 64}).convertToFormat(QImage::Format_Indexed8);
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"a PNG", Write(QStringLiteral("quarters.png"), Encoded(Quarters({64, 48}), "PNG"))},
        {"a PNG of a palette", Write(QStringLiteral("palette.png"), Encoded(palette, "PNG"))},
        {"a camera-like JPEG with EXIF, XMP, IPTC and ICC blocks",
         Write(QStringLiteral("IMG_0001.JPG"), CameraJpeg(Quarters({128, 96})))},
        {"a TIFF of three directories",
         [this] {
             const QString path = m_dir.filePath(QStringLiteral("pages.tif"));
             EXPECT_TRUE(WriteMultiPageTiff(path, {Quarters({40, 20}), Quarters({16, 16}), Quarters({200, 100})}));
             return path;
         }()},
        {"a WebP", Write(QStringLiteral("quarters.webp"), Encoded(Quarters({64, 64}), "WEBP"))},
        {"a GIF", QStringLiteral(PICTURE_FIXTURES "/quarters.gif")},
        {"a BMP", Write(QStringLiteral("quarters.bmp"), Encoded(Quarters({30, 20}), "BMP"))},
    };
    // What a reader made of each page: its size, its depth as stored, its thumbnail.
    struct SPage
    {
        QSize size;
        uint16_t depth = 0;
        QImage thumbnail;
    };
    const auto read = [](CPictureReader& reader) {
        QList<SPage> pages;
        for (uint32_t page = 0; page < reader.GetImageCount(); ++page) {
            ParserImageInfo info;
            std::unique_ptr<CDib> dib;
            SPage read;
            if (reader.GetImageInfo(page, &info) == QZ_S_OK && reader.GetImageThumbnail(page, kBox, &dib) == QZ_S_OK) {
                read.size = QSize(int(info.width), int(info.height));
                dib->GetOriginalColorDepth(&read.depth);
                read.thumbnail = dib->ToImage();
            }
            pages.append(read);
        }
        return pages;
    };
    const QString good = GoodPicture();
    CPictureWorker worker;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WarningCapture warnings;
        ASSERT_TRUE(Thumbnail(worker, good));
        const QList<int> served = WorkersOnceThereAre(1);
        std::unique_ptr<CPictureReader> reader;
        ASSERT_EQ(CPictureReader::Open(c.path, worker, &reader), QZ_S_OK);
        EXPECT_EQ(reader->GetLoader(), kPictureLoaderQt);
        const QList<SPage> pages = read(*reader);
        // The worker serves the next picture.
        ASSERT_TRUE(Thumbnail(worker, good));
        EXPECT_EQ(WorkersOnceThereAre(1), served);
        ASSERT_EQ(CPictureReader::OpenWith(kPictureLoaderFreeImage, c.path, worker, &reader), QZ_S_OK);
        const QList<SPage> before = read(*reader);
        ASSERT_EQ(pages.size(), before.size());
        for (qsizetype page = 0; page < pages.size(); ++page) {
            EXPECT_EQ(pages[page].size, before[page].size) << page;
            EXPECT_EQ(pages[page].depth, before[page].depth) << page;
            ASSERT_EQ(pages[page].thumbnail.size(), before[page].thumbnail.size()) << page;
            const QList<QRgb> colours = QuarterColours(pages[page].thumbnail);
            const QList<QRgb> coloursBefore = QuarterColours(before[page].thumbnail);
            for (qsizetype i = 0; i < colours.size(); ++i) {
                EXPECT_LE(ColourDistance(colours[i], coloursBefore[i]), 12) << page << " quarter " << i;
                EXPECT_LE(ColourDistance(colours[i], kQuarters[i / 2][i % 2]), 24) << page << " quarter " << i;
            }
        }
        // Nothing of what the readers said reaches the log.
        EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PictureWorkerTest, QtsReadersReadGifsAndBmpsFirstWithEveryFrameAndTheDepthTheFileKeeps)
{
    // Each frame a colour; the frames asked for in order, again from the start, and out of order.
    const QString frames = QStringLiteral(PICTURE_FIXTURES "/frames.gif");
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    CPictureWorker worker;
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(frames, worker, &reader), QZ_S_OK);
    EXPECT_EQ(reader->GetLoader(), kPictureLoaderQt);
    ASSERT_EQ(reader->GetImageCount(), 3u);
    for (const uint32_t page : {0u, 1u, 2u, 0u, 2u, 1u}) {
        ParserImageInfo info;
        ASSERT_EQ(reader->GetImageInfo(page, &info), QZ_S_OK) << page;
        EXPECT_EQ(QSize(int(info.width), int(info.height)), QSize(8, 8)) << page;
        std::unique_ptr<CDib> dib;
        ASSERT_EQ(reader->GetImageThumbnail(page, kBox, &dib), QZ_S_OK) << page;
        EXPECT_EQ(dib->ToImage().pixel(4, 4), colours[page]) << page;
    }
    // Qt's readers widen the pixels; the depth kept with the thumbnail is the file's, as FreeImage tells it.
    for (const QString& path : {frames, QStringLiteral(PICTURE_FIXTURES "/quarters.gif"),
                                FlatPicture(QStringLiteral("flat.bmp"), QSize(30, 20))}) {
        uint16_t depths[2] = {};
        for (const int loader : {kAnyWorkerLoader, kPictureLoaderFreeImage}) {
            std::unique_ptr<CDib> dib;
            ASSERT_EQ(CPictureReader::OpenWith(loader, path, worker, &reader), QZ_S_OK) << path.toStdString();
            ASSERT_EQ(reader->GetImageThumbnail(0, kBox, &dib), QZ_S_OK) << path.toStdString();
            dib->GetOriginalColorDepth(&depths[loader == kAnyWorkerLoader ? 0 : 1]);
        }
        EXPECT_EQ(depths[0], depths[1]) << path.toStdString();
    }
}

TEST_F(PictureWorkerTest, AJpegOfMoreScansThanARealPictureHasIsFailedWithoutADecoder)
{
    // Each scan of a progressive JPEG is a pass over the whole picture: 3,000 of a large one hold a decoder for
    // minutes. Whether a worker runs or not, and whatever its name, such a file is failed at once; a file at the
    // limit, far beyond a real picture's scans, is read.
    const QImage picture = MakeTestPicture(64, 48, 3);
    const QString atTheLimit = Write(QStringLiteral("limit.jpg"), JpegOfScans(picture, 200));
    const QByteArray tooMany = JpegOfScans(picture, 201);
    WarningCapture warnings;
    CPictureWorker worker;
    EXPECT_TRUE(Thumbnail(worker, atTheLimit));
    CPictureWorker none(m_dir.filePath(QStringLiteral("no-such-worker")));
    ASSERT_FALSE(none.Available());
    warnings.texts.clear();
    for (const QString& name : {QStringLiteral("scans.jpg"), QStringLiteral("scans.tga")}) {
        const QString path = Write(name, tooMany);
        for (CPictureWorker* decoders : {&worker, &none}) {
            EXPECT_FALSE(Thumbnail(*decoders, path)) << name.toStdString();
            ASSERT_EQ(warnings.texts.size(), 1) << warnings.texts.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(warnings.texts.takeFirst(), QStringLiteral("The picture '%1' is not decoded: its JPEG data has "
                                                                 "more than 200 scans")
                                                      .arg(path));
        }
    }
}

TEST_F(PictureWorkerTest, ATiffsDepthIsTheDepthItStoresAndACmykOneAsACmykJpegs)
{
    const auto depth = [](CPictureWorker& worker, const char* name) {
        const QString path = QStringLiteral(PICTURE_FIXTURES "/") + QLatin1String(name);
        std::unique_ptr<CPictureReader> reader;
        std::unique_ptr<CDib> dib;
        uint16_t bits = 0;
        EXPECT_EQ(CPictureReader::Open(path, worker, &reader), QZ_S_OK) << name;
        if (reader && reader->GetImageThumbnail(0, kBox, &dib) == QZ_S_OK)
            dib->GetOriginalColorDepth(&bits);
        return bits;
    };
    CPictureWorker worker;
    const uint16_t cmykJpeg = depth(worker, "cmyk.jpg");
    EXPECT_EQ(cmykJpeg, 24);
    const struct {
        const char* name;
        uint16_t depth;
    } cases[] = {
        {"grey4.tif", 4},
        {"palette4.tif", 4},
        {"cmyk.tif", cmykJpeg},
    };
    for (const auto& c : cases)
        EXPECT_EQ(depth(worker, c.name), c.depth) << c.name;
}

TEST_F(PictureWorkerTest, APictsSizeIsItsFrameAndItsSourceRectangleOnlyWhereItIsTheFrameAtItsResolution)
{
    // The fixture holds 70 x 46 pixels; its frame and source rectangle say so at 72 dots an inch.
    const QByteArray fixture = ReadTestFile(QStringLiteral(PICTURE_FIXTURES "/quarters.pict"));
    const auto rectangle = [](int width, int height) { return Be16(0) + Be16(0) + Be16(height) + Be16(width); };
    ASSERT_EQ(fixture.mid(514, 8), rectangle(70, 46));
    ASSERT_EQ(fixture.mid(524, 6), QByteArray("\x02\xFF\x0C\x00\xFF\xFE", 6));
    ASSERT_EQ(fixture.mid(540, 8), rectangle(70, 46));
    const struct {
        const char* what;
        QSize frame;
        QSize dotsPerInch;  // across and down
        QSize source;
        QSize size;
        bool opens;
    } cases[] = {
        {"as written", {70, 46}, {72, 72}, {70, 46}, {70, 46}, true},
        // At 144 dots an inch the frame, in points of 1/72 inch, is half the pixels.
        {"of a finer resolution", {35, 23}, {144, 144}, {70, 46}, {70, 46}, true},
        {"at the finest resolution believed", {35, 23}, {1200, 1200}, {583, 383}, {583, 383}, true},
        // Frame and source rectangle agree on half the pixels it holds: the decoding is larger than both.
        {"smaller than its pixels", {35, 23}, {72, 72}, {35, 23}, {35, 23}, false},
        // A source rectangle of its own would let the decoding of all its pixels pass.
        {"a source rectangle taller than the frame", {35, 23}, {72, 72}, {70, 10000}, {35, 23}, false},
        {"a source rectangle taller than the frame at its resolution", {35, 23}, {144, 144}, {70, 10000}, {35, 23},
         false},
        // A resolution made up to make a tall source rectangle the frame's: 16 points at 45,000 dots an inch.
        {"a source rectangle that is the frame at 45,000 dots an inch", {24, 16}, {72, 45000}, {24, 10000}, {24, 16},
         false},
        {"a source rectangle that is the frame just finer than the finest resolution", {35, 23}, {1201, 1201},
         {584, 384}, {35, 23}, false},
    };
    CPictureWorker worker;
    for (const auto& c : cases) {
        QByteArray bytes = fixture;
        bytes.replace(514, 8, rectangle(c.frame.width(), c.frame.height()));
        bytes.replace(532, 8,
                      Be16(uint16_t(c.dotsPerInch.width())) + Be16(0) + Be16(uint16_t(c.dotsPerInch.height())) + Be16(0));
        bytes.replace(540, 8, rectangle(c.source.width(), c.source.height()));
        const QString path = Write(QStringLiteral("frame.pict"), bytes);
        EXPECT_EQ(PictureHeaderSize(FIF_PICT, path), c.size) << c.what;
        EXPECT_EQ(Thumbnail(worker, path), c.opens) << c.what;
    }
}
