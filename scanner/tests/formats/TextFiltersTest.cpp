#include "AllocationWatch.h"
#include "MutationRun.h"
#include "qzcatalog/TextFilters.h"
#include "qzshared/CodePage.h"

#include <QFile>

#include <optional>

#include <gtest/gtest.h>

namespace {

// The filter's text without its terminating NUL, after checking that the count includes the NUL.
QString Html(const QString& input)
{
    QString output;
    const qsizetype written = FilterHtml(input, output);
    EXPECT_EQ(written, output.size());
    EXPECT_EQ(output.back(), QChar(0));
    output.chop(1);
    return output;
}

QString Rtf(const QString& input)
{
    QString output;
    const qsizetype written = FilterRtf(input, output);
    if (written < 0)
        return QStringLiteral("<-1>");
    EXPECT_EQ(written, output.size());
    output.chop(1);
    return output;
}

QString Whitespace(QString text)
{
    const qsizetype written = FilterWhitespace(text);
    EXPECT_EQ(written, text.size());
    return text;
}

}  // namespace

TEST(TextFilters, Html)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("<p>Hello &amp; <b>World</b>"), QStringLiteral("\r\nHello & World")},
        {QStringLiteral("&eacute;&Eacute;&EACUTE;"), QStringLiteral(u"ééé")},
        {QStringLiteral("x&copy"), QStringLiteral("x")},                        // text ends in the name
        {QStringLiteral("a&toolongname;b"), QStringLiteral("a&toolongname;b")},  // more than 7 units
        {QStringLiteral("a&nosuch;b"), QStringLiteral("a&nosuch;b")},
        {QStringLiteral("&#169; &lt<"), QStringLiteral("&#169; <")},            // "<" ends a name, is not consumed
        {QStringLiteral("<style>p {x}<br></style>after"), QStringLiteral("\r\nafter")},
        {QStringLiteral("<script>&amp;<a></script>x"), QStringLiteral("{x")},
        {QStringLiteral("a < b"), QStringLiteral("a < b")},
        {QStringLiteral("<a href=x>link</a>"), QStringLiteral("{link}")},
        {QStringLiteral("<TH>1<tr>2</P>3<B>4"), QStringLiteral("\r\n1\r\n2\r\n34")},
        {QStringLiteral("open <b"), QStringLiteral("open ")},  // text ends inside a tag
        {QStringLiteral("x<<br>y"), QStringLiteral("x\r\ny")},  // "<" ends a tag without being consumed
        {QStringLiteral("&frac14;&brkbar;&die;&hibar;&divide;&yuml;&times;&szlig;&thorn;&quot;"),
         QStringLiteral(u"¼¦¨¯÷ÿ×ßþ\"")},
        {QStringLiteral("&nbsp;&iquest;&AElig;"), QStringLiteral(u"\u00A0¿æ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Html(c.input), c.expected) << c.input.toStdString();
}

TEST(TextFilters, EntityTableHoldsLatin1Names)
{
    // Letter names entered twice keep the small letter.
    int found = 0;
    for (const char* name : {"quot", "amp", "lt", "gt", "nbsp", "shy", "macr", "hibar", "oslash", "yacute"})
        found += LookUpHtmlEntity(QString::fromLatin1(name)) != 0;
    EXPECT_EQ(found, 10);
    EXPECT_EQ(LookUpHtmlEntity(QStringLiteral("Agrave")), 224);
    EXPECT_EQ(LookUpHtmlEntity(QStringLiteral("ETH")), 240);
    EXPECT_EQ(LookUpHtmlEntity(QStringLiteral("euro")), 0);
    EXPECT_EQ(LookUpHtmlEntity(QString()), 0);
}

TEST(TextFilters, Rtf)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255;}\\f0 Body text\\par}"),
         QStringLiteral(" Body text\r\n")},
        {QStringLiteral("{\\RTF1 caf\\'e9 ok}"), QStringLiteral(u" caf\u00e9 ok")},  // Windows-1252 by default
        {QStringLiteral("{\\rtf1 a\\'e9bc}"), QStringLiteral(u" a\u00e9bc")},      // exactly two hex digits
        {QStringLiteral("{\\rtf1 a\\'eg\\'e}"), QStringLiteral(" ag")},             // too few digits: nothing
        {QStringLiteral("{\\rtf1\\ansi\\ansicpg1250 \\'a3\\'f3d\\'9f}"), QStringLiteral(u" \u0141\u00f3d\u017a")},
        {QStringLiteral("{\\rtf1\\ansicpg1251 \\'cc\\'e8\\'f0}"), QStringLiteral(u" \u041c\u0438\u0440")},
        {QStringLiteral("{\\rtf1\\ansicpg932 \\'93\\'fa\\'96\\'7b}"), QStringLiteral(u" \u65e5\u672c")},  // two bytes each
        {QStringLiteral("{\\rtf1\\ansicpg99999 \\'e9}"), QStringLiteral(u" \u00e9")},  // unknown: Windows-1252
        // "\\uN" and its fallback: one character by default, \\ucN in the group, escapes and symbols count.
        {QStringLiteral("{\\rtf1 Premi\\u232\\'e8re}"), QStringLiteral(u" Premi\u00e8re")},
        {QStringLiteral("{\\rtf1 x\\u233 ?y}"), QStringLiteral(u" x\u00e9y")},
        {QStringLiteral("{\\rtf1 \\uc2\\u-3913 ab\\u8364\\'80\\'80c}"), QStringLiteral(u" \uf0b7\u20acc")},
        {QStringLiteral("{\\rtf1 {\\uc0\\u956}\\u957 ?n}"), QStringLiteral(u" \u03bc\u03bdn")},
        {QStringLiteral("{\\rtf1 \\u948{b}}"), QStringLiteral(u" \u03b4b")},  // a group ends the fallback
        {QStringLiteral("{\\rtf1 \\b0text\\b0}"), QStringLiteral(" text")},   // text glued to a control word
        {QStringLiteral("{\\rtf1 a\\{b\\}c\\\\d}"), QStringLiteral(" a{b}c\\d")},
        {QStringLiteral("{\\rtf1 {\\info{\\title T}}x\\u233?y}"), QStringLiteral(u" x\u00e9y")},
        {QStringLiteral("{\\rtf1 {\\*\\generator G\\{}z}"), QStringLiteral(" z")},  // escaped brace keeps the depth
        {QStringLiteral("{\\rtf1 a\\li-120 b}"), QStringLiteral(" a b")},
        {QStringLiteral("{\\rtf1\r\nline\\\\"), QStringLiteral("line\\")},
        // Line ends of the source are not text; breaks are.
        {QStringLiteral("{\\rtf1 {\\loch\nzebra}{\\loch\\b\\loch\r\ncross}{\\loch\ning}\\par\nnext\\\nend}"),
         QStringLiteral(" zebracrossing\r\nnext\r\nend")},
        {QStringLiteral("{\\rtf1 a\\tab b\\cell c\\line d\\row}"), QStringLiteral(" a\t b\t c\r\n d\r\n")},
        // A group opened by "\\*" is passed over; elsewhere the symbol is ignored.
        {QStringLiteral("{\\rtf1 {\\*\\pgdsctbl{\\pgdsc0 Default Page Style;}}{\\*\\x{y}z}a\\*b}"), QStringLiteral(" ab")},
        // "\\'hh" in the current font's character set, else in the document's code page.
        {QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Calibri;}{\\f1\\fcharset0 "
                        "Arial;}{\\f2\\fcharset238 Arial CE;}}\\'cf\\'f0{\\f1 \\'e9}\\'e8\\f2\\'a3\\f9\\'e9}"),
         QStringLiteral(u"\u041f\u0440 \u00e9\u0438\u0141\u00e9")},
        {QStringLiteral("{\\rtf1\\ansicpg1251{\\fonttbl{\\f0\\fcharset1 X;}}\\f0\\'cc}"), QStringLiteral(u"\u041c")},
        // No NUL from the text; control words keep their case.
        {QStringLiteral("{\\rtf1 a\\u0 ?b\\'00c}"), QStringLiteral(" abc")},
        {QStringLiteral("{\\rtf1 \\U233 x\\UC2\\u233 yz{\\INFO w}}"), QStringLiteral(u"  x\u00e9z w")},
        {QStringLiteral("{\\rtf2 x}"), QStringLiteral("<-1>")},
        {QStringLiteral("plain"), QStringLiteral("<-1>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rtf(c.input), c.expected) << c.input.toStdString();
}

// Only the document's text: no picture or object data, no text of a group inside a passed-over group.
TEST(TextFilters, RtfGivesOnlyTheDocumentsText)
{
    const QString deepGroups = QString(100000, u'{');
    const QString deepEnds = QString(100000, u'}');
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("{\\rtf1 a{\\pict\\pngblip\\picw10 89504e470d0a1a0a}b}"), QStringLiteral(" ab")},
        {QStringLiteral("{\\rtf1 a{\\*\\shppict{\\pict\\pngblip 8950}}{\\nonshppict{\\pict\\wmetafile8 0100}}b}"),
         QStringLiteral(" ab")},
        {QStringLiteral("{\\rtf1 a{\\object\\objemb{\\*\\objclass Paint}{\\*\\objdata 0105}{\\result{\\pict 89}}}b}"),
         QStringLiteral(" ab")},
        // "\\binN" data: N units that are no syntax, with or without a blank after the number, even when cut.
        {QStringLiteral("{\\rtf1 a{\\pict\\bin6 }{\\x\r}}b}"), QStringLiteral(" ab")},
        {QStringLiteral("{\\rtf1 x\\bin2}}y\\bin0 z}"), QStringLiteral(" xyz")},
        {QStringLiteral("{\\rtf1 x\\bin999 ab"), QStringLiteral(" x")},
        {QStringLiteral("{\\rtf1 \\u233\\bin2 ab c}"), QStringLiteral(u" \u00e9 c")},  // data and word: one fallback
        // A destination inside a passed-over group does not end it.
        {QStringLiteral("{\\rtf1 {\\info{\\*\\generator W}{\\title Secret}{\\author Bob}}Body}"), QStringLiteral(" Body")},
        {QStringLiteral("{\\rtf1{\\field{\\*\\fldinst {\\*\\datafield 01}HYPERLINK \"x\"}{\\fldrslt link}}}"),
         QStringLiteral(" link")},
        {QStringLiteral("{\\rtf1 {\\*\\x{\\fonttbl{\\f0 A;}}hidden}shown}"), QStringLiteral(" shown")},
        // The signature without a version number.
        {QStringLiteral("{\\rtf\\ansi Bare}"), QStringLiteral(" Bare")},
        {QStringLiteral("{\\RTF{\\fonttbl{\\f0 A;}}x}"), QStringLiteral("x")},
        {QStringLiteral("{\\rtf"), QString()},
        {QStringLiteral("{\\rtfx y}"), QStringLiteral("<-1>")},
        {QStringLiteral("{\\rtf-1 y}"), QStringLiteral("<-1>")},
        // Groups nested beyond any real document end with the state and the passing over they began in.
        {"{\\rtf1\\uc0 " + deepGroups + "\\uc5\\u233 ab" + deepEnds + "\\u233 c}", QStringLiteral(u" \u00e9\u00e9c")},
        {"{\\rtf1 {\\info" + deepGroups + "x" + deepEnds + "}y}", QStringLiteral(" y")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rtf(c.input), c.expected) << c.input.left(80).toStdString();
}

