// Mended faults, damaged files, a bounded mutation fuzz and crash-order checks with a failing file layer.
#include "StorageChecker.h"
#include "StorageTestSupport.h"

#include "qzshared/QzStatus.h"

#include <QFile>
#include <QRandomGenerator>

#include <functional>
#include <string>
#include <utility>

namespace {

// Walks the whole tree below a folder handle the way a browser does: enumerate everything, open every folder,
// read every body and the folder's properties. Returns false when an operation failed.
bool WalkEverything(CDataStorage& storage, uint32_t folder, int depth = 0)
{
    // Failures only clear `ok`; the walk keeps going so that every reachable record is still
    // visited after an error.
    bool ok = true;
    QString name, text;
    // The result is ignored. The read is made only so that loading the folder's properties is
    // exercised on every folder.
    storage.GetFolderPropertyString(folder, QStringLiteral("p"), text);
    uint32_t cookie = QZ_INVALID_COOKIE;
    int32_t status = storage.FindFirst(folder, name, &cookie, 0x17);
    // The guard caps the enumeration at 10000 steps so a damaged link chain cannot hang the test.
    // A loop cut off there leaves status at QZ_S_OK, which makes the return value false.
    for (int guard = 0; status == QZ_S_OK && guard < 10000; ++guard) {
        CFolderItem item;
        // The call comes before `&& ok` so it runs even once an earlier step has failed.
        ok = storage.GetFolderItem(&cookie, &item, true) == QZ_S_OK && ok;
        // Folders at depth 8 or more are skipped entirely. Because of the else-if they are not
        // treated as files either.
        if (item.IsFolder() && depth < 8) {
            uint32_t sub = QZ_NO_HANDLE;
            if (storage.OpenFolder(folder, name, &sub) == QZ_S_OK) {
                ok = WalkEverything(storage, sub, depth + 1) && ok;
                storage.CloseFolder(sub);
            }
        } else if (!item.IsFolder()) {
            uint32_t body = QZ_NO_HANDLE;
            // Opening by cookie opens the entry the enumeration is currently on, without a second
            // name lookup.
            if (storage.OpenFile(&cookie, &body) == QZ_S_OK) {
                char buffer[4096];
                uint32_t read = 0;
                int32_t readStatus = QZ_S_OK;
                // Reading stops at the first status other than QZ_S_OK, or after 1000 chunks of
                // 4096 bytes (4,096,000 bytes), whichever comes first.
                for (int chunk = 0; readStatus == QZ_S_OK && chunk < 1000; ++chunk)
                    readStatus = storage.ReadBlock(body, buffer, sizeof buffer, &read);
                // Only a read loop ending on QZ_S_END_OF_DATA counts as success. A failure status,
                // or stopping at the chunk limit with QZ_S_OK, marks the walk as failed.
                ok = readStatus == QZ_S_END_OF_DATA && ok;
                storage.CloseFile(body);
            } else {
                ok = false;
            }
        }
        status = storage.FindNext(folder, name, &cookie, 0x17);
    }
    // A walk succeeds only if the enumeration itself ended normally and every step inside it
    // succeeded.
    return status == QZ_S_NO_MORE_ENTRIES && ok;
}

// A small catalogue with every kind of record: folders, plain and compressed bodies, name data, properties.
void BuildSample(CDataStorage& storage, uint32_t root)
{
    uint32_t folder = QZ_NO_HANDLE;
    ASSERT_EQ(storage.CreateFolder(root, "folder", "alias", &folder), QZ_S_OK);
    for (int i = 0; i < 3; ++i) {
        uint32_t body = QZ_NO_HANDLE;
        // The bodies are 900, 1800 and 2700 characters of 'a', 'b' and 'c', so the larger ones
        // span more than one sector.
        const QByteArray data = QString(900 * (i + 1), QChar(u'a' + i)).toUtf8();
        // Only file1 is created with flag value 0; the other two get 0x18, so the sample holds
        // bodies of different kinds.
        ASSERT_EQ(storage.CreateFileW(folder, QStringLiteral("file%1").arg(i), "al", &body, 4, "name", nullptr, nullptr,
                                      i == 1 ? 0 : 0x18),
                  QZ_S_OK);
        ASSERT_EQ(storage.WriteBlock(body, data.constData(), uint32_t(data.size())), QZ_S_OK);
        ASSERT_EQ(storage.CloseFile(body), QZ_S_OK);
    }
    // The property is stored in the folder's hidden entry when the folder is closed further down.
    ASSERT_EQ(storage.SetFolderPropertyString(folder, "p", "value"), QZ_S_OK);
    ASSERT_EQ(storage.CreateFolder(folder, "inner", QString()), QZ_S_OK);
    ASSERT_EQ(storage.CloseFolder(folder), QZ_S_OK);
    ASSERT_EQ(storage.SetFolderPropertyLong(root, "n", 5), QZ_S_OK);
}

}  // namespace

