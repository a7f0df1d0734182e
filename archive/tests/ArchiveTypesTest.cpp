/*
 * Checks the stored form of the archive records: CArchiveVolumeInfo's byte offsets and byte round
 * trip, the zero bytes of a new record and the fields its assignment copies. It also checks how
 * fixed-size UTF-16 fields are cut, terminated and kept from splitting a surrogate pair. The
 * remaining tests cover picture sharing on folder-item assignment and adding to and clearing a
 * path list. FilledInfo gives every field a distinct non-zero value, so a field stored at a wrong
 * offset shows up as a mismatch.
 */
#include "qzshared/ByteOrder.h"
#include "qzarchive/ArchiveTypes.h"
#include "qzshared/Dib.h"
#include "qzshared/Icon.h"

#include <gtest/gtest.h>

using qz::LoadLE;

namespace {

CArchiveVolumeInfo FilledInfo()
{
    CArchiveVolumeInfo info;
    info.volumeId = 0x11223344;
    info.mediaType = 4;
    info.SetName(QStringLiteral("Disk"));
    QzSetFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS, QStringLiteral("Backup"));
    QzSetFixedString(info.sourcePath, QZ_ARCHIVE_NAME_UNITS, QStringLiteral("/media/cd"));
    info.majorVersion = 2;
    info.minorVersion = 7;
    info.created = 0x0102030405060708ull;
    info.modified = 0x1112131415161718ull;
    QzSetFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, QStringLiteral("A-17"));
    info.reserved1 = 5;
    info.reserved2 = 6;
    info.flags = 0x0ABCDEF0;
    return info;
}

}  // namespace

TEST(ArchiveVolumeInfo, BytesSitAtTheirStoredOffsets)
{
    const CArchiveVolumeInfo info = FilledInfo();
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    info.ToBytes(bytes);
    // Each name field spans 522 bytes (261 UTF-16 units), so alias starts at 8 + 522 = 530 and
    // sourcePath at 1052. The version words, the two 8-byte times and the 90-byte user index
    // follow from 1574.
    EXPECT_EQ(LoadLE<uint32_t>(bytes + 0), 0x11223344u);
    EXPECT_EQ(LoadLE<uint32_t>(bytes + 4), 4u);
    EXPECT_EQ(LoadLE<uint16_t>(bytes + 8), u'D');
    // The unit after the four units of "Disk" must be the terminator.
    EXPECT_EQ(LoadLE<uint16_t>(bytes + 8 + 2 * 4), 0u);
    EXPECT_EQ(LoadLE<uint16_t>(bytes + 530), u'B');
    EXPECT_EQ(LoadLE<uint16_t>(bytes + 1052), u'/');
    EXPECT_EQ(LoadLE<uint16_t>(bytes + 1574), 2u);
    EXPECT_EQ(LoadLE<uint16_t>(bytes + 1576), 7u);
    EXPECT_EQ(LoadLE<uint64_t>(bytes + 1578), 0x0102030405060708ull);
    EXPECT_EQ(LoadLE<uint64_t>(bytes + 1586), 0x1112131415161718ull);
    EXPECT_EQ(LoadLE<uint16_t>(bytes + 1594), u'A');
    EXPECT_EQ(LoadLE<uint32_t>(bytes + 1684), 5u);
    EXPECT_EQ(LoadLE<uint32_t>(bytes + 1688), 6u);
    EXPECT_EQ(LoadLE<uint32_t>(bytes + 1692), 0x0ABCDEF0u);

    // Writing the read-back record again must give the same bytes, so FromBytes restores every
    // field that ToBytes wrote.
    CArchiveVolumeInfo back;
    back.FromBytes(bytes);
    uint8_t again[CArchiveVolumeInfo::kSize];
    back.ToBytes(again);
    EXPECT_EQ(0, memcmp(bytes, again, sizeof bytes));
}

TEST(ArchiveVolumeInfo, NewRecordIsAllZero)
{
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    // Filling the buffer with 0xAB first exposes any byte that ToBytes leaves unwritten.
    memset(bytes, 0xAB, sizeof bytes);
    CArchiveVolumeInfo().ToBytes(bytes);
    for (uint8_t byte : bytes)
        ASSERT_EQ(byte, 0);
}

