/*
 * Exercises the picture pipeline from pixel maths to the reader. It covers thumbnail sizing,
 * octree palette quantization, the 8-bit thumbnail blob, compositing of alpha onto white, and
 * opening pictures through each loader and through the loader chain under input limits. Pictures
 * come from the fixture helpers and are written into a temporary directory. The reader tests share
 * one CPictureWorker per test, which every CPictureReader they open is handed.
 */
#include "PictureFixtures.h"
#include "ZipBuilder.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/OctreeQuantizer.h"
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureWorker.h"
#include "qzcatalog/PictureThumbnail.h"
#include "qzshared/ByteOrder.h"
#include "qzshared/QzStatus.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every thumbnail in these tests is fitted into this 96 x 96 box.
const QSize kBox(96, 96);
// The loader tests run once per entry here, forcing that loader with OpenWith.
const int kLoaders[] = {kPictureLoaderFreeImage, kPictureLoaderDevIL, kPictureLoaderQt};

// The thumbnail blob's information header fields.
struct BlobHeader
{
    uint32_t width;
    uint32_t height;
    uint16_t bitCount;
    uint32_t colorsUsed;
};

// The offsets place the information header 12 bytes into the blob: width at 4, height at 8, bit
// count at 14 and colours used at 32 of that header. A null blob yields an all-zero header, so the
// caller's checks fail instead of reading through null.
BlobHeader HeaderOf(CDib& dib)
{
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(dib.GetBufferPtr(&blob, &size));
    if (!blob)
        return {};
    return {qz::LoadLE<uint32_t>(blob + 16), qz::LoadLE<uint32_t>(blob + 20), qz::LoadLE<uint16_t>(blob + 26),
            qz::LoadLE<uint32_t>(blob + 44)};
}

class PictureTest : public ::testing::Test
{
protected:
    // Returns the path even when saving failed, so the test goes on with the failure already
    // recorded.
    QString Save(const QImage& image, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path)) << name.toStdString();
        return path;
    }

    QTemporaryDir m_dir;
    CPictureWorker m_worker;
};

} // namespace