// The edges of the document: its end, an object's shown result, and "\\bin" data counted in bytes of the file.
TEST(TextFilters, RtfDocumentEdges)
{
    struct Case {
        QByteArray file;
        QString expected;
    };
    const Case cases[] = {
        {"{\\rtf1 a}}}{\\info secret}", QStringLiteral(" a")},
        {"{\\rtf1 a} b", QStringLiteral(" a")},
        {"{\\rtf1 a{\\object\\objemb{\\*\\objdata 0105}{\\result{\\rtlch shown}}}b}", QStringLiteral(" a shownb")},
        {"{\\rtf1 {\\object{\\result r{\\pict 89}}{\\*\\objdata 01}}x}", QStringLiteral("  rx")},
        // An object inside an object's result shows its own result; the rest of each object is no text.
        {"{\\rtf1 a{\\object{\\result b{\\object{\\*\\objdata 01}{\\result c}d}e}f}g}", QStringLiteral(" a b ceg")},
        {"{\\rtf1 a{\\object{\\result b{\\object{\\*\\objdata 01}}c}{\\*\\objdata 02}d}e}", QStringLiteral(" a bce")},
        {"{\\rtf1 {\\info{\\result hidden}}x}", QStringLiteral(" x")},
        // Two bytes of data that read as one character of UTF-8.
        {"{\\rtf1 a\\bin2 \xC3\xA9" "b}", QStringLiteral(" ab")},
        {"{\\rtf1 a{\\pict\\bin3 \xE2\x82\xAC}b}", QStringLiteral(" ab")},
        // Text bytes above 0x7F in the text's code page: UTF-8 where they are valid, else Windows-1252.
        {"{\\rtf1 caf\xC3\xA9 na\xEFve}", QStringLiteral(u" caf\u00e9 na\u00efve")},
        {"{\\rtf1 \xE9\\'e9\xC3\xA9}", QStringLiteral(u" \u00e9\u00e9\u00e9")},
        // Under the default Western page named as well: UTF-8 where a run is valid UTF-8, else Windows-1252.
        {"{\\rtf1\\ansi\\ansicpg1252 caf\xC3\xA9}", QStringLiteral(u" caf\u00e9")},
        {"{\\rtf1\\ansi\\ansicpg1252 na\xEFve \xC3\xA9\xA9}", QStringLiteral(u" na\u00efve \u00c3\u00a9\u00a9")},
        // Else in the code page the document names, as its escapes are: "\\ansicpgN", else the font's character set.
        {"{\\rtf1\\ansi\\ansicpg1251 \xCC\xE8\xF0 \\'cc}", QStringLiteral(u" \u041c\u0438\u0440 \u041c")},
        {"{\\rtf1{\\fonttbl{\\f1\\fcharset238 CE;}}\\f1 \xA3\xF3" "d\xC3\xA9}",
         QStringLiteral(u" \u0141\u00f3d\u0102\u00a9")},
    };
    for (const Case& c : cases) {
        QString output;
        ASSERT_GE(FilterRtf(c.file, QZ_CP_ANSI, output), 0) << c.file.toStdString();
        output.chop(1);
        EXPECT_EQ(output, c.expected) << c.file.toStdString();
    }
}

