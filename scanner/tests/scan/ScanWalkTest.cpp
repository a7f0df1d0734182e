// The walk of a scan: folders, archives and files stored into the volume, the rule's skips, the categories of
// parsers, texts, pictures, passwords, temporary files and hostile trees.
#include "HostFaults.h"
#include "ScanFixture.h"

#include "qzarchive/ArchiveVolume.h"
#include "qzarchive/VarData.h"
#include "qzcatalog/InputLimits.h"
#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The status calls of folder listings (a name inside an open folder), counted by name while a test asks for it.
std::mutex g_statusMutex;
// Null unless a test is counting; it points at that test's own hash. Guarded by g_statusMutex
// because the scan's worker thread calls statx while the test thread sets and clears the pointer.
QHash<QByteArray, int>* g_statusCalls = nullptr;

}  // namespace

// Defined with C linkage in the test binary, so statx calls made in this process reach this
// definition first. It counts a call only when the name is non-empty and relative. Empty names and
// absolute paths pass through uncounted. The call then goes on to the real statx.
extern "C" int statx(int folder, const char* __restrict name, int flags, unsigned int mask,
                     struct statx* __restrict status) noexcept
{
    using Call = int (*)(int, const char*, int, unsigned int, struct statx*);
    // Resolved once, on the first call, through the next definition in lookup order. The static
    // local is initialised only once, even when several threads make the first call.
    static const auto next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "statx"));
    {
        // The lock covers both the pointer test and the hash update, so clearing the pointer from
        // the test thread cannot race a count from the worker.
        std::lock_guard lock(g_statusMutex);
        // Both *name checks dereference name, so a null name would not be accepted here. Only
        // names taken relative to an open folder reach the hash.
        if (g_statusCalls && *name && *name != '/')
            ++(*g_statusCalls)[QByteArray(name)];
    }
    // Every call is forwarded whether or not it was counted, so the scan always sees the file
    // system's real answer.
    return next(folder, name, flags, mask, status);
}

namespace {

const QByteArray kInner = FakeArchive().File(QStringLiteral("n.txt"), "nested").Bytes();

class ScanWalkTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        m_rule.text_filter = QStringLiteral("txt|html");
        m_rule.image_filter = QStringLiteral("jpg|ico");
        m_rule.archive_filter = QStringLiteral("zip");
        m_rule.generate_aliases = true;
        m_rule.exif = true;
        m_rule.zero_files = true;
        // The EXIF service is stubbed to return the 5 bytes "EXIF!", which is why a scanned
        // picture shows "  block 5 bytes" in Tree().
        m_services.doExif = [](const QString&, QByteArray& blob) {
            blob = "EXIF!";
            return true;
        };
    }

    // A tree with a file of every kind the stand-in parsers read.
    void WriteMixedTree()
    {
        // Five bytes, so the stored line reads "a.txt 0x20 5" and is followed by its text.
        WriteFile(QStringLiteral("a.txt"), "hello");
        WriteFile(QStringLiteral("app.ico"), "icon");
        // Holds a folder, a file inside it and kInner as a nested archive. Whether inner.zip is
        // opened depends on the rule's nested_archives.
        WriteFile(QStringLiteral("arc.zip"), FakeArchive()
                                                 .Folder(QStringLiteral("docs"))
                                                 .File(QStringLiteral("docs/in.txt"), "inside")
                                                 .File(QStringLiteral("inner.zip"), kInner)
                                                 .Bytes());
        // ".bin" matches no filter, so the file is stored with its size and no values.
        WriteFile(QStringLiteral("data.bin"), "bin");
        // No extension, so no parser is chosen. "no extension" is 12 bytes, which gives "notes
        // 0x20 12".
        WriteFile(QStringLiteral("notes"), "no extension");
        WriteFile(QStringLiteral("page.html"), "<b>x</b>");
        WriteFile(QStringLiteral("photo.jpg"), "pages=1");
        WriteFile(QStringLiteral("song.mp3"), "Artist - Title");
        WriteFile(QStringLiteral("sub/deep.txt"), "deep");
        // The three entries here (a dot file, a dot folder and a folder named Recycler) are absent
        // from the default tree, since the rule leaves hidden and recycle-bin entries out.
        WriteFile(QStringLiteral(".hidden.txt"), "hidden");
        WriteFile(QStringLiteral(".cache/x.txt"), "hidden folder");
        WriteFile(QStringLiteral("Recycler/y.txt"), "recycled");
    }

    // Checks that no temporary file is left behind and that every parser session opened during the
    // scan was closed.
    void ExpectNoTraces()
    {
        EXPECT_EQ(TempFiles(), QStringList());
        EXPECT_EQ(m_parsers.openSessions.load(), 0);
    }
};

}  // namespace

// Runs the same tree twice: once with nested archives opened and once with inner.zip kept as a
// plain file. NewVolume at the end of each round gives the second round an empty volume.
TEST_F(ScanWalkTest, MixedTreeIsStoredWithEveryValue)
{
    WriteMixedTree();
    for (bool nested : {true, false}) {
        SCOPED_TRACE(nested);
        m_rule.nested_archives = nested;
        ASSERT_EQ(Run(), QZ_S_OK);
        EXPECT_EQ(m_job.action, QZ_JOB_COMMIT);
        // With nesting on, inner.zip becomes a folder with its own n.txt and text; with it off, it
        // is one file line whose size is kInner's length.
        const QStringList inner = nested ? QStringList{QStringLiteral("arc.zip\\inner.zip\\ 0x30000020"),
                                                       QStringLiteral("arc.zip\\inner.zip\\n.txt 0x20 6"),
                                                       QStringLiteral("  text nested")}
                                         : QStringList{QStringLiteral("arc.zip\\inner.zip 0x20 %1").arg(kInner.size())};
        QStringList expected = {
            QStringLiteral("a.txt 0x20 5"),         QStringLiteral("  text hello"),
            QStringLiteral("app.ico 0x20 4"),       QStringLiteral("  icon 12 bytes"),
            QStringLiteral("arc.zip\\ 0x30000020"), QStringLiteral("arc.zip\\docs\\ 0x10000010"),
            QStringLiteral("arc.zip\\docs\\in.txt 0x20 6"), QStringLiteral("  text inside"),
        };
        expected += inner;
        expected += {
            QStringLiteral("data.bin 0x20 3"),      QStringLiteral("notes 0x20 12"),
            QStringLiteral("page.html 0x20 8"),     QStringLiteral("  text <b>x</b>"),
            QStringLiteral("photo.jpg 0x20 7"),     QStringLiteral("  thumbnail 1x1"),
            QStringLiteral("  block 5 bytes"),
            QStringLiteral("song.mp3 0x20 14 [Artist - Title]"),
            QStringLiteral("sub\\ 0x10000010"),     QStringLiteral("sub\\deep.txt 0x20 4"),
            QStringLiteral("  text deep"),
        };
        // Hidden names, the dot folder and Recycler are missing from the expected list, and
        // data.bin and notes carry no values because no filter takes them.
        EXPECT_EQ(Tree(), expected);

        const SScanCounters counters = State().Counters();
        // Root: 8 files that are not hidden, arc.zip: 2 (+1 inside inner.zip), sub: 1.
        EXPECT_EQ(counters.totalFiles, nested ? 12 : 11);
        // Each counted file must also be processed, so the counting pass and the work pass agree.
        EXPECT_EQ(counters.processedFiles, counters.totalFiles);
        EXPECT_EQ(counters.scannedArchives, nested ? 2 : 1);
        // Nesting adds one scanned folder and one scanned archive, the opened inner.zip.
        EXPECT_EQ(counters.scannedFolders, nested ? 5 : 4);
        EXPECT_EQ(counters.failedFiles, 0);
        ExpectNoTraces();
        // The storage trace is written only when asked for.
        EXPECT_EQ(m_logLines.filter(QRegularExpression(QStringLiteral("^\\+(CreateFolder|FolderItemData)"))),
                  QStringList());

        // A fresh volume for the second round.
        NewVolume();
    }
}