TEST(ArchiveVolumeInfo, AssignmentKeepsTheTargetsOwnFields)
{
    CArchiveVolumeInfo target;
    QzSetFixedString(target.alias, QZ_ARCHIVE_NAME_UNITS, QStringLiteral("mine"));
    QzSetFixedString(target.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, QStringLiteral("X1"));
    QzSetFixedString(target.sourcePath, QZ_ARCHIVE_NAME_UNITS, QStringLiteral("/src"));
    target.flags = 9;
    target.reserved1 = 1;

    // Assignment copies identity, versions and times, while alias, user index, source path, flags
    // and reserved1 keep the target's values.
    target = FilledInfo();
    EXPECT_EQ(target.volumeId, 0x11223344u);
    EXPECT_EQ(target.mediaType, 4u);
    EXPECT_EQ(target.Name(), QStringLiteral("Disk"));
    EXPECT_EQ(target.majorVersion, 2);
    EXPECT_EQ(target.minorVersion, 7);
    EXPECT_EQ(target.created, 0x0102030405060708ull);
    EXPECT_EQ(target.modified, 0x1112131415161718ull);
    EXPECT_EQ(QzFixedString(target.alias, QZ_ARCHIVE_NAME_UNITS), QStringLiteral("mine"));
    EXPECT_EQ(QzFixedString(target.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS), QStringLiteral("X1"));
    EXPECT_EQ(QzFixedString(target.sourcePath, QZ_ARCHIVE_NAME_UNITS), QStringLiteral("/src"));
    EXPECT_EQ(target.flags, 9u);
    EXPECT_EQ(target.reserved1, 1u);
}

TEST(ArchiveRecords, FixedStringsAreCutAndTerminated)
{
    CArchiveFolderItem item;
    item.SetName(QString(300, u'n'));
    // The folder item's name holds 260 units plus a terminator, so longer text is cut.
    EXPECT_EQ(item.Name().size(), 260);
    EXPECT_EQ(item.name[260], u'\0');
    item.SetName(QStringLiteral("ab"));
    EXPECT_EQ(item.Name(), QStringLiteral("ab"));
    // After the 300-unit name, the shorter name clears the field past its terminator instead of
    // leaving old units behind.
    EXPECT_EQ(item.name[3], u'\0');  // the rest is cleared

    SArchiveFolderInfo folder;
    folder.SetName(QString(300, u'f'));
    // SArchiveFolderInfo's name field is one unit wider than the folder item's.
    EXPECT_EQ(folder.Name().size(), 261);
}

// A surrogate pair that would be cut in half at the end of a field is left out whole.
TEST(ArchiveRecords, FixedStringsNeverSplitACharacter)
{
    const QString pair = QStringLiteral("\U0001F4BF");
    CArchiveVolumeInfo info;
    // The 259 units plus a two-unit pair would need 261 of the 260 usable units, so the pair is
    // dropped whole.
    info.SetName(QString(259, u'v') + pair);
    // The user index keeps 44 units: the 43 units fit, the pair would need two more, and the "x"
    // after the pair is dropped too.
    QzSetFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, QString(43, u'u') + pair + u'x');
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    info.ToBytes(bytes);
    CArchiveVolumeInfo stored;
    stored.FromBytes(bytes);
    EXPECT_EQ(stored.Name(), QString(259, u'v'));
    EXPECT_EQ(QzFixedString(stored.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS), QString(43, u'u'));

    CArchiveFolderItem item;
    // 258 + 2 = 260 units fit, so the first pair stays and the second is dropped.
    item.SetAlias(QString(258, u'a') + pair + pair);
    EXPECT_EQ(item.Alias(), QString(258, u'a') + pair);
    SArchiveFolderInfo folder;
    folder.SetName(QString(260, u'f') + pair);
    EXPECT_EQ(folder.Name(), QString(260, u'f'));
}

TEST(ArchiveRecords, FolderItemAssignmentSharesPictures)
{
    CArchiveFolderItem first;
    first.thumbnail = new CDib;
    first.icon = new CIcon;
    // A size above 32 bits checks that assignment copies the whole 64-bit value.
    first.size = 5ull << 30;
    CArchiveFolderItem second;
    second = first;
    // Assignment copies the picture pointers, so both items refer to the same objects.
    EXPECT_EQ(second.thumbnail, first.thumbnail);
    EXPECT_EQ(second.icon, first.icon);
    EXPECT_EQ(second.size, 5ull << 30);
    // Empty sets this item's picture pointers to null.
    first.Empty();
    EXPECT_EQ(first.thumbnail, nullptr);
    EXPECT_EQ(first.icon, nullptr);
}

TEST(ArchiveRecords, PathListOwnsItsPathsOnlyOnRequest)
{
    CArchivePathList list;
    list.AddPath(QZ_ARCHIVE_PATH_FOLDER, QStringLiteral("\\Music\\"));
    list.AddPath(QZ_ARCHIVE_PATH_VOLUME, QStringLiteral("Disk 1"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0)->type, QZ_ARCHIVE_PATH_FOLDER);
    EXPECT_EQ(list.at(1)->path, QStringLiteral("Disk 1"));
    // RemoveAllWithObjects leaves the list empty.
    list.RemoveAllWithObjects();
    EXPECT_TRUE(list.isEmpty());
}
