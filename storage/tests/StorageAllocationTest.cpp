// Allocation of data sectors and the free-space index of released sectors.
#include "StorageTestSupport.h"

#include "qzshared/QzStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The entries of a free-space index file, as {kind, size, address}.
struct FreeEntry {
    uint8_t kind;
    uint32_t size;
    uint32_t address;
    // The defaulted comparison lets whole entries or vectors of entries be compared in one
    // expectation.
    bool operator==(const FreeEntry&) const = default;
};

std::vector<FreeEntry> ReadFreeSpaceIndex(CDataStorage& storage, const QString& path)
{
    std::vector<FreeEntry> entries;
    uint32_t index = QZ_NO_HANDLE;
    // EXPECT rather than ASSERT is used here because gtest's fatal assertions need a function
    // returning void, and this one returns the entries.
    EXPECT_EQ(storage.OpenIndex(path, &index), QZ_S_OK);
    ENTRY entry;
    // The walk runs in key order from the first entry and stops at the first status other than
    // QZ_S_OK, so an empty index gives an empty vector.
    for (int32_t status = storage.IndexGoFirst(index, &entry); status == QZ_S_OK;
         status = storage.IndexGoNext(index, &entry))
        entries.push_back({BTreeKeyKind(entry), BTreeKeySize(entry), entry.recptr});
    EXPECT_EQ(storage.CloseIndex(index), QZ_S_OK);
    return entries;
}

// Writes a body whose sectors get the given capacities, in one data block.
void WriteBodyWithSectors(CDataStorage& storage, uint32_t folder, const QString& name,
                          std::initializer_list<uint32_t> capacities)
{
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(storage.CreateFileW(folder, name, QString(), &handle), QZ_S_OK);
    for (uint32_t capacity : capacities) {
        // Setting the increase size to the capacity before writing exactly that many bytes makes
        // each write fill one sector of that capacity; the expected sizes in the tests below rest
        // on this.
        ASSERT_EQ(storage.SetSectorIncreaseSize(handle, capacity), QZ_S_OK);
        const QByteArray bytes(int(capacity), 's');
        ASSERT_EQ(storage.WriteBlock(handle, bytes.constData(), capacity), QZ_S_OK);
    }
    ASSERT_EQ(storage.CloseFile(handle), QZ_S_OK);
}
}  // namespace

// Three adjacent sectors freed together become a single entry whose size counts every capacity
// plus the 18-byte headers between them: 1024 + 18 + 2000 + 18 + 500 = 3560.
TEST_F(StorageTest, RemovedBodyIsRecordedAsOneMergedRunAndNotReusedByDefault)
{
    CreateAndOpen();
    WriteBodyWithSectors(m_storage, Root(), "three", {1024, 2000, 500});
    const QString index = m_dir.filePath("volume.QZD");
    // The free-space index file is created only when something is first released, not when the
    // storage is created.
    EXPECT_FALSE(QFile::exists(index));
    ASSERT_EQ(m_storage.RemoveFile(Root(), "three"), QZ_S_OK);
    EXPECT_TRUE(QFile::exists(index));
    const qint64 before = QFileInfo(m_path).size();
    AddFileWithBody(Root(), "next", QByteArray(30000, 'n'));
    EXPECT_GT(QFileInfo(m_path).size(), before);  // default options: appended, not reused
    Reopen();
    // Reading after Reopen checks what was written to disk, not what the open storage still holds.
    const auto entries = ReadFreeSpaceIndex(m_storage, index);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, QZ_FREE_SECTORS);
    EXPECT_EQ(entries[0].size, 1024u + 18 + 2000 + 18 + 500);
}

TEST_F(StorageTest, ReleasedRunIsTakenWhenTheDataBlockIsFull)
{
    CreateAndOpen();
    WriteBodyWithSectors(m_storage, Root(), "run", {4000});
    // The 4000-byte sector takes 4018 bytes with its header; the filler takes 32768 - 4036 + 18,
    // so together they use the block's 32768 bytes exactly.
    WriteBodyWithSectors(m_storage, Root(), "filler", {32768 - 4018 - 18});  // the data block is now full
    ASSERT_EQ(m_storage.RemoveFile(Root(), "run"), QZ_S_OK);
    // Clearing QZ_OPT_NO_SECTOR_REUSE from the defaults turns reuse on; the test before this shows
    // that by default nothing is reused.
    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, QZ_OPT_DEFAULT & ~QZ_OPT_NO_SECTOR_REUSE), QZ_S_OK);
    const qint64 before = QFileInfo(m_path).size();
    AddFileWithBody(Root(), "reuser", QByteArray(3900, 'r'));
    // An unchanged file size shows the 3900-byte body went into the released 4000-byte run rather
    // than a new block.
    EXPECT_EQ(QFileInfo(m_path).size(), before);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "reuser", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray(3900, 'r'));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    Reopen();
    EXPECT_TRUE(ReadFreeSpaceIndex(m_storage, m_dir.filePath("volume.QZD")).empty());
}