// Doc files go through the text filter and also get document properties. The stored order is the
// text first, then the properties block.
TEST_F(ScanWalkTest, DocumentsGetTextThenProperties)
{
    WriteFile(QStringLiteral("letter.doc"), "Dear");
    m_rule.text_filter = QStringLiteral("doc");
    m_rule.document_properties = true;
    // The stub gives "PROP" (4 bytes) only if the path still exists when it is called. "block 4
    // bytes" therefore shows the properties were read while the file was there.
    m_services.doProperties = [](const QString& path, QByteArray& blob) {
        blob = QFile::exists(path) ? "PROP" : "";
        return true;
    };
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("letter.doc 0x20 4"), QStringLiteral("  text Dear"),
                                   QStringLiteral("  block 4 bytes")}));
}

TEST_F(ScanWalkTest, ParserListsRunInOrderUntilOneWorks)
{
    WriteFile(QStringLiteral("a.txt"), "text");
    WriteFile(QStringLiteral("arc.zip"), kInner);
    m_rule.image_filter = QStringLiteral("txt");
    constexpr uint32_t kRefusing = 1;  // no stand-in serves it
    QZ_EXTENSION* txt = m_sandbox.Extension(QStringLiteral("txt"));
    // Traced: (4,false) is skipped, 1 is opened and fails, 4 works, and the html entry is never
    // reached. The opens read "1 a.txt", "4 a.txt".
    txt->List(QZ_LIST_TEXT) = {QzListEntry(kTextParser, false), QzListEntry(kRefusing, true),
                               QzListEntry(kTextParser, true), QzListEntry(kHtmlParser, true)};
    // The image category opens only its first entry, 5, and the icon parser is not tried.
    txt->List(QZ_LIST_IMAGE) = {QzListEntry(kImageParser, true), QzListEntry(kIconParser, true)};
    // Same pattern for the archive: (0,false) skipped, 1 fails, 0 works, and the second working 0
    // is not tried.
    m_sandbox.Extension(QStringLiteral("zip"))->List(QZ_LIST_ARCHIVE) = {
        QzListEntry(kZipParser, false), QzListEntry(kRefusing, true), QzListEntry(kZipParser, true),
        QzListEntry(kZipParser, true)};
    ASSERT_EQ(Run(), QZ_S_OK);
    // The work pass: once the text parser worked, the image category takes its first entry only.
    const QStringList opens = m_parsers.opens;
    // lastIndexOf finds the final "1 a.txt", so the five opens compared are the last pass's,
    // whatever an earlier pass opened.
    EXPECT_EQ(opens.mid(opens.lastIndexOf(QStringLiteral("1 a.txt")), 5),
              (QStringList{QStringLiteral("1 a.txt"), QStringLiteral("4 a.txt"), QStringLiteral("5 a.txt"),
                           QStringLiteral("1 arc.zip"), QStringLiteral("0 arc.zip")}));
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.txt 0x20 4"), QStringLiteral("  text text"),
                                   QStringLiteral("arc.zip\\ 0x30000020"), QStringLiteral("arc.zip\\n.txt 0x20 6"),
                                   QStringLiteral("  text nested")}));
}

// A 70000-byte file shows that the stored size is the full size. chmod 0444 and a leading dot each
// change the plain 0x20 attributes, giving 0x21 and 0x22.
TEST_F(ScanWalkTest, ItemsKeepTimesAttributesAndFullSizes)
{
    WriteFile(QStringLiteral("ro.dat"), QByteArray(70000, 'x'));
    const QString path = Source() + QStringLiteral("ro.dat");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    // Without hidden_files the dot file would not be stored at all.
    m_rule.hidden_files = true;
    WriteFile(QStringLiteral(".dot.dat"), "x");
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral(".dot.dat 0x22 1"), QStringLiteral("ro.dat 0x21 70000")}));

    CArchiveVolume* volume = nullptr;
    ASSERT_EQ(m_catalog.OpenVolume(QStringLiteral("Disk"), &volume), QZ_S_OK);
    // FindFirst lands on .dot.dat and FindNext on ro.dat, matching the order Tree() printed.
    ASSERT_EQ(volume->FindFirst(), QZ_S_OK);
    ASSERT_EQ(volume->FindNext(), QZ_S_OK);
    CArchiveFolderItem item;
    ASSERT_EQ(volume->GetFolderItemInfo(&item, QZ_FIELD_MODIFIED | QZ_FIELD_NAME, nullptr), QZ_S_OK);
    EXPECT_EQ(item.Name(), QStringLiteral("ro.dat"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The stored time counts 100-ns ticks from 1601. Dividing by 10,000,000 gives seconds, and
    // subtracting 11644473600 moves the origin to the Unix epoch. The result must equal stat's
    // whole seconds.
    EXPECT_EQ(item.modified / 10000000ull - 11644473600ull, uint64_t(status.st_mtime));
    delete volume;
}

// A rule that skips empty files needs their sizes in the counting pass; the work pass takes that pass's listings
// instead of asking again.
TEST_F(ScanWalkTest, EachFileGetsOneStatusCallOverBothPasses)
{
    // With zero_files off, the size of each entry is needed already while counting, so listings
    // carry statuses in both passes.
    WriteFile(QStringLiteral("one.txt"), "1");
    WriteFile(QStringLiteral("empty.txt"), "");
    WriteFile(QStringLiteral("sub/two.dat"), "22");
    m_rule.zero_files = false;
    QHash<QByteArray, int> calls;
    {
        std::lock_guard lock(g_statusMutex);
        g_statusCalls = &calls;
    }
    // The result is checked only after the pointer is cleared. A failing ASSERT would otherwise
    // return with g_statusCalls still pointing at this stack's hash.
    const int32_t result = Run();
    {
        std::lock_guard lock(g_statusMutex);
        g_statusCalls = nullptr;
    }
    ASSERT_EQ(result, QZ_S_OK);
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("one.txt 0x20 1"), QStringLiteral("  text 1"),
                                   QStringLiteral("sub\\ 0x10000010"),
                                   QStringLiteral("sub\\two.dat 0x20 2")}));
    // "empty.txt" is not stored but still gets its one status call. "sub" is counted as an entry
    // of the root listing.
    for (const char* name : {"one.txt", "empty.txt", "sub", "two.dat"})
        EXPECT_EQ(calls.value(name), 1) << name;
}