// The sizes are rounded and never drop below 1. For 1000 x 333, 333 * 96 / 1000 = 31.97 gives 32;
// 300 x 299 gives 95.68, hence 96. 97 x 96 gives 95.01, hence 95; 10000 x 1 would round to 0 but
// stays 1.
TEST(ThumbnailSizeTest, FitsLargerPicturesIntoTheBox)
{
    struct Case
    {
        QSize picture;
        QSize thumbnail;
    } cases[] = {
        {{200, 100}, {96, 48}}, {{100, 200}, {48, 96}}, {{50, 30}, {50, 30}},     {{96, 96}, {96, 96}},
        {{97, 97}, {96, 96}},   {{97, 96}, {96, 95}},   {{10000, 1}, {96, 1}},    {{1, 10000}, {1, 96}},
        {{300, 299}, {96, 96}}, {{299, 300}, {96, 96}}, {{1000, 333}, {96, 32}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitThumbnailSize(c.picture, kBox), c.thumbnail) << c.picture.width() << "x" << c.picture.height();
}

TEST(OctreeQuantizerTest, ReducesTheDeepestNewestNodeFirst)
{
    // With two colours and two levels, blue's level-1 node is the newest reducible one and goes first; the
    // two reds then merge into their mean.
    COctreeQuantizer quantizer(2, 2);
    quantizer.AddColor(255, 0, 0);
    quantizer.AddColor(128, 0, 0);
    quantizer.AddColor(0, 0, 255);
    EXPECT_EQ(quantizer.GetLeafCount(), 2u);
    // The merged red is (255 + 128) / 2 = 191.5, truncated to 191, and it is listed after blue.
    EXPECT_EQ(quantizer.GetPalette(), (std::vector<QRgb>{qRgb(0, 0, 255), qRgb(191, 0, 0)}));
}

TEST(OctreeQuantizerTest, PaletteSizes)
{
    // At most 256 distinct colours must come back one entry each; 5000 must be reduced to 256 or
    // fewer.
    for (const int colors : {1, 10, 256, 5000}) {
        const QByteArray dib = EncodeDib24(MakeTestPicture(100, 60, colors));
        COctreeQuantizer quantizer(256, 7);
        ASSERT_TRUE(quantizer.AddDib(reinterpret_cast<const uint8_t*>(dib.constData()), size_t(dib.size())));
        const std::vector<QRgb> palette = quantizer.GetPalette();
        if (colors <= 256)
            EXPECT_EQ(palette.size(), size_t(colors));
        else
            EXPECT_LE(palette.size(), 256u);
    }
    // Ten colours come back exactly.
    const QImage ten = MakeTestPicture(10, 1, 10);
    COctreeQuantizer quantizer(256, 7);
    for (int x = 0; x < 10; ++x)
        quantizer.AddColor(uint8_t(qRed(ten.pixel(x, 0))), uint8_t(qGreen(ten.pixel(x, 0))), uint8_t(qBlue(ten.pixel(x, 0))));
    for (const QRgb color : quantizer.GetPalette()) {
        bool found = false;
        for (int x = 0; x < 10; ++x)
            found = found || (ten.pixel(x, 0) & 0xFFFFFF) == (color & 0xFFFFFF);
        EXPECT_TRUE(found) << std::hex << color;
    }
}

TEST(OctreeQuantizerTest, ReadsIndexedBitmapsThroughTheirTableAndRefusesOtherDepths)
{
    // A 4-bit 3 × 1 bitmap: pixels 1, 2, 1 (high nibble first) over a table whose entries 1 and 2 are red
    // and green.
    QByteArray dib(40 + 16 * 4 + 4, '\0');
    auto* d = reinterpret_cast<uint8_t*>(dib.data());
    // Header size 40, width 3, height 1, one plane, 4 bits a pixel.
    qz::StoreLE<uint32_t>(d, 40);
    qz::StoreLE<int32_t>(d + 4, 3);
    qz::StoreLE<int32_t>(d + 8, 1);
    qz::StoreLE<uint16_t>(d + 12, 1);
    qz::StoreLE<uint16_t>(d + 14, 4);
    d[40 + 4 + 2] = 255;  // entry 1: blue, green, red → red
    d[40 + 8 + 1] = 255;  // entry 2: green
    d[40 + 64] = 0x12;
    // 0x10 holds pixel 1 in its high nibble; its low nibble is padding beyond the width of 3.
    d[40 + 65] = 0x10;
    COctreeQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.AddDib(d, size_t(dib.size())));
    // No black entry appears, so neither the padding nibble nor table entry 0 was taken for a
    // pixel.
    EXPECT_EQ(quantizer.GetPalette(), (std::vector<QRgb>{qRgb(0, 255, 0), qRgb(255, 0, 0)}));

    qz::StoreLE<uint16_t>(d + 14, 32);
    EXPECT_FALSE(COctreeQuantizer(256, 7).AddDib(d, size_t(dib.size())));
    qz::StoreLE<uint16_t>(d + 14, 24);
    // A 24-bit row 1000 pixels wide needs 3000 bytes, far more than the 108 the buffer holds.
    qz::StoreLE<int32_t>(d + 4, 1000);  // rows run past the data
    EXPECT_FALSE(COctreeQuantizer(256, 7).AddDib(d, size_t(dib.size())));
}

// The 400-colour source is quantized to an 8-bit blob with a full 256-entry table. The original
// size and 24-bit depth are kept apart from the blob's own.
TEST(ThumbnailTest, EightBitThumbnailKeepsTheOriginalSizeAndDepth)
{
    struct Case
    {
        QSize picture;
        QSize thumbnail;
    } cases[] = {{{200, 100}, {96, 48}}, {{100, 200}, {48, 96}}, {{50, 30}, {50, 30}}};
    for (const Case& c : cases) {
        const std::unique_ptr<CDib> dib = MakePictureThumbnail(MakeTestPicture(c.picture.width(), c.picture.height(), 400), 24, kBox);
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->ToImage().size(), c.thumbnail);
        QSize original;
        uint16_t depth = 0;
        dib->GetOriginalSize(&original);
        dib->GetOriginalColorDepth(&depth);
        EXPECT_EQ(original, c.picture);
        EXPECT_EQ(depth, 24);
        const BlobHeader header = HeaderOf(*dib);
        EXPECT_EQ(header.bitCount, 8);
        EXPECT_EQ(header.colorsUsed, 256u);
        EXPECT_EQ(QSize(int(header.width), int(header.height)), c.thumbnail);
    }
}