TEST_F(StorageTest, ReuseTakesOnlyReleasedRunsOfTheAskedKindAndSize)
{
    CreateAndOpen();
    WriteBodyWithSectors(m_storage, Root(), "live", {2000});
    WriteBodyWithSectors(m_storage, Root(), "filler", {32768 - 2018 - 18});  // the data block is now full
    QByteArray bytes = ReadWholeFile(m_path);
    // The pattern is the live sector's 'D' mark followed by the low bytes of its 2000 capacity,
    // since the capacity sits two bytes after the mark.
    const uint32_t liveSector = uint32_t(bytes.indexOf(QByteArray("D\x00\xD0\x07", 4)));
    // Entries that must not be taken: another kind, too small, and one naming a sector still in use.
    const uint32_t index = m_storage.FreeSpaceIndex();
    // Each entry is keyed by kind and then size: kind 2 at 9000, kind 1 at 100, which is below
    // both requests, and kind 1 at 2000 naming the live sector.
    for (const auto& [kind, size, address] : {std::tuple{2, 9000u, 5120u}, std::tuple{1, 100u, 5120u},
                                              std::tuple{1, 2000u, liveSector}}) {
        ENTRY entry;
        BTreeSetKindSizeKey(&entry, uint8_t(kind), size);
        entry.recptr = address;
        ASSERT_EQ(m_storage.IndexInsert(index, &entry), QZ_S_OK);
    }
    // An option value of 0 clears the no-reuse bit, so reuse is on.
    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, 0), QZ_S_OK);
    const qint64 before = QFileInfo(m_path).size();
    AddFileWithBody(Root(), "wants 1500", QByteArray(1500, 'w'));
    // The lookup for 1500 lands on the kind-1 entry of 2000 at the live sector, refuses it and
    // appends instead.
    EXPECT_GT(QFileInfo(m_path).size(), before);
    // The rejected entry has left the index; now only the other kind lies at or after the size asked for.
    WriteBodyWithSectors(m_storage, Root(), "fills the new block", {32768 - 2 * 1042 - 18});
    const qint64 grown = QFileInfo(m_path).size();
    AddFileWithBody(Root(), "wants 500", QByteArray(500, 'v'));
    // Only the kind-2 entry lies at or after kind 1 size 500, and it is of another kind, so the
    // body is appended again.
    EXPECT_GT(QFileInfo(m_path).size(), grown);
    uint32_t handle = QZ_NO_HANDLE;
    // Both bodies are read back, which shows the refused entry did not lead to the live sector
    // being overwritten.
    for (const auto& [name, body] : {std::pair{"wants 1500", QByteArray(1500, 'w')}, std::pair{"live", QByteArray(2000, 's')}}) {
        ASSERT_EQ(m_storage.OpenFile(Root(), name, QString(), &handle), QZ_S_OK);
        EXPECT_EQ(ReadBody(handle), body) << name;
        ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    }
}

TEST_F(StorageTest, DataBlockRoomDecidesWhereTheNextSectorGoes)
{
    CreateAndOpen();
    // 60 bytes left in the data block give the next body a first sector of 42 bytes.
    WriteBodyWithSectors(m_storage, Root(), "a", {32768 - 60 - 18});
    AddFileWithBody(Root(), "b", QByteArray(100, 'b'));
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    QByteArray bytes = ReadWholeFile(m_path);
    const uint32_t block = LoadU32(bytes, 25);
    // The block's sectors begin 14 bytes after its address; the sector of "a" takes 32708 bytes
    // with its header, so "b" begins at the 60 bytes left.
    const uint32_t sector = block + 14 + 32708;
    EXPECT_EQ(bytes[sector], 'D');
    // The capacity is read two bytes after the 'D' mark: the 60 bytes left less the 18-byte header
    // gives 42.
    EXPECT_EQ(LoadU32(bytes, sector + 2), 42u);
    EXPECT_NE(LoadU32(bytes, 29), block);  // the rest went into a new data block

    // 49 bytes left: the block takes no sector at all.
    m_path = m_dir.filePath("second.qzs");
    CreateAndOpen();
    WriteBodyWithSectors(m_storage, Root(), "a", {32768 - 49 - 18});
    AddFileWithBody(Root(), "b", QByteArray(10, 'b'));
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    bytes = ReadWholeFile(m_path);
    const uint32_t first = LoadU32(bytes, 25);
    // The value six bytes into the block stays at 32768 - 49, so none of the 49 remaining bytes
    // were used for "b".
    EXPECT_EQ(LoadU32(bytes, first + 6), 32768u - 49);
    EXPECT_NE(LoadU32(bytes, 29), first);
}

TEST_F(StorageTest, IndexNameReplacesOnlyTheFileNameExtension)
{
    // A dot in the directory name must not be taken as the start of the file's extension.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("cat.v2"));
    m_path = m_dir.filePath("cat.v2/volume");
    CreateAndOpen();
    AddFileWithBody(Root(), "f", QByteArray(10, 'f'));
    ASSERT_EQ(m_storage.RemoveFile(Root(), "f"), QZ_S_OK);
    EXPECT_TRUE(QFile::exists(m_dir.filePath("cat.v2/volume.QZD")));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("cat.QZD")));
}