// Each case changes a copy-restored rule, scans a fresh volume and compares only the stored names.
// With the text filter cleared, no text lines appear except inside the archive.
TEST_F(ScanWalkTest, RuleSkipsFoldersAndFiles)
{
    WriteFile(QStringLiteral("top.txt"), "top");
    WriteFile(QStringLiteral("empty.txt"), "");
    WriteFile(QStringLiteral("arc.zip"), kInner);
    WriteFile(QStringLiteral("sub/in.txt"), "in");
    WriteFile(QStringLiteral(".hid/h.txt"), "h");
    for (const char* bin : {"RECYCLER", "$Recycle.Bin", ".Trash-1000"})
        WriteFile(QString::fromLatin1(bin) + QStringLiteral("/r.txt"), "r");
    m_rule.text_filter.clear();

    struct Case {
        const char* name;
        std::function<void(QZ_PROFILE&)> change;
        QStringList names;  // the names stored, in order
    };
    const QList<Case> cases = {
        {"defaults", [](QZ_PROFILE&) {},
         {"arc.zip\\", "arc.zip\\n.txt", "empty.txt", "sub\\", "sub\\in.txt", "top.txt"}},
        {"depth 1: root files only, archives as files", [](QZ_PROFILE& r) { r.use_folder_depth = true; r.folder_depth = 1; },
         {"arc.zip", "empty.txt", "top.txt"}},
        {"zero size files not scanned", [](QZ_PROFILE& r) { r.zero_files = false; },
         {"arc.zip\\", "arc.zip\\n.txt", "sub\\", "sub\\in.txt", "top.txt"}},
        {"hidden and recycle-bin folders entered",
         [](QZ_PROFILE& r) { r.hidden_folders = true; r.recycle_bin_folders = true; r.use_folder_depth = true; r.folder_depth = 2; },
         {"$Recycle.Bin\\", "$Recycle.Bin\\r.txt", ".hid\\", ".hid\\h.txt", ".Trash-1000\\", ".Trash-1000\\r.txt",
          "arc.zip\\", "arc.zip\\n.txt", "empty.txt", "RECYCLER\\", "RECYCLER\\r.txt", "sub\\", "sub\\in.txt", "top.txt"}},
        {"names forgotten: folders only", [](QZ_PROFILE& r) { r.remember_file_names = false; }, {"arc.zip\\", "sub\\"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The unchanged rule is saved so that each case starts from the same settings. It is
        // restored after the run, together with a new volume.
        QZ_PROFILE rule = m_rule;
        test.change(m_rule);
        ASSERT_EQ(Run(), QZ_S_OK);
        QStringList names;
        // Value lines start with a space; only item lines are kept, cut to their first
        // space-separated field, the path.
        for (const QString& line : Tree())
            if (!line.startsWith(u' '))
                names.append(line.section(u' ', 0, 0));
        QStringList expected;
        for (const QString& name : test.names)
            expected.append(name);
        EXPECT_EQ(names, expected);
        // The counting pass, which lists by entry types, counts the files the work pass takes.
        EXPECT_EQ(State().totalFiles.load(), State().processedFiles.load());
        m_rule = rule;
        NewVolume();
    }
}

// "Scan zero size files": set, files and archive entries of size 0 are stored; unset, they are left out.
TEST_F(ScanWalkTest, ScanZeroSizeFilesTakesEmptyFilesOnlyWhenSet)
{
    // The archive carries one empty and one one-byte entry, so the rule is checked both on disk
    // and inside archives.
    WriteFile(QStringLiteral("empty.dat"), "");
    WriteFile(QStringLiteral("full.dat"), "x");
    WriteFile(QStringLiteral("arc.zip"),
              FakeArchive().File(QStringLiteral("e.dat"), "").File(QStringLiteral("f.dat"), "f").Bytes());
    const struct {
        bool zeroFiles;
        QStringList names;
    } cases[] = {
        {true, {"arc.zip\\", "arc.zip\\e.dat", "arc.zip\\f.dat", "empty.dat", "full.dat"}},
        {false, {"arc.zip\\", "arc.zip\\f.dat", "full.dat"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.zeroFiles);
        m_rule.zero_files = test.zeroFiles;
        // A new volume before each run, so the previous case's items do not carry over.
        NewVolume();
        ASSERT_EQ(Run(), QZ_S_OK);
        QStringList names;
        // No file here gets a value, so every Tree() line is an item line and needs no filtering.
        for (const QString& line : Tree())
            names.append(line.section(u' ', 0, 0));
        EXPECT_EQ(names, test.names);
        EXPECT_EQ(State().totalFiles.load(), State().processedFiles.load());
    }
}

// Empty files (package markers, locks) are catalogued by every factory rule and by every rule of a rules file
// written before the version mark, whatever its "zero_files" said; the converted file keeps them so.
TEST_F(ScanWalkTest, EveryFactoryRuleAndEveryConvertedRuleCataloguesEmptyFiles)
{
    // Four names sorted as Tree() prints them. Three are empty files that every rule must still
    // store.
    WriteFile(QStringLiteral("__init__.py"), "");
    WriteFile(QStringLiteral("LOCK"), "");
    WriteFile(QStringLiteral("empty.txt"), "");
    WriteFile(QStringLiteral("full.dat"), "x");
    const QStringList everyFile = {"__init__.py", "empty.txt", "full.dat", "LOCK"};
    const QString oldFile = QStringLiteral(
        "<profiles>"
        "<profile><name>Directory tree only</name><general><zero_files>false</zero_files></general></profile>"
        "<profile><name>Unticked</name><general><zero_files>false</zero_files></general></profile>"
        "<profile><name>Ticked</name><general><zero_files>true</zero_files></general></profile>"
        "</profiles>");
    const struct {
        const char* name;
        // This case's rule-count field is the count the reload must produce for it.
        QString rulesFile;  // empty: none, a fresh installation
        qsizetype rules;
    } cases[] = {{"factory rules", QString(), 5}, {"rules file before the version mark", oldFile, 7}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Removing the rules file first makes each case start either from no file or from exactly
        // the text written next.
        QFile::remove(m_sandbox.DataFolder() + QStringLiteral("qzRules.xml"));
        if (!test.rulesFile.isEmpty()) {
            ASSERT_TRUE(m_sandbox.WriteDataFile(QStringLiteral("qzRules.xml"), test.rulesFile));
        }
        // Reload rereads the rules, converting an old file when needed. For each rule in turn,
        // every file must then be stored.
        ASSERT_EQ(m_sandbox.Reload(), QZ_S_OK);
        ASSERT_EQ(qsizetype(State().rules.size()), test.rules);
        // The rules are copied out first, so each run uses a value copy of a rule rather than the
        // shared state's entry.
        std::vector<QZ_PROFILE> rules;
        for (const QzProfilePtr& rule : State().rules)
            rules.push_back(*rule);
        for (const QZ_PROFILE& rule : rules) {
            SCOPED_TRACE(rule.name.toStdString());
            m_rule = rule;
            NewVolume();
            ASSERT_EQ(Run(), QZ_S_OK);
            QStringList names;
            for (const QString& line : Tree())
                if (!line.startsWith(u' '))
                    names.append(line.section(u' ', 0, 0));
            EXPECT_EQ(names, everyFile);
        }
    }
    // The converted file was written back with the mark: read again, it is not converted a second time.
    CXmlSettingsDocument document;
    ASSERT_TRUE(document.Load(m_sandbox.DataFolder() + QStringLiteral("qzRules.xml")));
    EXPECT_EQ(document.GetAttribute(document.GetRootNode(), QStringLiteral("version")), QStringLiteral("2"));
}

// Traced with max_chars 8: "abcdefghij" is cut to "abcdefgh". b.txt keeps "SHORT", what was
// delivered though 8 were asked. In c.txt the NUL becomes a space and the cut falls at 8, "nul
// insi".
TEST_F(ScanWalkTest, TextsAreCutToWhatIsAskedAndDelivered)
{
    WriteFile(QStringLiteral("a.txt"), "abcdefghij");
    WriteFile(QStringLiteral("b.txt"), "SHORT text that announces more");
    WriteFile(QStringLiteral("c.txt"), QByteArray("nul\0inside", 10));
    m_rule.use_max_chars = true;
    m_rule.max_chars = 8;
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.txt 0x20 10"), QStringLiteral("  text abcdefgh"),
                                   QStringLiteral("b.txt 0x20 30"), QStringLiteral("  text SHORT"),
                                   QStringLiteral("c.txt 0x20 10"), QStringLiteral("  text nul insi")}));
}

// The input limit caps text at 3 units whatever the rule says: "SHORT and more" keeps "SHO", and
// "x\0y" keeps "x y" with its NUL shown as a space.
TEST_F(ScanWalkTest, TextLongerThanTheCapStoresItsFirstPart)
{
    WriteFile(QStringLiteral("a.txt"), "SHORT and more");
    WriteFile(QStringLiteral("b.txt"), QByteArray("x\0y", 3));
    QzInputLimits limits;
    limits.textUnits = 3;
    // The scoped object holds the limits in force only until the end of this test body.
    ScopedInputLimits scoped(limits);
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.txt 0x20 14"), QStringLiteral("  text SHO"),
                                   QStringLiteral("b.txt 0x20 3"), QStringLiteral("  text x y")}));
}