TEST_F(StorageTest, RenameThatOnlyAddsTheAliasLengthFieldMovesTheRecord)
{
    CreateAndOpen();
    // "next" is created after "abcdef" so the record being renamed has a live neighbour that a
    // careless in-place write would damage.
    ASSERT_EQ(m_storage.CreateFileW(Root(), "abcdef", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "next", QString(), nullptr), QZ_S_OK);
    // Six characters before and after, but the alias needs its 2-byte length field: 14 bytes do not fit 12.
    ASSERT_EQ(m_storage.RenameFile(Root(), "abcdef", "abc", "def"), QZ_S_OK);
    // "next" still existing shows that moving the record left its neighbour intact.
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "next"), QZ_S_OK);
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "abc"), QZ_S_OK);
}

TEST_F(StorageTest, RecordLargerThanAFolderBlockGetsABlockOfItsOwnSize)
{
    CreateAndOpen();
    const QString longName(600, QLatin1Char('n'));
    ASSERT_EQ(m_storage.CreateFileW(Root(), longName, QString(), nullptr), QZ_S_OK);
    // The folder carries the 600-character name twice, once as its name and once as its alias,
    // making its record larger still.
    ASSERT_EQ(m_storage.CreateFolder(Root(), longName + "2", longName), QZ_S_OK);
    Reopen();
    EXPECT_EQ(m_storage.DoesFileExist(Root(), longName), QZ_S_OK);
    EXPECT_EQ(m_storage.DoesFolderExist(Root(), longName + "2"), QZ_S_OK);
    // A 40000-character name is refused outright instead of getting an oversized block.
    EXPECT_EQ(m_storage.CreateFileW(Root(), QString(40000, QLatin1Char('x')), QString(), nullptr), QZ_E_FAIL);
}

TEST_F(StorageTest, TwoHandlesOnOneFolderLoseNoEntries)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFolder(Root(), "shared", QString()), QZ_S_OK);
    uint32_t first = QZ_NO_HANDLE, second = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFolder(Root(), "shared", &first), QZ_S_OK);
    // The second handle is opened by path rather than by parent handle and name, yet both handles
    // refer to the same folder.
    ASSERT_EQ(m_storage.OpenFolder(QStringLiteral("\\shared"), &second), QZ_S_OK);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(m_storage.CreateFileW(i % 2 ? first : second, QString::number(i), QString(), nullptr), QZ_S_OK);
    uint32_t count = 0;
    // Counting through one handle sees all 40 entries, so neither handle overwrote entries added
    // by the other.
    ASSERT_EQ(m_storage.GetFilesCnt(first, &count, 0x13), QZ_S_OK);
    EXPECT_EQ(count, 40u);
    ASSERT_EQ(m_storage.CloseFolder(first), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(second), QZ_S_OK);
}

TEST_F(StorageTest, ClosingABodyAfterRenameOrRemovalKeepsTheNewState)
{
    CreateAndOpen();
    uint32_t renamed = QZ_NO_HANDLE, removed = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFileW(Root(), "r", QString(), &renamed), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "gone", QString(), &removed), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(renamed, "body of r", 9), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(removed, "body", 4), QZ_S_OK);
    // Both renaming and removing happen while body handles are still open on those entries.
    ASSERT_EQ(m_storage.RenameFile(Root(), "r", "a much longer name", QString()), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFile(Root(), "gone"), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(renamed), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(removed), QZ_S_OK);
    // Closing the stale handles must not bring back the old name or the removed entry.
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "r"), QZ_S_NAME_NOT_FOUND);
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "gone"), QZ_S_NAME_NOT_FOUND);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "a much longer name", QString(), &handle), QZ_S_OK);
    // The body written before the rename is reached under the new name.
    EXPECT_EQ(ReadBody(handle), QByteArray("body of r"));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

