/*
 * Turns a decoded picture into an 8-bit palette thumbnail. The picture is first written as a bare
 * 24-bit bitmap for the octree quantizer, which yields a palette of at most 256 colours. It is
 * then written again as a full 8-bit BMP file, each pixel the index of the nearest palette colour,
 * and that file becomes a CDib. Both encoders write rows bottom-up, each padded to a multiple of
 * four bytes.
 */
#include "qzcatalog/PictureThumbnail.h"

#include "qzcatalog/OctreeQuantizer.h"
#include "qzshared/ByteOrder.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace {

constexpr uint32_t kMaxColors = 256;
constexpr uint32_t kColorBits = 7;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// Bytes in one pixel row, rounded up to whole 32-bit words as BMP rows require. For a width of 5,
// 8 bits gives (40 + 31) / 32 * 4 = 8 bytes and 24 bits gives (120 + 31) / 32 * 4 = 16.
uint32_t Stride(int width, int bitCount)
{
    return (uint32_t(width) * uint32_t(bitCount) + 31) / 32 * 4;
}

// Writes the 40-byte BITMAPINFOHEADER with one plane and no compression. Its positive height marks
// the rows as stored bottom-up.
void WriteInfoHeader(qz::CByteWriter& out, int width, int height, int bitCount, uint32_t colorsUsed)
{
    out.U32(kInfoHeaderSize);
    out.U32(uint32_t(width));
    out.U32(uint32_t(height));
    out.U16(1);
    out.U16(uint16_t(bitCount));
    out.U32(0);
    out.U32(Stride(width, bitCount) * uint32_t(height));
    out.U32(uint32_t(kPixelsPerMetre));
    out.U32(uint32_t(kPixelsPerMetre));
    out.U32(colorsUsed);
    out.U32(0);
}

// Squared RGB distance with alpha ignored; it is at most 3 * 255 * 255 = 195075, so an int holds
// it and comparisons need no square root.
int Distance(QRgb a, QRgb b)
{
    const int r = qRed(a) - qRed(b);
    const int g = qGreen(a) - qGreen(b);
    const int bl = qBlue(a) - qBlue(b);
    return r * r + g * g + bl * bl;
}

// Finds the nearest palette entry of each colour once: of entries at the same least distance, the first. The
// entries are searched in the order of their green values, outward from the colour's, until the green
// difference alone is farther than the best entry found.
class NearestColor
{
public:
    explicit NearestColor(const std::vector<QRgb>& palette)
    {
        m_byGreen.reserve(palette.size());
        for (size_t i = 0; i < palette.size(); ++i)
            m_byGreen.push_back({palette[i], uint8_t(i)});
        std::sort(m_byGreen.begin(), m_byGreen.end(), [](const SEntry& a, const SEntry& b) {
            return qGreen(a.color) < qGreen(b.color);
        });
    }
    uint8_t operator()(QRgb color)
    {
        // Alpha is dropped so that colours differing only in alpha share one cache entry.
        color &= 0xFFFFFFu;
        if (const auto found = m_cache.find(color); found != m_cache.end())
            return found->second;
        const int green = qGreen(color);
        const auto start = std::lower_bound(m_byGreen.begin(), m_byGreen.end(), green,
                                            [](const SEntry& entry, int value) { return qGreen(entry.color) < value; });
        int bestDistance = std::numeric_limits<int>::max();
        uint8_t best = 0;
        auto closer = [&](const SEntry& entry) {
            const int apart = qGreen(entry.color) - green;
            // Entries farther along in either direction differ more in green, so once the green
            // gap squared exceeds the best distance, no later entry can win. The test is strict so
            // that an entry at exactly the best distance is still weighed for the tie rule.
            if (apart * apart > bestDistance)
                return false;
            const int distance = Distance(color, entry.color);
            // Ties go to the lower palette index, so the answer does not depend on how std::sort
            // ordered equal greens.
            if (distance < bestDistance || (distance == bestDistance && entry.index < best)) {
                bestDistance = distance;
                best = entry.index;
            }
            return true;
        };
        for (auto entry = start; entry != m_byGreen.end() && closer(*entry); ++entry) {
        }
        for (auto entry = start; entry != m_byGreen.begin() && closer(*(entry - 1)); --entry) {
        }
        m_cache.emplace(color, best);
        return best;
    }

private:
    struct SEntry {
        QRgb color;
        uint8_t index;
    };
    std::vector<SEntry> m_byGreen;
    std::unordered_map<QRgb, uint8_t> m_cache;
};

} // namespace