// Under a double-byte code page a lead byte takes the next byte of text as its trail, raw or escaped, even one in
// the ASCII range or an escaped brace or backslash. A control word or a group boundary ends the character: the
// lone lead byte gives U+FFFD and the RTF keeps its meaning.
TEST(TextFilters, RtfTwoByteCharacters)
{
    struct Case {
        QByteArray file;
        QString expected;
    };
    const Case cases[] = {
        {"{\\rtf1\\ansicpg932 \x81\x40}", QStringLiteral(u" \u3000")},
        {"{\\rtf1\\ansicpg932 \x83\x41" "A}", QStringLiteral(u" \u30a2A")},
        {"{\\rtf1\\ansicpg950 \xA4\x40}", QStringLiteral(u" \u4e00")},
        {"{\\rtf1\\ansicpg936 \x81\x40}", QStringLiteral(u" \u4e02")},
        {"{\\rtf1\\ansicpg949 \x81\x41\x81\x41}", QStringLiteral(u" \uac02\uac02")},
        {"{\\rtf1{\\fonttbl{\\f1\\fcharset128 J;}}\\f1 \x81\x40}", QStringLiteral(u" \u3000")},
        // Escaped, wholly or in part.
        {"{\\rtf1\\ansicpg932 \\'81\\'40\\'83A\x83\\'41}", QStringLiteral(u" \u3000\u30a2\u30a2")},
        {"{\\rtf1\\ansicpg932 \x95\\\\\x95\\'5c\\'95\\\\}", QStringLiteral(u" \u8868\u8868\u8868")},
        // A source line end between the two bytes is no text.
        {"{\\rtf1\\ansicpg932 \x83\r\n\x41}", QStringLiteral(u" \u30a2")},
        {"{\\rtf1\\ansicpg932 \x83\\par A\\'83{B}\x83}", QStringLiteral(u" \ufffd\r\n A\ufffdB\ufffd")},
        // A single-byte page has no lead bytes.
        {"{\\rtf1\\ansicpg1252 \\'81@}", QStringLiteral(u" \u0081@")},
    };
    for (const Case& c : cases) {
        QString output;
        ASSERT_GE(FilterRtf(c.file, QZ_CP_ANSI, output), 0) << c.file.toStdString();
        output.chop(1);
        EXPECT_EQ(output, c.expected) << c.file.toStdString();
    }
}

