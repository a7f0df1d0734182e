// The bytes of a storage file: header, fast buffer, first block and root folder header.
#include "StorageTestSupport.h"

#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <utility>
#include <vector>

TEST_F(StorageTest, NewFileHasHeaderFastBufferAndRootBlock)
{
    ASSERT_EQ(m_storage.CreateStorage(m_path, QZ_STORAGE_FLAG_VALID), QZ_S_OK);
    const QByteArray bytes = ReadWholeFile(m_path);
    ASSERT_EQ(bytes.size(), 5120 + 14 + 1024);
    EXPECT_EQ(bytes.left(5), QByteArray("QZSF\0", 5));
    EXPECT_EQ(LoadU16At(bytes, 5), 1);
    EXPECT_EQ(LoadU32(bytes, 17), 5120u);
    EXPECT_EQ(bytes[5120], 'B');
    EXPECT_EQ(bytes[5121], 1);
    EXPECT_EQ(LoadU32(bytes, 5122), 1024u);
    EXPECT_EQ(LoadU32(bytes, 5126), 29u);
    EXPECT_EQ(LoadU32(bytes, 5130), 0xFFFFFFFFu);
    EXPECT_EQ(bytes[5134], 'F');
}

namespace {
// Assembles little-endian bytes field by field, as the format's tables lay them out.
class Bytes {
public:
    Bytes& U8(uint8_t v) { return m_bytes.append(char(v)), *this; }
    Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    Bytes& Text(const char* latin)
    {
        for (const char* c = latin; *c; ++c)
            U16(uint8_t(*c));
        return *this;
    }
    Bytes& Raw(const QByteArray& raw) { return m_bytes.append(raw), *this; }
    Bytes& PadTo(qsizetype size) { return m_bytes.append(size - m_bytes.size(), '\0'), *this; }
    const QByteArray& Get() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr FILETIME kCreated = 0x01D9000000000001ull;
constexpr FILETIME kModified = 0x01D9000000000002ull;
}  // namespace

TEST_F(StorageTest, SmallTreeHasTheExpectedRecordBytes)
{
    CreateAndOpen();
    const char data[2] = {char(0xAA), char(0xBB)};
    ASSERT_EQ(m_storage.CreateFolder(Root(), "A", QString(), nullptr, 0x10, 0, nullptr, &kCreated, &kModified), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "b", "c", nullptr, 2, data, &kCreated, &kModified, 0x10), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    const QByteArray bytes = ReadWholeFile(m_path);

    Bytes header;
    header.Raw(QByteArray("QZSF\0", 5)).U16(1).U16(0).U32(3).U32(0).U32(5120).U32(6158).U32(kNone).U32(kNone);
    header.Raw(QByteArray(8, char(0xFF))).U32(1024).U32(32768).PadTo(65);
    Bytes rootBlock;
    rootBlock.U8('B').U8(1).U32(1024).U32(29 + 53 + 61).U32(6158);
    rootBlock.U8('F').U32(0x100).U32(5120).U32(kNone).U32(kNone).U32(5163).U32(5216).U32(2);
    rootBlock.U8('I').U32(1).U16(0x110).U32(5120).U32(5134).U32(6172).U32(6172).U32(5216).U32(kNone);
    rootBlock.U64(kCreated).U64(kModified).U16(2).U16(2).Text("A");
    rootBlock.U8('I').U32(2).U16(0x70).U32(5120).U32(5134).U32(kNone).U32(kNone).U32(kNone).U32(kNone);
    rootBlock.U64(kCreated).U64(kModified).U16(10).U16(2).U16(2).U16(2).Text("b").Text("c").Raw(QByteArray(data, 2));
    Bytes folderBlock;
    folderBlock.U8('B').U8(1).U32(1024).U32(29).U32(kNone);
    folderBlock.U8('F').U32(0x110).U32(6158).U32(5134).U32(kNone).U32(kNone).U32(kNone).U32(0);

    ASSERT_EQ(bytes.size(), 6158 + 1038);
    EXPECT_EQ(bytes.left(65).toHex(), header.Get().toHex());
    EXPECT_EQ(bytes.mid(5120, rootBlock.Get().size()).toHex(), rootBlock.Get().toHex());
    EXPECT_EQ(bytes.mid(6158, folderBlock.Get().size()).toHex(), folderBlock.Get().toHex());
}

TEST_F(StorageTest, FileWrittenElsewhereOpensWithItsOwnSizesAndRoot)
{
    // Lower-case magic, other block and sector sizes, a data block before the root's block, a folder block
    // larger than 1024, bogus block links and a record with spare reserved room.
    const uint32_t dataBlock = 5120, sector = 5134, folderBlock = 5234, root = 5248, record = 5277;
    Bytes file;
    file.Raw(QByteArray("qzsf\0", 5)).U16(1).U16(0).U32(1).U32(0).U32(folderBlock).U32(folderBlock);
    file.U32(dataBlock).U32(dataBlock).Raw(QByteArray(8, char(0xFF))).U32(2048).U32(65536).PadTo(5120);
    file.U8('B').U8(2).U32(100).U32(23).U32(0x12345678);
    file.U8('D').U8(0).U32(5).U32(5).U32(dataBlock).U32(kNone).Raw("hello").PadTo(folderBlock);
    file.U8('B').U8(1).U32(200).U32(29 + 61).U32(0x7FFFFFFF);
    file.U8('F').U32(0x100).U32(folderBlock).U32(kNone).U32(dataBlock).U32(record).U32(record).U32(1);
    file.U8('I').U32(1).U16(0).U32(folderBlock).U32(root).U32(sector).U32(sector).U32(kNone).U32(5);
    file.U64(kCreated).U64(kModified).U16(10).U16(6).Text("Doc").PadTo(folderBlock + 14 + 200);
    ASSERT_TRUE(WriteWholeFile(m_path, file.Get()));

    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "doc"), QZ_S_OK);  // flag bit 1 clear: without case
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "Doc", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray("hello"));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    // Writing into it keeps it consistent.
    AddFileWithBody(Root(), "more", QByteArray(3000, 'm'));
    ASSERT_EQ(m_storage.RenameFile(Root(), "doc", "dc", QString()), QZ_S_OK);
    Reopen();
    ASSERT_EQ(m_storage.OpenFile(Root(), "more", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray(3000, 'm'));
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
}