// Each pixel takes the first of the palette entries nearest to it: palettes with repeated entries, entries at
// equal distances and greens far from the pixels'.
TEST(ThumbnailTest, EachPixelTakesTheFirstNearestPaletteEntry)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 4, (x ^ y) * 4));
    std::vector<QRgb> spread;
    // The masks keep red to 8 levels and blue to 4, so this palette is likely to hold equal or
    // near entries.
    for (uint32_t i = 0, seed = 7; i < 256; ++i) {
        seed = seed * 1103515245u + 12345u;
        spread.push_back(qRgb(int(seed >> 8) & 0xE0, int(seed >> 16) & 0xFF, int(seed >> 24) & 0xC0));
    }
    const std::vector<std::vector<QRgb>> palettes = {
        spread,
        {qRgb(10, 0, 0), qRgb(0, 0, 10), qRgb(0, 10, 0), qRgb(0, 0, 10), qRgb(255, 255, 255)},  // ties, repeats
        {qRgb(0, 20, 0), qRgb(12, 0, 16)},  // as far from black: the entry with the farther green first
        {qRgb(0, 255, 0), qRgb(255, 0, 255)},
        {qRgb(9, 9, 9)},
    };
    for (const std::vector<QRgb>& palette : palettes) {
        const QByteArray bmp = EncodeBmp8(picture, palette);
        ASSERT_FALSE(bmp.isEmpty());
        // Offset 10 of the BMP file header holds the offset of the pixel data.
        const auto* pixels = reinterpret_cast<const uint8_t*>(bmp.constData()) + qz::LoadLE<uint32_t>(
                                 reinterpret_cast<const uint8_t*>(bmp.constData()) + 10);
        int wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb color = picture.pixel(x, y);
                size_t first = 0;
                auto distance = [color](QRgb entry) {
                    const int r = qRed(color) - qRed(entry);
                    const int g = qGreen(color) - qGreen(entry);
                    const int b = qBlue(color) - qBlue(entry);
                    return r * r + g * g + b * b;
                };
                // The strict comparison keeps the earliest of equally near entries, which is the
                // rule the thumbnail must match.
                for (size_t i = 1; i < palette.size(); ++i)
                    if (distance(palette[i]) < distance(palette[first]))
                        first = i;
                // Rows are stored bottom up, so picture row y is file row 63 - y; 64 one-byte
                // pixels need no row padding.
                wrong += pixels[(63 - y) * 64 + x] != first;
            }
        EXPECT_EQ(wrong, 0) << palette.size();
    }
}

TEST(ThumbnailTest, AlphaIsCompositedOntoWhite)
{
    // The left half is opaque blue, the right half fully transparent, and 20 x 10 fits the box
    // unscaled.
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter(&picture).fillRect(0, 0, 10, 10, Qt::blue);
    const std::unique_ptr<CDib> dib = MakePictureThumbnail(picture, 32, kBox);
    ASSERT_TRUE(dib);
    const QImage thumbnail = dib->ToImage();
    EXPECT_EQ(thumbnail.pixel(2, 2) & 0xFFFFFF, 0x0000FFu);
    // A transparent pixel over white must come out pure white.
    EXPECT_EQ(thumbnail.pixel(15, 5) & 0xFFFFFF, 0xFFFFFFu);
}

