/*
 * Builds picture fixtures and watches processes for the picture reader's tests. MakeTestPicture
 * and WriteMultiPageTiff make valid pictures, the second by copying pixels into FreeImage bitmaps.
 * Be16, Be32, BitmapHeader and Form assemble the headers of DamagedPictures. ChildProcesses,
 * ProcessEnded and EndedChildrenProcessorTime read /proc and the resource usage of this process to
 * find decoder children, wait for them and measure their time.
 */
#include "PictureFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <FreeImage.h>
#include <sys/resource.h>

#include <thread>

QImage MakeTestPicture(int width, int height, int colors)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The pixel's index modulo colors picks the colour, so colors must be positive; with
            // width 4 and colors 3, pixel (1, 1) has i = 5 % 3 = 2, giving qRgb(74, 182, 26).
            const int i = (y * width + x) % colors;
            image.setPixel(x, y, qRgb((i * 37) % 256, (i * 91) % 256, (i * 13 + i / 7) % 256));
        }
    return image;
}

bool WriteMultiPageTiff(const QString& path, const QList<QImage>& pages)
{
    FIMULTIBITMAP* document = FreeImage_OpenMultiBitmap(FIF_TIFF, QFile::encodeName(path).constData(), TRUE, FALSE);
    if (!document)
        return false;
    for (const QImage& page : pages) {
        FIBITMAP* bitmap = FreeImage_Allocate(page.width(), page.height(), 24);
        for (int y = 0; y < page.height(); ++y) {
            // FreeImage keeps scanlines bottom-up, so picture row y goes to scanline height - 1 -
            // y; at 24 bits each pixel takes 3 bytes.
            BYTE* line = FreeImage_GetScanLine(bitmap, page.height() - 1 - y);
            for (int x = 0; x < page.width(); ++x, line += 3) {
                const QRgb color = page.pixel(x, y);
                line[FI_RGBA_RED] = BYTE(qRed(color));
                line[FI_RGBA_GREEN] = BYTE(qGreen(color));
                line[FI_RGBA_BLUE] = BYTE(qBlue(color));
            }
        }
        FreeImage_AppendPage(document, bitmap);
        FreeImage_Unload(bitmap);
    }
    // The pages reach the file when the document is closed, so the result comes from the close.
    return FreeImage_CloseMultiBitmap(document, 0) == TRUE;
}

QByteArray Be32(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<uint32_t>(value, bytes.data());
    return bytes;
}

QByteArray Be16(uint16_t value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian<uint16_t>(value, bytes.data());
    return bytes;
}

namespace {

// An 8 x 8 bitmap header chunk of an IFF picture.
QByteArray BitmapHeader(int planes, int compression)
{
    // The chunk length 20 covers width and height 8, a zero origin, planes, a zero masking byte,
    // compression, three zero bytes, two aspect bytes of 1, and page width and height 8.
    return "BMHD" + Be32(20) + Be16(8) + Be16(8) + QByteArray(4, '\0') + char(planes) + '\0' + char(compression)
           + QByteArray(3, '\0') + "\x01\x01" + Be16(8) + Be16(8);
}

QByteArray Form(const QByteArray& body)
{
    // The length counts the body with its form type, but not the 8 bytes of tag and length.
    return "FORM" + Be32(uint32_t(body.size())) + body;
}

} // namespace

QList<std::pair<QString, QByteArray>> DamagedPictures()
{
    // A chunk of length 28 (width 8, height 8 and 20 zero bytes) followed by a zero CRC.
    const QByteArray mngChunk = Be32(28) + "MHDR" + Be32(8) + Be32(8) + QByteArray(20, '\0') + Be32(0);
    return {
        {QStringLiteral("cut.xbm"), "#define a_width 8\n#define a_height 8\nstatic char a_bits[] = {\n0x"},
        {QStringLiteral("chunk.iff"),
         Form("ILBM" + BitmapHeader(1, 0) + "ABCD" + Be32(0xFFFFFFF8) + "BODY" + Be32(8) + QByteArray(8, '\0'))},
        {QStringLiteral("cut.lbm"), Form("PBM " + BitmapHeader(8, 1) + "BODY" + Be32(100) + "\x80")},
        {QStringLiteral("wrap.mng"), QByteArray("\x8AMNG\r\n\x1A\n", 8) + mngChunk + Be32(0xFFFFFFF4) + "ABCD"},
        {QStringLiteral("cut.sgi"), QByteArray("\x01\xDA\x00\x02\x00\x03", 6) + Be16(8) + Be16(8) + Be16(3)
                                        + QByteArray(30, '\xFF')},
    };
}

QList<int> ChildProcesses(int parent, const QByteArray& command)
{
    QList<int> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (command) state parent ...": the command may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        // The command lies between the first '(' and the last ')', so a ')' inside it does not end
        // it early.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // The fields after ") " start with the state, so fields[1] is the parent; "42 (a b) S 7
        // ..." gives fields S and 7.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent && line.mid(open + 1, close - open - 1) == command)
            children.append(pid);
    }
    return children;
}

bool ProcessEnded(int pid, std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    for (;;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // No stat entry means the process is gone.
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        // "pid (command) state ...": a zombie ("Z") or a dead task ("X") has ended.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        // The state is the single character two past the last ')'.
        const QByteArray state = line.mid(close + 2, 1);
        if (close < 0 || state == "Z" || state == "X")
            return true;
        if (deadline.hasExpired())
            return false;
        // Polls every 20 ms until the deadline has passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::chrono::milliseconds EndedChildrenProcessorTime()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto time = [](const timeval& value) {
        return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
    };
    // User and system time, each seconds plus microseconds, are summed and truncated: 1 s 2500 µs
    // user and 600 µs system give 1003 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(time(usage.ru_utime) + time(usage.ru_stime));
}