// The state the filter keeps per group does not grow with the nesting: no allocation is larger than the output.
TEST(TextFilters, RtfNestingTakesBoundedMemory)
{
    constexpr qsizetype kLevels = 2'000'000;
    const QString input = "{\\rtf1 " + QString(kLevels, u'{') + "x" + QString(kLevels, u'}') + "}";
    QString text;
    const std::optional<uint64_t> largest = scanner_test::LargestAllocation([&] { text = Rtf(input); });
    EXPECT_EQ(text, QStringLiteral(" x"));
    if (largest) {
        EXPECT_LE(*largest, uint64_t(input.size()) * sizeof(QChar) + 4096);
    }
}

// A document as a word processor writes it: a run of its own for a bold syllable and for a change of script,
// each beginning on a new line of the source, and a page style table that is no text.
TEST(TextFilters, RtfOfAWordProcessor)
{
    QFile file(QStringLiteral(QZ_TEST_RTF_DIR "/word-runs.rtf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = Rtf(QString::fromLatin1(file.readAll()));
    FilterWhitespace(text);
    EXPECT_EQ(text, QStringLiteral(u"A zebracrossing near the Qtライブラリ shop.\r\nSecond paragraph\r\n"));
}

TEST(TextFilters, Whitespace)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("\r\nHello & World"), QStringLiteral("Hello & World")},
        {QStringLiteral("one\r\n\r\n\r\n\r\ntwo"), QStringLiteral("one\r\ntwo")},
        {QStringLiteral("a  \t b"), QStringLiteral("a b")},
        {QStringLiteral("a\t \nb"), QStringLiteral("a\t\nb")},
        {QStringLiteral("a\n\r\n\rb\r\rc"), QStringLiteral("a\n\rb\rc")},
        {QStringLiteral(" \t\r\n"), QString()},
        {QString(QStringLiteral("end \n") + QChar(0)), QString(QStringLiteral("end \n") + QChar(0))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Whitespace(c.input), c.expected) << c.input.toStdString();
}