TEST_F(StorageTest, BodyRemovedUnderAnOpenHandleStaysRemoved)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "closed", QByteArray(3000, 'a'));
    AddFileWithBody(Root(), "written", QByteArray(3000, 'b'));
    uint32_t closed = QZ_NO_HANDLE, written = QZ_NO_HANDLE;
    for (auto [name, handle] : {std::pair{"closed", &closed}, std::pair{"written", &written}}) {
        ASSERT_EQ(m_storage.OpenFile(Root(), name, QString(), handle), QZ_S_OK);
        // Each handle writes "zz" at a moved position before its body is removed, so it holds
        // pending state that refers to the old sectors.
        ASSERT_EQ(m_storage.SetFilePosition(*handle, 2, 0), QZ_S_OK);
        ASSERT_EQ(m_storage.WriteBlock(*handle, "zz", 2), QZ_S_OK);
        ASSERT_EQ(m_storage.RemoveFileBody(Root(), name), QZ_S_OK);
    }
    // The handles start again on the empty body: closing links no released sector to the entry, and new writes
    // go into new sectors.
    ASSERT_EQ(m_storage.WriteBlock(written, "new", 3), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(closed), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(written), QZ_S_OK);
    // "closed" must now be empty and "written" must hold only what was written after the removal.
    for (auto [name, body] : {std::pair{"closed", QByteArray()}, std::pair{"written", QByteArray("new")}}) {
        uint32_t handle = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.OpenFile(Root(), name, QString(), &handle), QZ_S_OK);
        EXPECT_EQ(ReadBody(handle), body) << name;
        ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
        // Removing each entry afterwards must still succeed, so its sector links stayed
        // consistent.
        EXPECT_EQ(m_storage.RemoveFile(Root(), name), QZ_S_OK) << name;
    }
}

TEST_F(StorageTest, HandleOfARemovedEntryCannotRemoveTheBodyOfItsSuccessor)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, 0), QZ_S_OK);  // deleted records are reused
    AddFileWithBody(Root(), "a", QByteArray(100, 'a'));
    uint32_t stale = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "a", QString(), &stale), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFile(Root(), "a"), QZ_S_OK);
    AddFileWithBody(Root(), "b", QByteArray(100, 'b'));  // takes the record of "a"
    // The stale handle no longer matches the reused record, so the call is refused and the body of
    // "b" stays untouched.
    EXPECT_EQ(m_storage.RemoveFileBody(stale), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseFile(stale), QZ_S_OK);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "b", QString(), &handle), QZ_S_OK);
    // The body of "b" is intact after the refused call.
    EXPECT_EQ(ReadBody(handle), QByteArray(100, 'b'));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

TEST_F(StorageTest, DamagedCompressedBodyFailsToRead)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "c", QByteArray("abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabc").repeated(20),
                    0x08);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    QByteArray bytes = ReadWholeFile(m_path);
    // The body's first sector, from the record (the times in the record may hold the bytes "D\0" too).
    const uint32_t sector = LoadU32(bytes, LoadU32(bytes, 5134 + 17) + 15);
    // Checks that the offset taken from the record really points at a sector starting with 'D'
    // before any bytes are changed.
    ASSERT_EQ(bytes[sector], 'D');
    bytes[sector + 18 + 2] = char(0xFF);  // the first control word now announces commands only
    bytes[sector + 18 + 3] = char(0xFF);
    bytes[sector + 18 + 4] = char(0x2F);  // a long pattern reaching before the start
    ASSERT_TRUE(WriteWholeFile(m_path, bytes));
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "c", QString(), &handle), QZ_S_OK);
    char buffer[100];
    uint32_t read = 0;
    // The damage is found on the very first read, which fails instead of returning garbage or
    // reading out of bounds.
    EXPECT_EQ(m_storage.ReadBlock(handle, buffer, sizeof buffer, &read), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    // The file is left damaged on purpose, so the end-of-test check is switched off.
    m_checkAtEnd = false;
}

