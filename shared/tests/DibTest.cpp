/*
 * Tests CDib, which stores a bitmap as a blob: a 12-byte prefix of the original width, height, and
 * depth with the rotation in the high 16 bits, followed by a bottom-up packed DIB with a full
 * palette and a stated image size. Create takes a packed DIB or a BMP file image and normalizes it
 * to that layout. Deeper sources become 24 bits, short palettes are filled out and top-down rows
 * are flipped. A blob is reloaded through AllocateBuffer, a copy into the buffer, then
 * CreateFromBuffer. The tests also cover ToImage pixel reads, refusal of damaged input (which
 * leaves the object empty) and SaveBitmap cropping.
 */
#include "qzshared/Dib.h"

#include "DibTestData.h"

#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace dibtest;

namespace {

// Gives an empty Bytes when the object holds no buffer, and checks that the buffer size agrees
// with GetSize.
Bytes blobOf(CDib& dib)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!dib.GetBufferPtr(&data, &size))
        return {};
    EXPECT_EQ(size, dib.GetSize());
    return Bytes(data, data + size);
}

// The buffer has to be filled before CreateFromBuffer parses it; for an empty blob the copy is
// skipped.
bool loadBlob(CDib& dib, const Bytes& blob)
{
    uint8_t* buffer = nullptr;
    if (!dib.AllocateBuffer(static_cast<uint32_t>(blob.size()), &buffer))
        return false;
    if (!blob.empty())
        std::memcpy(buffer, blob.data(), blob.size());
    return dib.CreateFromBuffer();
}

// A bottom-up DIB exactly as a blob holds it: full palette, stated image size.
Bytes storedDib(int width, int height, uint16_t bitCount)
{
    Header h;
    h.width = width;
    h.height = height;
    h.bitCount = bitCount;
    // A full palette for 8 bits or fewer, none above. clrImportant is an arbitrary nonzero value
    // that the round trip must carry through unchanged.
    h.clrUsed = bitCount <= 8 ? 1u << bitCount : 0;
    h.sizeImage = static_cast<uint32_t>(rowStride(width, bitCount) * static_cast<size_t>(height));
    h.clrImportant = 7;
    return makeDib(h, h.clrUsed);
}

// Prefixes the 14-byte file header: "BM", the total size, a zero reserved field, then the pixel
// offset. The offset is built from the header size at DIB offset 0 and the colour count at offset
// 32. For storedDib(3, 2, 8) it is 14 + 40 + 1024 = 1078, or 1084 with a gap of 6 bytes of 0xEE
// between the palette and the rows.
Bytes bmpFile(const Bytes& dib, uint32_t gap = 0)
{
    Bytes file{'B', 'M'};
    put32(file, static_cast<uint32_t>(14 + dib.size() + gap));
    put32(file, 0);
    const uint32_t header = get32(dib.data(), 0);
    const uint32_t colors = get32(dib.data(), 32);
    put32(file, 14 + header + colors * 4 + gap);
    file.insert(file.end(), dib.begin(), dib.begin() + header + colors * 4);
    file.insert(file.end(), gap, 0xEE);
    file.insert(file.end(), dib.begin() + header + colors * 4, dib.end());
    return file;
}

// The original values passed to Create: 640 × 480, depth 24, rotation 90, which reappear in the
// blob's prefix.
const qzDibInfo kInfo{640, 480, 24, 90};

} // namespace

TEST(DibTest, BlobRoundTripIsByteExactForEachDepth)
{
    const struct {
        int width;
        int height;
        uint16_t bitCount;
        uint32_t blobSize;
    } cases[] = {
        {100, 75, 8, 8576}, // stride 100, 256 colours: 52 + 1024 + 7500
        {10, 10, 24, 372},  // stride 32, no palette: 52 + 320
        {5, 3, 1, 72},      // stride 4, 2 colours: 52 + 8 + 12
        {7, 2, 4, 124},     // stride 4, 16 colours: 52 + 64 + 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitCount);
        const Bytes dib = storedDib(c.width, c.height, c.bitCount);
        CDib first;
        ASSERT_TRUE(first.Create(dib.data(), static_cast<uint32_t>(dib.size()), &kInfo));
        const Bytes blob = blobOf(first);
        ASSERT_EQ(blob.size(), c.blobSize);
        // After the 12-byte prefix the blob matches the stored DIB byte for byte.
        EXPECT_EQ(Bytes(blob.begin() + 12, blob.end()), dib);
        EXPECT_EQ(get32(blob.data(), 0), 640u);
        EXPECT_EQ(get32(blob.data(), 4), 480u);
        // The depth sits in the low 16 bits and the rotation in the high 16 bits: 24 | (90 << 16).
        EXPECT_EQ(get32(blob.data(), 8), 24u | (90u << 16));

        CDib second;
        ASSERT_TRUE(loadBlob(second, blob));
        EXPECT_EQ(blobOf(second), blob);
        QSize size;
        uint16_t depth = 0;
        uint16_t rotation = 0;
        EXPECT_TRUE(second.GetOriginalSize(&size));
        EXPECT_TRUE(second.GetOriginalColorDepth(&depth));
        EXPECT_TRUE(second.GetOriginalRotation(&rotation));
        EXPECT_EQ(size, QSize(640, 480));
        EXPECT_EQ(depth, 24);
        EXPECT_EQ(rotation, 90);
    }
}

