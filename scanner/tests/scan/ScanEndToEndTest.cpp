// Whole scans with the scanner's own parsers: a scanner as the main program makes it, real files of every
// format the built-in parsers read, a directory catalogue read back after the commit.
#include "ScanFixture.h"

#include "BiffBuilder.h"
#include "CabBuilder.h"
#include "CompoundFileWriter.h"
#include "DocumentBuilders.h"
#include "ExifBuilder.h"
#include "IconFixtures.h"
#include "PictureFixtures.h"
#include "RarBuilder.h"
#include "WordBuilder.h"
#include "ZipBuilder.h"

#include "qzcatalog/BuiltInParsers.h"
#include "qzcatalog/InputLimits.h"
#include "qzcatalog/ScanServices.h"
#include "qzshared/QzStatus.h"

#include <QBuffer>
#include <QImage>

#include <unistd.h>

using namespace scanner_test;

namespace {

// A one-colour PNG file of that size.
QByteArray FilledPng(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// A decodable JPEG picture whose EXIF block names the camera's maker and model.
QByteArray PhotoWithExif()
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    MakeTestPicture(120, 80, 50).save(&buffer, "JPG");
    CExifBuilder exif(false);
    exif.AddText(CExifBuilder::kMain, 0x010F, "Maker");
    exif.AddText(CExifBuilder::kMain, 0x0110, "Model");
    const QByteArray block = exif.Build();
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((block.size() + 2) >> 8)).append(char((block.size() + 2) & 0xFF)).append(block);
    return jpeg.insert(2, app1);
}

// Summary information with a title and an author.
QByteArray SummaryInformation(const QByteArray& title)
{
    CPropertySetWriter set;
    set.AddCodePage(65001);
    set.AddText(2, title);
    set.AddText(4, "Ann");
    return set.Build();
}

const QString kSummaryStream = QString(QChar(5)) + QStringLiteral("SummaryInformation");

// A Word 6 document of one block of 16-bit text.
QByteArray WordDocument(const QString& text)
{
    QByteArray block = WordDocumentStream(0xA697, 101, 0);
    block.replace(2048, int(text.size() * 2), QByteArray(reinterpret_cast<const char*>(text.utf16()),
                                                         text.size() * 2));
    PutU32(block, 0x18, 2048);
    PutU32(block, 0x34, uint32_t(text.size() - 1));
    PutU32(block, 0x50, 1);
    return WordFile(block, {{kSummaryStream, SummaryInformation("Letter")}});
}

QByteArray Workbook()
{
    CCompoundFileWriter workbook;
    const QByteArray sheet = BiffBof(0x10) + BiffNumber(0, 0, 1) + BiffNumber(0, 1, 2) + BiffEof();
    workbook.AddStream(QStringLiteral("Workbook"), BiffBof(0x05) + BiffEof() + sheet);
    workbook.AddStream(kSummaryStream, SummaryInformation("Sums"));
    return workbook.Build();
}

ZipTestEntry Entry(const QByteArray& name, const QByteArray& data)
{
    ZipTestEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

QByteArray Archive()
{
    const QByteArray inner = ZipBuilder().Add(Entry("n.txt", "nested text")).Build();
    ZipTestEntry secret;
    secret.name = "secret.txt";
    secret.data = "hidden words";
    secret.password = "open sesame";
    ZipTestEntry typed = Entry("typed.txt", "asked for");
    typed.password = "typed";
    return ZipBuilder()
        .Add(Entry("docs/readme.txt", "read me first"))
        .Add(Entry("inner.zip", inner))
        .Add(secret)
        .Add(typed)
        .Build();
}

class ScanEndToEndTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        m_fakeServices = false;
    }
    // The rule of the scanner's own set with that name.
    void UseFactoryRule(const QString& name)
    {
        for (const auto& rule : State().rules)
            if (rule->name == name)
                m_rule = *rule;
        ASSERT_EQ(m_rule.name, name);
    }
};

}  // namespace