TEST_F(StorageTest, DamagedLinksEndOperationsInsteadOfLooping)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "a", QByteArray(3000, 'a'));
    AddFileWithBody(Root(), "b", QByteArray(10, 'b'));
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    const QByteArray good = ReadWholeFile(m_path);
    // `first` and `second` are the records of "a" and "b". `sector` is the first sector of "a"'s
    // body and `secondSector` the sector linked after it.
    const uint32_t first = LoadU32(good, 5134 + 17), second = LoadU32(good, 5134 + 21);
    const uint32_t sector = LoadU32(good, first + 15);
    const uint32_t secondSector = LoadU32(good, sector + 14);
    m_checkAtEnd = false;

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"entry linked to itself", [&](QByteArray& b) { StoreU32(b, second + 23, second); }},
        {"entry linked backwards", [&](QByteArray& b) { StoreU32(b, second + 23, first); }},
        {"entry past the end", [&](QByteArray& b) { StoreU32(b, first + 23, 0x7FFFFFF0); }},
        {"sector chain cycle", [&](QByteArray& b) { StoreU32(b, secondSector + 14, sector); }},
        {"sector beyond the file", [&](QByteArray& b) { StoreU32(b, sector + 2, 0x7FFFFFFF); }},
        {"in use above capacity", [&](QByteArray& b) { StoreU32(b, secondSector + 6, 5000); }},
        {"odd name length", [&](QByteArray& b) { b[first + 49] = 3; }},
        {"root header damaged", [&](QByteArray& b) { b[5134] = 'X'; }},
    };
    // Each case damages a fresh copy of the good file, so damage from one case never carries into
    // the next.
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        ASSERT_TRUE(WriteWholeFile(m_path, bytes));
        // Refusing to open a damaged file is an acceptable outcome; only files that do open have
        // to be walked.
        if (m_storage.OpenStorage(m_path) != QZ_S_OK)
            continue;
        // The walk must return, thanks to the link checks and the walk's own guards, and must
        // report that something failed.
        EXPECT_FALSE(WalkEverything(m_storage, Root())) << c.what;
        EXPECT_EQ(m_storage.CloseStorage(), QZ_S_OK) << c.what;
    }
    // A block whose in-use count passes its size takes no record.
    QByteArray bytes = good;
    StoreU32(bytes, 5126, 5000);
    ASSERT_TRUE(WriteWholeFile(m_path, bytes));
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    // An entry that cannot be placed is refused rather than written past the block.
    EXPECT_EQ(m_storage.CreateFileW(Root(), "c", QString(), nullptr), QZ_E_FAIL);
}

TEST_F(StorageTest, DamagedLastFolderBlockFieldNeverOverwritesARecord)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFileW(Root(), "a", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    QByteArray bytes = ReadWholeFile(m_path);
    const uint32_t record = LoadU32(bytes, 5134 + 17);
    StoreU32(bytes, 21, record);  // the header's last folder block names the record instead of a block
    ASSERT_TRUE(WriteWholeFile(m_path, bytes));
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    // Creating a folder must still succeed even though the damaged field names a record.
    ASSERT_EQ(m_storage.CreateFolder(Root(), "new", QString()), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    // Everything in front of the next-entry field (which now links the new folder) is as it was.
    EXPECT_EQ(ReadWholeFile(m_path).mid(record, 23), bytes.mid(record, 23));
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    // The record of "a" is still usable: it can be renamed to a longer name, and the new folder is
    // still found.
    EXPECT_EQ(m_storage.RenameFile(Root(), "a", "a longer name", QString()), QZ_S_OK);
    EXPECT_EQ(m_storage.DoesFolderExist(Root(), "new"), QZ_S_OK);
}

TEST_F(StorageTest, EntryLinkedButNotCountedInItsBlockIsNotOverwritten)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFileW(Root(), "a", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "b", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    // A writer that raises the in-use count last was cut short after linking "b".
    QByteArray bytes = ReadWholeFile(m_path);
    // Lowering the block's in-use count leaves "b" linked but outside the counted part of the
    // block.
    StoreU32(bytes, 5126, 29 + 53);
    ASSERT_TRUE(WriteWholeFile(m_path, bytes));
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    // The new record must go after "b" rather than into the uncounted space, where it would
    // overwrite "b".
    ASSERT_EQ(m_storage.CreateFileW(Root(), "c", QString(), nullptr), QZ_S_OK);
    QStringList names;
    QString name;
    uint32_t cookie = QZ_INVALID_COOKIE;
    for (int32_t status = m_storage.FindFirst(Root(), name, &cookie, 0x13); status == QZ_S_OK;
         status = m_storage.FindNext(Root(), name, &cookie, 0x13))
        names << name;
    // All three names come back in link order, so "b" survived and "c" was linked behind it.
    EXPECT_EQ(names, QStringList({"a", "b", "c"}));
}

TEST_F(StorageTest, AllocationPastFourGigabytesFailsCleanly)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    QFile file(m_path);
    // 0xFFFFFF00 is 256 bytes short of 4 GiB, so any further block or sector would have to start
    // beyond the 32-bit range.
    ASSERT_TRUE(file.resize(0xFFFFFF00ll));  // sparse: no disk space is taken
    file.close();
    m_checkAtEnd = false;
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    // A new folder needs room at the end of the file, so it fails.
    EXPECT_EQ(m_storage.CreateFolder(Root(), "big", QString()), QZ_E_FAIL);
    // A file entry without a body still fits in the existing root block.
    ASSERT_EQ(m_storage.CreateFileW(Root(), "f", QString(), nullptr), QZ_S_OK);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "f", QString(), &handle), QZ_S_OK);
    // The first byte of the body needs a new sector, so the write fails.
    EXPECT_EQ(m_storage.WriteBlock(handle, "x", 1), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    // The failed write leaves the entry itself in place.
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "f"), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    // The sparse file of nearly 4 GiB is deleted so it does not remain on disk.
    QFile::remove(m_path);
}

