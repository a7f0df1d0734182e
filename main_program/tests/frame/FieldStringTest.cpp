/*
 * Tests CFieldString, which holds comma-separated fields, each a name followed by colon-separated
 * key=value entries, with commas and other separators in names and values escaped by a backslash.
 * The tests cover counting fields in raw text, round-tripping escaped names and values through
 * GetText and SetText, how SetValue replaces or appends, and how GetNumber applies defaults. Each
 * test builds its own object, and reads only work after SetText has succeeded.
 */
#include "frame/FieldString.h"

#include <gtest/gtest.h>

TEST(FieldStringTest, FieldsCountOnlyUnescapedCommas)
{
    const struct {
        const char* text;
        int32_t count;
    } cases[] = {
        {"", 0},
        {"Status", 1},
        {"a,b", 2},
        {"a\\,b", 1},
        {"a\\\\,b", 2},  // an escaped backslash does not escape the comma
        {",", 2},
        {"Status:k=v\\,w,Next", 2},
    };
    for (const auto& c : cases) {
        CFieldString fields;
        // ASSERT rather than EXPECT, so a parse failure stops the test before the count is
        // checked.
        ASSERT_EQ(fields.SetText(QString::fromLatin1(c.text)), 0);
        EXPECT_EQ(fields.GetFieldCount(), c.count) << c.text;
    }
    CFieldString fields;
    // A null QString is rejected with FS_BAD_ARGUMENT instead of being read as zero fields like
    // the empty literal above.
    EXPECT_EQ(fields.SetText(QString()), CFieldString::FS_BAD_ARGUMENT);
}

TEST(FieldStringTest, NamesAndValuesWithSpecialCharactersRoundTrip)
{
    CFieldString fields;
    // AddField returns the new field's index, so the second call below returns 1.
    EXPECT_EQ(fields.AddField(QStringLiteral("a,b")), 0);
    EXPECT_EQ(fields.GetText(), QStringLiteral("a\\,b"));
    EXPECT_EQ(fields.GetFieldCount(), 1);
    EXPECT_EQ(fields.AddField(QStringLiteral("x:y=z\\")), 1);
    // This value holds a comma, a colon, an equals sign and a backslash, so all of them must be
    // escaped.
    EXPECT_EQ(fields.SetValue(1, QStringLiteral("Key"), QStringLiteral("p,q:r=s\\t")), 0);
    EXPECT_EQ(fields.GetFieldCount(), 2);

    CFieldString read;
    // Parsing the built text in a fresh object shows that the escapes decode back to the original
    // names.
    ASSERT_EQ(read.SetText(fields.GetText()), 0);
    QString name;
    EXPECT_EQ(read.GetFieldName(0, name), 0);
    EXPECT_EQ(name, QStringLiteral("a,b"));
    EXPECT_EQ(read.GetFieldName(1, name), 0);
    EXPECT_EQ(name, QStringLiteral("x:y=z\\"));
    // Field names also match without regard to case, and a missing name gives -1.
    EXPECT_EQ(read.FindField(QStringLiteral("X:Y=Z\\")), 1);
    EXPECT_EQ(read.FindField(QStringLiteral("c")), -1);
    QString value;
    EXPECT_EQ(read.GetValue(1, QStringLiteral("key"), value), 0);  // keys ignore case
    EXPECT_EQ(value, QStringLiteral("p,q:r=s\\t"));
    // Field 0 has a name but no entries.
    EXPECT_EQ(read.GetValue(0, QStringLiteral("key"), value), CFieldString::FS_KEY_NOT_FOUND);
    EXPECT_EQ(read.GetFieldName(2, name), CFieldString::FS_BAD_INDEX);
    EXPECT_EQ(read.GetFieldName(-1, name), CFieldString::FS_BAD_INDEX);
}

TEST(FieldStringTest, SetValueReplacesInPlaceOrAppends)
{
    CFieldString fields;
    ASSERT_EQ(fields.SetText(QStringLiteral("Status:Active=1:Flags=0:ShowCmd=1,Other:Flags=5")), 0);
    // The existing Flags entry is replaced where it stands and keeps its own spelling.
    EXPECT_EQ(fields.SetValue(0, QStringLiteral("flags"), QStringLiteral("12")), 0);
    // A key that is not in the field is appended after that field's last entry.
    EXPECT_EQ(fields.SetNumber(0, QStringLiteral("MinPositionX"), -1), 0);
    EXPECT_EQ(fields.SetNumber(1, QStringLiteral("Extra"), 7), 0);
    EXPECT_EQ(fields.GetText(),
              QStringLiteral("Status:Active=1:Flags=12:ShowCmd=1:MinPositionX=-1,Other:Flags=5:Extra=7"));
    EXPECT_EQ(fields.SetValue(2, QStringLiteral("Flags"), QStringLiteral("1")), CFieldString::FS_BAD_INDEX);
    // An empty key is reported as FS_BAD_INDEX.
    EXPECT_EQ(fields.SetValue(0, QString(), QStringLiteral("1")), CFieldString::FS_BAD_INDEX);
    // An entry without "=" gets one.
    ASSERT_EQ(fields.SetText(QStringLiteral("F:Bare:Next=2")), 0);
    EXPECT_EQ(fields.SetValue(0, QStringLiteral("Bare"), QStringLiteral("1")), 0);
    EXPECT_EQ(fields.GetText(), QStringLiteral("F:Bare=1:Next=2"));
}

TEST(FieldStringTest, NumbersWithDefaultsAndRequiredValues)
{
    CFieldString fields;
    ASSERT_EQ(fields.SetText(QStringLiteral("Status:A=42:B= -7x:C=abc")), 0);
    const struct {
        const char* field;
        const char* key;
        int32_t defaultValue;
        int32_t result;
        int32_t number;
    } cases[] = {
        {"Status", "A", 0, 0, 42},
        {"Status", "B", 0, 0, -7},  // read as the C runtime reads it
        {"Status", "C", 0, 0, 0},
        {"Status", "missing", 0, 0, 0},
        {"Status", "missing", 9, 0, 9},
        {"Status", "missing", CFieldString::kRequired, -1, 99},
        {"Nothing", "A", 5, 0, 5},
        {"Nothing", "A", CFieldString::kRequired, -1, 99},
    };
    for (const auto& c : cases) {
        // 99 is a sentinel that shows whether GetNumber wrote the output.
        int32_t number = 99;
        // With kRequired, a missing key or field returns -1 and leaves the output untouched, so
        // the expected number stays 99.
        const int32_t result = fields.GetNumber(QString::fromLatin1(c.field), QString::fromLatin1(c.key), &number,
                                                c.defaultValue);
        EXPECT_EQ(result, c.result) << c.field << " " << c.key;
        EXPECT_EQ(number, c.number) << c.field << " " << c.key;
    }
    // A null output pointer makes GetNumber fail with -1.
    EXPECT_EQ(fields.GetNumber(0, QStringLiteral("A"), nullptr, 0), -1);
}
