// The ZIP, RAR and CAB parsers run through the session host as a scan runs them: listing, extraction, the
// hand-over of temporary files and their clean-up, and damaged archives.
#include "BuiltInHost.h"
#include "CabBuilder.h"
#include "MutationRun.h"
#include "RarBuilder.h"
#include "ZipBuilder.h"

#include "qzcatalog/ArchiveAdaptor.h"
#include "qzcatalog/BuiltInParsers.h"
#include "qzcatalog/InputLimits.h"
#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Builds a RAR test entry from a name and contents only; callers that need a folder, attributes or
// encryption set those fields on the returned copy.
RarTestEntry RarFile(const char* name, const QByteArray& data)
{
    RarTestEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

// Builds a CAB test entry; the attributes are passed straight through, so a test can check that
// the listing returns them unchanged, as the 0x21 entry below does.
CabTestEntry CabFile(const QByteArray& name, const QByteArray& data, uint16_t attributes = 0x20)
{
    CabTestEntry entry;
    entry.name = name;
    entry.data = data;
    entry.attributes = attributes;
    return entry;
}

// The whole listing as a walk sees it: depth first, each folder listed after FindFirst returned it.
QStringList Walk(BuiltInHost& host, int32_t session, int depth = 0)
{
    // Collects the listing depth first, indenting two spaces per level so the nesting shows in the
    // expected list.
    QStringList names;
    QZ_ARCHIVE_INFO record{};
    // Find with true starts a listing and with false continues it; the loop ends at the first
    // status that is not QZ_S_OK, which is how the end of a folder shows.
    for (auto item = host.Find(session, record, true); item.status == QZ_S_OK; item = host.Find(session, record, false)) {
        names << QString(depth * 2, u' ') + item.name;
        if (item.folder) {
            // The record carries the listing position between Find calls and the recursion
            // overwrites it, so it is saved and restored; without this the next Find(false) would
            // continue inside the child instead of the parent.
            const QZ_ARCHIVE_INFO saved = record;
            names << Walk(host, session, depth + 1);
            record = saved;
        }
    }
    return names;
}

QString ExtractedName(BuiltInHost& host, int32_t session, int32_t* status)
{
    // Cleared first so that a name left by an earlier extraction cannot pass as this one; after a
    // failure the returned name stays empty.
    host.Parser().ExtractedFileName().clear();
    *status = host.Parser().Extract(session, u"ignored", u"");
    return host.Parser().ExtractedFileName();
}

// 2025-01-01 12:00:00 local time (the builders' entry time) in UTC.
FILETIME LocalNoon()
{
    // Starts at 0, so a failed conversion gives a time no record matches rather than garbage.
    FILETIME time = 0;
    DateTimeToFileTime(QDateTime(QDate(2025, 1, 1), QTime(12, 0)), &time);
    return time;
}

FILETIME Modified(const QZ_ARCHIVE_INFO& record)
{
    // Joins the record's two 32-bit halves into one 64-bit FILETIME: low 5 and high 1 give 2^32 +
    // 5.
    return record.modifiedLow | (uint64_t(record.modifiedHigh) << 32);
}

// Each test gets a fresh host, so its list of temporary files starts empty and the final isEmpty
// checks measure only that test.
class ArchiveParsersTest : public ::testing::Test {
protected:
    BuiltInHost host;
};

} // namespace

// An extension survives only when the last component, after either slash kind, has a dot followed
// by 1 to 16 allowed characters: 16 letters are kept, 17 give nothing, and so do a trailing dot, a
// space or a non-ASCII letter.
TEST(ArchiveEntryExtensionTest, KeepsOnlyAPlainExtensionOfTheLastComponent)
{
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"a/b/readme.txt", ".txt"},      {"dir.d\\file", ""},        {"x.tar.gz", ".gz"},
        {"a/../../etc/passwd", ""},      {"name.", ""},              {"a.b/c", ""},
        {"s.my_ext-1", ".my_ext-1"},     {"x.abcdefghijklmnop", ".abcdefghijklmnop"},
        {"x.abcdefghijklmnopq", ""},     {"x.t t", ""},              {"x.\xc3\xa9t\xc3\xa9", ""},
        {"x.a/", ""},
    };
    // The streamed name marks which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveEntryExtension(QString::fromUtf8(c.name)), QString::fromLatin1(c.extension)) << c.name;
}

