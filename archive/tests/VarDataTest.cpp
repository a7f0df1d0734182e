/*
 * Exercises CVarData, a holder of one typed value. It covers text in ANSI and UTF-16 forms,
 * blocks, thumbnails, icons and images attached by pointer, detaching into a raw pointer or into
 * another holder, and header-only values that carry a type and size but no payload. Each test
 * fills a fresh holder with SetData, AttachData or SetTypeAndSize, then checks the type, size and
 * status codes the accessors report.
 */
#include "TestBlobs.h"
#include "qzarchive/VarData.h"
#include "qzshared/QzStatus.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using archive_test::MakeDib;
using archive_test::MakeIcon;

TEST(VarData, TextSizesAndCopiesOut)
{
    CVarData ansi;
    ASSERT_EQ(ansi.SetData("abc"), QZ_S_OK);
    EXPECT_EQ(ansi.GetType(), QZ_VAR_ANSI_TEXT);
    // The size counts the terminating null: "abc" is 3 + 1 = 4 bytes.
    EXPECT_EQ(ansi.GetSize(), 4u);

    CVarData wide;
    ASSERT_EQ(wide.SetData(u"sixchr"), QZ_S_OK);
    EXPECT_EQ(wide.GetType(), QZ_VAR_TEXT);
    // UTF-16 size is in bytes with the terminator: (6 + 1) × 2 = 14.
    EXPECT_EQ(wide.GetSize(), 14u);
    char16_t four[4] = {u'?', u'?', u'?', u'?'};
    // The count is in characters, so room for 4 takes three characters plus a null: "six".
    ASSERT_EQ(wide.GetData(four, 4), QZ_S_OK);
    EXPECT_EQ(std::u16string(four), u"six");

    char small[3];
    // A short buffer is filled and still terminated: 3 bytes hold "ab" and the null.
    ASSERT_EQ(ansi.GetData(small, 3), QZ_S_OK);
    EXPECT_STREQ(small, "ab");
    // The typed accessors refuse a holder of another type.
    EXPECT_EQ(ansi.GetData(four, 4), QZ_E_FAIL);
    const char16_t* lent = nullptr;
    EXPECT_EQ(ansi.GetTextPtr(&lent), QZ_E_FAIL);
    CDib* dib = nullptr;
    EXPECT_EQ(wide.GetData(&dib), QZ_E_FAIL);
}

TEST(VarData, AnsiTextIsWindows1252)
{
    CVarData value;
    value.SetData("\x80 caf\xE9 \x9F");
    QString text;
    ASSERT_EQ(value.GetData(text), QZ_S_OK);
    // 0x80, 0xE9 and 0x9F must come out as €, é and Ÿ, as Windows-1252 maps them.
    EXPECT_EQ(text, QString::fromUtf8("€ café Ÿ"));
}

TEST(VarData, AttachingABlockRequiresTypeTen)
{
    CVarData value;
    auto* wrong = new uint8_t[4]{1, 2, 3, 4};
    // A refused attach leaves the block with the caller, hence the delete below.
    EXPECT_EQ(value.AttachData(QZ_VAR_TEXT, wrong, 4), QZ_E_FAIL);
    EXPECT_EQ(value.GetType(), QZ_VAR_EMPTY);
    delete[] wrong;

    ASSERT_EQ(value.AttachData(QZ_VAR_BLOCK, new uint8_t[3]{7, 8, 9}, 3), QZ_S_OK);
    EXPECT_EQ(value.GetSize(), 3u);
    uint8_t* block = nullptr;
    ASSERT_EQ(value.DetachData(&block), QZ_S_OK);
    EXPECT_EQ(block[2], 9);
    delete[] block;
    // After DetachData the caller owns the block, and the holder keeps the detached mark instead
    // of becoming empty.
    EXPECT_EQ(value.GetType(), QZ_VAR_DETACHED);
}