TEST_F(StorageTest, MagicIsComparedWithoutCase)
{
    ASSERT_EQ(m_storage.CreateStorage(m_path, QZ_STORAGE_FLAG_VALID), QZ_S_OK);
    QByteArray bytes = ReadWholeFile(m_path);
    for (const auto& [magic, status] : {std::pair{"qZsF", QZ_S_OK}, std::pair{"QZSG", QZ_E_FAIL}}) {
        bytes.replace(0, 4, magic);
        ASSERT_TRUE(WriteWholeFile(m_path, bytes));
        EXPECT_EQ(m_storage.OpenStorage(m_path), status) << magic;
        if (status == QZ_S_OK) {
            ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
        }
    }
    m_checkAtEnd = false;
    QString path;
    EXPECT_EQ(m_storage.GetDataStoragePath(path), QZ_S_OK);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(m_storage.OpenStorage(m_dir.filePath("missing.qzs")), QZ_E_FAIL);
    EXPECT_EQ(m_storage.CreateStorage(m_path, 2), QZ_E_FAIL);  // bit 0 is required
}

TEST_F(StorageTest, FastBufferRoundTripsWhateverItHolds)
{
    QByteArray info(1696, '\0');
    for (int i = 0; i < info.size(); ++i)
        info[i] = char(i % 3 == 0 ? '\n' : (i * 13) & 0xFF);
    ASSERT_EQ(m_storage.CreateStorage(m_path, 3, info.constData(), uint32_t(info.size())), QZ_S_OK);
    EXPECT_EQ(m_storage.CreateStorage(m_dir.filePath("big.qzs"), 3, QByteArray(4097, 'x').constData(), 4097), QZ_E_FAIL);
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    QByteArray read(1696, '\0');
    ASSERT_EQ(m_storage.ReadFastBuffer(read.data(), 1696), QZ_S_OK);
    EXPECT_EQ(read, info);
    EXPECT_EQ(m_storage.ReadFastBuffer(read.data(), 4097), QZ_E_FAIL);
    EXPECT_EQ(m_storage.WriteFastBuffer(QByteArray(4097, 'x').constData(), 4097), QZ_E_FAIL);
    ASSERT_EQ(m_storage.WriteFastBuffer("new", 3), QZ_S_OK);
    Reopen();
    ASSERT_EQ(m_storage.ReadFastBuffer(read.data(), 4), QZ_S_OK);
    EXPECT_EQ(read.left(4), QByteArray("new") + info.mid(3, 1));
    uint16_t major = 0, minor = 9;
    ASSERT_EQ(m_storage.GetDataStorageVersion(&major, &minor), QZ_S_OK);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    FILETIME created = 0, modified = 0;
    ASSERT_EQ(m_storage.GetStorageTimeStamps(&created, &modified), QZ_S_OK);
    EXPECT_GT(modified, QZ_FILETIME_UNIX_EPOCH);
    EXPECT_LE(created, modified);
}