TEST_F(ScanEndToEndTest, ScannerKeepsItsOwnParsersUnlessToldOtherwise)
{
    WriteFile(QStringLiteral("page.html"), "<html><body><p>Hello <b>world</b></p></body></html>");
    WriteFile(QStringLiteral("photo.jpg"), PhotoWithExif());
    m_rule.text_filter = QStringLiteral("html");
    m_rule.exif = true;
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Tree(), QStringList({
                          QStringLiteral("page.html 0x20 51"),
                          QStringLiteral("  text Hello world\r\n"),  // the paragraph ends the line
                          QStringLiteral("photo.jpg 0x20 %1").arg(PhotoWithExif().size()),
                          QStringLiteral("  block 349 bytes: Maker Model 120 x 80 Color Baseline No  0.0 mm"),
                      }));
    EXPECT_EQ(TempFiles(), QStringList());
}

// The archive parsers list the folder returned last and extract the entry returned last: the walk enters
// sub-folders, climbs back and extracts each file right after it was listed, so every file gets its own text
// even where the listing order (files first, then folders) differs from the order in the archive.
TEST_F(ScanEndToEndTest, ArchiveFoldersOfEveryKindAreWalkedAndEachEntryExtracted)
{
    const QList<QPair<QByteArray, QByteArray>> files = {
        {"a/b/c.txt", "in b"}, {"a/d.txt", "in a"}, {"e/f.txt", "in e"}, {"top.txt", "at the top"}};
    ZipBuilder zip;
    RarBuilder rar;
    CabBuilder cab;
    for (const auto& [name, data] : files) {
        zip.Add(Entry(name, data));
        RarTestEntry rarEntry;
        rarEntry.name = name;
        rarEntry.data = data;
        rar.Add(rarEntry);
        CabTestEntry cabEntry;
        cabEntry.name = QByteArray(name).replace('/', '\\');
        cabEntry.data = data;
        cab.Add(cabEntry);
    }
    WriteFile(QStringLiteral("t.zip"), zip.Build());
    WriteFile(QStringLiteral("t.rar"), rar.Build());
    WriteFile(QStringLiteral("t.cab"), cab.Build());
    m_rule.text_filter = QStringLiteral("txt");
    m_rule.archive_filter = QStringLiteral("zip|rar|cab");
    ASSERT_EQ(Run(), QZ_S_OK);

    // The folders have no entries of their own: only the folder bit.
    QStringList expected;
    for (const QString& archive : {QStringLiteral("t.cab"), QStringLiteral("t.rar"), QStringLiteral("t.zip")}) {
        const QString root = archive + u'\\';
        expected += {
            root + QStringLiteral(" 0x30000020"),
            root + QStringLiteral("top.txt 0x20 10"), QStringLiteral("  text at the top"),
            root + QStringLiteral("a\\ 0x10000000"),
            root + QStringLiteral("a\\d.txt 0x20 4"), QStringLiteral("  text in a"),
            root + QStringLiteral("a\\b\\ 0x10000000"),
            root + QStringLiteral("a\\b\\c.txt 0x20 4"), QStringLiteral("  text in b"),
            root + QStringLiteral("e\\ 0x10000000"),
            root + QStringLiteral("e\\f.txt 0x20 4"), QStringLiteral("  text in e"),
        };
    }
    EXPECT_EQ(Tree(), expected);
    EXPECT_EQ(Messages(QZ_MSG_WARNING), QStringList());
    EXPECT_EQ(TempFiles(), QStringList());
}

// RAR entries are extracted in batches of following entries; where the walk goes back to earlier entries (the
// files of a folder after those of the root) the batch is made again, and every file still gets its own text.
TEST_F(ScanEndToEndTest, RarBatchesFollowTheWalkAcrossFolders)
{
    RarBuilder rar;
    QStringList expected = {QStringLiteral("big.rar\\ 0x30000020")};
    QStringList inFolder = {QStringLiteral("big.rar\\x\\ 0x10000000")};
    for (int i = 0; i < 30; ++i) {
        RarTestEntry entry;
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        entry.name = (i % 2 ? name : QStringLiteral("x/") + name).toLatin1();
        entry.data = QStringLiteral("file %1").arg(i).toLatin1();
        rar.Add(entry);
        QStringList& lines = i % 2 ? expected : inFolder;
        const QString path = QString::fromLatin1(entry.name).replace(u'/', u'\\');
        lines += {QStringLiteral("big.rar\\%1 0x20 %2").arg(path).arg(entry.data.size()),
                  QStringLiteral("  text ") + QString::fromLatin1(entry.data)};
    }
    WriteFile(QStringLiteral("big.rar"), rar.Build());
    m_rule.text_filter = QStringLiteral("txt");
    m_rule.archive_filter = QStringLiteral("rar");
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Tree(), expected + inFolder);
    EXPECT_EQ(Messages(QZ_MSG_WARNING), QStringList());
    EXPECT_EQ(TempFiles(), QStringList());
}