// Entries are added out of order, and the folder "a" appears both as its own entry and implied by
// paths; the listing must merge it and put files before sub-folders.
TEST_F(ArchiveParsersTest, RarListsItsTreeAndHandsEntriesOver)
{
    RarTestEntry folder = RarFile("a", {});
    folder.folder = true;
    RarTestEntry readOnly = RarFile("a/d.txt", "dddd");
    // Read-only attributes, which the check on the listed record shows are not kept.
    readOnly.attributes = 0x21;
    const QString path = host.Write("t.rar", RarBuilder()
                                                 .Add(RarFile("a/b/c.txt", "ccc"))
                                                 .Add(readOnly)
                                                 .Add(folder)
                                                 .Add(RarFile("top.bin", "top"))
                                                 .Build());
    int32_t session = -1;
    ASSERT_EQ(host.Open(QZ_BUILTIN_RAR, path, &session), QZ_S_OK);
    EXPECT_EQ(Walk(host, session), QStringList({"top.bin", "a", "  a/d.txt", "  b", "    a/b/c.txt"}));
    // Closed and reopened so the second half starts with a fresh session and no extraction state.
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);

    ASSERT_EQ(host.Open(QZ_BUILTIN_RAR, path, &session), QZ_S_OK);
    QZ_ARCHIVE_INFO record{};
    int32_t status = 0;
    EXPECT_TRUE(ExtractedName(host, session, &status).isEmpty());
    EXPECT_EQ(status, QZ_E_FAIL);  // nothing returned yet
    ASSERT_EQ(host.Find(session, record, true).name, "top.bin");
    ASSERT_EQ(host.Find(session, record, false).name, "a");
    EXPECT_EQ(record.attributes, 0x10u);  // the folder's own entry
    EXPECT_TRUE(ExtractedName(host, session, &status).isEmpty());
    EXPECT_EQ(status, QZ_E_FAIL);  // a folder
    // Here the folder is entered explicitly before the next Find(true), where Walk relies on
    // Find(true) alone.
    EXPECT_EQ(host.Parser().ChangeDirectory(session, u"a"), QZ_S_OK);
    ASSERT_EQ(host.Find(session, record, true).name, "a/d.txt");
    EXPECT_EQ(record.size, 4u);
    EXPECT_EQ(record.attributes, 0x20u);  // libarchive keeps no read-only flag of RAR 4 entries
    EXPECT_EQ(Modified(record), LocalNoon());
    EXPECT_GE(record.packedSize, 4u);

    const QString file = ExtractedName(host, session, &status);
    ASSERT_EQ(status, QZ_S_OK);
    // Extracted files land in the sandbox's temporary folder with the entry's extension kept, so a
    // parser chosen by extension still matches.
    EXPECT_TRUE(file.startsWith(host.Sandbox().TmpFolder())) << file.toStdString();
    EXPECT_TRUE(file.endsWith(".txt"));
    EXPECT_EQ(ReadTestFile(file), "dddd");
    QFile::remove(file);  // the walk's file now
    ASSERT_EQ(host.Find(session, record, false).name, "b");
    // Find(true) right after the folder "b" was returned lists inside it.
    ASSERT_EQ(host.Find(session, record, true).name, "a/b/c.txt");
    // Entry 0 was not in the batch that began at entry 1.
    EXPECT_EQ(ReadTestFile(ExtractedName(host, session, &status)), "ccc");
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
}

