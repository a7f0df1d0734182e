/*
 * Tests CIcon, which takes a blob of entries and turns one of them into a QImage; also tests the
 * ComposeNewIcon and ResizeIcon helpers. Each entry in a blob is a 32-bit length followed by an
 * icon image: a header with doubled height, a palette, colour rows, then 1-bit mask rows. ToImage
 * walks the entries, picks one by the width that the type asks for and by the screen depth, and
 * decodes it. The helpers build each blob byte by byte, filling entry i entirely with
 * entryColor(i). One sampled pixel therefore tells which entry was chosen. load copies a blob into
 * the exact-size buffer that CIcon allocates.
 */
#include "qzshared/Icon.h"

#include "DibTestData.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dibtest;

namespace {

// Pixel width (equal to the height) and bits per pixel of one blob entry.
struct EntryShape
{
    int size;
    uint16_t bitCount;
};

// The colour every entry is filled with, so that an image tells which entry it came from.
QRgb entryColor(size_t index)
{
    // Entries 0, 1 and 2 get red values 40, 80 and 120, so they never share a colour.
    return qRgb(static_cast<int>(40 * (index + 1)), static_cast<int>(index), 200);
}

// One icon image: header (height twice the icon's), palette, colour rows all of color, then mask rows
// (all bits clear: opaque). For 32 bits every pixel's alpha byte is alpha.
Bytes iconImage(int size, uint16_t bitCount, QRgb color, uint8_t alpha = 0)
{
    Bytes out;
    // The height counts the mask rows as well as the colour rows, hence twice the icon's size.
    putHeader(out, Header{.width = size, .height = 2 * size, .bitCount = bitCount});
    if (bitCount <= 8) {
        // Entry 0 is the colour; the colour rows are all index 0.
        out.push_back(static_cast<uint8_t>(qBlue(color)));
        out.push_back(static_cast<uint8_t>(qGreen(color)));
        out.push_back(static_cast<uint8_t>(qRed(color)));
        out.push_back(0);
        // Every other entry of the 2^bitCount palette is filler. At 8 bits that is 255 × 4 bytes
        // of 0x11, so a wrong index would not yield the colour.
        out.insert(out.end(), ((1u << bitCount) - 1) * 4, 0x11);
        out.insert(out.end(), rowStride(size, bitCount) * size, 0);
    } else {
        for (int y = 0; y < size; ++y) {
            Bytes row;
            for (int x = 0; x < size; ++x) {
                row.push_back(static_cast<uint8_t>(qBlue(color)));
                row.push_back(static_cast<uint8_t>(qGreen(color)));
                row.push_back(static_cast<uint8_t>(qRed(color)));
                if (bitCount == 32)
                    row.push_back(alpha);
            }
            // Pads each row to the 4-byte stride. For example, 3 pixels at 24 bits give 9 bytes,
            // padded to 12.
            row.resize(rowStride(size, bitCount), 0);
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    // One bit per pixel. For 16 pixels that is a 4-byte stride × 16 rows = 64 zero bytes.
    out.insert(out.end(), rowStride(size, 1) * size, 0);
    return out;
}

void appendEntry(Bytes& blob, const Bytes& image)
{
    // The length counts only the image bytes that follow, not the length field itself.
    put32(blob, static_cast<uint32_t>(image.size()));
    blob.insert(blob.end(), image.begin(), image.end());
}

Bytes iconBlob(const std::vector<EntryShape>& entries)
{
    Bytes blob;
    for (size_t i = 0; i < entries.size(); ++i)
        appendEntry(blob, iconImage(entries[i].size, entries[i].bitCount, entryColor(i)));
    return blob;
}

void load(CIcon& icon, const Bytes& blob)
{
    uint8_t* buffer = nullptr;
    // A failed ASSERT returns only from load. The caller still goes on to call ToImage.
    ASSERT_TRUE(icon.AllocateBuffer(static_cast<uint32_t>(blob.size()), &buffer));
    // An empty blob copies nothing, so the empty vector's data pointer is never passed to memcpy.
    if (!blob.empty())
        std::memcpy(buffer, blob.data(), blob.size());
}

QImage imageOf(const Bytes& blob, int type, int depth)
{
    CIcon icon;
    load(icon, blob);
    return icon.ToImage(type, depth);
}

} // namespace

TEST(IconTest, BufferAndFormatMask)
{
    CIcon icon;
    // The default mask is 155. A constructor argument replaces it as it stands.
    EXPECT_EQ(icon.GetFormatMask(), 155u);
    EXPECT_EQ(CIcon(0x1FF).GetFormatMask(), 0x1FFu);
    uint8_t* data = nullptr;
    uint32_t size = 7;
    // Before a buffer exists, GetBufferPtr fails, the size is 0 and ToImage gives a null image.
    EXPECT_FALSE(icon.GetBufferPtr(&data, &size));
    EXPECT_EQ(icon.GetSize(), 0u);
    EXPECT_TRUE(icon.ToImage(1).isNull());

    uint8_t* filled = nullptr;
    ASSERT_TRUE(icon.AllocateBuffer(44, &filled));
    ASSERT_TRUE(icon.GetBufferPtr(&data, &size));
    // GetBufferPtr returns the same buffer AllocateBuffer filled in, with the allocated length.
    EXPECT_EQ(data, filled);
    EXPECT_EQ(size, 44u);
    EXPECT_EQ(icon.GetSize(), 44u);
}

TEST(IconTest, EntryChoice)
{
    // Type 2 wants 32 pixels, type 3 wants 48 pixels, and any other type wants 16 pixels; depth is
    // the screen's depth. For example, {16,4},{16,8} at depth 32: both entries have the wanted
    // width, and 8 bits is the depth nearest below 32, so entry 1 wins. In {48,32},{16,8},{32,32},
    // the 16-pixel entry wins despite its 8 bits.
    const struct {
        const char* name;
        std::vector<EntryShape> entries;
        int type;
        int depth;
        size_t chosen;
    } cases[] = {
        {"wanted width, nearest depth below the screen", {{16, 4}, {16, 8}}, 1, 32, 1},
        {"only another width: nearest depth below the screen", {{32, 4}, {32, 8}}, 1, 32, 1},
        {"the screen's depth is taken at once", {{16, 4}, {16, 8}, {16, 24}}, 1, 8, 1},
        {"a deeper image never replaces a candidate", {{16, 4}, {16, 24}}, 1, 8, 0},
        {"a shallower image replaces a deeper one", {{16, 24}, {16, 4}}, 1, 8, 1},
        {"a deeper first candidate stays without a better one", {{16, 24}, {16, 32}}, 1, 8, 0},
        {"the wanted width beats the screen's depth", {{48, 32}, {16, 8}, {32, 32}}, 1, 32, 1},
        {"type 2 wants 32 pixels", {{16, 32}, {32, 32}, {48, 32}}, 2, 32, 1},
        {"type 3 wants 48 pixels", {{16, 32}, {32, 32}, {48, 32}}, 3, 32, 2},
        {"other types want 16 pixels", {{32, 32}, {16, 32}}, 0, 32, 1},
        {"screen depth first among other widths", {{32, 8}, {48, 32}}, 1, 32, 1},
        {"the nearest smaller width at the screen's depth", {{16, 32}, {32, 32}}, 3, 32, 1},
        {"a larger width does not replace a smaller one", {{32, 32}, {64, 32}}, 3, 32, 0},
    };
    for (const auto& c : cases) {
        const QImage image = imageOf(iconBlob(c.entries), c.type, c.depth);
        // The result is always the wanted size, even when the chosen entry has another width, as
        // in the 32-pixel-only case at type 1.
        const int wanted = c.type == 2 ? 32 : (c.type == 3 ? 48 : 16);
        ASSERT_EQ(image.size(), QSize(wanted, wanted)) << c.name;
        // Every pixel of an entry has its colour, so the centre pixel identifies the chosen entry.
        EXPECT_EQ(image.pixel(wanted / 2, wanted / 2), entryColor(c.chosen)) << c.name;
    }
}

TEST(IconTest, MaskAndAlpha)
{
    const QRgb color = qRgb(10, 20, 30);
    // The mask rows follow the colour rows; their first bytes are the bottom row. Set the top-left bit.
    auto withTopLeftMasked = [](Bytes image, int size) {
        image[image.size() - rowStride(size, 1)] = 0x80;
        return image;
    };
    const struct {
        const char* name;
        Bytes image;
        QRgb topLeft;
        QRgb other;
    } cases[] = {
        {"1 bit", withTopLeftMasked(iconImage(16, 1, color), 16), qRgba(0, 0, 0, 0), color},
        {"4 bits", withTopLeftMasked(iconImage(16, 4, color), 16), qRgba(0, 0, 0, 0), color},
        {"8 bits", withTopLeftMasked(iconImage(16, 8, color), 16), qRgba(0, 0, 0, 0), color},
        {"24 bits", withTopLeftMasked(iconImage(16, 24, color), 16), qRgba(0, 0, 0, 0), color},
        {"32 bits without alpha use the mask", withTopLeftMasked(iconImage(16, 32, color), 16), qRgba(0, 0, 0, 0),
         color},
        {"32 bits with alpha ignore the mask", withTopLeftMasked(iconImage(16, 32, color, 128), 16),
         qRgba(10, 20, 30, 128), qRgba(10, 20, 30, 128)},
    };
    // A set mask bit makes that pixel fully transparent. In a 32-bit entry with a nonzero alpha
    // byte, the alpha is used instead and the mask is ignored, which is why both sampled pixels
    // carry alpha 128.
    for (const auto& c : cases) {
        Bytes blob;
        appendEntry(blob, c.image);
        const QImage image = imageOf(blob, 1, 32);
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.pixel(0, 0), c.topLeft) << c.name;
        // The bottom-right pixel has a clear mask bit, so it keeps the entry's own colour.
        EXPECT_EQ(image.pixel(15, 15), c.other) << c.name;
    }
}

TEST(IconTest, DamagedBlobs)
{
    const Bytes good = iconImage(16, 8, entryColor(0));
    // At screen depth 32 the 32-bit entry would win if the walk reached it.
    const Bytes better = iconImage(16, 32, entryColor(1));

    // The walk stops at an entry shorter than a header or running past the end, so the later 32-bit
    // image (the screen's depth) is never seen.
    Bytes shortEntry;
    appendEntry(shortEntry, good);
    // 39 bytes is one byte short of the 40-byte header.
    appendEntry(shortEntry, Bytes(39, 0));
    appendEntry(shortEntry, better);
    Bytes pastEnd;
    appendEntry(pastEnd, good);
    // A length of 0xFFFFFFF0 runs past the end of the blob.
    put32(pastEnd, 0xFFFFFFF0);
    pastEnd.insert(pastEnd.end(), better.begin(), better.end());
    Bytes cutLast;
    appendEntry(cutLast, good);
    appendEntry(cutLast, better);
    // Dropping the final byte leaves the second entry shorter than its length field claims.
    cutLast.pop_back();
    for (const Bytes* blob : {&shortEntry, &pastEnd, &cutLast})
        EXPECT_EQ(imageOf(*blob, 1, 32).pixel(8, 8), entryColor(0));

    // A chosen image that does not decode gives no image.
    auto entryWith = [&](size_t offset, uint32_t value) {
        Bytes image = good;
        // Header offsets: 0 is size, 8 is height, 12 covers planes (low half) and bitCount (high
        // half) as one value, 16 is compression and 32 is clrUsed. For example, 0x00020001 gives
        // planes 1 and bitCount 2.
        set32(image, offset, value);
        Bytes blob;
        appendEntry(blob, image);
        return blob;
    };
    Bytes deepPalette;
    Bytes deepImage = iconImage(16, 24, entryColor(0));
    // A 24-bit entry that claims 0x10000 palette entries, whose table would run far past its
    // bytes.
    set32(deepImage, 32, 0x10000);
    appendEntry(deepPalette, deepImage);
    Bytes cutRows;
    // The last mask row is one byte short.
    appendEntry(cutRows, Bytes(good.begin(), good.end() - 1));
    Bytes lengthOnly;
    // A length of 40 followed by no image bytes.
    put32(lengthOnly, 40);
    const struct {
        const char* name;
        Bytes blob;
    } cases[] = {
        {"no entries", {}},
        {"length field cut", {40, 0}},
        {"length without image", lengthOnly},
        {"header of 12 bytes", entryWith(0, 12)},
        {"height of one row", entryWith(8, 1)},
        {"negative height", entryWith(8, 0xFFFFFFE0)},
        {"2 bits per pixel", entryWith(12, 0x00020001)},
        {"16 bits per pixel", entryWith(12, 0x00100001)},
        {"compressed", entryWith(16, 1)},
        {"palette past the end", entryWith(32, 0xFFFFFFFF)},
        {"mask rows cut", cutRows},
        {"colour table of a 24-bit image past the end", deepPalette},
    };
    for (const auto& c : cases) {
        CIcon icon;
        load(icon, c.blob);
        // Exact-size buffer: any read past the end shows under the address sanitizer.
        EXPECT_TRUE(icon.ToImage(1, 32).isNull()) << c.name;
    }
}

TEST(IconTest, ComposeNewIconPlacesTheIcon)
{
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(qRgb(0, 200, 0));
    // Two-pixel blocks, so that halving the icon keeps them whichever pixel it samples.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            icon.setPixel(x, y, qRgb(200, 0, 0));
            icon.setPixel(30 + x, 30 + y, qRgba(0, 0, 0, 0));
        }
    }
    const struct {
        const char* name;
        int canvasWidth;
        int canvasHeight;
        int iconWidth;
        int iconHeight;
        int x;
        int y;
        QPoint origin;
        int placedSize;
    } cases[] = {
        {"centred, y not used", 48, 48, 32, 32, -1, 5, {8, 8}, 32},
        {"centred with its own size", 96, 64, -1, -1, -1, 0, {32, 16}, 32},
        {"centred after stretching", 48, 48, 16, 16, -1, -1, {16, 16}, 16},
        {"at the given place", 48, 48, 32, 32, 3, 4, {3, 4}, 32},
    };
    for (const auto& c : cases) {
        const QImage canvas = ComposeNewIcon(icon, c.canvasWidth, c.canvasHeight, c.iconWidth, c.iconHeight, c.x, c.y);
        ASSERT_EQ(canvas.size(), QSize(c.canvasWidth, c.canvasHeight)) << c.name;
        // The origin holds red, origin + 2 is the green body, and the pixel diagonally before the
        // origin lies on the transparent canvas.
        EXPECT_EQ(canvas.pixel(c.origin), qRgb(200, 0, 0)) << c.name;
        EXPECT_EQ(canvas.pixel(c.origin + QPoint(2, 2)), qRgb(0, 200, 0)) << c.name;
        EXPECT_EQ(qAlpha(canvas.pixel(c.origin - QPoint(1, 1))), 0) << c.name;
        // The icon's own transparent pixel stays transparent.
        const int last = c.placedSize - 1;
        EXPECT_EQ(qAlpha(canvas.pixel(c.origin + QPoint(last, last))), 0) << c.name;
        EXPECT_EQ(canvas.pixel(c.origin + QPoint(last - 2, last - 2)), qRgb(0, 200, 0)) << c.name;
        // The canvas's top-right corner lies outside the icon in every case, so it shows the
        // background is transparent.
        EXPECT_EQ(qAlpha(canvas.pixel(c.canvasWidth - 1, 0)), 0) << c.name;
    }

    // An opaque bitmap is composed the same way.
    QImage bitmap(10, 10, QImage::Format_RGB32);
    bitmap.fill(qRgb(1, 2, 3));
    // A 10-pixel bitmap on a 96 canvas starts at (96 − 10) / 2 = 43, so (42, 42) is background.
    const QImage composed = ComposeNewIcon(bitmap, 96, 96, -1, -1, -1, -1);
    EXPECT_EQ(composed.pixel(43, 43), qRgb(1, 2, 3));
    EXPECT_EQ(qAlpha(composed.pixel(42, 42)), 0);

    // A null image or a canvas of zero width gives a null result.
    EXPECT_TRUE(ComposeNewIcon(QImage(), 48, 48, -1, -1, -1, -1).isNull());
    EXPECT_TRUE(ComposeNewIcon(icon, 0, 48, -1, -1, -1, -1).isNull());
}

TEST(IconTest, ResizeIconStretchesWithoutSmoothing)
{
    QImage icon(2, 2, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgb(255, 0, 0));
    icon.setPixel(1, 0, qRgb(0, 255, 0));
    icon.setPixel(0, 1, qRgb(0, 0, 255));
    icon.setPixel(1, 1, qRgba(0, 0, 0, 0));
    // From 2×2 to 4×6, each source pixel covers 2 columns and 3 rows. For example, (3, 5) maps to
    // source (1, 1) and must keep its transparency unblended.
    const QImage large = ResizeIcon(icon, 4, 6);
    ASSERT_EQ(large.size(), QSize(4, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(large.pixel(x, y), icon.pixel(x / 2, y / 3)) << x << "," << y;
    EXPECT_TRUE(ResizeIcon(QImage(), 4, 4).isNull());
    // A zero target width gives a null image.
    EXPECT_TRUE(ResizeIcon(icon, 0, 4).isNull());
}