// Over white, every alpha of a picture in any format gives what a painter's source-over gives.
TEST(ThumbnailTest, CompositesAsAPainterDoesInEveryFormat)
{
    // Column x carries alpha x, so each row covers all 256 alphas for one colour pattern.
    QImage picture(256, 4, QImage::Format_ARGB32);
    for (int alpha = 0; alpha < 256; ++alpha) {
        picture.setPixel(alpha, 0, qRgba(255, 0, 0, alpha));
        picture.setPixel(alpha, 1, qRgba(17, 128, 254, alpha));
        picture.setPixel(alpha, 2, qRgba(alpha, 255 - alpha, 1, alpha));
        picture.setPixel(alpha, 3, qRgba(0, 0, 0, alpha));
    }
    // Formats without alpha lose it in the conversion; the painted reference draws the same
    // converted source, so both sides see the same pixels.
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32, QImage::Format_Indexed8,
          QImage::Format_RGB888, QImage::Format_Mono, QImage::Format_RGBA64, QImage::Format_Grayscale8}) {
        const QImage source = picture.convertToFormat(format);
        QImage painted(source.size(), QImage::Format_RGB32);
        painted.fill(Qt::white);
        QPainter(&painted).drawImage(0, 0, source);
        // 256 x 4 fits a 256 x 256 box unscaled, so the fit must equal the painted picture
        // exactly.
        EXPECT_EQ(FitPicture(source, QSize(256, 256)), painted) << format;
        // A 64 x 64 box quarters the picture to 64 x 1, and the result must equal compositing
        // first and smooth-scaling afterwards.
        EXPECT_EQ(FitPicture(source, QSize(64, 64)), painted.scaled(64, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
            << format;
    }
}

TEST_F(PictureTest, PureRedThroughEachLoader)
{
    // 120 x 40 fitted to the box gives 96 x 32, since 40 * 96 / 120 = 32.
    QImage red(120, 40, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    const QString png = Save(red, QStringLiteral("red.png"));
    const QString bmp = Save(red, QStringLiteral("red.bmp"));
    const QString jpg = Save(red, QStringLiteral("red.jpg"));
    // JPEG decoding keeps red near but not exactly at full strength.
    auto isRed = [](QRgb c) { return qRed(c) > 230 && qGreen(c) < 25 && qBlue(c) < 25; };
    for (const int loader : kLoaders) {
        for (const QString& path : {png, bmp, jpg}) {
            SCOPED_TRACE(testing::Message() << "loader " << loader << " " << path.toStdString());
            std::unique_ptr<CPictureReader> reader;
            ASSERT_EQ(CPictureReader::OpenWith(loader, path, m_worker, &reader), QZ_S_OK);
            EXPECT_EQ(reader->GetLoader(), loader);
            EXPECT_EQ(reader->GetImageCount(), 1u);
            ParserImageInfo info;
            ASSERT_EQ(reader->GetImageInfo(0, &info), QZ_S_OK);
            EXPECT_EQ(info.kind, kImageKindPicture);
            EXPECT_EQ(info.width, 120u);
            EXPECT_EQ(info.height, 40u);
            std::unique_ptr<CDib> dib;
            ASSERT_EQ(reader->GetImageThumbnail(0, kBox, &dib), QZ_S_OK);
            const QImage thumbnail = dib->ToImage();
            EXPECT_EQ(thumbnail.size(), QSize(96, 32));
            EXPECT_TRUE(isRed(thumbnail.pixel(0, 0))) << std::hex << thumbnail.pixel(0, 0);
            EXPECT_TRUE(isRed(thumbnail.pixel(95, 31))) << std::hex << thumbnail.pixel(95, 31);
            // PNG and BMP are lossless, so their thumbnails keep exact red away from the edges.
            if (path != jpg) {
                EXPECT_EQ(thumbnail.pixel(50, 20) & 0xFFFFFF, 0xFF0000u);
            }
            QSize original;
            dib->GetOriginalSize(&original);
            EXPECT_EQ(original, QSize(120, 40));
            // A single-picture file has only index 0; index 1 is refused for both calls.
            EXPECT_EQ(reader->GetImageInfo(1, &info), QZ_E_INVALIDARG);
            EXPECT_EQ(reader->GetImageThumbnail(1, kBox, &dib), QZ_E_INVALIDARG);
        }
    }
}

// Open walks the loaders in turn and fails when none of them reads the file.
TEST_F(PictureTest, TheChainTriesEachLoaderAndFailsWhenNoneReads)
{
    std::unique_ptr<CPictureReader> reader;
    // A PNG is read by Qt's PNG reader alone.
    ASSERT_EQ(CPictureReader::Open(Save(MakeTestPicture(30, 20, 5), QStringLiteral("a.png")), m_worker, &reader), QZ_S_OK);
    EXPECT_EQ(reader->GetLoader(), kPictureLoaderQt);
    // A name FreeImage does not know, holding a picture another loader reads.
    const QString unnamed = m_dir.filePath(QStringLiteral("picture.data"));
    ASSERT_TRUE(QFile::copy(m_dir.filePath(QStringLiteral("a.png")), unnamed));
    ASSERT_EQ(CPictureReader::Open(unnamed, m_worker, &reader), QZ_S_OK);
    EXPECT_NE(reader->GetLoader(), kPictureLoaderFreeImage);

    const QString garbage = m_dir.filePath(QStringLiteral("bad.png"));
    // A valid PNG signature followed by junk: every loader must fail on it.
    ASSERT_TRUE(WriteTestFile(garbage, QByteArray("\x89PNG\r\n\x1a\n", 8) + "but not really"));
    EXPECT_EQ(CPictureReader::Open(garbage, m_worker, &reader), QZ_E_FAIL);
    EXPECT_EQ(CPictureReader::Open(m_dir.filePath(QStringLiteral("missing.png")), m_worker, &reader), QZ_E_FAIL);
}

TEST_F(PictureTest, MultiPageDocumentsGivePageByPage)
{
    const QString path = m_dir.filePath(QStringLiteral("pages.tif"));
    ASSERT_TRUE(WriteMultiPageTiff(path, {MakeTestPicture(200, 100, 7), MakeTestPicture(30, 60, 3)}));
    std::unique_ptr<CPictureReader> reader;
    ASSERT_EQ(CPictureReader::Open(path, m_worker, &reader), QZ_S_OK);
    EXPECT_EQ(reader->GetLoader(), kPictureLoaderQt);
    ASSERT_EQ(reader->GetImageCount(), 2u);
    // The first page shrinks to 96 x 48; the 30 x 60 page already fits and keeps its size.
    const QSize expected[][2] = {{{200, 100}, {96, 48}}, {{30, 60}, {30, 60}}};
    for (uint32_t page = 0; page < 2; ++page) {
        ParserImageInfo info;
        ASSERT_EQ(reader->GetImageInfo(page, &info), QZ_S_OK);
        EXPECT_EQ(QSize(int(info.width), int(info.height)), expected[page][0]);
        std::unique_ptr<CDib> dib;
        ASSERT_EQ(reader->GetImageThumbnail(page, kBox, &dib), QZ_S_OK);
        EXPECT_EQ(dib->ToImage().size(), expected[page][1]);
        uint16_t depth = 0;
        dib->GetOriginalColorDepth(&depth);
        EXPECT_EQ(depth, 24);
    }
    // Page 2 is out of range and is refused before the null info pointer would matter.
    EXPECT_EQ(reader->GetImageInfo(2, nullptr), QZ_E_INVALIDARG);
}

// 100 x 60 breaks a side limit of 80 and also a pixel limit of 5000 (6000 pixels). Each loader has
// to refuse each limit on its own.
TEST_F(PictureTest, PicturesAboveTheLimitsAreRefused)
{
    const QString path = Save(MakeTestPicture(100, 60, 3), QStringLiteral("big.png"));
    QzInputLimits side;
    side.pictureSide = 80;
    QzInputLimits pixels;
    pixels.picturePixels = 5000;
    for (const QzInputLimits& limits : {side, pixels}) {
        // The limits apply only while this scope lasts, one set per iteration.
        ScopedInputLimits scoped(limits);
        for (const int loader : kLoaders) {
            std::unique_ptr<CPictureReader> reader;
            EXPECT_EQ(CPictureReader::OpenWith(loader, path, m_worker, &reader), QZ_E_FAIL) << loader;
        }
    }
}