TEST(VarData, DetachedThumbnailLeavesTheMark)
{
    CVarData value;
    auto dib = MakeDib();
    ASSERT_NE(dib, nullptr);
    const uint32_t blobSize = dib->GetSize();
    ASSERT_EQ(value.AttachData(QZ_VAR_THUMBNAIL, dib.release()), QZ_S_OK);
    EXPECT_EQ(value.GetSize(), blobSize);
    CDib* taken = nullptr;
    ASSERT_EQ(value.DetachData(&taken), QZ_S_OK);
    // Detaching hands the DIB to the caller; owner frees it at scope end.
    std::unique_ptr<CDib> owner(taken);
    EXPECT_EQ(value.GetType(), QZ_VAR_DETACHED);
    EXPECT_FALSE(CVarData::IsTypeValid(value.GetType()));
    value.Clear();
    EXPECT_EQ(value.GetType(), QZ_VAR_EMPTY);
}

TEST(VarData, DetachIntoAnotherHolder)
{
    struct Case {
        const char* what;
        std::function<void(CVarData&)> fill;
        int32_t result;
        uint8_t sourceAfter;
        uint8_t targetType;
        uint32_t targetSize;
        bool targetHeaderOnly;
    };
    // Only an empty source returns 1; header-only sources keep their type, block sources keep the
    // detached mark, other sources empty.
    const Case cases[] = {
        {"empty", [](CVarData&) {}, 1, QZ_VAR_EMPTY, QZ_VAR_EMPTY, 0, false},
        {"header only", [](CVarData& v) { v.SetTypeAndSize(QZ_VAR_TEXT, 40); }, 0, QZ_VAR_TEXT, QZ_VAR_TEXT, 0, true},
        {"text", [](CVarData& v) { v.SetData(u"hi"); }, 0, QZ_VAR_EMPTY, QZ_VAR_TEXT, 6, false},
        {"icon", [](CVarData& v) { v.AttachData(MakeIcon({1, 2, 3}).release()); }, 0, QZ_VAR_EMPTY, QZ_VAR_ICON, 3, false},
        {"block", [](CVarData& v) { v.AttachData(QZ_VAR_BLOCK, new uint8_t[2]{}, 2); }, 0, QZ_VAR_DETACHED, QZ_VAR_BLOCK, 2, false},
        {"bitmap", [](CVarData& v) { v.AttachData(QZ_VAR_BITMAP2, new QImage(2, 2, QImage::Format_RGB32)); }, 0, QZ_VAR_EMPTY, QZ_VAR_BITMAP2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVarData source;
        c.fill(source);
        CVarData target;
        // Each case starts the target with a payload, so the detach must replace it.
        target.SetData("an earlier payload is freed, not lost");
        EXPECT_EQ(source.DetachData(&target), c.result);
        EXPECT_EQ(source.GetType(), c.sourceAfter);
        EXPECT_EQ(target.GetType(), c.targetType);
        EXPECT_EQ(target.GetSize(), c.targetSize);
        EXPECT_EQ(target.IsHeaderOnly(), c.targetHeaderOnly);
    }
}

TEST(VarData, HeaderOnlyHoldsNoPayload)
{
    CVarData value;
    // Type 11 is refused and the holder stays empty.
    EXPECT_EQ(value.SetTypeAndSize(11, 5), QZ_E_FAIL);
    EXPECT_EQ(value.GetType(), QZ_VAR_EMPTY);
    ASSERT_EQ(value.SetTypeAndSize(QZ_VAR_ANSI_TEXT, 5), QZ_S_OK);
    EXPECT_TRUE(value.IsHeaderOnly());
    EXPECT_EQ(value.GetSize(), 5u);
    const char* text = nullptr;
    // A header-only holder reports a size but has no payload to lend or copy.
    EXPECT_EQ(value.GetTextPtr(&text), QZ_E_FAIL);
    QString copy;
    EXPECT_EQ(value.GetData(copy), QZ_E_FAIL);
}