TEST_F(StorageTest, MutatedFilesNeverCrashOrHang)
{
    CreateAndOpen();
    BuildSample(m_storage, Root());
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    const QByteArray good = ReadWholeFile(m_path);
    // The fixed seed makes every run apply the same 400 mutations, so a failing round can be
    // reproduced.
    QRandomGenerator random(20261214);
    m_checkAtEnd = false;
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = good;
        // Each round changes between 1 and 4 bytes.
        const int changes = 1 + random.bounded(4);
        for (int i = 0; i < changes; ++i) {
            // Most mutations land in the records and sectors, where they do harm.
            const qsizetype at = random.bounded(10) < 8 ? 5120 + random.bounded(int(bytes.size() - 5120))
                                                        : random.bounded(int(bytes.size()));
            // One draw in three writes 0xFF; the rest write a random byte from 0 to 255.
            bytes[at] = char(random.bounded(3) == 0 ? 0xFF : random.bounded(256));
        }
        ASSERT_TRUE(WriteWholeFile(m_path, bytes));
        if (m_storage.OpenStorage(m_path) != QZ_S_OK)
            continue;
        // Results are ignored here and below: a round passes if it does not crash or hang,
        // whatever each call returns.
        WalkEverything(m_storage, Root());
        uint32_t handle = QZ_NO_HANDLE;
        if (m_storage.CreateFileW(Root(), "added", QString(), &handle, 0, nullptr, nullptr, nullptr, 0x08) == QZ_S_OK) {
            // The 9000 bytes come from the start of the undamaged file image and only serve as
            // body content.
            m_storage.WriteBlock(handle, good.constData(), 9000);
            m_storage.CloseFile(handle);
        }
        m_storage.RemoveFolder(Root(), "folder");
        m_storage.RenameFile(Root(), "added", "added with a longer name", QString());
        m_storage.CloseStorage();
    }
}

namespace {
// Fails every write after the first `budget` ones, as if the machine stopped there.
class Crash : public CFileFaultInjector {
public:
    explicit Crash(int budget) : m_budget(budget) {}
    // Every write is counted, and only the first `m_budget` writes are allowed. For example, with
    // a budget of 3, writes 0, 1 and 2 go through and every write after them is refused.
    bool AllowWrite(uint64_t, uint32_t) override { return m_writes++ < m_budget; }
    int Writes() const { return m_writes; }

private:
    int m_budget;
    int m_writes = 0;
};

// Return codes are ignored because, under a failing file layer, any call from some point on may
// fail. The fixed order of calls keeps the sequence of writes the same in every run.
void CrashScenario(CDataStorage& storage, uint32_t root)
{
    uint32_t folder = QZ_NO_HANDLE, body = QZ_NO_HANDLE;
    storage.CreateFolder(root, "d", QString(), &folder);
    storage.CreateFileW(folder, "compressed", QString(), &body, 0, nullptr, nullptr, nullptr, 0x08);
    const QByteArray text = QByteArray("catalogue text ").repeated(400);
    storage.WriteBlock(body, text.constData(), uint32_t(text.size()));
    storage.CloseFile(body);
    storage.CreateFileW(root, "plain", QString(), &body);
    storage.WriteBlock(body, text.constData(), uint32_t(text.size()));
    storage.WriteBlock(body, text.constData(), uint32_t(text.size()));
    storage.CloseFile(body);
    // The longer name plus an alias cannot fit in place, so the record has to move.
    storage.RenameFile(root, "plain", "plain, renamed to a longer name", "and an alias");
    storage.SetFolderPropertyString(folder, "p", "value");
    storage.CloseFolder(folder);
    storage.RemoveFolder(root, "d");
    storage.CreateFileW(root, "last", QString(), nullptr);
}
}  // namespace