TEST_F(ScanWalkTest, PagesAreSampledByTheRule)
{
    WriteFile(QStringLiteral("ten.jpg"), "pages=10");
    WriteFile(QStringLiteral("one.jpg"), "pages=1");
    m_rule.exif = false;
    struct Case {
        int first, next;
        bool useMax;
        int max;
        QStringList widths;  // of ten.jpg; one.jpg always gives its only page
    };
    const QList<Case> cases = {
        {2, 3, false, 1, {"2", "5", "8"}},
        {2, 3, true, 2, {"2", "5"}},
        {0, 0, true, 3, {"1", "2", "3"}},
        {20, 1, false, 1, {"10"}},
        {1, 4, true, 50, {"1", "5", "9"}},
        {1, 1, true, 0, {}},
    };
    for (const Case& test : cases) {
        // The trace shows first*100+next, for example 203 for the first case.
        SCOPED_TRACE(test.first * 100 + test.next);
        m_rule.first_image = test.first;
        m_rule.next_image = test.next;
        m_rule.use_max_images = test.useMax;
        m_rule.max_images = test.max;
        ASSERT_EQ(Run(), QZ_S_OK);
        QStringList expected = {QStringLiteral("one.jpg 0x20 7"), QStringLiteral("  thumbnail 1x1"),
                                QStringLiteral("ten.jpg 0x20 8")};
        for (const QString& width : test.widths)
            expected.append(QStringLiteral("  thumbnail %1x1").arg(width));
        EXPECT_EQ(Tree(), expected);
        NewVolume();
    }
}

// Passwords are taken from the shared list. The one that opened an archive is moved to the front,
// so the next archive tries it first.
TEST_F(ScanWalkTest, ListedPasswordsAreTriedAndTheWorkingOneMovesToTheFront)
{
    FakeArchive locked;
    locked.openPassword = QStringLiteral("right");
    locked.File(QStringLiteral("s.txt"), "secret");
    WriteFile(QStringLiteral("a.zip"), locked.Bytes());
    WriteFile(QStringLiteral("b.zip"), locked.Bytes());
    // The order wrong-then-right makes the move visible: after the run the list reads right,
    // wrong.
    State().passwords = {QStringLiteral("wrong"), QStringLiteral("right")};
    ASSERT_EQ(Run(), QZ_S_OK);
    // Traced over the counting pass: a.zip tries "", "wrong", "right" (3 opens) and b.zip tries
    // "", "right" (2 opens). mid(5) therefore skips those five and leaves the work pass's four.
    EXPECT_EQ(State().passwords, (QStringList{QStringLiteral("right"), QStringLiteral("wrong")}));
    // The work pass: a.zip and b.zip each try the empty password, then "right" first.
    EXPECT_EQ(m_parsers.opens.filter(QRegularExpression(QStringLiteral("^0 "))).mid(5),
              (QStringList{QStringLiteral("0 a.zip"), QStringLiteral("0 a.zip right"), QStringLiteral("0 b.zip"),
                           QStringLiteral("0 b.zip right")}));
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.zip\\ 0x30000020"), QStringLiteral("a.zip\\s.txt 0x20 6"),
                                   QStringLiteral("  text secret"), QStringLiteral("b.zip\\ 0x30000020"),
                                   QStringLiteral("b.zip\\s.txt 0x20 6"), QStringLiteral("  text secret")}));
    // A password found in the list is no reason to warn.
    EXPECT_TRUE(Messages(QZ_MSG_WARNING).isEmpty());
}

// With ask_password on, the job window is asked. The two questions both name a.zip, since its
// second answer opens it and "right" is then remembered for b.zip.
TEST_F(ScanWalkTest, PasswordQuestionsGoToTheJobWindow)
{
    FakeArchive locked;
    locked.openPassword = QStringLiteral("right");
    locked.File(QStringLiteral("s.txt"), "secret");
    WriteFile(QStringLiteral("a.zip"), locked.Bytes());
    WriteFile(QStringLiteral("b.zip"), locked.Bytes());
    m_rule.ask_password = true;
    // The user first types a wrong password, then the right one; b.zip then needs no question.
    m_sink.answers = {QStringLiteral("wrong"), QStringLiteral("right")};
    ASSERT_EQ(Run(), QZ_S_OK);
    const QString path = Source() + QStringLiteral("a.zip");
    // Each question is recorded as "password <full path>".
    EXPECT_EQ(m_sink.events.filter(QStringLiteral("password")),
              (QStringList{QStringLiteral("password ") + path, QStringLiteral("password ") + path}));
    // Both archives were opened, so both appear as folders.
    EXPECT_EQ(Tree().filter(QStringLiteral("zip\\ ")).size(), 2);

    // Refused questions, and no questions at all: the archives stay closed and are stored as files.
    for (bool ask : {true, false}) {
        NewVolume();
        // Without clearing, "right" learned in the first run would open both archives again.
        State().passwords.clear();
        // Four empty answers cover every question these two archives can raise; an empty answer
        // refuses.
        m_sink.answers = {QString(), QString(), QString(), QString()};
        m_messages.clear();
        m_rule.ask_password = ask;
        ASSERT_EQ(Run(), QZ_S_OK);
        EXPECT_EQ(Messages(QZ_MSG_WARNING),
                  (QStringList{QStringLiteral("Encrypted file: '%1'").arg(path),
                               QStringLiteral("Encrypted file: '%1'").arg(path.chopped(5) + QStringLiteral("b.zip"))}));
        EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.zip 0x20 %1").arg(locked.Bytes().size()),
                                       QStringLiteral("b.zip 0x20 %1").arg(locked.Bytes().size())}));
    }
    EXPECT_EQ(TempFiles(), QStringList());
}

// Here the archive opens without a password, but each extraction asks for one. Refusing both
// questions leaves both entries unextracted, stored as files with the sizes from the listing.
TEST_F(ScanWalkTest, EntriesThatCannotBeExtractedAreStoredWithWarnings)
{
    FakeArchive outer;
    outer.entryPassword = QStringLiteral("secret");
    outer.File(QStringLiteral("inner.zip"), kInner).File(QStringLiteral("t.txt"), "text");
    WriteFile(QStringLiteral("arc.zip"), outer.Bytes());
    m_rule.nested_archives = true;
    m_rule.ask_password = true;
    m_sink.answers = {QString(), QString()};  // Cancel in both questions
    ASSERT_EQ(Run(), QZ_S_OK);
    // Archive entry paths in messages join the archive path and the entry name with "#/".
    const QString arc = Source() + QStringLiteral("arc.zip#/");
    // Both entries were left unread: they count as failed, not as parsed.
    EXPECT_EQ(State().failedFiles.load(), 2);
    EXPECT_EQ(State().parsedFiles.load(), 0);
    // Each refused entry gives two warnings in order: encrypted, then cannot extract.
    EXPECT_EQ(Messages(QZ_MSG_WARNING),
              (QStringList{QStringLiteral("Encrypted file: '%1inner.zip'").arg(arc),
                           QStringLiteral("Cannot extract: '%1inner.zip'").arg(arc),
                           QStringLiteral("Encrypted file: '%1t.txt'").arg(arc),
                           QStringLiteral("Cannot extract: '%1t.txt'").arg(arc)}));
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("arc.zip\\ 0x30000020"),
                                   QStringLiteral("arc.zip\\inner.zip 0x20 %1").arg(kInner.size()),
                                   QStringLiteral("arc.zip\\t.txt 0x20 4")}));
    // Refused extractions must still leave no temporary file and no open session.
    ExpectNoTraces();
}