TEST_F(ArchiveParsersTest, RarExtractsInBatchesAndDeletesWhatTheWalkSkips)
{
    RarBuilder builder;
    for (int i = 0; i < 50; ++i)
        builder.Add(RarFile(QByteArray("f") + QByteArray::number(i).rightJustified(2, '0') + ".dat",
                            QByteArray::number(i)));
    int32_t session = -1;
    ASSERT_EQ(host.Open(QZ_BUILTIN_RAR, host.Write("many.rar", builder.Build()), &session), QZ_S_OK);
    QZ_ARCHIVE_INFO record{};
    std::vector<qsizetype> tempCounts;
    for (int i = 0; i < 50; ++i) {
        const auto item = host.Find(session, record, i == 0);
        ASSERT_EQ(item.status, QZ_S_OK);
        int32_t status = 0;
        const QString file = ExtractedName(host, session, &status);
        ASSERT_EQ(status, QZ_S_OK) << i;
        EXPECT_EQ(ReadTestFile(file), QByteArray::number(i));
        // Counted after the extraction but before the handed-over file is removed. At entry 0 the
        // whole batch of 20 exists; at entry 19 only the handed one is left; entry 40 starts the
        // last batch of 50 − 40 = 10.
        tempCounts.push_back(host.TempFiles().size());
        QFile::remove(file);
    }
    // A batch of 20 files appears at entries 0 and 20, the last 10 at entry 40; the others come from the queue.
    EXPECT_EQ(tempCounts[0], 20);
    EXPECT_EQ(tempCounts[19], 1);
    EXPECT_EQ(tempCounts[20], 20);
    EXPECT_EQ(tempCounts[40], 10);
    EXPECT_EQ(tempCounts[49], 1);
    // Every file was handed over and removed, so the host holds none.
    EXPECT_TRUE(host.TempFiles().isEmpty());

    // Skipping entries: the files queued ahead go at the next extraction, the rest at the close.
    ASSERT_EQ(host.Find(session, record, true).status, QZ_S_OK);
    int32_t status = 0;
    QFile::remove(ExtractedName(host, session, &status));
    EXPECT_EQ(host.TempFiles().size(), 19);
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(host.Find(session, record, false).status, QZ_S_OK);
    // Entries 1 to 4 were skipped: extracting entry 5 deletes those 4 and hands 5 over, leaving 19
    // − 5 = 14 queued (entries 6 to 19).
    QFile::remove(ExtractedName(host, session, &status));  // entry 5
    EXPECT_EQ(host.TempFiles().size(), 14);
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
    // Closing the session deletes the 14 queued files nobody asked for.
    EXPECT_TRUE(host.TempFiles().isEmpty());
}

TEST_F(ArchiveParsersTest, RarEncryptionEmptinessAndDamage)
{
    int32_t session = -1;
    // With encrypted headers the refusal comes at open, unlike an encrypted entry below, where the
    // open succeeds and only that entry fails.
    EXPECT_EQ(host.Open(QZ_BUILTIN_RAR,
                        host.Write("hp.rar", RarBuilder().Add(RarFile("a.txt", "a")).EncryptHeaders().Build()),
                        &session),
              QZ_E_FILE_ENCRYPTED);
    // An archive with no entries fails at open just like junk bytes or a truncated one.
    EXPECT_EQ(host.Open(QZ_BUILTIN_RAR, host.Write("empty.rar", RarBuilder().Build()), &session), QZ_E_FAIL);
    EXPECT_EQ(host.Open(QZ_BUILTIN_RAR, host.Write("junk.rar", QByteArray(300, 'x')), &session), QZ_E_FAIL);

    QByteArray cut = RarBuilder().Add(RarFile("a.txt", QByteArray(100, 'a'))).Build();
    // Dropping the last 40 bytes cuts into the single entry's data.
    cut.chop(40);
    EXPECT_EQ(host.Open(QZ_BUILTIN_RAR, host.Write("cut.rar", cut), &session), QZ_E_FAIL);

    RarTestEntry secret = RarFile("secret.txt", "0123456789abcdef");
    secret.encrypted = true;
    ASSERT_EQ(host.Open(QZ_BUILTIN_RAR,
                        host.Write("mixed.rar", RarBuilder().Add(secret).Add(RarFile("ok.txt", "ok")).Build()),
                        &session),
              QZ_S_OK);
    QZ_ARCHIVE_INFO record{};
    // One status per entry in listing order: the encrypted entry fails without blocking the plain
    // one after it.
    const int32_t expected[] = {QZ_E_FILE_ENCRYPTED, QZ_S_OK};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(host.Find(session, record, i == 0).status, QZ_S_OK);
        int32_t status = 0;
        const QString file = ExtractedName(host, session, &status);
        EXPECT_EQ(status, expected[i]) << i;
        // A name is returned exactly when the status is QZ_S_OK.
        EXPECT_EQ(file.isEmpty(), status != QZ_S_OK);
        if (!file.isEmpty())
            QFile::remove(file);
    }
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
    // The failed extraction left no temporary file behind.
    EXPECT_TRUE(host.TempFiles().isEmpty());
}