TEST_F(StorageTest, ReadOnlyFileOpensForBrowsingAndRefusesWrites)
{
    CreateAndOpen();
    AddFileWithBody(Root(), "f", "body");
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    ASSERT_TRUE(QFile::setPermissions(m_path, QFileDevice::ReadOwner));
    const QByteArray before = ReadWholeFile(m_path);
    // A user who may write any file gets the file marked immutable instead, where the system allows it.
    struct Immutable {
        QString path;
        bool set = false;
        ~Immutable()
        {
            if (set)
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        }
    } immutable{m_path};
    if (QFile(m_path).open(QIODevice::ReadWrite))
        immutable.set = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
    if (QFile(m_path).open(QIODevice::ReadWrite))
        GTEST_SKIP() << "the file cannot be made read-only here";
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "f", QString(), &handle), QZ_S_OK);
    EXPECT_EQ(ReadBody(handle), QByteArray("body"));
    EXPECT_EQ(m_storage.WriteBlock(handle, "x", 1), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    EXPECT_EQ(m_storage.CreateFolder(Root(), "new", QString()), QZ_E_FAIL);
    EXPECT_EQ(m_storage.RemoveFile(Root(), "f"), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    EXPECT_EQ(ReadWholeFile(m_path), before);
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

namespace {
// Fails every write to the file, as a full disk does.
class FullDisk : public CFileFaultInjector {
public:
    bool AllowWrite(uint64_t, uint32_t) override { return ++m_writes, false; }
    int m_writes = 0;
};

// Writes a tree larger than the page cache of the file (so that gathered pages leave while the work goes on),
// with fixed times, then changes it in place: headers far back in the file, a rename that moves a record, a
// removed body, a removed folder.
void WriteLargeTree(CDataStorage& storage, uint32_t root)
{
    const FILETIME time = 0x01D9000000000000ull;
    std::vector<uint32_t> folders;
    for (int f = 0; f < 12; ++f) {
        uint32_t folder = QZ_NO_HANDLE;
        ASSERT_EQ(storage.CreateFolder(root, QStringLiteral("folder%1").arg(f), "alias", &folder, 0x10, 0, nullptr,
                                       &time, &time),
                  QZ_S_OK);
        folders.push_back(folder);
    }
    for (int i = 0; i < 600; ++i) {
        // Files go round the folders, so every folder's header and last entry are rewritten again and again.
        const uint32_t folder = folders[size_t(i) % folders.size()];
        const bool compressed = i % 3 != 0;
        const QByteArray body = QByteArray("catalogue text ").repeated(compressed ? 40 + i : 60 + 7 * i);
        uint32_t handle = QZ_NO_HANDLE;
        ASSERT_EQ(storage.CreateFileW(folder, QStringLiteral("file%1").arg(i), QString(), &handle, 4, "data", &time,
                                      &time, compressed ? 0x18 : 0x10),
                  QZ_S_OK);
        ASSERT_EQ(storage.WriteBlock(handle, body.constData(), uint32_t(body.size())), QZ_S_OK);
        ASSERT_EQ(storage.CloseFile(handle), QZ_S_OK);
    }
    ASSERT_EQ(storage.RenameFile(folders[0], "file0", "file0, renamed to a name that does not fit in place", "al"),
              QZ_S_OK);
    ASSERT_EQ(storage.RemoveFileBody(folders[1], "file1"), QZ_S_OK);
    for (const uint32_t folder : folders)
        ASSERT_EQ(storage.CloseFolder(folder), QZ_S_OK);
    ASSERT_EQ(storage.RemoveFolder(root, "folder2"), QZ_S_OK);
}
}  // namespace

TEST_F(StorageTest, GatheredWritesGiveTheSameFileAsWritesOneByOne)
{
    QByteArray files[2];
    for (const bool gather : {false, true}) {
        CreateAndOpen();
        if (gather) {
            ASSERT_EQ(m_storage.GatherWrites(true), QZ_S_OK);
        }
        WriteLargeTree(m_storage, Root());
        ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
        files[gather] = ReadWholeFile(m_path);
    }
    EXPECT_GT(files[0].size(), 4 << 20);  // more than the file's page cache holds
    EXPECT_TRUE(files[0] == files[1]);
}

TEST_F(StorageTest, GatheredWritesThatCannotReachTheDiskFailTheClose)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.GatherWrites(true), QZ_S_OK);
    FullDisk disk;
    CFileEx::SetFaultInjector(&disk);
    // The small change stays in memory: it succeeds, and only the close finds that the disk is full.
    EXPECT_EQ(m_storage.CreateFileW(Root(), "file", QString(), nullptr), QZ_S_OK);
    EXPECT_EQ(disk.m_writes, 0);
    EXPECT_EQ(m_storage.CloseStorage(), QZ_E_FAIL);
    CFileEx::SetFaultInjector(nullptr);
    EXPECT_GT(disk.m_writes, 0);
}

