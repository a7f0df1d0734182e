/*
 * Encodes images into ICO files. EncodeIconImage converts one image to ARGB32 and writes the
 * 40-byte information header, the palette for 4 or 8 bits, bottom-up colour rows, then the 1-bit
 * mask rows. WriteIconFile encodes every image, writes a 6-byte header and a 16-byte directory
 * entry per image with its size and offset, and then appends the image bytes.
 */
#include "IconWriter.h"

#include <QtEndian>

#include <climits>
#include <vector>

namespace {

constexpr int kInfoHeaderSize = 40;

// 4 bits: 16 fixed colours. 8 bits: a 216-colour cube with steps of 51, then 40 greys from 0 to
// 255 fill the list up to 256. Any other count gives no palette, as 32 bits needs.
std::vector<QRgb> palette(int bitCount)
{
    std::vector<QRgb> colours;
    if (bitCount == 4) {
        colours = {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
                   qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                   qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
                   qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    } else if (bitCount == 8) {
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    colours.push_back(qRgb(r * 51, g * 51, b * 51));
        for (int grey = 0; colours.size() < 256; ++grey)
            colours.push_back(qRgb(grey * 255 / 39, grey * 255 / 39, grey * 255 / 39));
    }
    return colours;
}

// Compares by squared RGB distance and ignores alpha; on a tie the lower index wins because only a
// strictly smaller distance replaces the best. The largest distance, 3 × 255², fits in an int.
int nearest(const std::vector<QRgb>& colours, QRgb colour)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < colours.size(); ++i) {
        const int dr = qRed(colours[i]) - qRed(colour);
        const int dg = qGreen(colours[i]) - qGreen(colour);
        const int db = qBlue(colours[i]) - qBlue(colour);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

// Rows are padded to whole 32-bit words: width 16 at 4 bits gives 8 bytes, and a 48-pixel mask row
// gives 8 bytes.
int stride(int width, int bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

// Appends value as little-endian bytes.
template <typename T>
void append(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

QByteArray EncodeIconImage(const QImage& source, int bitCount)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    const std::vector<QRgb> colours = palette(bitCount);
    const int colourStride = stride(width, bitCount);
    const int maskStride = stride(width, 1);

    QByteArray out;
    append<uint32_t>(out, kInfoHeaderSize);
    append<int32_t>(out, width);
    // The header's height counts colour and mask rows together, hence twice the image height.
    append<int32_t>(out, height * 2);
    append<uint16_t>(out, 1);
    append<uint16_t>(out, uint16_t(bitCount));
    append<uint32_t>(out, 0);
    // Image size = both row kinds times the height: a 16-pixel 4-bit image gives (8 + 4) × 16 =
    // 192.
    append<uint32_t>(out, uint32_t((colourStride + maskStride) * height));
    append<int32_t>(out, 0);
    append<int32_t>(out, 0);
    append<uint32_t>(out, 0);
    append<uint32_t>(out, 0);
    for (QRgb colour : colours) {
        // Palette entries are blue, green, red and a zero byte.
        const char entry[4] = {char(qBlue(colour)), char(qGreen(colour)), char(qRed(colour)), 0};
        out.append(entry, 4);
    }

    // Rows are written bottom-up, starting with the image's last scan line.
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(colourStride, '\0');
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            if (bitCount == 32) {
                row[x * 4] = char(qBlue(pixel));
                row[x * 4 + 1] = char(qGreen(pixel));
                row[x * 4 + 2] = char(qRed(pixel));
                row[x * 4 + 3] = char(qAlpha(pixel));
            } else if (bitCount == 8) {
                row[x] = char(nearest(colours, pixel));
            } else {
                // Two pixels per byte, the even x in the high nibble; the row starts zeroed so
                // each OR sets one nibble.
                row[x / 2] = char(row[x / 2] | (nearest(colours, pixel) << (x % 2 == 0 ? 4 : 0)));
            }
        }
        out.append(row);
    }
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qAlpha(line[x]) < 128)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

QByteArray WriteIconFile(const QList<SIconImage>& images)
{
    QByteArray header;
    append<uint16_t>(header, 0);
    append<uint16_t>(header, 1);
    // Reserved 0, type 1 for icons, then the image count.
    append<uint16_t>(header, uint16_t(images.size()));
    QByteArray data;
    // Image data starts after the header and the directory: 9 images give 6 + 144 = 150.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const SIconImage& icon : images) {
        const QByteArray bytes = EncodeIconImage(icon.image, icon.bitCount);
        // Sides of 256 or more are written as 0.
        header.append(char(icon.image.width() >= 256 ? 0 : icon.image.width()));
        header.append(char(icon.image.height() >= 256 ? 0 : icon.image.height()));
        // The colour count is 16 for 4-bit images and 0 otherwise, followed by a reserved byte, 1
        // plane and the bit count.
        header.append(char(icon.bitCount == 4 ? 16 : 0));
        header.append('\0');
        append<uint16_t>(header, 1);
        append<uint16_t>(header, uint16_t(icon.bitCount));
        append<uint32_t>(header, uint32_t(bytes.size()));
        append<uint32_t>(header, offset);
        offset += uint32_t(bytes.size());
        data.append(bytes);
    }
    return header + data;
}