// Returns an empty array for a null picture or for a palette that is empty or longer than 256.
// Pixels start at 14 + 40 + 256 * 4 = 1078 bytes. The colour table always has 256 entries, and
// those past the palette stay zero from the zero-filled buffer, as does the row padding.
QByteArray EncodeBmp8(const QImage& picture, const std::vector<QRgb>& palette)
{
    if (picture.isNull() || palette.empty() || palette.size() > kMaxColors)
        return {};
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    const uint32_t stride = Stride(width, 8);
    const uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + kMaxColors * 4;
    QByteArray bytes(qsizetype(pixelOffset + stride * uint32_t(height)), '\0');
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    qz::CByteWriter out(data);
    out.Bytes("BM", 2);
    out.U32(uint32_t(bytes.size()));
    out.U32(0);
    out.U32(pixelOffset);
    WriteInfoHeader(out, width, height, 8, kMaxColors);
    for (const QRgb color : palette) {
        out.U8(uint8_t(qBlue(color)));
        out.U8(uint8_t(qGreen(color)));
        out.U8(uint8_t(qRed(color)));
        out.U8(0);
    }
    NearestColor nearest(palette);
    // File row y holds scanline height - 1 - y, since a positive header height means bottom-up
    // rows.
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(height - 1 - y));
        uint8_t* row = data + pixelOffset + size_t(y) * stride;
        for (int x = 0; x < width; ++x)
            row[x] = nearest(line[x]);
    }
    return bytes;
}

// Writes the info header followed directly by 24-bit rows in blue, green, red order, with no file
// header and no colour table; this is the form handed to the quantizer.
QByteArray EncodeDib24(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    const uint32_t stride = Stride(width, 24);
    QByteArray bytes(qsizetype(kInfoHeaderSize + stride * uint32_t(height)), '\0');
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    qz::CByteWriter out(data);
    WriteInfoHeader(out, width, height, 24, 0);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(height - 1 - y));
        uint8_t* row = data + kInfoHeaderSize + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            row[x * 3] = uint8_t(qBlue(line[x]));
            row[x * 3 + 1] = uint8_t(qGreen(line[x]));
            row[x * 3 + 2] = uint8_t(qRed(line[x]));
        }
    }
    return bytes;
}

// Returns null when the image is null, the quantizer refuses the data, the 8-bit encoding comes
// out empty or Create fails. The quantizer must take every pixel before its palette is asked for.
// The DIB info records the original size and depth, not the fitted image's.
std::unique_ptr<CDib> MakeThumbnailDib(const QImage& fitted, QSize originalSize, uint16_t originalDepth)
{
    if (fitted.isNull())
        return nullptr;
    COctreeQuantizer quantizer(kMaxColors, kColorBits);
    const QByteArray dib = EncodeDib24(fitted);
    if (!quantizer.AddDib(reinterpret_cast<const uint8_t*>(dib.constData()), size_t(dib.size())))
        return nullptr;
    const QByteArray bmp = EncodeBmp8(fitted, quantizer.GetPalette());
    if (bmp.isEmpty())
        return nullptr;
    const qzDibInfo info{uint32_t(originalSize.width()), uint32_t(originalSize.height()), originalDepth, 0};
    auto thumbnail = std::make_unique<CDib>();
    if (!thumbnail->Create(bmp.constData(), uint32_t(bmp.size()), &info))
        return nullptr;
    return thumbnail;
}

std::unique_ptr<CDib> MakePictureThumbnail(const QImage& picture, uint16_t originalDepth, QSize box)
{
    return MakeThumbnailDib(FitPicture(picture, box), picture.size(), originalDepth);
}
