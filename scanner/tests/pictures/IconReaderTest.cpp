/*
 * Tests CIconReader on icon, cursor, PE and NE files built in memory, and checks which images each
 * resulting icon keeps. The reader opens a path and lists groups, and GetImageThumbnail turns one
 * group into a CIcon whose buffer holds the kept images, each after a little-endian 32-bit byte
 * count, which BlobImages splits apart. Expected applies IconFormatAccepted with the default mask
 * to the source images, so each comparison checks that exactly the accepted images come out, in
 * entry order. Other tests cover group naming and order, NE header checks, long shared names and
 * random damage.
 */
#include "IconFixtures.h"
#include "ZipBuilder.h"

#include "qzcatalog/IconReader.h"
#include "qzshared/ByteOrder.h"
#include "qzshared/QzStatus.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {

// A square image. Only 4-bit images state a colour count of 16; the others leave it at 0.
TestIconImage Image(uint8_t size, uint16_t bits, uint8_t marker)
{
    TestIconImage image;
    image.width = size;
    image.height = size;
    image.bitCount = bits;
    image.colorCount = bits == 4 ? 16 : 0;
    image.marker = marker;
    return image;
}

// 16 × 16 and 32 × 32 in 16 and 256 colours, and a 48 × 48 true-colour image that mask 155 drops.
std::vector<TestIconImage> MixedImages()
{
    return {Image(16, 4, 0x11), Image(16, 8, 0x12), Image(48, 24, 0x13), Image(32, 4, 0x14), Image(32, 8, 0x15)};
}

// The images of a blob in order.
std::vector<QByteArray> BlobImages(CIcon& icon)
{
    std::vector<QByteArray> images;
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    if (!icon.GetBufferPtr(&blob, &size))
        return images;
    for (uint32_t at = 0; at + 4 <= size;) {
        const uint32_t n = qz::LoadLE<uint32_t>(blob + at);
        images.emplace_back(reinterpret_cast<const char*>(blob + at + 4), qsizetype(n));
        at += 4 + n;
    }
    return images;
}

// The bytes of the source images that the default mask accepts, in entry order.
std::vector<QByteArray> Expected(const std::vector<TestIconImage>& images)
{
    std::vector<QByteArray> bytes;
    for (const TestIconImage& image : images)
        if (IconFormatAccepted(CIcon::kDefaultFormatMask, image.width, image.height, image.colorCount, image.planes,
                               image.bitCount))
            bytes.push_back(image.Bytes());
    return bytes;
}