TEST_F(ScanEndToEndTest, MaximalDetailsOverEveryFormat)
{
    UseFactoryRule(QStringLiteral("Maximal details"));
    WriteFile(QStringLiteral("arc.zip"), Archive());
    WriteFile(QStringLiteral("page.html"), "<html><head><style>p {}</style></head><body>Hello page</body></html>");
    WriteFile(QStringLiteral("letter.rtf"), "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Rich text\\par}");
    WriteFile(QStringLiteral("photo.jpg"), PhotoWithExif());
    WriteFile(QStringLiteral("one.pdf"), OnePagePdf("Portable words"));
    WriteFile(QStringLiteral("office/letter.doc"), WordDocument(QStringLiteral("Dear Ann")));
    WriteFile(QStringLiteral("office/sheet.xls"), Workbook());
    WriteFile(QStringLiteral("song.mp3"), Mp3WithTag({"Title", "Artist", "", "1999", "", 3, 17}));
    WriteFile(QStringLiteral("notes.txt"), "plain notes");
    WriteFile(QStringLiteral("app.ico"), BuildIconFile({TestIconImage{}}));
    State().passwords = {QStringLiteral("wrong"), QStringLiteral("open sesame")};
    m_sink.answers = {QStringLiteral("typed")};
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(m_job.action, QZ_JOB_COMMIT);
    EXPECT_EQ(m_sink.events.filter(QStringLiteral("started")),
              QStringList({QStringLiteral("started counting"), QStringLiteral("started work")}));
    EXPECT_EQ(m_sink.events.last(), QStringLiteral("finished"));
    // One question, in the work pass: the counting pass extracts nothing but archives.
    const QString typedPath = Source() + QStringLiteral("arc.zip#/typed.txt");
    EXPECT_EQ(m_sink.events.filter(QStringLiteral("password")), QStringList({QStringLiteral("password ") + typedPath}));
    // Files of an archive come before its folders; secret.txt opened with the second listed password, typed.txt
    // with the one the user typed.
    EXPECT_EQ(Tree(), QStringList({
                          QStringLiteral("app.ico 0x20 %1").arg(BuildIconFile({TestIconImage{}}).size()),
                          QStringLiteral("  icon 748 bytes"),
                          QStringLiteral("arc.zip\\ 0x30000020"),
                          QStringLiteral("arc.zip\\inner.zip\\ 0x30000020"),
                          QStringLiteral("arc.zip\\inner.zip\\n.txt 0x20 11"),
                          QStringLiteral("  text nested text"),
                          QStringLiteral("arc.zip\\secret.txt 0x20 12"),
                          QStringLiteral("  text hidden words"),
                          QStringLiteral("arc.zip\\typed.txt 0x20 9"),
                          QStringLiteral("  text asked for"),
                          QStringLiteral("arc.zip\\docs\\ 0x10000000"),
                          QStringLiteral("arc.zip\\docs\\readme.txt 0x20 13"),
                          QStringLiteral("  text read me first"),
                          QStringLiteral("letter.rtf 0x20 51"),
                          QStringLiteral("  text Rich text\r\n"),
                          QStringLiteral("notes.txt 0x20 11"),
                          QStringLiteral("  text plain notes"),
                          QStringLiteral("office\\ 0x10000010"),
                          QStringLiteral("office\\letter.doc 0x20 6656"),
                          QStringLiteral("  text Dear Ann"),
                          QStringLiteral("  block 29 bytes: Letter Ann"),
                          QStringLiteral("office\\sheet.xls 0x20 2560"),
                          QStringLiteral("  text 1\t2"),
                          QStringLiteral("  block 25 bytes: Sums Ann"),
                          QStringLiteral("one.pdf 0x20 616"),
                          QStringLiteral("  text Portable words\n\n\f"),  // as pdftotext writes it
                          QStringLiteral("page.html 0x20 68"),
                          QStringLiteral("  text Hello page"),
                          QStringLiteral("photo.jpg 0x20 %1").arg(PhotoWithExif().size()),
                          QStringLiteral("  thumbnail 96x64"),
                          QStringLiteral("  block 349 bytes: Maker Model 120 x 80 Color Baseline No  0.0 mm"),
                          QStringLiteral("song.mp3 0x20 384 [Artist - Title]"),
                      }));
    EXPECT_EQ(Messages(QZ_MSG_WARNING), QStringList());
    EXPECT_EQ(State().passwords, QStringList({QStringLiteral("typed"), QStringLiteral("open sesame"),
                                              QStringLiteral("wrong")}));
    const SScanCounters counters = State().Counters();
    // Eight files in the root, four in arc.zip, one in inner.zip, two in office.
    EXPECT_EQ(counters.totalFiles, 15);
    EXPECT_EQ(counters.processedFiles, 15);
    EXPECT_EQ(counters.scannedArchives, 2);
    EXPECT_EQ(counters.failedFiles, 0);
    EXPECT_EQ(TempFiles(), QStringList());
}