TEST_F(ScanWalkTest, FilesNoParserOpensCountAsFailed)
{
    WriteFile(QStringLiteral("bad.txt"), "FAIL");
    WriteFile(QStringLiteral("locked.txt"), "ENCRYPTED");
    WriteFile(QStringLiteral("good.txt"), "fine");
    ASSERT_EQ(Run(), QZ_S_OK);
    const QString root = Source();
    EXPECT_EQ(Messages(QZ_MSG_WARNING),
              (QStringList{QStringLiteral("Failed to parser: '%1bad.txt'").arg(root),
                           QStringLiteral("Encrypted file: '%1locked.txt'").arg(root),
                           QStringLiteral("Failed to parser: '%1locked.txt'").arg(root)}));
    // Two files failed and only good.txt was parsed.
    EXPECT_EQ(State().failedFiles.load(), 2);
    EXPECT_EQ(State().parsedFiles.load(), 1);
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("bad.txt 0x20 4"), QStringLiteral("good.txt 0x20 4"),
                                   QStringLiteral("  text fine"), QStringLiteral("locked.txt 0x20 9")}));
}

// A parser stopped by Cancel (an outside program killed) did not fail on the file: the message says so.
TEST_F(ScanWalkTest, AParserStoppedByCancelIsReportedAsCancelled)
{
    WriteFile(QStringLiteral("a.txt"), "fine");
    WriteFile(QStringLiteral("b.txt"), "CANCEL");
    WriteFile(QStringLiteral("c.txt"), "never reached");
    m_parsers.runState = &State().runState;
    // The result is not checked, because the scan ends cancelled here.
    Run();
    EXPECT_EQ(Messages(QZ_MSG_WARNING), QStringList{QStringLiteral("Parsing cancelled: '%1b.txt'").arg(Source())});
    // A cancelled parse is not counted as a failed file.
    EXPECT_EQ(State().failedFiles.load(), 0);
}

// None of these names has an extension a filter names; an empty filter element must not match the
// empty extension of "name.".
TEST_F(ScanWalkTest, FilesWithoutAnExtensionAreStoredUnparsed)
{
    WriteFile(QStringLiteral("README"), "read me");
    WriteFile(QStringLiteral("bin/tool"), "\x7f" "ELF");
    WriteFile(QStringLiteral("name."), "dot");
    // A symbolic link to README. It is stored as a regular 7-byte file, as Tree() shows.
    ASSERT_TRUE(QFile::link(Source() + QStringLiteral("README"), Source() + QStringLiteral("link")));
    // An empty element in a filter names no file.
    m_rule.text_filter = QStringLiteral("txt|");
    m_rule.image_filter = QStringLiteral("|jpg");
    m_rule.archive_filter = QStringLiteral("zip|");
    // With remember_file_names off only the folder is stored. The four files are still counted and
    // processed, but none counts as parsed.
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        m_rule.remember_file_names = remember;
        NewVolume();
        ASSERT_EQ(Run(), QZ_S_OK);
        EXPECT_EQ(Tree(), remember ? (QStringList{QStringLiteral("bin\\ 0x10000010"), QStringLiteral("bin\\tool 0x20 4"),
                                                  QStringLiteral("link 0x20 7"), QStringLiteral("name. 0x20 3"),
                                                  QStringLiteral("README 0x20 7")})
                                   : QStringList{QStringLiteral("bin\\ 0x10000010")});
        const SScanCounters counters = State().Counters();
        EXPECT_EQ(counters.totalFiles, 4);
        EXPECT_EQ(counters.processedFiles, 4);
        EXPECT_EQ(counters.failedFiles, 0);
        EXPECT_EQ(State().parsedFiles.load(), remember ? 4 : 0);
        // No parser is ever opened for these files.
        EXPECT_EQ(m_parsers.opens, QStringList());
    }
}

// Mode 0300 keeps write and search but removes read, so the folder cannot be listed. Its entry is
// still stored, empty, and counted once as failed.
TEST_F(ScanWalkTest, FolderThatCannotBeListedIsStoredEmptyWithAWarning)
{
    WriteFile(QStringLiteral("a.dat"), "a");
    WriteFile(QStringLiteral("locked/in.dat"), "in");
    WriteFile(QStringLiteral("z/z.dat"), "z");
    const QByteArray locked = QFile::encodeName(Source() + QStringLiteral("locked"));
    ASSERT_EQ(::chmod(locked.constData(), 0300), 0);  // no read permission
    {
        // The permission scope is held only around the scan; the mode is put back afterwards so
        // the temporary folder can be removed.
        ScopedFolderPermissions asAnyone;
        ASSERT_EQ(Run(), QZ_S_OK);
    }
    ASSERT_EQ(::chmod(locked.constData(), 0700), 0);
    // One unlistable folder does not stop the job, which still commits.
    EXPECT_EQ(m_job.action, QZ_JOB_COMMIT);
    EXPECT_EQ(Messages(QZ_MSG_WARNING),
              QStringList{QStringLiteral("Cannot list the folder '%1locked/': Permission denied").arg(Source())});
    EXPECT_EQ(State().failedFiles.load(), 1);
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.dat 0x20 1"), QStringLiteral("locked\\ 0x10000010"),
                                   QStringLiteral("z\\ 0x10000010"), QStringLiteral("z\\z.dat 0x20 1")}));
}

// A dead share mounted inside the tree (an sshfs whose server went away) is one folder that cannot be listed,
// not a lost medium: the rest is stored, with one warning naming it. Its entry's own status fails too, which
// matters when the listings carry every entry's status (a rule that skips empty files counts with them).
TEST_F(ScanWalkTest, ADeadShareInsideTheTreeIsOneFolderThatCannotBeListed)
{
    // The test is skipped where a FUSE mount cannot be made.
    if (!DeadShare::Possible())
        GTEST_SKIP() << "mounting a FUSE file system needs root and /dev/fuse";
    WriteFile(QStringLiteral("a.dat"), "a");
    MakeFolder(QStringLiteral("share"));
    WriteFile(QStringLiteral("z/z.dat"), "z");
    const DeadShare share(QFile::encodeName(Source() + QStringLiteral("share")));
    ASSERT_TRUE(share.Mounted());
    // Both values of zero_files are run: with false the listings carry each entry's status, so the
    // dead share's own status failure is met too.
    for (const bool zeroFiles : {false, true}) {
        SCOPED_TRACE(zeroFiles);
        m_rule.zero_files = zeroFiles;
        NewVolume();
        m_messages.clear();
        ASSERT_EQ(Run(), QZ_S_OK);
        EXPECT_EQ(m_job.action, QZ_JOB_COMMIT);
        // The share must produce no error, only the one warning with the system's message text.
        EXPECT_EQ(Messages(QZ_MSG_ERROR), QStringList());
        EXPECT_EQ(Messages(QZ_MSG_WARNING),
                  QStringList{QStringLiteral("Cannot list the folder '%1share/': Transport endpoint is not connected")
                                  .arg(Source())});
        EXPECT_EQ(State().failedFiles.load(), 1);
        EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.dat 0x20 1"), QStringLiteral("share\\ 0x10000010"),
                                       QStringLiteral("z\\ 0x10000010"), QStringLiteral("z\\z.dat 0x20 1")}));
    }
}