TEST_F(ArchiveParsersTest, CabStoredAndMszipListAndExtract)
{
    const QByteArray big = QByteArray("0123456789").repeated(5000);  // two data blocks
    // Both compressions are run on the same entries, so the listing and the contents must not
    // depend on the method.
    for (const bool mszip : {false, true}) {
        CabBuilder builder;
        // The two accented names are stored in different encodings, as their contents label them,
        // and both must list as decoded text; the last entry also carries unusual attributes.
        builder.Add(CabFile("docs\\readme.txt", "hello cab"))
            .Add(CabFile("big.bin", big, 0x21))
            .Add(CabFile("caf\x82.txt", "cp437"))
            .Add(CabFile("\xc3\xa9t\xc3\xa9.txt", "utf8", 0xA0));
        if (mszip)
            builder.Mszip();
        int32_t session = -1;
        const QString path = host.Write("t.cab", builder.Build());
        ASSERT_EQ(host.Open(QZ_BUILTIN_CAB, path, &session), QZ_S_OK);
        // Files come before the folder "docs" whatever the input order, and the child keeps its
        // full backslash path as its name.
        EXPECT_EQ(Walk(host, session),
                  QStringList({"big.bin", QStringLiteral("caf\u00e9.txt"), QStringLiteral("\u00e9t\u00e9.txt"), "docs",
                               "  docs\\readme.txt"}));
        EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
        ASSERT_EQ(host.Open(QZ_BUILTIN_CAB, path, &session), QZ_S_OK);
        QZ_ARCHIVE_INFO record{};
        ASSERT_EQ(host.Find(session, record, true).name, "big.bin");
        EXPECT_EQ(record.size, uint32_t(big.size()));
        // A CAB record reports packed size 0 for an entry, under MSZIP as well as stored.
        EXPECT_EQ(record.packedSize, 0u);
        EXPECT_EQ(record.attributes, 0x21u);
        EXPECT_EQ(Modified(record), LocalNoon());
        int32_t status = 0;
        QString file = ExtractedName(host, session, &status);
        ASSERT_EQ(status, QZ_S_OK) << mszip;
        EXPECT_TRUE(file.endsWith(".bin"));
        EXPECT_EQ(ReadTestFile(file), big);
        QFile::remove(file);
        // Steps over the two accented entries to reach the folder.
        host.Find(session, record, false);
        host.Find(session, record, false);
        ASSERT_EQ(host.Find(session, record, false).name, "docs");
        ASSERT_EQ(host.Find(session, record, true).name, "docs\\readme.txt");
        file = ExtractedName(host, session, &status);
        EXPECT_EQ(ReadTestFile(file), "hello cab");
        QFile::remove(file);
        EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
    }
    EXPECT_TRUE(host.TempFiles().isEmpty());
}

TEST_F(ArchiveParsersTest, CabSetIsReadUpToItsFirstCabinetAndDamageFailsCleanly)
{
    int32_t session = -1;
    // The cabinet names a next cabinet that is not there; it still opens and lists only its own
    // entry.
    ASSERT_EQ(host.Open(QZ_BUILTIN_CAB,
                        host.Write("set1.cab", CabBuilder().Add(CabFile("one.txt", "1")).NextCabinet("set2.cab").Build()),
                        &session),
              QZ_S_OK);
    EXPECT_EQ(Walk(host, session), QStringList({"one.txt"}));
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);

    // A header start followed by 60 zero bytes fails at open.
    EXPECT_EQ(host.Open(QZ_BUILTIN_CAB, host.Write("junk.cab", "MSCF" + QByteArray(60, '\0')), &session), QZ_E_FAIL);
    // Data cut short: the listing stands, the extraction fails and leaves nothing behind.
    QByteArray cut = CabBuilder().Add(CabFile("x.txt", QByteArray(5000, 'x'))).Mszip().Build();
    // Removing 20 bytes truncates the compressed data while the header's listing stays readable.
    cut.chop(20);
    ASSERT_EQ(host.Open(QZ_BUILTIN_CAB, host.Write("cut.cab", cut), &session), QZ_S_OK);
    QZ_ARCHIVE_INFO record{};
    ASSERT_EQ(host.Find(session, record, true).status, QZ_S_OK);
    int32_t status = 0;
    EXPECT_TRUE(ExtractedName(host, session, &status).isEmpty());
    EXPECT_EQ(status, QZ_E_FAIL);
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
    EXPECT_TRUE(host.TempFiles().isEmpty());
}