// A locked storage is a new file, ready to use, whose lock no other open of it can take: not while it is open,
// not after CloseStorage while the descriptor from KeepLock stays open, and only once that is closed too.
TEST_F(StorageTest, ALockedStorageIsNewAndHeldUntilItsLastDescriptorCloses)
{
    const auto lockable = [this] {
        CFileEx other;
        return other.Open(m_path, CFileEx::modeReadWrite) && other.LockExclusive(m_path);
    };
    ASSERT_EQ(m_storage.CreateLockedStorage(AT_FDCWD, m_path, 3, "info", 4), QZ_S_OK);
    uint32_t folder = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(Root(), QStringLiteral("Docs"), QString(), &folder), QZ_S_OK);
    EXPECT_FALSE(lockable());
    const int kept = m_storage.KeepLock();
    ASSERT_GE(kept, 0);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    EXPECT_FALSE(lockable());
    close(kept);
    EXPECT_TRUE(lockable());
    EXPECT_EQ(m_storage.KeepLock(), -1);

    const QByteArray before = ReadWholeFile(m_path);
    EXPECT_EQ(m_storage.CreateLockedStorage(AT_FDCWD, m_path, 3, nullptr, 0), QZ_E_FAIL);
    EXPECT_EQ(m_storage.GetLastError(), EEXIST);
    EXPECT_EQ(ReadWholeFile(m_path), before);
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    char info[4] = {};
    ASSERT_EQ(m_storage.ReadFastBuffer(info, 4), QZ_S_OK);
    EXPECT_EQ(QByteArray(info, 4), QByteArray("info"));
    EXPECT_EQ(m_storage.OpenFolder(Root(), QStringLiteral("Docs"), &folder), QZ_S_OK);
}

// Glancing reads of pages that are not cached, before and after writes, read what the file holds: reads that
// cross a window's end, a second window in one page, the file's end, a page cached before the glance, and
// bytes just overwritten in a page that was never cached whole.
TEST_F(StorageTest, GlancingReadsSeeTheFileAndEveryWrite)
{
    constexpr uint32_t kPage = 32 * 1024;
    const QString path = m_dir.filePath(QStringLiteral("plain.bin"));
    std::vector<uint8_t> bytes(3 * kPage + 100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    {
        CFileEx file;
        ASSERT_TRUE(file.Open(path, CFileEx::modeCreate));
        ASSERT_EQ(file.WriteEx(bytes.data(), uint32_t(bytes.size())), QZ_S_OK);
    }
    CFileEx file;
    ASSERT_TRUE(file.Open(path, CFileEx::modeReadWrite));
    const auto expectRead = [&](uint32_t at, uint32_t count) {
        std::vector<uint8_t> read(count);
        ASSERT_TRUE(file.Seek(at, CFileEx::begin));
        ASSERT_EQ(file.ReadExact(read.data(), count), QZ_S_OK) << at;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin() + at)) << at;
    };
    const uint32_t kEnd = uint32_t(bytes.size());
    expectRead(kPage + 500, 10);  // cached whole before glancing
    file.SetGlancing(true);
    for (const auto& [at, count] : std::vector<std::pair<uint32_t, uint32_t>>{
             {100, 40}, {4090, 20}, {kPage + 10, 8}, {kPage + 9000, 8}, {2 * kPage + 20, 6000}, {kEnd - 10, 10}})
        expectRead(at, count);
    const uint32_t written = 2 * kPage + 50;
    expectRead(written - 20, 60);
    const uint8_t change[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(file.Seek(written, CFileEx::begin));
    ASSERT_EQ(file.WriteEx(change, sizeof change), QZ_S_OK);
    std::copy(std::begin(change), std::end(change), bytes.begin() + written);
    expectRead(written - 20, 60);
    file.SetGlancing(false);
    expectRead(written - 20, 60);
}