class IconReaderTest : public ::testing::Test
{
protected:
    QString Write(const QByteArray& bytes, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WriteTestFile(path, bytes));
        return path;
    }

    // Returns the reader, or null when the open failed, and checks the status against status.
    std::unique_ptr<CIconReader> Open(const QByteArray& bytes, const QString& name, int32_t status = QZ_S_OK)
    {
        std::unique_ptr<CIconReader> reader;
        EXPECT_EQ(CIconReader::Open(Write(bytes, name), &reader), status) << name.toStdString();
        return reader;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(IconFormatTest, MaskBitsBySizeAndColours)
{
    struct Case
    {
        uint32_t width, height, colorCount, planes, bits;
        bool kept;
    } cases[] = {
        {16, 16, 16, 1, 4, true},    {16, 16, 16, 0, 0, true},  // the colour-count byte alone says 16
        {16, 16, 0, 1, 8, true},     {16, 16, 0, 1, 24, false}, {32, 32, 16, 1, 4, true},
        {32, 32, 0, 1, 8, true},     {32, 32, 0, 1, 24, false}, {48, 48, 16, 1, 4, false},
        {48, 48, 0, 1, 8, true},     {48, 48, 0, 1, 24, false}, {16, 32, 16, 1, 4, false},
        {64, 64, 0, 1, 8, false},    {32, 32, 0, 1, 32, false}, {32, 32, 0, 8, 1, true},  // planes × bits
        {16, 16, 2, 1, 1, false},
    };
    // Only square 16, 32 and 48 sizes pass, and at 48 only the 256-colour image. 24- and 32-bit,
    // 2-colour, 64 × 64 and non-square images are dropped, and a planes × bits product of 8 counts
    // as 256 colours.
    for (const Case& c : cases)
        EXPECT_EQ(IconFormatAccepted(CIcon::kDefaultFormatMask, c.width, c.height, c.colorCount, c.planes, c.bits), c.kept)
            << c.width << "x" << c.height << " colours " << c.colorCount << " planes " << c.planes << " bits " << c.bits;
    // A mask with 0x100 set accepts the 48 × 48 true-colour image that the default mask rejects.
    EXPECT_TRUE(IconFormatAccepted(0x100, 48, 48, 0, 1, 24));
}

TEST_F(IconReaderTest, IconFileKeepsTheMaskedImagesInEntryOrder)
{
    const std::unique_ptr<CIconReader> reader = Open(BuildIconFile(MixedImages()), QStringLiteral("a.ICO"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetSourceKind(), kIconSourceFile);
    // A whole .ico file is one image, whatever its entry count.
    ASSERT_EQ(reader->GetImageCount(), 1u);
    ParserImageInfo info;
    EXPECT_EQ(reader->GetImageInfo(0, &info), QZ_S_OK);
    EXPECT_EQ(info.kind, kImageKindIcon);
    EXPECT_EQ(reader->GetImageInfo(1, &info), QZ_E_INVALIDARG);
    std::unique_ptr<CIcon> icon;
    ASSERT_EQ(reader->GetImageThumbnail(0, &icon), QZ_S_OK);
    // The icon records mask 155, under which four of the five entries remain.
    EXPECT_EQ(icon->GetFormatMask(), 155u);
    const std::vector<QByteArray> images = BlobImages(*icon);
    EXPECT_EQ(images.size(), 4u);
    EXPECT_EQ(images, Expected(MixedImages()));
    EXPECT_FALSE(icon->ToImage(2).isNull());
    EXPECT_EQ(reader->GetImageThumbnail(1, &icon), QZ_E_INVALIDARG);
}

TEST_F(IconReaderTest, IconAndCursorChecks)
{
    TestIconImage cursorImage = Image(32, 4, 0x21);
    // Type 2 builds a cursor. One 32 × 32 image opens as .cur, but two images, a 16 × 16 image or
    // a .ico name all fail.
    Open(BuildIconFile({cursorImage}, 2), QStringLiteral("one.cur"));
    Open(BuildIconFile({cursorImage, cursorImage}, 2), QStringLiteral("two.cur"), QZ_E_FAIL);
    Open(BuildIconFile({Image(16, 4, 1)}, 2), QStringLiteral("small.cur"), QZ_E_FAIL);
    Open(BuildIconFile({cursorImage}, 2), QStringLiteral("cursor.ico"), QZ_E_FAIL);
    Open(QByteArray("\0\0\1", 3), QStringLiteral("short.ico"), QZ_E_FAIL);
    std::unique_ptr<CIconReader> reader;
    EXPECT_EQ(CIconReader::Open(m_dir.filePath(QStringLiteral("missing.ico")), &reader), QZ_E_FAIL);

    // An icon file that keeps no image has no icon value.
    const std::unique_ptr<CIconReader> large = Open(BuildIconFile({Image(48, 24, 3)}), QStringLiteral("large.ico"));
    std::unique_ptr<CIcon> icon;
    EXPECT_EQ(large->GetImageThumbnail(0, &icon), QZ_E_FAIL);
    // The icon stays null when the thumbnail fails.
    EXPECT_FALSE(icon);
}

TEST_F(IconReaderTest, PeModulesListNamedGroupsFirstThenNumbers)
{
    const std::vector<TestIconGroup> groups = {
        {QString(), 7, {Image(16, 4, 0x31), Image(32, 8, 0x32)}},
        {QStringLiteral("MAINICON"), 0, MixedImages()},
        {QString(), 2, {Image(48, 8, 0x33)}},
    };
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        const std::unique_ptr<CIconReader> reader = Open(BuildPeModule(groups, pe64), QStringLiteral("m.exe"));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->GetSourceKind(), kIconSourceModule);
        ASSERT_EQ(reader->GetImageCount(), 3u);
        // The named group comes first, with number -1. The numbered groups follow with 7 before 2,
        // so numbers are not sorted ascending.
        EXPECT_EQ(reader->GetGroupNames(), (QStringList{QStringLiteral("MAINICON"), QString(), QString()}));
        EXPECT_EQ(reader->GetGroupNumbers(), (std::vector<int32_t>{-1, 7, 2}));
        // Thumbnail i belongs to the i-th listed group, so the source groups are taken in that
        // listed order.
        const std::vector<TestIconImage>* order[] = {&groups[1].images, &groups[0].images, &groups[2].images};
        for (uint32_t i = 0; i < 3; ++i) {
            std::unique_ptr<CIcon> icon;
            ASSERT_EQ(reader->GetImageThumbnail(i, &icon), QZ_S_OK) << i;
            EXPECT_EQ(BlobImages(*icon), Expected(*order[i])) << i;
        }
    }
}