TEST_F(ArchiveParsersTest, ZipThroughTheHostWritesTheTargetAndTheFindRecord)
{
    ZipTestEntry first;
    first.name = "s1.txt";
    first.data = "first secret";
    first.password = "pw";
    // A copy of the first entry, so both share the password "pw".
    ZipTestEntry second = first;
    second.name = "s2.txt";
    second.data = "second secret";
    int32_t session = -1;
    ASSERT_EQ(host.Open(QZ_BUILTIN_ZIP, host.Write("t.zip", ZipBuilder().Add(first).Add(second).Build()), &session),
              QZ_S_OK);
    const QString target = host.Sandbox().DataFolder() + "out";
    const std::u16string target16 = target.toStdU16String();
    QZ_ARCHIVE_INFO record{};
    ASSERT_EQ(host.Find(session, record, true).name, "s1.txt");
    // An entry at the top of the archive reports the tree's root as its position.
    EXPECT_EQ(record.position, uint32_t(CArchiveTree::kRoot));
    EXPECT_EQ(host.Parser().Extract(session, u"s1.txt", target16.c_str()), QZ_E_PASSWORD);
    // Copies three characters, the terminator included, into the parser's password setting.
    std::copy_n(u"pw", 3, host.Parser().Settings().password);
    EXPECT_EQ(host.Parser().Extract(session, u"s1.txt", target16.c_str()), QZ_S_OK);
    EXPECT_EQ(ReadTestFile(target), "first secret");
    // The setting is cleared, so the second extraction's success can only come from the password
    // the reader kept.
    host.Parser().Settings().password[0] = 0;
    // The reader keeps the password that worked: the next entry asks no question.
    ASSERT_EQ(host.Find(session, record, false).name, "s2.txt");
    EXPECT_EQ(host.Parser().Extract(session, u"s2.txt", target16.c_str()), QZ_S_OK);
    EXPECT_EQ(ReadTestFile(target), "second secret");
    // Find past the last entry fails: the end of the listing.
    EXPECT_EQ(host.Find(session, record, false).status, QZ_E_FAIL);
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
}

TEST_F(ArchiveParsersTest, DamagedRarAndCabFilesNeverCrash)
{
    const QByteArray rar = RarBuilder().Add(RarFile("a/b.txt", "bbbb")).Add(RarFile("c.txt", "cc")).Build();
    const QByteArray cab = CabBuilder().Add(CabFile("a\\b.txt", "bbbb")).Add(CabFile("c.txt", "cc")).Mszip().Build();
    for (const auto& [number, valid] : {std::pair{QZ_BUILTIN_RAR, rar}, std::pair{QZ_BUILTIN_CAB, cab}}) {
        // Each mutated copy may fail at open; if it opens, at most 8 entries are visited so a
        // looping listing still ends, and name and status must agree on each extraction.
        scanner_test::RunMutations(valid, 60, 15, [&](const QByteArray& bytes) {
            int32_t session = -1;
            if (host.Open(number, host.Write("m.bin", bytes), &session) != QZ_S_OK)
                return;
            QZ_ARCHIVE_INFO record{};
            for (int i = 0; i < 8 && host.Find(session, record, i == 0).status == QZ_S_OK; ++i) {
                int32_t status = 0;
                const QString file = ExtractedName(host, session, &status);
                EXPECT_EQ(file.isEmpty(), status != QZ_S_OK);
                if (!file.isEmpty())
                    QFile::remove(file);
            }
            EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
        });
    }
    // No mutation left a temporary file behind.
    EXPECT_TRUE(host.TempFiles().isEmpty());
}

TEST_F(ArchiveParsersTest, EntriesAboveTheLimitsAreNotExtracted)
{
    QzInputLimits limits;
    limits.extractedEntryBytes = 1000;
    // Entries may be at most 1000 bytes while this object is alive.
    const ScopedInputLimits scoped(limits);
    // Each archive holds one entry one byte over the limit, which must be refused, followed by a
    // small one that must still extract.
    const QByteArray rar = RarBuilder().Add(RarFile("big.txt", QByteArray(1001, 'b'))).Add(RarFile("ok.txt", "ok")).Build();
    const QByteArray cab = CabBuilder().Add(CabFile("big.txt", QByteArray(1001, 'b'))).Add(CabFile("ok.txt", "ok")).Build();
    for (const auto& [number, bytes] : {std::pair{QZ_BUILTIN_RAR, rar}, std::pair{QZ_BUILTIN_CAB, cab}}) {
        int32_t session = -1;
        ASSERT_EQ(host.Open(number, host.Write("limits.bin", bytes), &session), QZ_S_OK);
        QZ_ARCHIVE_INFO record{};
        ASSERT_EQ(host.Find(session, record, true).name, "big.txt");
        int32_t status = 0;
        EXPECT_TRUE(ExtractedName(host, session, &status).isEmpty());
        EXPECT_EQ(status, QZ_E_FAIL);
        ASSERT_EQ(host.Find(session, record, false).name, "ok.txt");
        const QString file = ExtractedName(host, session, &status);
        EXPECT_EQ(ReadTestFile(file), "ok");
        QFile::remove(file);
        EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
        EXPECT_TRUE(host.TempFiles().isEmpty());
    }
}