TEST(DibTest, SourceFormsGiveTheStoredLayout)
{
    const Bytes stored = storedDib(3, 2, 8);
    auto storedBlobOf = [](const Bytes& source) {
        CDib dib;
        EXPECT_TRUE(dib.Create(source.data(), static_cast<uint32_t>(source.size()), &kInfo));
        const Bytes blob = blobOf(dib);
        return blob.size() > 12 ? Bytes(blob.begin() + 12, blob.end()) : Bytes();
    };

    // A BMP file image, with and without a gap before the pixel rows.
    EXPECT_EQ(storedBlobOf(bmpFile(stored)), stored);
    EXPECT_EQ(storedBlobOf(bmpFile(stored, 6)), stored);

    // Colours used 0 means a full palette; image size 0 means stride × height.
    Header h{.width = 3, .height = 2, .bitCount = 8, .clrUsed = 0, .sizeImage = 0, .clrImportant = 7};
    // With 256 entries supplied, colours used 0 and image size 0 must store exactly what the
    // explicit form stores.
    EXPECT_EQ(storedBlobOf(makeDib(h, 256)), stored);

    // A short palette is stored in full, the missing entries black.
    h.clrUsed = 2;
    const Bytes shortPalette = storedBlobOf(makeDib(h, 2));
    ASSERT_EQ(shortPalette.size(), stored.size());
    // The palette grows to 256 entries: entry 1 is kept as given, and entry 2, at offset 40 + 8,
    // is black.
    EXPECT_EQ(get32(shortPalette.data(), 32), 256u);
    EXPECT_EQ(get32(shortPalette.data(), 40 + 4), get32(stored.data(), 40 + 4));
    EXPECT_EQ(get32(shortPalette.data(), 40 + 8), 0u);

    // A top-down source is stored bottom row first with a positive height.
    h = Header{.width = 3, .height = -2, .bitCount = 8, .clrUsed = 256};
    const Bytes topDown = makeDib(h, 256);
    const Bytes flipped = storedBlobOf(topDown);
    ASSERT_EQ(flipped.size(), topDown.size());
    EXPECT_EQ(static_cast<int32_t>(get32(flipped.data(), 8)), 2);
    // Pixel rows start after the 40-byte header and the 1024-byte palette. With width 3 at 8 bits
    // the stride is 4, so the two rows swap places.
    const size_t rows = 40 + 1024;
    EXPECT_TRUE(std::equal(flipped.begin() + rows, flipped.begin() + rows + 4, topDown.begin() + rows + 4));
    EXPECT_TRUE(std::equal(flipped.begin() + rows + 4, flipped.end(), topDown.begin() + rows));
}

TEST(DibTest, DeeperSourcesAreStoredAt24Bits)
{
    // 2 × 1 pixels: 32-bit BGRA rows and 16-bit 5-5-5 rows of pure red and pure blue.
    Bytes bgra;
    putHeader(bgra, Header{.width = 2, .height = 1, .bitCount = 32});
    for (uint8_t b : {0, 0, 255, 9, 255, 0, 0, 9})
        bgra.push_back(b);
    Bytes rgb555;
    putHeader(rgb555, Header{.width = 2, .height = 1, .bitCount = 16});
    put16(rgb555, 0x7C00);
    put16(rgb555, 0x001F);

    for (const Bytes* source : {&bgra, &rgb555}) {
        CDib dib;
        ASSERT_TRUE(dib.Create(source->data(), static_cast<uint32_t>(source->size()), &kInfo));
        const Bytes blob = blobOf(dib);
        // 2 pixels × 3 bytes is 6, padded to a stride of 8, after the 52-byte prefix and header;
        // no palette is stored.
        ASSERT_EQ(blob.size(), 52u + 8u);
        EXPECT_EQ(blob[12 + 14], 24);
        EXPECT_EQ(get32(blob.data(), 12 + 20), 8u);
        // Bytes go in blue, green, red order: red is 0, 0, 255 and blue is 255, 0, 0, followed by
        // two padding zeros. The alpha byte of 9 is dropped, and 5-5-5 red (0x7C00) comes out as
        // 255.
        EXPECT_EQ(Bytes(blob.begin() + 52, blob.end()), (Bytes{0, 0, 255, 255, 0, 0, 0, 0}));
        CDib reread;
        ASSERT_TRUE(loadBlob(reread, blob));
        EXPECT_EQ(reread.ToImage().pixel(0, 0), qRgb(255, 0, 0));
    }
}

