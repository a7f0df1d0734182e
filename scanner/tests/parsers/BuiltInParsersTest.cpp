// The text, picture, icon, PDF, Office, Flash and MP3 parsers run through the session host as a scan runs
// them: open and close per kind, text encodings and lengths, aliases, pictures, and the results of operations
// a kind does not provide.
#include "AllocationWatch.h"
#include "BiffBuilder.h"
#include "BuiltInHost.h"
#include "CompoundFileWriter.h"
#include "DocumentBuilders.h"
#include "IconFixtures.h"
#include "PictureFixtures.h"
#include "SwfBuilder.h"
#include "WordBuilder.h"
#include "ZipBuilder.h"

#include "qzcatalog/BuiltInParsers.h"
#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PdfText.h"
#include "qzshared/CodePage.h"
#include "qzshared/Dib.h"
#include "qzshared/Icon.h"
#include "qzshared/QzStatus.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace scanner_test;

namespace {

// Copies the UTF-16 units of text in memory order. bigEndian swaps each two-byte pair, which turns
// the little-endian units used with FF FE marks into the form that follows an FE FF mark.
QByteArray Utf16(const QString& text, bool bigEndian = false)
{
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (bigEndian) {
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    return bytes;
}

// The read calls this process has made; the call's own read is counted after it.
long ReadCalls()
{
    // Returns -1 when /proc/self/io cannot be opened or has no syscr field, so callers can skip
    // the test.
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    // One byte less than the array is read into a zeroed array, so strstr always finds a
    // terminator.
    char bytes[512] = {};
    const ssize_t got = fd >= 0 ? ::read(fd, bytes, sizeof bytes - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    const char* field = got > 0 ? std::strstr(bytes, "syscr: ") : nullptr;
    // Skips the seven characters of "syscr: " and parses the count after them.
    return field ? std::atol(field + 7) : -1;
}

class BuiltInParsersTest : public ::testing::Test {
protected:
    // Opens a file of these bytes; the session index, or -1 when the open fails with the expected status.
    int32_t Open(uint32_t number, const QString& name, const QByteArray& bytes, int32_t expected = QZ_S_OK)
    {
        int32_t session = -1;
        // Writes the bytes under name through the host, then opens them with parser number. A
        // status mismatch is reported with the file name.
        EXPECT_EQ(host.Open(number, host.Write(name, bytes), &session), expected) << name.toStdString();
        // A session is returned only when success was expected; when the open was expected to
        // fail, the result is -1 whatever the host left in session.
        return expected == QZ_S_OK ? session : -1;
    }
    // Length of text index, or -1 if the call leaves it unset.
    int32_t Length(int32_t session, int32_t index = 0)
    {
        int32_t length = -1;
        EXPECT_EQ(host.Parser().GetTextInfo(session, index, &length), QZ_S_OK);
        return length;
    }

    BuiltInHost host;
};

} // namespace

TEST_F(BuiltInParsersTest, PlainTextEncodingsAndLengths)
{
    const struct {
        const char* name;
        QByteArray bytes;
        int32_t length;
        QString text;
    } cases[] = {
        {"utf16 with mark", "\xFF\xFE" + Utf16("0123456789"), 11, "0123456789"},
        {"big-endian with mark", "\xFE\xFF" + Utf16(QStringLiteral(u"ab\u20ac"), true), 4, QStringLiteral(u"ab\u20ac")},
        {"windows-1252", "caf\xE9", 4, QStringLiteral(u"caf\u00e9")},
        {"utf-8", "h\xC3\xA9llo", 6, QStringLiteral(u"h\u00e9llo")},
        {"empty", "", 0, ""},
    };
    // The expected lengths follow the file size, not the decoded text. 8-bit files count one unit
    // per byte, so héllo is 6 for 5 characters. UTF-16 files count one unit per two bytes with the
    // mark included, so 2 + 20 bytes give 11.
    for (const auto& c : cases) {
        const int32_t session = Open(QZ_BUILTIN_PLAIN_TEXT, "t.txt", c.bytes);
        EXPECT_EQ(Length(session), c.length) << c.name;
        EXPECT_EQ(host.Text(session), c.text) << c.name;
        EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
    }
}

// The encoding is told from the bytes read for the text: one read of the file from the open to the text.
TEST_F(BuiltInParsersTest, ATextFileIsReadOnce)
{
    const struct {
        uint32_t parser;
        const char* name;
        QByteArray bytes;
    } files[] = {
        {QZ_BUILTIN_PLAIN_TEXT, "ansi.txt", "caf\xE9 au lait"},
        {QZ_BUILTIN_PLAIN_TEXT, "wide.txt", "\xFF\xFE" + Utf16(QStringLiteral("wide text"))},
        {QZ_BUILTIN_HTML, "page.htm", "<p>A page</p>"},
        {QZ_BUILTIN_RTF, "doc.rtf", "{\\rtf1\\ansi A document}"},
    };
    for (const auto& file : files) {
        const QString path = host.Write(QLatin1String(file.name), file.bytes);
        // Taken after the file is written, so the host's own writing is not counted.
        const long before = ReadCalls();
        // Without the counter the whole test is skipped rather than failed.
        if (before < 0)
            GTEST_SKIP() << "no read counts in /proc/self/io";
        int32_t session = -1;
        ASSERT_EQ(host.Open(file.parser, path, &session), QZ_S_OK);
        EXPECT_FALSE(host.Text(session).isEmpty()) << file.name;
        // The read that the first ReadCalls made shows up in the second count, hence the extra -1.
        // For example, with before = 100, the probe's read plus one file read make 102, and 102 -
        // 100 - 1 = 1.
        EXPECT_EQ(ReadCalls() - before - 1, 1) << file.name;
        host.Parser().CloseSession(session);
    }
}

TEST_F(BuiltInParsersTest, TextPrefixesNeverSplitCharactersNorWriteBeyondTheRoom)
{
    const struct {
        QByteArray bytes;
        int32_t room;
        QString text;
    } cases[] = {
        {"h\xC3\xA9llo", 2, QStringLiteral(u"h\u00e9")},            // the room counts characters, not bytes
        {"\xE2\x82\xAC\xE2\x82\xAC", 1, QStringLiteral(u"\u20ac")},
        {"abc\xE9" "def", 4, QStringLiteral(u"abc\u00e9")},          // not UTF-8: Windows-1252
        {"\xFF\xFE" + Utf16(QStringLiteral(u"a\U0001F600b")), 2, "a"}, // a surrogate pair cut by the room
        {"abcdef", 3, "abc"},
    };
    for (const auto& c : cases) {
        const int32_t session = Open(QZ_BUILTIN_PLAIN_TEXT, "t.txt", c.bytes);
        // Sixteen '#' units mark every unit the parser leaves untouched; each room in the table is
        // below 16.
        char16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        int32_t delivered = -1;
        // At most room units are filled, and delivered reports how many.
        ASSERT_EQ(host.Parser().GetTextFirst(session, 0, buffer, c.room, &delivered), QZ_S_OK);
        EXPECT_EQ(QString::fromUtf16(buffer, delivered), c.text) << c.bytes.toStdString();
        EXPECT_EQ(buffer[c.room], u'#');  // nothing beyond the room
        // When the text stops short of the room, a zero follows it inside the room. A full room
        // needs no terminator.
        if (delivered < c.room) {
            EXPECT_EQ(buffer[delivered], 0);
        }
        host.Parser().CloseSession(session);
    }
}

TEST_F(BuiltInParsersTest, HtmlAndRtfAreFilteredWhole)
{
    const QString page = QStringLiteral("<html><b>Big</b> endian &amp; more</html>");
    int32_t session = Open(QZ_BUILTIN_HTML, "be.htm", "\xFE\xFF" + Utf16(page, true));
    const QString text = host.Text(session);
    EXPECT_EQ(text, "Big endian & more");
    EXPECT_EQ(Length(session), text.size() + 1);  // the terminator counts
    host.Parser().CloseSession(session);

    session = Open(QZ_BUILTIN_HTML, "a.htm", QByteArray("<p>caf\xE9</p>"));
    // An 8-bit page without a mark decodes é as Windows-1252.
    EXPECT_TRUE(host.Text(session).startsWith(QStringLiteral(u"caf\u00e9")));
    host.Parser().CloseSession(session);

    // An uppercase \RTF1 header is accepted, and the font table's text does not reach the output.
    session = Open(QZ_BUILTIN_RTF, "a.rtf", "{\\RTF1\\ansi {\\fonttbl {\\f0 Arial;}} Hello \\b world}");
    EXPECT_EQ(host.Text(session), "Hello world");
    int32_t length = 0;
    EXPECT_EQ(host.Parser().GetTextInfo(session, 1, &length), QZ_E_FAIL);  // one text only
    host.Parser().CloseSession(session);
    // A header without a version number is accepted, while version 2 is refused at open.
    session = Open(QZ_BUILTIN_RTF, "bare.rtf", "{\\rtf\\ansi No version}");
    EXPECT_EQ(host.Text(session), "No version");
    host.Parser().CloseSession(session);
    Open(QZ_BUILTIN_RTF, "not.rtf", "{\\rtf2 nope}", QZ_E_FAIL);
}

// A small page, document or movie is read through a buffer of its own size, not one of the text cap.
TEST_F(BuiltInParsersTest, FilteredTextsAllocateByTheFileSize)
{
    CSwfBitWriter edit;
    edit.U16(9).Rect().U16(0x0080).String("var").String("Flash text");
    const struct {
        uint32_t parser;
        const char* name;
        QByteArray bytes;
    } files[] = {
        {QZ_BUILTIN_HTML, "small.htm", "<p>A small page</p>"},
        {QZ_BUILTIN_HTML, "wide.htm", "\xFF\xFE" + Utf16(QStringLiteral("<p>UTF-16 page</p>"))},
        {QZ_BUILTIN_RTF, "small.rtf", "{\\rtf1\\ansi A small document}"},
        {QZ_BUILTIN_FLASH, "small.swf", SwfMovie(6, SwfTag(37, edit.Data()))},
    };
    for (const auto& file : files) {
        const QString path = host.Write(QLatin1String(file.name), file.bytes);
        int32_t session = -1;
        int32_t length = 0;
        // The open and the length query run inside LargestAllocation, which gives no value when
        // allocations cannot be watched. An ASSERT failing inside the lambda leaves only the
        // lambda.
        const std::optional<uint64_t> largest = LargestAllocation([&] {
            ASSERT_EQ(host.Open(file.parser, path, &session), QZ_S_OK);
            EXPECT_EQ(host.Parser().GetTextInfo(session, 0, &length), QZ_S_OK);
        });
        if (!largest)
            GTEST_SKIP() << "allocations are seen through the address sanitizer";
        EXPECT_GT(length, 5) << file.name;
        // 1 << 20 is 1 MiB; each file is a few dozen bytes, so a buffer sized by the file stays
        // far below that.
        EXPECT_LT(*largest, 1u << 20) << file.name;
        host.Parser().CloseSession(session);
    }
}

TEST_F(BuiltInParsersTest, PdfTextComesFromPdftotextAsUtf8)
{
    // The path goes to pdftotext as it is, whatever characters it holds.
    int32_t session = Open(QZ_BUILTIN_PDF, QStringLiteral(u"\u00fcn \u20ac \u4e00.pdf"), OnePagePdf("Hello PDF caf\xE9"));
    ASSERT_GE(session, 0);
    // The pdftotext output stays in one temporary file while the session is open, and closing the
    // session removes it.
    EXPECT_EQ(host.TempFiles().size(), 1);
    const QString text = host.Text(session);
    EXPECT_TRUE(text.startsWith(QStringLiteral(u"Hello PDF caf\u00e9"))) << text.toStdString();
    // Unlike HTML, the PDF length counts no terminator.
    EXPECT_EQ(Length(session), text.size());
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
    EXPECT_TRUE(host.TempFiles().isEmpty());

    // A file pdftotext refuses, and a cancelled scan: no session and no text file left behind.
    Open(QZ_BUILTIN_PDF, "bad.pdf", "%PDF-1.4\nnothing here\n", QZ_E_FAIL);
    // -1 marks the scan as cancelled, so the next PDF open fails and leaves no temporary file.
    host.Sandbox().State().runState = -1;
    Open(QZ_BUILTIN_PDF, "one.pdf", OnePagePdf("Hello"), QZ_E_FAIL);
    EXPECT_TRUE(host.TempFiles().isEmpty());
}

TEST_F(BuiltInParsersTest, Mp3AliasFromTheId3v1Tag)
{
    const struct {
        const char* name;
        QByteArray file;
        const char16_t* alias;  // null: no alias
    } cases[] = {
        {"artist and title", Mp3WithTag({"Title", "Artist", "", "1999", "c", 3, 17}), u"Artist - Title"},
        {"all three", Mp3WithTag({"T  ", "Ar", "Al \t", "", "", -1, 0}), u"Ar - Al - T"},
        {"album only", Mp3WithTag({"", "", "Album", "", "", -1, 255}), u"Album"},
        {"full-width fields", Mp3WithTag({QByteArray(30, 't'), QByteArray(30, 'a'), "", "", "", -1, 0}), nullptr},
        {"ANSI", Mp3WithTag({"", "Bj\xF6rk", "", "", "", -1, 0}), u"Bj\u00f6rk"},
        {"empty tag", Mp3WithTag({}), nullptr},
        {"no tag", QByteArray(400, 'x'), nullptr},
        {"short file", "TAG", nullptr},
    };
    // Only artist, album and title reach the alias. They are joined by " - " in that order, with
    // trailing spaces and tabs trimmed, so "T  " and "Al \t" give Ar - Al - T. Empty fields are
    // left out.
    for (const auto& c : cases) {
        const int32_t session = Open(QZ_BUILTIN_MP3, "a.mp3", c.file);
        char16_t* alias = nullptr;
        const int32_t status = host.Parser().GetFileInfo(session, &alias);
        QString expected = c.alias ? QString::fromUtf16(c.alias) : QString();
        // Fields that fill all 30 bytes have no terminator and are read whole. The table's null
        // entry is replaced here by the 30-unit artist and title.
        if (QByteArray(c.name) == "full-width fields")
            expected = QString(30, u'a') + " - " + QString(30, u't');
        // No alias means QZ_E_FAIL.
        EXPECT_EQ(status, expected.isEmpty() ? QZ_E_FAIL : QZ_S_OK) << c.name;
        EXPECT_EQ(alias ? QString::fromUtf16(alias) : QString(), expected) << c.name;
        // The caller releases the alias with free.
        std::free(alias);
        host.Parser().CloseSession(session);
    }
}

TEST_F(BuiltInParsersTest, WordExcelAndFlashTexts)
{
    // Word 6, one block of 16-bit text.
    QByteArray block = WordDocumentStream(0xA697, 101, 0);
    // Places Wide as four UTF-16 units at offset 2048 and stores 2048 at header offset 0x18. The
    // expected length 4 has no terminator.
    block.replace(2048, 8, Utf16("Wide"));
    PutU32(block, 0x18, 2048);
    PutU32(block, 0x34, 3);
    PutU32(block, 0x50, 1);
    int32_t session = Open(QZ_BUILTIN_WORD, "w.doc", WordFile(block));
    EXPECT_EQ(Length(session), 4);
    EXPECT_EQ(host.Text(session), "Wide");
    host.Parser().CloseSession(session);
    // An encrypted Word file has its own status, and the failed opens leave no temporary files
    // behind.
    Open(QZ_BUILTIN_WORD, "enc.doc", WordFile(WordDocumentStream(0xA5EC, 193, 0x0100)), QZ_E_FILE_ENCRYPTED);
    Open(QZ_BUILTIN_WORD, "junk.doc", "not a document", QZ_E_FAIL);
    EXPECT_TRUE(host.TempFiles().isEmpty());

    CCompoundFileWriter workbook;
    // Workbook globals come first, then two worksheets. Row 1 of the second sheet follows row 0 of
    // the first, so its text opens with CR LF, as in the reader test.
    workbook.AddStream(QStringLiteral("Workbook"), BiffBof(0x05) + BiffEof() + BiffBof(0x10) + BiffNumber(0, 0, 1)
                                                       + BiffNumber(0, 1, 2) + BiffEof() + BiffBof(0x10)
                                                       + BiffNumber(1, 0, 3) + BiffEof());
    session = Open(QZ_BUILTIN_EXCEL, "b.xls", workbook.Build());
    int32_t count = 0;
    EXPECT_EQ(host.Parser().GetTextCount(session, &count), QZ_S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(host.Text(session, 0), "1\t2");
    EXPECT_EQ(host.Text(session, 1), "\r\n3");
    int32_t length = 0;
    // Index 2 is past the two sheets.
    EXPECT_EQ(host.Parser().GetTextInfo(session, 2, &length), QZ_E_FAIL);
    // The reader is shared: a second workbook replaces the first, whose session then reads nothing.
    const int32_t second = Open(QZ_BUILTIN_EXCEL, "c.xls", workbook.Build());
    EXPECT_EQ(host.Parser().GetTextCount(session, &count), QZ_E_FAIL);
    EXPECT_EQ(host.Parser().GetTextCount(second, &count), QZ_S_OK);
    EXPECT_EQ(host.Text(second, 0), "1\t2");
    host.Parser().CloseSession(second);
    host.Parser().CloseSession(session);
    Open(QZ_BUILTIN_EXCEL, "junk.xls", "not a workbook", QZ_E_FAIL);

    // Flash 6 writes UTF-8, whatever the code page of the rule.
    host.Parser().Settings().codePage = QZ_CP_OEM;
    CSwfBitWriter edit;
    edit.U16(9).Rect().U16(0x0080).String("var").String("caf\xC3\xA9");
    session = Open(QZ_BUILTIN_FLASH, "m.swf", SwfMovie(6, SwfTag(37, edit.Data())));
    // The text is decoded as UTF-8 despite the OEM code page, and CR LF follows it.
    EXPECT_EQ(host.Text(session), QStringLiteral(u"caf\u00e9\r\n"));
    // The movie's text sits in one temporary file until the session closes.
    EXPECT_EQ(host.TempFiles().size(), 1);
    host.Parser().CloseSession(session);
    Open(QZ_BUILTIN_FLASH, "junk.swf", "not a movie", QZ_E_FAIL);
    EXPECT_TRUE(host.TempFiles().isEmpty());
}

TEST_F(BuiltInParsersTest, PicturesAndIcons)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A 200 × 100 picture. The thumbnail keeps the 2:1 shape at 96 × 48 and records the original
    // size.
    MakeTestPicture(200, 100, 300).save(&buffer, "PNG");
    int32_t session = Open(QZ_BUILTIN_IMAGE, "p.png", png);
    int32_t count = 0;
    ASSERT_EQ(host.Parser().GetImageCount(session, &count), QZ_S_OK);
    EXPECT_EQ(count, 1);
    QZ_IMAGE_INFO info{};
    ASSERT_EQ(host.Parser().GetImageInfo(session, 0, &info), QZ_S_OK);
    EXPECT_EQ(info.kind, QZ_IMAGE_PICTURE);
    // Only index 0 exists, and index 1 is an invalid argument rather than a failure.
    EXPECT_EQ(host.Parser().GetImageInfo(session, 1, &info), QZ_E_INVALIDARG);
    QZ_THUMBNAIL thumbnail{};
    ASSERT_EQ(host.Parser().GetImageThumbnail(session, 0, &thumbnail), QZ_S_OK);
    ASSERT_EQ(thumbnail.kind, QZ_IMAGE_PICTURE);
    // The caller owns the thumbnail's DIB, so it is wrapped here.
    const std::unique_ptr<CDib> dib(thumbnail.dib);
    EXPECT_EQ(dib->ToImage().size(), QSize(96, 48));
    QSize original;
    ASSERT_TRUE(dib->GetOriginalSize(&original));
    EXPECT_EQ(original, QSize(200, 100));
    EXPECT_EQ(host.Parser().GetImageThumbnail(session, 1, &thumbnail), QZ_E_INVALIDARG);
    host.Parser().CloseSession(session);
    Open(QZ_BUILTIN_IMAGE, "no.png", "not a picture", QZ_E_FAIL);

    const TestIconImage large;
    const TestIconImage small{16, 16, 8, 0};
    // An icon file counts as one image however many entries it holds.
    session = Open(QZ_BUILTIN_ICON, "i.ico", BuildIconFile({large, small}));
    ASSERT_EQ(host.Parser().GetImageCount(session, &count), QZ_S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(host.Parser().GetImageInfo(session, 0, &info), QZ_S_OK);
    EXPECT_EQ(info.kind, QZ_IMAGE_ICON);
    ASSERT_EQ(host.Parser().GetImageThumbnail(session, 0, &thumbnail), QZ_S_OK);
    ASSERT_EQ(thumbnail.kind, QZ_IMAGE_ICON);
    const std::unique_ptr<CIcon> icon(thumbnail.icon);
    // Both images are kept, each after its 32-bit size.
    EXPECT_GE(icon->GetSize(), uint32_t(8 + large.Bytes().size() + small.Bytes().size()));
    host.Parser().CloseSession(session);
    Open(QZ_BUILTIN_ICON, "bad.ico", "\0\0\2\0", QZ_E_FAIL);
}

TEST_F(BuiltInParsersTest, OperationsAKindDoesNotProvide)
{
    const int32_t text = Open(QZ_BUILTIN_PLAIN_TEXT, "t.txt", "text");
    char16_t* alias = nullptr;
    EXPECT_EQ(host.Parser().GetFileInfo(text, &alias), QZ_E_FAIL);
    int32_t count = 77;
    // A kind without pictures still answers OK here, while GetImageInfo below fails.
    EXPECT_EQ(host.Parser().GetImageCount(text, &count), QZ_S_OK);
    EXPECT_EQ(count, 77);  // left as it was
    EXPECT_EQ(host.Parser().GetTextCount(text, &count), QZ_S_OK);
    EXPECT_EQ(count, 1);
    QZ_IMAGE_INFO info{};
    EXPECT_EQ(host.Parser().GetImageInfo(text, 0, &info), QZ_E_FAIL);
    QZ_ARCHIVE_INFO record{};
    EXPECT_EQ(host.Parser().FindFirst(text, &record), QZ_E_FAIL);
    EXPECT_EQ(host.Parser().ChangeDirectory(text, u"x"), QZ_E_FAIL);
    EXPECT_EQ(host.Parser().Extract(text, u"x", u"y"), QZ_E_FAIL);
    // Null out-pointers are invalid arguments even for operations the kind provides.
    EXPECT_EQ(host.Parser().GetTextCount(text, nullptr), QZ_E_INVALIDARG);
    EXPECT_EQ(host.Parser().GetTextInfo(text, 0, nullptr), QZ_E_INVALIDARG);

    const int32_t mp3 = Open(QZ_BUILTIN_MP3, "a.mp3", Mp3WithTag({"T", "A", "", "", "", -1, 0}));
    int32_t length = 0;
    // An MP3 session has an alias but no text.
    EXPECT_EQ(host.Parser().GetTextInfo(mp3, 0, &length), QZ_E_FAIL);
    EXPECT_EQ(host.Parser().GetFileInfo(mp3, nullptr), QZ_E_INVALIDARG);
    EXPECT_EQ(host.Parser().CloseSession(mp3), QZ_S_OK);
    EXPECT_EQ(host.Parser().CloseSession(text), QZ_S_OK);

    int32_t session = -1;
    // A path in the data folder that was never written fails at open.
    EXPECT_EQ(host.Open(QZ_BUILTIN_PLAIN_TEXT, host.Sandbox().DataFolder() + "missing.txt", &session), QZ_E_FAIL);
}

TEST_F(BuiltInParsersTest, TextsStopAtTheTextCap)
{
    QzInputLimits limits;
    // At most ten UTF-16 units of text.
    limits.textUnits = 10;
    const ScopedInputLimits scoped(limits);
    const QByteArray words = QByteArray("word ").repeated(40);
    const struct {
        uint32_t number;
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {QZ_BUILTIN_PLAIN_TEXT, "t.txt", words},
        {QZ_BUILTIN_PLAIN_TEXT, "u.txt", "\xFF\xFE" + Utf16(QString::fromLatin1(words))},
        {QZ_BUILTIN_HTML, "t.htm", "<p>" + words + "</p>"},
        {QZ_BUILTIN_RTF, "t.rtf", "{\\rtf1 " + words + "}"},
    };
    for (const auto& c : cases) {
        const int32_t session = Open(c.number, c.name, c.bytes);
        // The cap is an upper bound, so filtering may leave fewer units.
        EXPECT_LE(Length(session), 10) << c.name;
        EXPECT_TRUE(host.Text(session).startsWith("wor")) << c.name;  // the raw text is cut too
        host.Parser().CloseSession(session);
    }
}

TEST(PdfToTextTest, JudgedByTheProgramsResultNotByItsOutputFile)
{
    QTemporaryDir bin;
    const QString script = bin.filePath("pdftotext");
    const QString output = bin.filePath("out.txt");
    const QByteArray savedPath = qgetenv("PATH");
    // The temporary directory is put first on PATH so that this script is found as pdftotext.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);
    // The programs that end on their own get a time-out no busy machine comes near.
    const struct {
        const char* body;
        int32_t status;
        std::chrono::milliseconds timeout;
    } cases[] = {
        {"echo text > \"$4\"; exit 0", QZ_S_OK, std::chrono::seconds(60)},
        {"echo text > \"$4\"; exit 1", QZ_E_FAIL, std::chrono::seconds(60)},  // wrote part of a file and failed
        {"echo text > \"$4\"; kill -SEGV $$", QZ_E_FAIL, std::chrono::seconds(60)},
        {"sleep 10", QZ_E_FAIL, std::chrono::milliseconds(500)},  // killed at the time-out
    };
    for (const auto& c : cases) {
        // The script exits 7 unless its first two arguments are -enc UTF-8. Its fourth argument is
        // the output file it writes.
        ASSERT_TRUE(WriteTestFile(script, QByteArray("#!/bin/sh\n[ \"$1 $2\" = \"-enc UTF-8\" ] || exit 7\n") + c.body + "\n"));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The input file is never created and the script ignores it, so the exit status, the
        // signal or the time-out alone decides the result. A zero exit passes; exit 1, a SEGV or
        // being killed at 500 ms fail even though text was written.
        EXPECT_EQ(PdfToText(bin.filePath("in.pdf"), output, nullptr, c.timeout), c.status) << c.body;
    }
    // Restores the PATH saved before the loop.
    qputenv("PATH", savedPath);
}