TEST_F(StorageTest, CrashAtAnyWriteLeavesAReadableFile)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    const QByteArray empty = ReadWholeFile(m_path);
    // A budget of 2^30 never runs out in practice. This first run only counts the writes the full
    // scenario makes.
    Crash counter(1 << 30);
    CFileEx::SetFaultInjector(&counter);
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    CrashScenario(m_storage, Root());
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    CFileEx::SetFaultInjector(nullptr);
    // The scenario must make more than 20 writes, or the loop below would cover too few crash
    // points.
    ASSERT_GT(counter.Writes(), 20);

    // Each budget cuts the scenario short after exactly that many writes, covering every write
    // position once.
    for (int budget = 0; budget < counter.Writes(); ++budget) {
        // Each round starts again from the empty storage saved before any scenario ran.
        ASSERT_TRUE(WriteWholeFile(m_path, empty));
        Crash crash(budget);
        CFileEx::SetFaultInjector(&crash);
        ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
        CrashScenario(m_storage, Root());
        // Closing may fail because writes are refused, so its status is not checked.
        m_storage.CloseStorage();
        CFileEx::SetFaultInjector(nullptr);
        // The checker returns a list of problems; joining an empty list gives "", which is what
        // the test expects.
        EXPECT_EQ(CheckStorageFile(m_path, true).join("; ").toStdString(), "") << "crash after write " << budget;
        ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK) << budget;
        EXPECT_TRUE(WalkEverything(m_storage, Root())) << "crash after write " << budget;
        // Work goes on in the file: a new entry is linked behind every entry that survived.
        uint32_t before = 0, after = 0;
        ASSERT_EQ(m_storage.GetFilesCnt(Root(), &before, 0x07), QZ_S_OK);
        ASSERT_EQ(m_storage.CreateFileW(Root(), "after the crash", QString(), nullptr), QZ_S_OK);
        ASSERT_EQ(m_storage.GetFilesCnt(Root(), &after, 0x07), QZ_S_OK);
        // Exactly one more entry is counted, so the new entry was linked behind every surviving
        // entry and none of them was lost.
        EXPECT_EQ(after, before + 1) << budget;
        ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
        EXPECT_EQ(CheckStorageFile(m_path, true).join("; ").toStdString(), "") << "after write " << budget;
    }
    m_checkAtEnd = false;
}