TEST(TextFilters, SwapBytes)
{
    QString text = QStringLiteral(u"A€");
    SwapBytes(text);
    EXPECT_EQ(text, QString::fromUtf16(u"\u4100\uAC20"));
    SwapBytes(text);
    EXPECT_EQ(text, QStringLiteral(u"A€"));
}

TEST(TextFilters, DamagedInputs)
{
    const QByteArray html = "<html><style>x</style><p>a &amp; b <a href=x>c</a>&eacute;&nosuch;</p>";
    const QByteArray rtf = "{\\rtf1{\\fonttbl{\\f0 A;}}\\'e9\\u1? x\\{ \\b0y{\\pict\\bin2 }{}}";
    for (const QByteArray& valid : {html, rtf})
        scanner_test::RunMutations(valid, 2000, 14, [](const QByteArray& bytes) {
            const QString input = QString::fromLatin1(bytes);
            QString output;
            FilterHtml(input, output);
            EXPECT_LE(output.size(), input.size() * 2 + 1);
            if (FilterRtf(input, output) >= 0) {
                EXPECT_LE(output.size(), input.size() + 1);
            }
            if (FilterRtf(bytes, QZ_CP_ANSI, output) >= 0) {
                EXPECT_LE(output.size(), input.size() + 1);
            }
            FilterWhitespace(output);
        });
}