TEST(DibTest, ImagePixelsFollowPaletteAndRowOrder)
{
    Header one{.width = 8, .height = 1, .bitCount = 1, .clrUsed = 2};
    Bytes mono;
    putHeader(mono, one);
    putPalette(mono, 2);
    // The first byte of the row is read from its high bit, so 0xA0 sets pixels 0 and 2 to palette
    // entry 1.
    put32(mono, 0xA0); // pixels 1 0 1 0 0 0 0 0
    Header four{.width = 2, .height = 1, .bitCount = 4, .clrUsed = 16};
    Bytes nibbles;
    putHeader(nibbles, four);
    putPalette(nibbles, 16);
    // 0x3A: the high nibble 3 is pixel 0 and the low nibble 10 is pixel 1, each a palette index.
    put32(nibbles, 0x3A);
    Header rgb{.width = 1, .height = 2, .bitCount = 24};
    Bytes twoRows;
    putHeader(twoRows, rgb);
    // Each 24-bit row of width 1 fills a stride of 4. The bytes 01 02 03 are blue, green and red,
    // giving qRgb(3, 2, 1). Because rows are stored bottom-up, this row is y = 1.
    put32(twoRows, 0x030201); // bottom row
    put32(twoRows, 0x060504); // top row

    const QRgb palette1 = qRgb(3, 2, 1);
    const struct {
        const Bytes* source;
        QPoint point;
        QRgb color;
    } cases[] = {
        {&mono, {0, 0}, palette1}, {&mono, {1, 0}, qRgb(0, 0, 0)}, {&mono, {2, 0}, palette1},
        {&nibbles, {0, 0}, qRgb(9, 6, 3)}, {&nibbles, {1, 0}, qRgb(30, 20, 10)},
        {&twoRows, {0, 0}, qRgb(6, 5, 4)}, {&twoRows, {0, 1}, qRgb(3, 2, 1)},
    };
    for (const auto& c : cases) {
        CDib dib;
        // Create accepts a null original-values pointer.
        ASSERT_TRUE(dib.Create(c.source->data(), static_cast<uint32_t>(c.source->size()), nullptr));
        EXPECT_EQ(dib.ToImage().pixel(c.point), c.color) << c.point.x() << "," << c.point.y();
    }
    EXPECT_TRUE(CDib().ToImage().isNull());
}