TEST_F(ArchiveParsersTest, CabEntriesBeyondTheCompressionRatioAreNotExtracted)
{
    QzInputLimits limits;
    limits.ratioCheckAboveBytes = 1000;
    limits.maxCompressionRatio = 20;
    const ScopedInputLimits scoped(limits);
    // 60,000 bytes of one letter pack into far less than the 3,000 bytes the ratio allows; the small entry and
    // the stored one stay below the size where the ratio is checked or within it.
    const QByteArray bomb = CabBuilder().Add(CabFile("bomb.txt", QByteArray(60000, 'z'))).Add(CabFile("ok.txt", "ok")).Mszip().Build();
    const QByteArray stored = CabBuilder().Add(CabFile("plain.txt", QByteArray(5000, 'p'))).Build();
    const struct {
        QByteArray cab;
        const char* name;
        int32_t status;
    } cases[] = {{bomb, "bomb.txt", QZ_E_FAIL}, {bomb, "ok.txt", QZ_S_OK}, {stored, "plain.txt", QZ_S_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t session = -1;
        ASSERT_EQ(host.Open(QZ_BUILTIN_CAB, host.Write("ratio.cab", c.cab), &session), QZ_S_OK);
        QZ_ARCHIVE_INFO record{};
        auto item = host.Find(session, record, true);
        // The wanted entry is first or second in each archive, so one further Find reaches it.
        if (item.name != c.name)
            item = host.Find(session, record, false);
        ASSERT_EQ(item.name, c.name);
        int32_t status = 0;
        const QString file = ExtractedName(host, session, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(file.isEmpty(), c.status != QZ_S_OK);
        QFile::remove(file);
        EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
        EXPECT_TRUE(host.TempFiles().isEmpty());
    }
}

TEST_F(ArchiveParsersTest, RarNamesWithoutTheUnicodeFlag)
{
    int32_t session = -1;
    ASSERT_EQ(host.Open(QZ_BUILTIN_RAR,
                        host.Write("names.rar", RarBuilder().Add(RarFile("caf\xC3\xA9.txt", "1")).Add(RarFile("na\xEFve.txt", "2")).Build()),
                        &session),
              QZ_S_OK);
    EXPECT_EQ(Walk(host, session), QStringList({QStringLiteral(u"caf\u00e9.txt"), QStringLiteral(u"na\u00efve.txt")}));
    EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
}

TEST_F(ArchiveParsersTest, EntryNamesNeverBecomePaths)
{
    // Names made of parent-folder components, one per separator kind, in each format.
    const QByteArray rar = RarBuilder().Add(RarFile("../../../evil.sh", "rar")).Build();
    const QByteArray cab = CabBuilder().Add(CabFile("..\\..\\..\\evil.sh", "cab")).Build();
    for (const auto& [number, bytes] : {std::pair{QZ_BUILTIN_RAR, rar}, std::pair{QZ_BUILTIN_CAB, cab}}) {
        int32_t session = -1;
        ASSERT_EQ(host.Open(number, host.Write("evil.bin", bytes), &session), QZ_S_OK);
        QZ_ARCHIVE_INFO record{};
        // ".." components are folders inside the archive's tree.
        for (auto item = host.Find(session, record, true); item.folder; item = host.Find(session, record, true))
            EXPECT_EQ(item.name, "..");
        int32_t status = 0;
        const QString file = ExtractedName(host, session, &status);
        ASSERT_EQ(status, QZ_S_OK);
        // The file sits directly in the temporary folder, whatever components its entry name had.
        EXPECT_EQ(QFileInfo(file).absolutePath() + '/', host.Sandbox().TmpFolder());
        EXPECT_TRUE(file.endsWith(".sh"));
        QFile::remove(file);
        EXPECT_EQ(host.Parser().CloseSession(session), QZ_S_OK);
    }
    // Searches everything from the folder above the data folder downward, so an "evil.sh" written
    // anywhere inside the sandbox would fail the test.
    QDirIterator all(QFileInfo(host.Sandbox().DataFolder()).absolutePath() + "/..", QDirIterator::Subdirectories);
    while (all.hasNext())
        EXPECT_FALSE(all.next().endsWith("evil.sh"));
}