TEST_F(ScanEndToEndTest, PicturesTheDecoderCrashesOrHangsOnAreCataloguedWithoutThumbnails)
{
    // HANG blocks without using the processor: the wait for a worker that neither reads nor computes ends it.
    QzInputLimits limits;
    limits.pictureStallMilliseconds = 3000;
    ScopedInputLimits scoped(limits);
    m_fakeServices = true;
    m_services = RealScanServices();
    m_services.builtInParsers = [](CParserHostBase& host) {
        return std::make_unique<CBuiltInParsers>(host, QStringLiteral(STANDIN_WORKER));
    };
    const QByteArray png = FilledPng(120, 40);
    WriteFile(QStringLiteral("a.gif"), "CRASH");
    WriteFile(QStringLiteral("b.gif"), "HANG");
    WriteFile(QStringLiteral("c.png"), png);
    m_rule.image_filter = QStringLiteral("gif|png");
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Tree(), QStringList({
                          QStringLiteral("a.gif 0x20 5"),
                          QStringLiteral("b.gif 0x20 4"),
                          QStringLiteral("c.png 0x20 %1").arg(png.size()),
                          QStringLiteral("  thumbnail 96x32"),
                      }));
    const QStringList warnings = Messages(QZ_MSG_WARNING);
    for (const QString& name : {QStringLiteral("a.gif"), QStringLiteral("b.gif")}) {
        EXPECT_TRUE(warnings.filter(QStringLiteral("The picture decoder failed on")).filter(name).size() == 1)
            << warnings.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(State().Counters().failedFiles, 2);
}

TEST_F(ScanEndToEndTest, DamagedPicturesCostSecondsEachAndLeaveNoWorkerBehind)
{
    // The real worker under the limits in force: three of the damaged files never finish decoding.
    m_fakeServices = false;
    const QList<std::pair<QString, QByteArray>> damaged = DamagedPictures();
    for (const auto& [name, bytes] : damaged)
        WriteFile(name, bytes);
    const QByteArray png = FilledPng(5000, 4000);
    WriteFile(QStringLiteral("large.png"), png);
    m_rule.image_filter = QStringLiteral("xbm|iff|lbm|mng|sgi|png");
    const std::chrono::milliseconds before = EndedChildrenProcessorTime();
    ASSERT_EQ(Run(), QZ_S_OK);
    // The floor is 3 s of processor time (rounded up to whole seconds) a picture that never finishes decoding,
    // and the large picture takes about one; at the ceiling each would cost 30 s.
    EXPECT_EQ(ChildProcesses(getpid(), "qzPictureWorker"), QList<int>());
    EXPECT_LT(EndedChildrenProcessorTime() - before, std::chrono::milliseconds(25'000));
    const QStringList tree = Tree();
    for (const auto& [name, bytes] : damaged)
        EXPECT_TRUE(tree.contains(QStringLiteral("%1 0x20 %2").arg(name).arg(bytes.size()))) << name.toStdString();
    const qsizetype at = tree.indexOf(QStringLiteral("large.png 0x20 %1").arg(png.size()));
    ASSERT_GE(at, 0);
    EXPECT_EQ(tree.value(at + 1), QStringLiteral("  thumbnail 96x77"));
}