// In a folder that can be listed but not searched no entry's status can be read. Each entry is reported once
// and counts as failed: a folder (known by its listing's type) is stored and its listing fails; a file, whose
// size and times are unknown, is not stored; nor is a link whose target cannot be read.
TEST_F(ScanWalkTest, EntriesWhoseStatusCannotBeReadAreReported)
{
    // closed holds a file, a subfolder and a link target. link.dat points into it, so following
    // the link needs the same search right.
    WriteFile(QStringLiteral("closed/in.dat"), "in");
    WriteFile(QStringLiteral("closed/sub/x.dat"), "x");
    WriteFile(QStringLiteral("open.dat"), "o");
    ASSERT_TRUE(QFile::link(Source() + QStringLiteral("closed/in.dat"), Source() + QStringLiteral("link.dat")));
    const QByteArray closed = QFile::encodeName(Source() + QStringLiteral("closed"));
    // Mode 0444 lets the folder be listed but not searched, so no status of an entry inside can be
    // read.
    ASSERT_EQ(::chmod(closed.constData(), 0444), 0);
    for (const bool zeroFiles : {false, true}) {
        SCOPED_TRACE(zeroFiles);
        m_rule.zero_files = zeroFiles;
        NewVolume();
        m_messages.clear();
        {
            ScopedFolderPermissions asAnyone;
            ASSERT_EQ(Run(), QZ_S_OK);
        }
        EXPECT_EQ(m_job.action, QZ_JOB_COMMIT);
        const QString root = Source();
        // Three warnings, one per entry: in.dat cannot be read, sub is known as a folder by its
        // listing type but cannot be listed, and the link's target cannot be read.
        EXPECT_EQ(Messages(QZ_MSG_WARNING),
                  (QStringList{QStringLiteral("Cannot read '%1closed/in.dat': Permission denied").arg(root),
                               QStringLiteral("Cannot list the folder '%1closed/sub/': Permission denied").arg(root),
                               QStringLiteral("Cannot read '%1link.dat': Permission denied").arg(root)}));
        const SScanCounters counters = State().Counters();
        // Traced: the failures are in.dat, sub's listing and link.dat; the three files counted are
        // in.dat, link.dat and open.dat.
        EXPECT_EQ(counters.failedFiles, 3);
        EXPECT_EQ(counters.totalFiles, 3);
        EXPECT_EQ(counters.processedFiles, 3);
        // closed keeps its read-only attribute from mode 0444. sub is stored from its listing
        // type, while in.dat is missing.
        EXPECT_EQ(Tree(), (QStringList{QStringLiteral("closed\\ 0x10000011"),  // read-only
                                       QStringLiteral("closed\\sub\\ 0x10000010"), QStringLiteral("open.dat 0x20 1")}));
    }
    ASSERT_EQ(::chmod(closed.constData(), 0700), 0);
}

// A file replaced by a FIFO after the listing is stored as listed but opened by no parser: an open that waited
// for a writer would hold the scan for ever (a helper thread plays the writer if it comes to that).
TEST_F(ScanWalkTest, AFileReplacedByAFifoAfterTheListingIsNotOpened)
{
    WriteFile(QStringLiteral("a.txt"), "first");
    WriteFile(QStringLiteral("b.txt"), "second");
    const QByteArray fifo = QFile::encodeName(Source() + QStringLiteral("b.txt"));
    // Incremented on the worker thread through onCounters, which the test reads only after Run.
    int workFiles = 0;  // the files of the work pass begun so far
    m_sink.onCounters = [&](const SScanCounters& counters) {
        // Only work-pass calls count. When the second file, b.txt, begins, it is replaced with a
        // FIFO after it was listed as a 6-byte file.
        if (!counters.counting && ++workFiles == 2) {
            ASSERT_EQ(::unlink(fifo.constData()), 0);
            ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        }
    };
    std::atomic<bool> scanning{true};
    std::thread writer([&] {
        while (scanning) {
            // O_NONBLOCK makes a write-only open fail at once unless some reader has the FIFO
            // open. The loop therefore only releases a reader that is blocked and never blocks
            // itself.
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);  // opens only while a reader waits
            if (fd >= 0)
                ::close(fd);
            // Polls every 20 ms until the scan returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int32_t started = Run();
    // The writer is stopped and joined before any assertion, so a failed check cannot leave the
    // thread running.
    scanning = false;
    writer.join();
    ASSERT_EQ(started, QZ_S_OK);
    // b.txt gets one failure warning, and its line keeps the listed size with no text.
    EXPECT_EQ(Messages(QZ_MSG_WARNING), QStringList{QStringLiteral("Failed to parser: '%1b.txt'").arg(Source())});
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.txt 0x20 5"), QStringLiteral("  text first"),
                                   QStringLiteral("b.txt 0x20 6")}));
}

// An extension marked notUsed runs no parser at all: no text, no opened archive, no thumbnail and
// no properties block, with document properties on.
TEST_F(ScanWalkTest, SwitchedOffExtensionsRunNoParser)
{
    WriteFile(QStringLiteral("a.txt"), "text");
    WriteFile(QStringLiteral("arc.zip"), kInner);
    WriteFile(QStringLiteral("p.jpg"), "pages=1");
    m_rule.document_properties = true;
    for (const char* extension : {"txt", "zip", "jpg"})
        m_sandbox.Extension(QString::fromLatin1(extension))->notUsed = true;
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.txt 0x20 4"), QStringLiteral("arc.zip 0x20 %1").arg(kInner.size()),
                                   QStringLiteral("p.jpg 0x20 7")}));
    // Not even a refused open is recorded.
    EXPECT_TRUE(m_parsers.opens.isEmpty());
}

// With media type 1, each parser reads a temporary copy: section(' ', 1) takes the file name field
// and what follows, which must start "qzmp".
TEST_F(ScanWalkTest, MediaFilesAreReadFromCopies)
{
    WriteFile(QStringLiteral("a.txt"), "text");
    WriteFile(QStringLiteral("arc.zip"), kInner);
    m_job.mediaType = 1;
    ASSERT_EQ(Run(), QZ_S_OK);
    for (const QString& open : m_parsers.opens)
        EXPECT_TRUE(open.section(u' ', 1).startsWith(QStringLiteral("qzmp"))) << open.toStdString();
    EXPECT_EQ(Tree(), (QStringList{QStringLiteral("a.txt 0x20 4"), QStringLiteral("  text text"),
                                   QStringLiteral("arc.zip\\ 0x30000020"), QStringLiteral("arc.zip\\n.txt 0x20 6"),
                                   QStringLiteral("  text nested")}));
    // The copies are removed and their sessions closed once the scan ends.
    ExpectNoTraces();
}

// With media type 2 and a copy service that always fails, the first copy ends the job: an error, a
// cancel event, a cancelled job and nothing stored.
TEST_F(ScanWalkTest, UnreadableMediaCancelsTheScan)
{
    WriteFile(QStringLiteral("a.txt"), "text");
    WriteFile(QStringLiteral("b.txt"), "text");
    m_job.mediaType = 2;
    m_services.copyFromMedia = [](const QByteArray&, const QString&) { return false; };
    // Parse itself succeeds; the cancellation shows only in the job's action and the events.
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Messages(QZ_MSG_ERROR), QStringList{QStringLiteral("Cannot read from media")});
    EXPECT_TRUE(m_sink.events.contains(QStringLiteral("cancel")));
    EXPECT_EQ(m_job.action, QZ_JOB_CANCELLED);
    EXPECT_EQ(Tree(), QStringList());
    EXPECT_EQ(TempFiles(), QStringList());
}

