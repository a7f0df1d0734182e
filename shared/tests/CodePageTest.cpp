/*
 * Table-driven checks of DecodeCodePage, with one case for each code-page constant and one for the
 * fallback taken by an unknown number, and of IsTextUnicode on byte runs that are or are not
 * UTF-16 text.
 */
#include "qzshared/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, DecodesEachCodePage)
{
    struct Case {
        const char* bytes;
        uint32_t codePage;
        QString expected;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", QZ_CP_ANSI, QStringLiteral(u"café")},        // valid UTF-8
        {"caf\xE9 \x80", QZ_CP_ANSI, QStringLiteral(u"café €")},     // not UTF-8: Windows-1252
        {"\x81", QZ_CP_ANSI, QString(QChar(0x81))},                  // unassigned byte keeps its code point
        {"\x82\x9A", QZ_CP_OEM, QStringLiteral(u"éÜ")},              // CP850
        {"\x8E\xA5", QZ_CP_MAC, QStringLiteral(u"é•")},              // Macintosh Roman
        {"\xE9\x80", QZ_CP_SYMBOL, QString::fromLatin1("\xE9\x80")}, // Latin-1
        {"A+ImIDkQ.", QZ_CP_UTF7, QStringLiteral(u"A≢Α.")},
        {"\xE2\x82\xAC", QZ_CP_UTF8, QStringLiteral(u"€")},
        {"caf\xE9", 1252, QStringLiteral(u"café")},                  // other numbers read as "ANSI"
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCodePage(QByteArray(c.bytes), c.codePage), c.expected) << c.bytes << " " << c.codePage;
    // A null pointer with length zero yields an empty string.
    EXPECT_TRUE(DecodeCodePage(nullptr, 0, QZ_CP_OEM).isEmpty());
}

TEST(CodePage, UnicodeTest)
{
    const QString latin = QStringLiteral("Hello, world of plain text");
    // Raw UTF-16 units in the machine's own byte order, two bytes per unit, hence size() * 2.
    const QByteArray utf16(reinterpret_cast<const char*>(latin.utf16()), latin.size() * 2);
    const QString greek = QStringLiteral(u"αβγδεζηθικλμνξοπρστυφχψω");
    const QByteArray utf16Greek(reinterpret_cast<const char*>(greek.utf16()), greek.size() * 2);
    struct Case {
        QByteArray bytes;
        bool unicode;
    };
    // Lengths are given explicitly where the bytes hold NULs, so the QByteArray keeps them instead
    // of stopping at the first one.
    const Case cases[] = {
        {QByteArray("\xFF\xFE", 2), true},
        {QByteArray("\xFE\xFF\0a", 4), false},
        {utf16, true},
        {utf16Greek, true},
        {latin.toLatin1(), false},
        {QByteArray("a\0\0\0b\0c\0", 8), false},  // NUL unit inside
        {QByteArray("a"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTextUnicode(c.bytes.constData(), size_t(c.bytes.size())), c.unicode) << c.bytes.toHex().constData();
}
