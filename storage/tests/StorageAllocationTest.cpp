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
    bool operator==(const FreeEntry&) const = default;
};

std::vector<FreeEntry> ReadFreeSpaceIndex(CDataStorage& storage, const QString& path)
{
    std::vector<FreeEntry> entries;
    uint32_t index = QZ_NO_HANDLE;
    EXPECT_EQ(storage.OpenIndex(path, &index), QZ_S_OK);
    ENTRY entry;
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
        ASSERT_EQ(storage.SetSectorIncreaseSize(handle, capacity), QZ_S_OK);
        const QByteArray bytes(int(capacity), 's');
        ASSERT_EQ(storage.WriteBlock(handle, bytes.constData(), capacity), QZ_S_OK);
    }
    ASSERT_EQ(storage.CloseFile(handle), QZ_S_OK);
}
}  // namespace

TEST_F(StorageTest, RemovedBodyIsRecordedAsOneMergedRunAndNotReusedByDefault)
{
    CreateAndOpen();
    WriteBodyWithSectors(m_storage, Root(), "three", {1024, 2000, 500});
    const QString index = m_dir.filePath("volume.QZD");
    EXPECT_FALSE(QFile::exists(index));
    ASSERT_EQ(m_storage.RemoveFile(Root(), "three"), QZ_S_OK);
    EXPECT_TRUE(QFile::exists(index));
    const qint64 before = QFileInfo(m_path).size();
    AddFileWithBody(Root(), "next", QByteArray(30000, 'n'));
    EXPECT_GT(QFileInfo(m_path).size(), before);  // default options: appended, not reused
    Reopen();
    const auto entries = ReadFreeSpaceIndex(m_storage, index);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, QZ_FREE_SECTORS);
    EXPECT_EQ(entries[0].size, 1024u + 18 + 2000 + 18 + 500);
}

TEST_F(StorageTest, ReleasedRunIsTakenWhenTheDataBlockIsFull)
{
    CreateAndOpen();
    WriteBodyWithSectors(m_storage, Root(), "run", {4000});
    WriteBodyWithSectors(m_storage, Root(), "filler", {32768 - 4018 - 18});  // the data block is now full
    ASSERT_EQ(m_storage.RemoveFile(Root(), "run"), QZ_S_OK);
    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, QZ_OPT_DEFAULT & ~QZ_OPT_NO_SECTOR_REUSE), QZ_S_OK);
    const qint64 before = QFileInfo(m_path).size();
    AddFileWithBody(Root(), "reuser", QByteArray(3900, 'r'));
    EXPECT_EQ(QFileInfo(m_path).size(), before);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "reuser", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray(3900, 'r'));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    Reopen();
    EXPECT_TRUE(ReadFreeSpaceIndex(m_storage, m_dir.filePath("volume.QZD")).empty());
}

TEST_F(StorageTest, ReuseIgnoresOtherKindsSmallerRunsAndDamagedRuns)
{
    CreateAndOpen();
    WriteBodyWithSectors(m_storage, Root(), "small", {100});
    WriteBodyWithSectors(m_storage, Root(), "run", {2000});
    WriteBodyWithSectors(m_storage, Root(), "filler", {32768 - 118 - 2018 - 18});
    ASSERT_EQ(m_storage.RemoveFile(Root(), "small"), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFile(Root(), "run"), QZ_S_OK);
    // The released 2000-byte run is damaged behind the storage's back: it must not be handed out again.
    const QByteArray bytes = ReadWholeFile(m_path);
    const qsizetype run = bytes.indexOf(QByteArray("D\x01\xD0\x07", 4));
    ASSERT_GT(run, 0);
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(run);
    file.write("X", 1);
    file.close();
    m_checkAtEnd = false;

    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, 0), QZ_S_OK);
    const qint64 before = QFileInfo(m_path).size();
    AddFileWithBody(Root(), "wants 1500", QByteArray(1500, 'w'));  // the 100-byte run is too small
    EXPECT_GT(QFileInfo(m_path).size(), before);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "wants 1500", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray(1500, 'w'));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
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
    const uint32_t sector = block + 14 + 32708;
    EXPECT_EQ(bytes[sector], 'D');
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
    EXPECT_EQ(LoadU32(bytes, first + 6), 32768u - 49);
    EXPECT_NE(LoadU32(bytes, 29), first);
}

TEST_F(StorageTest, IndexNameReplacesOnlyTheFileNameExtension)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("cat.v2"));
    m_path = m_dir.filePath("cat.v2/volume");
    CreateAndOpen();
    AddFileWithBody(Root(), "f", QByteArray(10, 'f'));
    ASSERT_EQ(m_storage.RemoveFile(Root(), "f"), QZ_S_OK);
    EXPECT_TRUE(QFile::exists(m_dir.filePath("cat.v2/volume.QZD")));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("cat.QZD")));
}