// A chain of folders whose path is longer than the system takes in one piece (PATH_MAX) is stored to its
// deepest level, with the file of every level. The chain is made, and removed, through folder descriptors.
TEST_F(ScanWalkTest, AChainLongerThanAPathIsStoredToItsDeepestLevel)
{
    // Traced: 30 levels of 200 bytes plus a separator make 6030 bytes, past PATH_MAX's 4096, so no
    // single path reaches the deepest levels.
    constexpr int kDepth = 30;
    const QByteArray name(200, 'd');  // 30 levels of 201 bytes pass the 4096 of PATH_MAX
    int fd = ::open(QFile::encodeName(Source()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Each level is made and entered relative to the previous folder's descriptor, and that
    // descriptor is closed. A 3-byte f.bin goes into every level.
    for (int level = 0; level < kDepth && fd >= 0; ++level) {
        ::mkdirat(fd, name.constData(), 0755);
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        const int file = fd < 0 ? -1 : ::openat(fd, "f.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << level;
        ASSERT_EQ(::write(file, "abc", 3), 3);
        ::close(file);
    }
    ASSERT_GE(fd, 0);
    ::close(fd);

    // The result is kept while the chain is removed, so removal happens even when the assertion
    // then fails.
    const int32_t result = Run();
    // rm walks the tree by descriptors: the fixture's removal by paths would stop at PATH_MAX.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), Source() + QString::fromLatin1(name)});
    ASSERT_EQ(result, QZ_S_OK);
    EXPECT_EQ(Messages(QZ_MSG_WARNING), QStringList());
    // One scanned folder per level, plus the source folder itself.
    EXPECT_EQ(State().scannedFolders.load(), kDepth + 1);

    // The job's volume is deleted and nulled so the committed "Disk" can be reopened from the
    // catalogue, and the fixture does not delete it again.
    delete std::exchange(m_job.volume, nullptr);
    CArchiveVolume* volume = nullptr;
    ASSERT_EQ(m_catalog.OpenVolume(QStringLiteral("Disk"), &volume), QZ_S_OK);
    const std::unique_ptr<CArchiveVolume> disk(volume);
    int level = 0;
    // Walks down one level per OpenFolder and checks each level's f.bin. It stops early if a level
    // is missing.
    for (; level < kDepth && disk->OpenFolder(QString::fromLatin1(name)) == QZ_S_OK; ++level) {
        CArchiveFolderItem item;
        ASSERT_EQ(disk->FindItem(QStringLiteral("f.bin"), QZ_EXISTS_FILE), QZ_S_OK) << level;
        ASSERT_EQ(disk->GetFolderItemInfo(&item, QZ_FIELD_SIZE, nullptr), QZ_S_OK) << level;
        EXPECT_EQ(item.size, 3u) << level;
    }
    EXPECT_EQ(level, kDepth);
    // The loop stops at kDepth, so this extra open checks that nothing was stored below the last
    // level.
    EXPECT_NE(disk->OpenFolder(QString::fromLatin1(name)), QZ_S_OK);  // nothing below the deepest level
}

// Each hostile entry must be handled without hanging or failing the scan: a backslash in a name, a
// FIFO, a link back to the source, a dangling link, a non-UTF-8 name and archives twelve deep.
TEST_F(ScanWalkTest, HostileTreesFinish)
{
    WriteFile(QStringLiteral("a.txt"), "plain");
    // A backslash in a name stays inside the one level.
    WriteFile(QStringLiteral("a\\b.txt"), "bs");
    // A FIFO named like a text file; it is absent from the first eight lines of the tree.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Source() + QStringLiteral("pipe.txt")).constData(), 0600), 0);
    // The link points at the source folder itself, so following it would walk the same tree again
    // without end.
    ASSERT_TRUE(QFile::link(Source(), Source() + QStringLiteral("loop")));
    ASSERT_TRUE(QFile::link(Source() + QStringLiteral("missing"), Source() + QStringLiteral("broken.txt")));
    ASSERT_TRUE(QFile::link(Source() + QStringLiteral("a.txt"), Source() + QStringLiteral("link.txt")));
    // A name that is not UTF-8 is parsed by its listed path and stored decoded.
    const QByteArray raw = QFile::encodeName(Source()) + "bad\xff.txt";
    {
        QFile file(QFile::decodeName(raw));
        FILE* handle = std::fopen(raw.constData(), "wb");
        ASSERT_NE(handle, nullptr);
        std::fputs("latin", handle);
        std::fclose(handle);
    }
    // Twelve archives, each inside the next.
    QByteArray nested = FakeArchive().File(QStringLiteral("core.txt"), "core").Bytes();
    // Built from the inside out: core.txt goes into z11.zip, and so on up to z1.zip. z0.zip on
    // disk holds them all.
    for (int level = 11; level >= 1; --level)
        nested = FakeArchive().File(QStringLiteral("z%1.zip").arg(level), nested).Bytes();
    WriteFile(QStringLiteral("z0.zip"), nested);
    m_rule.nested_archives = true;
    ASSERT_EQ(Run(), QZ_S_OK);
    const QStringList tree = Tree();
    // The backslash is stored as U+FF3C so it cannot split the name into two levels. link.txt is
    // read through its target and gets a.txt's text.
    EXPECT_EQ(tree.mid(0, 8), (QStringList{QStringLiteral("a.txt 0x20 5"), QStringLiteral("  text plain"),
                                           QStringLiteral("a\uFF3Cb.txt 0x20 2"), QStringLiteral("  text bs"),
                                           QStringLiteral("bad\uFFFD.txt 0x20 5"), QStringLiteral("  text latin"),
                                           QStringLiteral("link.txt 0x20 5"), QStringLiteral("  text plain")}));
    // Eight archives are opened; the ninth is stored as a file.
    EXPECT_EQ(tree.filter(QStringLiteral(".zip\\ 0x30000020")).size(), 8);
    // z0 to z7 are opened, 8 archives, and z8.zip is the last line, stored as a file.
    EXPECT_TRUE(tree.last().startsWith(QStringLiteral("z0.zip\\z1.zip\\z2.zip\\z3.zip\\z4.zip\\z5.zip\\z6.zip\\z7.zip\\z8.zip 0x20")));
    EXPECT_EQ(State().scannedArchives.load(), 8);
    // Counting and work passes still agree on this tree.
    EXPECT_EQ(State().totalFiles.load(), State().processedFiles.load());
    ExpectNoTraces();
}

namespace {

// A volume that records the calls of the walk and refuses the names it is told to.
class RecordingVolume : public CArchiveVolume {
public:
    // Built with null collaborators, an empty name and 0; only the calls the walk makes are
    // overridden here.
    RecordingVolume() : CArchiveVolume(nullptr, nullptr, QString(), 0) {}
    // Each create or open is recorded by name and fails when the name is in refused.
    int32_t CreateFolder(const CArchiveFolderItem* item) override { return Record(QStringLiteral("CreateFolder "), item->Name()); }
    int32_t OpenFolder(const QString& path) override { return Record(QStringLiteral("OpenFolder "), path); }
    int32_t CreateFolderItem(const CArchiveFolderItem* item) override
    {
        return Record(QStringLiteral("CreateFolderItem "), item->Name());
    }
    // Each value is recorded by its type number and fails for all values while failValues is set.
    int32_t AddFolderItemData(CVarData* value) override
    {
        calls.append(QStringLiteral("AddFolderItemData %1").arg(value->GetType()));
        return failValues ? QZ_E_FAIL : QZ_S_OK;
    }

    QStringList calls;
    QStringList refused;
    bool failValues = false;

private:
    int32_t Record(const QString& call, const QString& name)
    {
        calls.append(call + name);
        return refused.contains(name) ? QZ_E_FAIL : QZ_S_OK;
    }
};

}  // namespace

// A refused folder is not entered, so bad/x.txt is never seen. A refused file gets no values.
// Later items still go into the right folder.
TEST_F(ScanWalkTest, RefusedWritesSkipTheFolderOrTheFileAndKeepLaterItemsInPlace)
{
    WriteFile(QStringLiteral("bad/x.txt"), "x");
    WriteFile(QStringLiteral("broken.txt"), "broken");
    WriteFile(QStringLiteral("good/y.txt"), "y");
    WriteFile(QStringLiteral("p.jpg"), "pages=3");
    m_rule.exif = false;
    // The job's volume is replaced by the recording one, and the test keeps a pointer to it to
    // read the calls.
    delete m_job.volume;
    auto* volume = new RecordingVolume;
    m_job.volume = volume;
    // The expected calls show no OpenFolder for bad and no value for broken.txt. good is entered
    // and left with "..", and p.jpg's three pages give three values.
    volume->refused = {QStringLiteral("bad"), QStringLiteral("broken.txt")};
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(volume->calls, (QStringList{
                                 QStringLiteral("CreateFolder bad"),
                                 QStringLiteral("CreateFolderItem broken.txt"),
                                 QStringLiteral("CreateFolder good"),
                                 QStringLiteral("OpenFolder good"),
                                 QStringLiteral("CreateFolderItem y.txt"),
                                 QStringLiteral("AddFolderItemData 7"),
                                 QStringLiteral("OpenFolder .."),
                                 QStringLiteral("CreateFolderItem p.jpg"),
                                 QStringLiteral("AddFolderItemData 4"),
                                 QStringLiteral("AddFolderItemData 4"),
                                 QStringLiteral("AddFolderItemData 4"),
                             }));
    const QString root = Source();
    EXPECT_EQ(Messages(QZ_MSG_WARNING), (QStringList{QStringLiteral("Cannot write to the catalogue: '%1bad'").arg(root),
                                                     QStringLiteral("Cannot write to the catalogue: '%1broken.txt'").arg(root)}));

    // Values that cannot be written warn once per file.
    m_messages.clear();
    volume->refused.clear();
    // With every value write failing, each file with values warns once: p.jpg has three values but
    // appears once.
    volume->failValues = true;
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Messages(QZ_MSG_WARNING),
              (QStringList{QStringLiteral("Cannot write to the catalogue: '%1bad/x.txt'").arg(root),
                           QStringLiteral("Cannot write to the catalogue: '%1broken.txt'").arg(root),
                           QStringLiteral("Cannot write to the catalogue: '%1good/y.txt'").arg(root),
                           QStringLiteral("Cannot write to the catalogue: '%1p.jpg'").arg(root)}));
    EXPECT_EQ(TempFiles(), QStringList());
}

namespace {

// A shape of media: makes its tree of files (a path under the source folder and a size).
struct SShape {
    // Used as the trace text and as the instantiated test's name.
    const char* name;
    // Called with a function that writes one file given its path under the source folder and its
    // size in bytes.
    void (*make)(const std::function<void(const QString&, int)>& file);
};

// gtest uses this to print a shape parameter by its name.
void PrintTo(const SShape& shape, std::ostream* out)
{
    *out << shape.name;
}

// Files of different sizes, so that an entry filed under another's name shows.
void MakeFiles(const std::function<void(const QString&, int)>& file, const QString& folder, int count, int& serial)
{
    // Traced: serial 0 gives size 1 and serial 96 gives 97, then 97 wraps back to 1. So files next
    // to each other in a folder never share a size.
    for (int i = 0; i < count; ++i, ++serial)
        file(folder + QStringLiteral("file%1.dat").arg(i), serial % 97 + 1);
}

const SShape kShapes[] = {
    {"FoldersOfTenFilesSideBySide",
     [](const std::function<void(const QString&, int)>& file) {
         int serial = 0;
         // 60 folders of 10 files each, 600 files.
         for (int folder = 0; folder < 60; ++folder)
             MakeFiles(file, QStringLiteral("day%1/").arg(folder), 10, serial);
     }},
    {"FoldersOfOneFileSideBySide",
     [](const std::function<void(const QString&, int)>& file) {
         int serial = 0;
         // 150 folders of one file each.
         for (int folder = 0; folder < 150; ++folder)
             MakeFiles(file, QStringLiteral("Sample%1/").arg(folder), 1, serial);
     }},
    {"OneFolder",
     [](const std::function<void(const QString&, int)>& file) {
         int serial = 0;
         // 300 files directly in the source folder.
         MakeFiles(file, QString(), 300, serial);
     }},
    {"ChainOfNestedFolders",
     [](const std::function<void(const QString&, int)>& file) {
         int serial = 0;
         QString folder;
         // 120 nested levels "d/d/...", with two files at each level.
         for (int level = 0; level < 120; ++level) {
             folder += QStringLiteral("d/");
             MakeFiles(file, folder, 2, serial);
         }
     }},
    {"FoldersOfManyFilesTwoLevels",
     [](const std::function<void(const QString&, int)>& file) {
         int serial = 0;
         // folder % 2 alternates the parent: top0/folder0, top1/folder1, top0/folder2,
         // top1/folder3, 40 files each.
         for (int folder = 0; folder < 4; ++folder)
             MakeFiles(file, QStringLiteral("top%1/folder%2/").arg(folder % 2).arg(folder), 40, serial);
     }},
};

// Each shape is written, scanned and read back. The catalogue's lines are then compared with lines
// built from the host's own stat data.
class ScanShapeTest : public ScanTest, public ::testing::WithParamInterface<SShape> {
protected:
    // "path\" for a folder and "path size modified" for a file, each time as the catalogue keeps it.
    static QString Line(const QString& path, bool folder, uint64_t size, FILETIME modified)
    {
        // The time is printed as its raw number. A folder's line carries its time too, so folder
        // times are compared as well.
        return folder ? QStringLiteral("%1\\ %2").arg(path).arg(modified)
                      : QStringLiteral("%1 %2 %3").arg(path).arg(size).arg(modified);
    }

    // Recurses through QDir entries. stat follows links, and sizes and times are converted to the
    // catalogue's form with FileTimeFromUnix.
    QStringList HostTree(const QString& folder, const QString& prefix)
    {
        QStringList lines;
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            struct stat status {};
            EXPECT_EQ(::stat(QFile::encodeName(entry.filePath()).constData(), &status), 0);
            const FILETIME modified = FileTimeFromUnix(status.st_mtim.tv_sec, uint32_t(status.st_mtim.tv_nsec));
            lines << Line(prefix + entry.fileName(), entry.isDir(), uint64_t(status.st_size), modified);
            if (entry.isDir())
                lines << HostTree(entry.filePath(), prefix + entry.fileName() + u'\\');
        }
        return lines;
    }

    // A folder's items are enumerated first, and its subfolders are entered only after FindNext
    // has finished. Opening a folder changes the current folder, so descending in the middle would
    // break the enumeration.
    void CatalogueTree(CArchiveVolume& volume, const QString& prefix, QStringList& lines)
    {
        constexpr uint32_t kMask = QZ_FIELD_NAME | QZ_FIELD_SIZE | QZ_FIELD_MODIFIED | QZ_FIELD_ATTRIBUTES;
        QStringList folders;
        for (int32_t found = volume.FindFirst(); found == QZ_S_OK; found = volume.FindNext()) {
            CArchiveFolderItem item;
            ASSERT_EQ(volume.GetFolderItemInfo(&item, kMask, nullptr), QZ_S_OK);
            // An item is a folder when the QZ_ATTR_FOLDER bit is set in its attributes.
            const bool folder = item.attributes & QZ_ATTR_FOLDER;
            lines << Line(prefix + item.Name(), folder, item.size, item.modified);
            if (folder)
                folders << item.Name();
        }
        for (const QString& folder : folders) {
            ASSERT_EQ(volume.OpenFolder(folder), QZ_S_OK) << folder.toStdString();
            CatalogueTree(volume, prefix + folder + u'\\', lines);
            // ".." returns to the parent, so the next subfolder is opened from the same place.
            ASSERT_EQ(volume.OpenFolder(QStringLiteral("..")), QZ_S_OK);
        }
    }
};

}  // namespace

// Each shape of medium is catalogued as exactly the tree on the disk: every folder and file, with its name, size
// and modification time, and nothing else.
TEST_P(ScanShapeTest, TheCatalogueHoldsExactlyTheTree)
{
    // Each file is written as size bytes of 'x'.
    GetParam().make([this](const QString& path, int size) { WriteFile(path, QByteArray(size, 'x')); });
    ASSERT_EQ(Run(), QZ_S_OK);
    // The job's volume is closed so the committed "Disk" can be opened again from the catalogue.
    delete std::exchange(m_job.volume, nullptr);
    CArchiveVolume* volume = nullptr;
    ASSERT_EQ(m_catalog.OpenVolume(QStringLiteral("Disk"), &volume), QZ_S_OK);
    QStringList catalogued;
    CatalogueTree(*volume, QString(), catalogued);
    delete volume;
    QStringList host = HostTree(Source(), QString());
    // Both lists are sorted, because QDir and the catalogue may list entries in different orders.
    catalogued.sort();
    host.sort();
    // The sizes are compared first, so a missing or extra entry is reported plainly before the
    // full comparison.
    EXPECT_EQ(catalogued.size(), host.size());
    EXPECT_EQ(catalogued, host);
}

// The generator names each instance after its shape; every shape name is a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Shapes, ScanShapeTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<SShape>& info) { return std::string(info.param.name); });