// A rename that moves the record links the new record before it marks the old one deleted. A crash between the
// two writes leaves two live entries that share one body (or one sub-folder): removing either of them must leave
// the other whole, in a small folder and in one large enough for a name index.
TEST_F(StorageTest, CrashInAMovingRenameLeavesTheSurvivorWhole)
{
    const QByteArray text = QByteArray("body text ").repeated(300);
    const QString oldName = QStringLiteral("entry");
    const QString newName = QStringLiteral("entry, renamed to a name that does not fit in place");
    // Each pair is (entry is a folder, number of filler files). The four cases combine file or
    // folder with a small root or a root holding 40 fillers.
    for (const auto [folder, fillers] : {std::pair(false, 0), std::pair(true, 0), std::pair(false, 40),
                                         std::pair(true, 40)}) {
        SCOPED_TRACE(std::string(folder ? "folder" : "file") + (fillers ? " in a large folder" : ""));
        CreateAndOpen();
        for (int i = 0; i < fillers; ++i)
            AddFileWithBody(Root(), QString("filler%1").arg(i), "filler");
        uint32_t sub = QZ_NO_HANDLE;
        if (folder) {
            ASSERT_EQ(m_storage.CreateFolder(Root(), oldName, QString(), &sub), QZ_S_OK);
            AddFileWithBody(sub, QStringLiteral("inner"), text);
            ASSERT_EQ(m_storage.CloseFolder(sub), QZ_S_OK);
        } else {
            AddFileWithBody(Root(), oldName, text);
        }
        ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
        const QByteArray before = ReadWholeFile(m_path);
        const auto exists = [&](const QString& name) {
            return (folder ? m_storage.DoesFolderExist(Root(), name) : m_storage.DoesFileExist(Root(), name)) == QZ_S_OK;
        };
        const auto renameUntil = [&](CFileFaultInjector* crash) {
            ASSERT_TRUE(WriteWholeFile(m_path, before));
            CFileEx::SetFaultInjector(crash);
            ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
            folder ? m_storage.RenameFolder(Root(), oldName, newName, QString())
                   : m_storage.RenameFile(Root(), oldName, newName, QString());
            m_storage.CloseStorage();
            CFileEx::SetFaultInjector(nullptr);
        };
        // The uninterrupted rename is run once only to count its writes.
        Crash counter(1 << 30);
        renameUntil(&counter);

        // The loop runs to `<=` so the last round allows every write and the rename completes.
        for (int budget = 0; budget <= counter.Writes(); ++budget) {
            // Each crash point is replayed twice, removing the old name once and the new name
            // once.
            for (const QString& removed : {oldName, newName}) {
                Crash crash(budget);
                renameUntil(&crash);
                ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
                // Both names exist only when the crash fell between linking the new record and
                // deleting the old one. Only then is one of them removed.
                if (exists(oldName) && exists(newName)) {
                    EXPECT_EQ(folder ? m_storage.RemoveFolder(Root(), removed) : m_storage.RemoveFile(Root(), removed),
                              QZ_S_OK);
                }
                // Exactly one of the two names must remain, whatever the crash point.
                ASSERT_NE(exists(oldName), exists(newName)) << "crash after write " << budget;
                const QString survivor = exists(oldName) ? oldName : newName;
                uint32_t parent = Root();
                if (folder) {
                    ASSERT_EQ(m_storage.OpenFolder(Root(), survivor, &parent), QZ_S_OK);
                }
                uint32_t body = QZ_NO_HANDLE;
                // For a folder the shared content is the "inner" file inside the survivor; for a
                // file it is the survivor's own body.
                ASSERT_EQ(m_storage.OpenFile(parent, folder ? QStringLiteral("inner") : survivor, QString(), &body),
                          QZ_S_OK);
                EXPECT_EQ(ReadBody(body), text) << "crash after write " << budget << ", removed " << removed.toStdString();
                ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
            }
        }
    }
}

TEST_F(StorageTest, DamagedReservedLengthIsNeverReusedOrRewritten)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFileW(Root(), "a", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "b", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "c", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFile(Root(), "a"), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    QByteArray bytes = ReadWholeFile(m_path);
    // `a` is the record of the removed "a", and `b` is the record linked after it.
    const uint32_t a = LoadU32(bytes, 5134 + 17);
    const uint32_t b = LoadU32(bytes, a + 23);
    for (uint32_t record : {a, b}) {
        bytes[record + 47] = char(0x60);  // reserved room of 0xEA60 bytes: far beyond the block
        bytes[record + 48] = char(0xEA);
    }
    ASSERT_TRUE(WriteWholeFile(m_path, bytes));
    m_checkAtEnd = false;
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    // With reuse switched on, the deleted record of "a" would be a candidate for the next new
    // entry.
    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, 0), QZ_S_OK);
    // Creation must succeed without trusting the damaged reserved length of the free record.
    ASSERT_EQ(m_storage.CreateFileW(Root(), "a longer name that would spill", QString(), nullptr), QZ_S_OK);
    // A rename that would grow into the falsely reserved room is refused instead of rewriting the
    // record.
    EXPECT_EQ(m_storage.RenameFile(Root(), "b", "a much longer name for b", QString()), QZ_E_FAIL);
    // The refused rename left all three entries in place.
    for (const char* name : {"b", "c", "a longer name that would spill"})
        EXPECT_EQ(m_storage.DoesFileExist(Root(), name), QZ_S_OK) << name;
}