// Many groups whose names point at one long text: every name is decoded once, not at every lookup (which
// takes many minutes here).
TEST_F(IconReaderTest, ModuleWithManyLongSharedNames)
{
    // Names of 65535 units each, shared by kMaxEntries groups.
    const QString name(65535, u'N');
    const std::vector<TestIconGroup> groups(CIconReader::kMaxEntries, TestIconGroup{name, 0, {Image(16, 4, 0x21)}});
    const std::unique_ptr<CIconReader> reader = Open(BuildPeModule(groups, false), QStringLiteral("names.dll"));
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->GetImageCount(), CIconReader::kMaxEntries);
    EXPECT_EQ(reader->GetGroupNames(), QStringList(CIconReader::kMaxEntries, name));
    for (uint32_t i = 0; i < reader->GetImageCount(); ++i) {
        std::unique_ptr<CIcon> icon;
        ASSERT_EQ(reader->GetImageThumbnail(i, &icon), QZ_S_OK) << i;
        EXPECT_EQ(BlobImages(*icon), Expected(groups[i].images)) << i;
    }
}

TEST_F(IconReaderTest, NeExecutables)
{
    const std::vector<TestIconGroup> groups = {
        {QString(), 1, {Image(32, 4, 0x41)}},
        {QString(), 2, MixedImages()},
    };
    const QByteArray ne = BuildNeExecutable(groups);
    const std::unique_ptr<CIconReader> reader = Open(ne, QStringLiteral("old.exe"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetSourceKind(), kIconSourceNe);
    ASSERT_EQ(reader->GetImageCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        std::unique_ptr<CIcon> icon;
        ASSERT_EQ(reader->GetImageThumbnail(i, &icon), QZ_S_OK);
        EXPECT_EQ(BlobImages(*icon), Expected(groups[i].images));
    }

    // Files that are no NE executable open with no groups; a resource table that ends early fails.
    QByteArray lowWord = ne;
    // Writes 0x3F into the little-endian word at offset 24, below 64.
    qz::StoreLE<uint16_t>(reinterpret_cast<uint8_t*>(lowWord.data()) + 24, 0x3F);
    QByteArray noSignature = ne;
    noSignature[0x80] = 'X';
    struct Case
    {
        const char* what;
        QByteArray bytes;
        int32_t status;
        uint32_t groups;
    } cases[] = {
        {"word at 24 below 64", lowWord, QZ_S_OK, 0},
        {"no NE signature", noSignature, QZ_S_OK, 0},
        {"plain text", QByteArray("hello"), QZ_S_OK, 0},
        {"resource table cut", ne.left(0xC0 + 20), QZ_E_FAIL, 0},
    };
    for (const Case& c : cases) {
        // Readers that fail to open are null and are skipped.
        const std::unique_ptr<CIconReader> r = Open(c.bytes, QStringLiteral("x.exe"), c.status);
        if (r) {
            EXPECT_EQ(r->GetImageCount(), c.groups) << c.what;
        }
    }
}

// Random damage to icon, PE and NE files: opening and collecting every group ends with a status.
TEST_F(IconReaderTest, MutatedFilesNeverCrash)
{
    const std::vector<TestIconGroup> groups = {
        {QStringLiteral("APP"), 0, {Image(16, 4, 1), Image(32, 8, 2)}},
        {QString(), 3, {Image(32, 4, 3)}},
    };
    const struct
    {
        QByteArray bytes;
        QString name;
    } originals[] = {
        {BuildIconFile(MixedImages()), QStringLiteral("m.ico")},
        {BuildPeModule(groups, false), QStringLiteral("m32.exe")},
        {BuildPeModule(groups, true), QStringLiteral("m64.exe")},
        {BuildNeExecutable(groups), QStringLiteral("ne.exe")},
    };
    // A fixed seed repeats the same damage on every run.
    std::mt19937 random(155);
    for (const auto& original : originals) {
        // Damage falls on the headers and tables more often than on the pixels.
        const qsizetype hot = std::min<qsizetype>(original.bytes.size(), 0x600);
        for (int round = 0; round < 250; ++round) {
            QByteArray bytes = original.bytes;
            const int changes = 1 + int(random() % 4);
            for (int i = 0; i < changes; ++i)
                bytes[qsizetype(random() % uint32_t(hot))] = char(random() % 256);
            // Every tenth round also truncates the file to a random length below its current size.
            if (round % 10 == 0)
                bytes.truncate(qsizetype(random() % uint32_t(bytes.size())));
            std::unique_ptr<CIconReader> reader;
            // A refused open is an allowed outcome; only opened files go on to thumbnails.
            if (CIconReader::Open(Write(bytes, original.name), &reader) != QZ_S_OK)
                continue;
            for (uint32_t i = 0; i < reader->GetImageCount(); ++i) {
                std::unique_ptr<CIcon> icon;
                const int32_t result = reader->GetImageThumbnail(i, &icon);
                EXPECT_TRUE(result == QZ_S_OK || result == QZ_E_FAIL);
                // Success and a returned icon must go together, in both directions.
                EXPECT_EQ(result == QZ_S_OK, icon != nullptr);
            }
        }
    }
}