TEST_F(StorageTest, IndexHandlesWrapTheBTreeOperations)
{
    uint32_t index = QZ_NO_HANDLE;
    const QString path = m_dir.filePath("own.QZD");
    // With no storage open, even creating an index fails.
    EXPECT_EQ(m_storage.CreateIndex(path, &index, QZ_BT_KEY_KIND_SIZE, QZ_BT_DUPLICATES), QZ_E_FAIL);  // closed
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateIndex(path, &index, QZ_BT_KEY_KIND_SIZE, QZ_BT_DUPLICATES), QZ_S_OK);
    ENTRY entry;
    for (uint32_t size : {40u, 60u}) {
        BTreeSetKindSizeKey(&entry, 1, size);
        entry.recptr = size * 10;
        ASSERT_EQ(m_storage.IndexInsert(index, &entry), QZ_S_OK);
    }
    BTreeSetKindSizeKey(&entry, 1, 50);
    // Locate returns the first key at or after the one asked for, so size 50 finds the 60 entry
    // and its address 600.
    ASSERT_EQ(m_storage.IndexLocate(index, &entry), QZ_S_OK);
    EXPECT_EQ(BTreeKeySize(entry), 60u);
    EXPECT_EQ(entry.recptr, 600u);
    BTreeSetKindSizeKey(&entry, 2, 0);
    // Kind is compared before size, and every entry is of kind 1, so nothing lies at or after kind
    // 2.
    EXPECT_EQ(m_storage.IndexLocate(index, &entry), QZ_E_FAIL);
    BTreeSetKindSizeKey(&entry, 1, 40);
    entry.recptr = 400;
    // FindExact matches both the key and the record address, which selects one entry among
    // duplicate keys.
    ASSERT_EQ(m_storage.IndexFindExact(index, &entry), QZ_S_OK);
    ASSERT_EQ(m_storage.IndexDelete(index, &entry), QZ_S_OK);
    EXPECT_EQ(m_storage.IndexFind(index, &entry), QZ_E_FAIL);
    ASSERT_EQ(m_storage.IndexGoLast(index, &entry), QZ_S_OK);
    // After the delete only the 60 entry is left, so the last entry has no predecessor.
    EXPECT_EQ(m_storage.IndexGoPrev(index, &entry), QZ_E_FAIL);
    ASSERT_EQ(m_storage.IndexBufferFlush(index), QZ_S_OK);
    EXPECT_EQ(m_storage.IndexInsert(Root(), &entry), QZ_E_FAIL);  // a folder handle is no index
    EXPECT_EQ(m_storage.CloseIndex(Root()), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseIndex(index), QZ_S_OK);
    // A handle that has been closed is no longer valid, so closing it again fails.
    EXPECT_EQ(m_storage.CloseIndex(index), QZ_E_FAIL);

    uint32_t value = 0;
    ASSERT_EQ(m_storage.GetOptions(QZ_OPTION_REUSE, &value), QZ_S_OK);
    EXPECT_EQ(value, QZ_OPT_DEFAULT);
    // An unknown option number still returns success and leaves the reuse value unchanged.
    EXPECT_EQ(m_storage.SetOptions(7, 1), QZ_S_OK);  // unknown options are ignored
    ASSERT_EQ(m_storage.GetOptions(QZ_OPTION_REUSE, &value), QZ_S_OK);
    EXPECT_EQ(value, QZ_OPT_DEFAULT);
}

TEST_F(StorageTest, IndexOpenedWhileClosingBodiesIsClosedWithTheStorage)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFileW(Root(), "gone", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFile(Root(), "gone"), QZ_S_OK);  // the index takes the handle behind the root's
    uint32_t pending = QZ_NO_HANDLE;
    // The nine trailing arguments create "pending" with flag 0x08; its 32 bytes stay in the chunk
    // buffer until the file is flushed.
    ASSERT_EQ(m_storage.CreateFileW(Root(), "pending", QString(), &pending, 0, nullptr, nullptr, nullptr, 0x08), QZ_S_OK);
    ASSERT_EQ(m_storage.WriteBlock(pending, "text waiting in the chunk buffer", 32), QZ_S_OK);
    WriteBodyWithSectors(m_storage, Root(), "filler", {32768 - 18 - 30});  // the data block keeps 30 bytes
    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, 0), QZ_S_OK);
    // Closing writes the pending chunk; its sector needs a reuse lookup, which opens the index once more.
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    // Success in reopening and removing "filler" shows that the index opened during the close was
    // closed with the storage.
    EXPECT_EQ(m_storage.RemoveFile(Root(), "filler"), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenFile(Root(), "pending", QString(), &pending), QZ_S_OK);
    EXPECT_EQ(ReadBody(pending), QByteArray("text waiting in the chunk buffer"));
    ASSERT_EQ(m_storage.CloseFile(pending), QZ_S_OK);
}