TEST(DibTest, DamagedSourcesAreRefused)
{
    const Bytes good = storedDib(4, 3, 8);
    // Both helpers patch a little-endian field in a copy of the good DIB, at BITMAPINFOHEADER
    // offsets: 4 width, 8 height, 12 planes, 14 bit count, 16 compression, 20 image size, 32
    // colours used.
    auto with = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        set32(b, offset, value);
        return b;
    };
    auto with16 = [&](size_t offset, uint16_t value) {
        Bytes b = good;
        b[offset] = static_cast<uint8_t>(value);
        b[offset + 1] = static_cast<uint8_t>(value >> 8);
        return b;
    };
    Bytes bmpCut = bmpFile(good);
    bmpCut.pop_back();
    Bytes bmpPixelsPastEnd = bmpFile(good);
    // The pixel offset field of the file header is at byte 10.
    set32(bmpPixelsPastEnd, 10, 0x7FFFFFFF);
    Bytes bmpPixelsInHeader = bmpFile(good);
    set32(bmpPixelsInHeader, 10, 20);
    Bytes bmpTooShort{'B', 'M', 0, 0, 0};

    const struct {
        const char* name;
        // With width 4 at 8 bits, 3 rows take 12 bytes, so height 4 runs past the rows and an
        // image size of 13 past the end.
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"not a bitmap", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"header of 12 bytes", with(0, 12)},
        {"header of 124 bytes", with(0, 124)},
        {"header cut short", Bytes(good.begin(), good.begin() + 39)},
        {"width 0", with(4, 0)},
        {"negative width", with(4, 0xFFFFFFFC)},
        {"height 0", with(8, 0)},
        {"height of the least int", with(8, 0x80000000)},
        {"height beyond the rows", with(8, 4)},
        {"two planes", with16(12, 2)},
        {"2 bits per pixel", with16(14, 2)},
        {"0 bits per pixel", with16(14, 0)},
        {"run-length compression", with(16, 1)},
        {"bit fields", with(16, 3)},
        {"image size past the end", with(20, 13)},
        {"257 colours for 8 bits", with(32, 257)},
        {"palette past the end", with(32, 0xFFFFFFFF)},
        {"palette cut short", Bytes(good.begin(), good.begin() + 40 + 100)},
        {"pixels cut short", Bytes(good.begin(), good.end() - 1)},
        {"file cut short of its stated size", bmpCut},
        {"file header cut short", bmpTooShort},
        {"pixel offset past the end", bmpPixelsPastEnd},
        {"pixel offset inside the header", bmpPixelsInHeader},
    };
    for (const auto& c : cases) {
        CDib dib;
        // A good DIB goes in first, so each case checks that a refused Create leaves the object
        // empty, not still holding the earlier bitmap.
        ASSERT_TRUE(dib.Create(good.data(), static_cast<uint32_t>(good.size()), &kInfo));
        // An exact-size copy, so that any read past the end shows under the address sanitizer.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + (c.bytes.empty() ? 1 : 0)]);
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        EXPECT_FALSE(dib.Create(exact.get(), static_cast<uint32_t>(c.bytes.size()), &kInfo)) << c.name;
        EXPECT_EQ(dib.GetSize(), 0u) << c.name;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        EXPECT_FALSE(dib.GetBufferPtr(&data, &size)) << c.name;
        EXPECT_TRUE(dib.ToImage().isNull()) << c.name;
    }
}

TEST(DibTest, DamagedBlobsAreRefused)
{
    CDib source;
    const Bytes dib = storedDib(4, 3, 4);
    ASSERT_TRUE(source.Create(dib.data(), static_cast<uint32_t>(dib.size()), &kInfo));
    const Bytes blob = blobOf(source);
    Bytes deep;
    deep.resize(12);
    // A 12-byte zero prefix followed by a 32-bit DIB: blobs hold only the stored layouts, and
    // deeper sources are converted to 24 bits on the way in.
    putHeader(deep, Header{.width = 1, .height = 1, .bitCount = 32});
    put32(deep, 0);
    Bytes file(blob.begin(), blob.begin() + 12);
    const Bytes bmp = bmpFile(dib);
    file.insert(file.end(), bmp.begin(), bmp.end());

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"original values only", Bytes(blob.begin(), blob.begin() + 12)},
        {"cut by one byte", Bytes(blob.begin(), blob.end() - 1)},
        {"a depth the blob cannot hold", deep},
        {"a BMP file in place of the bitmap", file},
    };
    for (const auto& c : cases) {
        CDib dib;
        EXPECT_FALSE(loadBlob(dib, c.bytes)) << c.name;
        EXPECT_EQ(dib.GetSize(), 0u) << c.name;
    }
    // With no buffer allocated, CreateFromBuffer fails.
    EXPECT_FALSE(CDib().CreateFromBuffer());
}

TEST(DibTest, SaveBitmapWritesTheCroppedImage)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    image.setPixel(2, 1, qRgb(200, 100, 50));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crop.bmp"));
    // The crop starts at (2, 1), so that source pixel becomes (0, 0), and crop pixel (2, 1) comes
    // from source (4, 2), which has the fill colour.
    ASSERT_TRUE(CDib::SaveBitmap(image, QRect(2, 1, 3, 2), path));
    const QImage written(path, "BMP");
    ASSERT_EQ(written.size(), QSize(3, 2));
    EXPECT_EQ(written.pixel(0, 0), qRgb(200, 100, 50));
    EXPECT_EQ(written.pixel(2, 1), qRgb(10, 20, 30));
    // Writing into a folder that does not exist fails.
    EXPECT_FALSE(CDib::SaveBitmap(image, QRect(2, 1, 3, 2), dir.filePath(QStringLiteral("no/such/folder.bmp"))));
}
