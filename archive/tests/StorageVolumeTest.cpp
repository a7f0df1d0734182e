/*
 * Tests of the volume kind kept in one storage file, each run on a fresh catalogue from
 * CatalogTest. The fixture creates an empty volume "Disk" and drives it through the CArchiveVolume
 * calls: folders, items, their data values, and the enumeration whose current entry most of those
 * calls act on. Several tests then close the volume and open Disk.qzs directly as a CDataStorage.
 * They use that raw view to check the bytes written or to plant entries the volume would not
 * write, then reopen the volume to see how it reads them. The last test covers the base class
 * alone, which answers each volume call as not implemented.
 */
#include "ArchiveStorageVolume.h"
#include "CatalogTestSupport.h"
#include "TestBlobs.h"
#include "qzarchive/VarData.h"
#include "qzshared/ErrorMessage.h"

#include <QObject>

#include <memory>

using archive_test::CatalogTest;
using archive_test::MakeDib;
using archive_test::MakeIcon;

namespace {

// Every item gets the same fixed creation and modification times, so tests can compare the created
// time read back. Attributes default to 0x20, size to 0 and alias to empty.
CArchiveFolderItem Item(const QString& name, uint32_t attributes = 0x20, uint64_t size = 0,
                        const QString& alias = QString())
{
    return archive_test::MakeItem(name, attributes, size, 130000000000000000ull, 130000000100000000ull, alias);
}

// A fixture with one open, empty volume "Disk" in the catalogue root.
class VolumeTest : public CatalogTest {
protected:
    // The catalogue set-up runs first because CreateVolume needs m_catalog ready. A fatal ASSERT
    // here makes gtest skip the test body, so no test runs with an empty m_volume.
    void SetUp() override
    {
        CatalogTest::SetUp();
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Disk"));
        CArchiveVolume* volume = nullptr;
        // CreateVolume hands back a raw pointer; from the next line m_volume owns it and deletes
        // it at teardown or on reset.
        ASSERT_EQ(m_catalog.CreateVolume(&info, &volume, 0), QZ_S_OK);
        m_volume.reset(volume);
    }

    // Closes the volume and opens its file as a storage, for checks of the stored bytes.
    void OpenRaw()
    {
        // The volume is destroyed before the file is opened as a storage, so the volume and the
        // raw view do not hold the file at the same time.
        m_volume.reset();
        ASSERT_EQ(m_raw.OpenStorage(Host(QStringLiteral("Disk.qzs"))), QZ_S_OK);
        // m_rawRoot is the handle that every later raw call uses to reach the root folder's
        // entries.
        ASSERT_EQ(m_raw.GetRootFolderHandle(&m_rawRoot), QZ_S_OK);
    }
    // The raw storage is closed before the catalogue opens the volume again, so the volume reads
    // the entries planted through m_raw. The volume is also reset, so this works whether or not
    // OpenRaw ran first.
    void ReopenVolume()
    {
        m_raw.CloseStorage();
        m_volume.reset();
        CArchiveVolume* volume = nullptr;
        // The volume is reopened by its name through the catalogue, not by its file path, and
        // replaces whatever m_volume held.
        ASSERT_EQ(m_catalog.OpenVolume(QStringLiteral("Disk"), &volume), QZ_S_OK);
        m_volume.reset(volume);
    }
    // Writes raw body bytes into a new compressed file entry of the root.
    void AddRawItem(const QString& name, const QByteArray& body)
    {
        uint32_t handle = QZ_NO_HANDLE;
        // Six bytes of name data, the length that SizesTakeTheFewestBytes shows the volume writing
        // for an item whose size fits in one byte (5 plus 1).
        const uint8_t nameData[6] = {0x20, 0, 0, 0, 1, 3};
        ASSERT_EQ(m_raw.CreateFileW(m_rawRoot, name, QString(), &handle, 6, nameData, nullptr, nullptr, 0x18), QZ_S_OK);
        ASSERT_EQ(m_raw.WriteBlock(handle, body.constData(), static_cast<uint32_t>(body.size())), QZ_S_OK);
        ASSERT_EQ(m_raw.CloseFile(handle), QZ_S_OK);
    }
    // These wrappers take the item by const reference so a test can pass the temporary that Item
    // returns; the volume calls themselves take pointers.
    int32_t CreateItem(const CArchiveFolderItem& item) { return m_volume->CreateFolderItem(&item); }
    int32_t CreateFolder(const CArchiveFolderItem& item) { return m_volume->CreateFolder(&item); }
    // Walks the enumeration from the first entry and stops with the first entry of exactly that
    // name current, so the calls after it act on that entry. Only the name field is requested.
    // FAIL returns from this helper only; the test is marked failed and goes on.
    void FindItem(const QString& name)
    {
        CArchiveFolderItem item;
        for (int32_t r = m_volume->FindFirst(); r == QZ_S_OK; r = m_volume->FindNext()) {
            m_volume->GetFolderItemInfo(&item, QZ_FIELD_NAME, nullptr);
            if (item.Name() == name)
                return;
        }
        FAIL() << "no item " << name.toStdString();
    }

    std::unique_ptr<CArchiveVolume> m_volume;
    CDataStorage m_raw;
    // Stays QZ_NO_HANDLE until OpenRaw fetches the root handle.
    uint32_t m_rawRoot = QZ_NO_HANDLE;
};

// Builds one data record in the layout the volume writes (see TextValueIsStoredAsOneRecord): two
// 0xDA marker bytes, the type byte, the size as four bytes with the low byte first, then the
// payload. The size is passed apart from the payload so a test can claim more bytes than follow.
// For example, Record(QZ_VAR_ANSI_TEXT, "ok", 2) gives nine bytes whose size bytes are 02 00 00
// 00.
QByteArray Record(uint8_t type, const QByteArray& payload, uint32_t size)
{
    QByteArray bytes("\xDA\xDA", 2);
    bytes.append(char(type));
    // Shifting by 0, 8, 16 and 24 bits takes the low byte first, so a size of 0x7FFFFFF0 is
    // written as F0 FF FF 7F.
    for (int i = 0; i < 4; ++i)
        bytes.append(char(size >> (8 * i)));
    return bytes + payload;
}

}  // namespace

// SizeByteCount gives the fewest bytes that hold the size, and 0 still takes one byte. For
// example, 0x100 needs 2, 0xFFFFFFFF fits in 4, and 1 << 32 needs 5.
TEST_F(VolumeTest, SizesTakeTheFewestBytes)
{
    const struct {
        uint64_t size;
        uint8_t bytes;
    } cases[] = {{0, 1}, {0xFF, 1}, {0x100, 2}, {0xFFFFFF, 3}, {0x1000000, 4}, {0xFFFFFFFFull, 4},
                 {1ull << 32, 5}, {5ull << 30, 5}, {1ull << 40, 6}, {1ull << 48, 7}, {1ull << 56, 8}, {~0ull, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(CArchiveStorageVolume::SizeByteCount(c.size), c.bytes);
        const CArchiveFolderItem item = Item(QStringLiteral("f%1").arg(c.size));
        CArchiveFolderItem sized = item;
        // Each item carries its own case's size. The name embeds the size, so every name is unique
        // and the raw lookups below can find it.
        sized.size = c.size;
        ASSERT_EQ(m_volume->CreateFolderItem(&sized), QZ_S_OK);
    }
    // Every size reads back exactly, 4 GiB and more included.
    qsizetype index = 0;
    // The enumeration follows creation order (see FoldersAndItemsListInCreationOrder), so the
    // index lines up with cases.
    for (int32_t r = m_volume->FindFirst(); r == QZ_S_OK; r = m_volume->FindNext(), ++index) {
        CArchiveFolderItem item;
        uint32_t reported = 0;
        ASSERT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_SIZE | QZ_FIELD_ATTRIBUTES, &reported), QZ_S_OK);
        // Both requested fields are reported for every size, including those of 4 GiB and more
        // that take five or more bytes.
        EXPECT_EQ(reported, QZ_FIELD_SIZE | QZ_FIELD_ATTRIBUTES);
        EXPECT_EQ(item.size, cases[index].size);
        EXPECT_EQ(item.attributes, 0x20u);
    }
    EXPECT_EQ(index, qsizetype(std::size(cases)));

    // OpenRaw closes the volume, so the name data checked below is what the volume wrote to the
    // file.
    OpenRaw();
    // cases[0] and cases[7] are the sizes 0 and 5 GiB.
    for (const auto& c : {cases[0], cases[7]}) {
        uint32_t length = 0;
        ASSERT_EQ(m_raw.GetFileLength(m_rawRoot, QStringLiteral("f%1").arg(c.size), &length), QZ_S_OK);
        uint32_t handle = QZ_NO_HANDLE;
        ASSERT_EQ(m_raw.OpenFile(m_rawRoot, QStringLiteral("f%1").arg(c.size), QString(), &handle), QZ_S_OK);
        uint32_t nameData = 0;
        ASSERT_EQ(m_raw.GetFileNameDataLen(handle, &nameData), QZ_S_OK);
        // The name data is five bytes plus the size bytes: 6 for size 0 (one byte) and 10 for 5
        // GiB (five bytes).
        EXPECT_EQ(nameData, 5u + c.bytes);
        m_raw.CloseFile(handle);
    }
}

TEST_F(VolumeTest, UnusableSizeFieldsMeanNoSize)
{
    OpenRaw();
    // The first four bytes are the same in every case; only the count byte n and what follows it
    // vary, as the trailing comments describe.
    const QByteArray cases[] = {
        QByteArray("\x20\0\0\0\x09\1\2\3\4\5\6\7\x08\x09", 14),  // n above 8
        QByteArray("\x20\0\0\0\x00\1", 6),                        // n of 0
        QByteArray("\x20\0\0\0\x04\1\2", 7),                      // n past the name data
        QByteArray("\x20\0\0\0\x01", 5),                          // no size byte at all
    };
    int index = 0;
    for (const QByteArray& nameData : cases) {
        uint32_t handle = QZ_NO_HANDLE;
        // The entries are named n0 to n3 in case order.
        ASSERT_EQ(m_raw.CreateFileW(m_rawRoot, QStringLiteral("n%1").arg(index++), QString(), &handle,
                                    static_cast<uint16_t>(nameData.size()), nameData.constData(), nullptr, nullptr, 0x18),
                  QZ_S_OK);
        m_raw.CloseFile(handle);
    }
    // Reopening makes the volume read the entries planted above.
    ReopenVolume();
    int seen = 0;
    for (int32_t r = m_volume->FindFirst(); r == QZ_S_OK; r = m_volume->FindNext(), ++seen) {
        CArchiveFolderItem item;
        // 77 is a marker value: a size that is not reported must leave the field untouched.
        item.size = 77;
        uint32_t reported = 0;
        ASSERT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_SIZE | QZ_FIELD_ATTRIBUTES, &reported), QZ_S_OK);
        // The attributes are still read when the size is unusable, and only QZ_FIELD_SIZE drops
        // out of the reported mask.
        EXPECT_EQ(reported, QZ_FIELD_ATTRIBUTES) << seen;
        EXPECT_EQ(item.size, 77u);
    }
    // All four entries are enumerated; none is dropped for its bad size field.
    EXPECT_EQ(seen, 4);
}

TEST_F(VolumeTest, TextValueIsStoredAsOneRecord)
{
    ASSERT_EQ(CreateItem(Item(QStringLiteral("a.txt"))), QZ_S_OK);
    CVarData text;
    text.SetData(u"x");
    // The value goes to the item just created; no entry has to be current through the enumeration.
    ASSERT_EQ(m_volume->AddFolderItemData(&text), QZ_S_OK);
    OpenRaw();
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_raw.OpenFile(m_rawRoot, QStringLiteral("a.txt"), QString(), &handle), QZ_S_OK);
    char bytes[32] = {};
    uint32_t read = 0;
    m_raw.ReadBlock(handle, bytes, sizeof bytes, &read);
    // The header matches the layout Record builds. The four payload bytes hold the one UTF-16
    // character and a two-byte terminator, so the stored size counts the terminator.
    EXPECT_EQ(QByteArray(bytes, int(read)), QByteArray("\xDA\xDA\x07\x04\0\0\0x\0\0\0", 11));
    m_raw.CloseFile(handle);
}

TEST_F(VolumeTest, FoldersAndItemsListInCreationOrder)
{
    CArchiveFolderItem docs = Item(QStringLiteral("Docs"), 0x10);
    // The folder is given attributes 0x10 and is read back with QZ_ATTR_FOLDER added.
    ASSERT_EQ(m_volume->CreateFolder(&docs), QZ_S_OK);
    ASSERT_EQ(CreateItem(Item(QStringLiteral("b.txt"), 0x21, 3)), QZ_S_OK);
    // QZ_ATTR_ARCHIVE_FOLDER is passed on a folder, and both it and QZ_ATTR_FOLDER are read back.
    CArchiveFolderItem zip = Item(QStringLiteral("a.zip"), 0x20 | QZ_ATTR_ARCHIVE_FOLDER);
    ASSERT_EQ(m_volume->CreateFolder(&zip), QZ_S_OK);
    // Case-sensitive storage: "docs" is another folder.
    ASSERT_EQ(CreateFolder(Item(QStringLiteral("docs"), 0x10)), QZ_S_OK);
    // A path makes Deep in the root and Er inside it; only Deep appears in the root listing below.
    ASSERT_EQ(CreateFolder(Item(QStringLiteral("\\Deep\\Er"), 0x10)), QZ_S_OK);
    // The property is set while the root is the current folder and is read back at the end, after
    // the root is opened again.
    ASSERT_EQ(m_volume->SetFolderPropertyString(QStringLiteral("ParseProfileName"), QStringLiteral("Default")), QZ_S_OK);

    // These fields are reported for each of the five entries in the expected table.
    constexpr uint32_t kAlways = QZ_FIELD_NAME | QZ_FIELD_ALIAS | QZ_FIELD_CREATED | QZ_FIELD_MODIFIED;
    const struct {
        const char* name;
        uint32_t attributes;
        uint32_t reported;
    } expected[] = {{"Docs", 0x10 | QZ_ATTR_FOLDER, kAlways | QZ_FIELD_ATTRIBUTES},
                    {"b.txt", 0x21, kAlways | QZ_FIELD_ATTRIBUTES | QZ_FIELD_SIZE},
                    {"a.zip", 0x20 | QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER, kAlways | QZ_FIELD_ATTRIBUTES},
                    {"docs", 0x10 | QZ_ATTR_FOLDER, kAlways | QZ_FIELD_ATTRIBUTES},
                    // Made by path: no name data, so no attributes.
                    {"Deep", 0, kAlways | QZ_FIELD_HAS_SUBFOLDER}};
    // The sub-folder test is made and reported only when it is asked for.
    for (const uint32_t subfolderTest : {uint32_t{QZ_FIELD_HAS_SUBFOLDER}, 0u}) {
        // The mask also asks for size and icon. Only b.txt reports a size, and no entry has data,
        // so icon stays null and is never reported.
        const uint32_t mask = kAlways | QZ_FIELD_ATTRIBUTES | QZ_FIELD_SIZE | QZ_FIELD_ICON | subfolderTest;
        size_t index = 0;
        int32_t result = m_volume->FindFirst();
        for (; result == QZ_S_OK; result = m_volume->FindNext(), ++index) {
            ASSERT_LT(index, std::size(expected));
            SCOPED_TRACE(expected[index].name);
            CArchiveFolderItem item;
            uint32_t reported = 0;
            ASSERT_EQ(m_volume->GetFolderItemInfo(&item, mask, &reported), QZ_S_OK);
            EXPECT_EQ(item.Name(), QString::fromLatin1(expected[index].name));
            EXPECT_EQ(item.attributes, expected[index].attributes);
            // When the pass does not ask for QZ_FIELD_HAS_SUBFOLDER, that bit is masked out of the
            // expected value. Deep is the only entry that has it, because Er lies below it.
            EXPECT_EQ(reported, expected[index].reported & (~uint32_t{QZ_FIELD_HAS_SUBFOLDER} | subfolderTest));
            // Both reserved fields come back as all ones for every entry.
            EXPECT_EQ(item.reserved1, 0xFFFFFFFFu);
            EXPECT_EQ(item.reserved2, 0xFFFFFFFFu);
            if (index != 4) {  // folders made on the way of a path get the current time
                EXPECT_EQ(item.created, 130000000000000000ull);
            }
            EXPECT_EQ(item.icon, nullptr);
        }
        // The end of the enumeration has its own result, distinct from a failure.
        EXPECT_EQ(result, QZ_S_NO_MORE_ENTRIES);
        EXPECT_EQ(index, std::size(expected));
    }

    // The flag QZ_EXISTS_FILE matches the file b.txt. With 0 the lookup matches only folders, so
    // b.txt is not found while Docs is.
    EXPECT_EQ(m_volume->FolderItemExists(QStringLiteral("b.txt"), QZ_EXISTS_FILE), QZ_S_OK);
    EXPECT_EQ(m_volume->FolderItemExists(QStringLiteral("b.txt"), 0), QZ_S_NAME_NOT_FOUND);
    EXPECT_EQ(m_volume->FolderItemExists(QStringLiteral("Docs"), 0), QZ_S_OK);
    // A leading backslash makes FolderItemExists fail outright rather than report the name as not
    // found.
    EXPECT_EQ(m_volume->FolderItemExists(QStringLiteral("\\Docs"), 0), QZ_E_FAIL);
    EXPECT_EQ(m_volume->OpenFolder(QStringLiteral("Nope")), QZ_S_NAME_NOT_FOUND);
    // OpenFolder accepts an absolute path. Er is empty, so FindFirst ends at once.
    ASSERT_EQ(m_volume->OpenFolder(QStringLiteral("\\Deep\\Er")), QZ_S_OK);
    EXPECT_EQ(m_volume->FindFirst(), QZ_S_NO_MORE_ENTRIES);
    // ".." goes up to Deep, whose only entry is Er.
    ASSERT_EQ(m_volume->OpenFolder(QStringLiteral("..")), QZ_S_OK);
    ASSERT_EQ(m_volume->FindFirst(), QZ_S_OK);
    CArchiveFolderItem er;
    m_volume->GetFolderItemInfo(&er, QZ_FIELD_NAME, nullptr);
    EXPECT_EQ(er.Name(), QStringLiteral("Er"));

    // RemoveFolder refuses a path. Once the root is open again, the plain name removes Deep even
    // though Er lies inside it.
    EXPECT_EQ(m_volume->RemoveFolder(QStringLiteral("\\Deep")), QZ_E_FAIL);
    ASSERT_EQ(m_volume->OpenFolder(QStringLiteral("\\")), QZ_S_OK);
    ASSERT_EQ(m_volume->RemoveFolder(QStringLiteral("Deep")), QZ_S_OK);
    EXPECT_EQ(m_volume->OpenFolder(QStringLiteral("Deep")), QZ_S_NAME_NOT_FOUND);
    QString profile;
    // The root's property string survives the removal of a folder below it.
    ASSERT_EQ(m_volume->GetFolderPropertyString(QStringLiteral("ParseProfileName"), profile), QZ_S_OK);
    EXPECT_EQ(profile, QStringLiteral("Default"));
}

// FindItem makes the entry of exactly the name current, as the enumeration would reach it; a file only when
// asked, never a removed entry, never a name of another case or a path.
TEST_F(VolumeTest, FindItemMakesTheNamedEntryCurrent)
{
    // A folder and a file share the name Same. gone is removed before the searches, so a removed
    // name must not be matched.
    ASSERT_EQ(CreateFolder(Item(QStringLiteral("Same"), 0x10)), QZ_S_OK);
    ASSERT_EQ(CreateItem(Item(QStringLiteral("Same"), 0x20, 7)), QZ_S_OK);
    ASSERT_EQ(CreateFolder(Item(QStringLiteral("gone"), 0x10)), QZ_S_OK);
    ASSERT_EQ(CreateItem(Item(QStringLiteral("b.txt"), 0x21, 3)), QZ_S_OK);
    ASSERT_EQ(m_volume->RemoveFolder(QStringLiteral("gone")), QZ_S_OK);
    const struct {
        const char* name;
        uint32_t flags;
        int32_t result;
        uint32_t attributes;  // of the entry found
    } cases[] = {
        {"Same", 0, QZ_S_OK, 0x10 | QZ_ATTR_FOLDER},  // the first entry of the name
        {"Same", QZ_EXISTS_FILE, QZ_S_OK, 0x20},
        {"b.txt", 0, QZ_S_OK, 0x21},
        {"B.TXT", 0, QZ_S_NAME_NOT_FOUND, 0},
        {"gone", 0, QZ_S_NAME_NOT_FOUND, 0},
        {"\\b.txt", 0, QZ_E_FAIL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a successful search makes an entry current, so the fields are read only in that
        // case.
        ASSERT_EQ(m_volume->FindItem(QString::fromLatin1(c.name), c.flags), c.result);
        if (c.result != QZ_S_OK)
            continue;
        CArchiveFolderItem item;
        uint32_t reported = 0;
        ASSERT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_NAME | QZ_FIELD_ATTRIBUTES, &reported), QZ_S_OK);
        EXPECT_EQ(item.Name(), QString::fromLatin1(c.name));
        EXPECT_EQ(item.attributes, c.attributes);
    }
    // The entry found is the current item for its values and for the enumeration that goes on from it.
    ASSERT_EQ(m_volume->FindItem(QStringLiteral("Same"), QZ_EXISTS_FILE), QZ_S_OK);
    // FindNext goes on from the entry found. After the Same file the next entry is b.txt, because
    // the removed gone is skipped.
    ASSERT_EQ(m_volume->FindNext(), QZ_S_OK);
    CArchiveFolderItem next;
    ASSERT_EQ(m_volume->GetFolderItemInfo(&next, QZ_FIELD_NAME, nullptr), QZ_S_OK);
    EXPECT_EQ(next.Name(), QStringLiteral("b.txt"));
}

TEST_F(VolumeTest, ItemDataAfterCreationGoesIntoTheNewEntry)
{
    ASSERT_EQ(CreateItem(Item(QStringLiteral("first"))), QZ_S_OK);
    CVarData value;
    // The char* form stores an ANSI text value, and it is read back below as a QString.
    value.SetData("one");
    ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);
    // Values added from now on go to second; first keeps only "one".
    ASSERT_EQ(CreateItem(Item(QStringLiteral("second"))), QZ_S_OK);
    value.SetData("two");
    ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);
    auto block = std::make_unique<uint8_t[]>(3);
    block[0] = 9;
    // AttachData takes over the buffer, so release() stops the unique_ptr from freeing it as well.
    value.AttachData(QZ_VAR_BLOCK, block.release(), 3);
    ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);

    // Values of types without a stored form, and empty holders, are refused before anything is written.
    CVarData bitmap;
    // The holder is given a QImage; a bitmap has no stored form, so AddFolderItemData refuses it.
    bitmap.AttachData(QZ_VAR_BITMAP, new QImage(1, 1, QImage::Format_RGB32));
    EXPECT_EQ(m_volume->AddFolderItemData(&bitmap), QZ_E_FAIL);
    CVarData header;
    // A header with a type and size but no data is refused.
    header.SetTypeAndSize(QZ_VAR_TEXT, 10);
    EXPECT_EQ(m_volume->AddFolderItemData(&header), QZ_E_FAIL);

    // The helper makes second current, and its values come back in the order they were added.
    FindItem(QStringLiteral("second"));
    ASSERT_EQ(m_volume->GetFirstFolderItemData(), QZ_S_OK);
    CVarData* lent = nullptr;
    ASSERT_EQ(m_volume->GetFolderItemData(&lent), QZ_S_OK);
    QString text;
    lent->GetData(text);
    EXPECT_EQ(text, QStringLiteral("two"));
    ASSERT_EQ(m_volume->GetNextFolderItemData(), QZ_S_OK);
    // GetFolderItemDataInfo lends only the header: the type and size without the bytes.
    ASSERT_EQ(m_volume->GetFolderItemDataInfo(&lent), QZ_S_OK);
    EXPECT_EQ(lent->GetType(), QZ_VAR_BLOCK);
    EXPECT_EQ(lent->GetSize(), 3u);
    EXPECT_TRUE(lent->IsHeaderOnly());
    // The walk ends after two values, so the refused bitmap and header added nothing.
    EXPECT_EQ(m_volume->GetNextFolderItemData(), QZ_S_END_OF_DATA);

    FindItem(QStringLiteral("first"));
    ASSERT_EQ(m_volume->GetFirstFolderItemData(), QZ_S_OK);
    ASSERT_EQ(m_volume->GetFolderItemData(&lent), QZ_S_OK);
    char* taken = nullptr;
    // DetachData hands the char buffer to the caller, which must free it with delete[].
    ASSERT_EQ(lent->DetachData(&taken), QZ_S_OK);
    EXPECT_STREQ(taken, "one");
    delete[] taken;
    EXPECT_EQ(m_volume->GetNextFolderItemData(), QZ_S_END_OF_DATA);

    // RemoveFolderItemData acts on the current entry, first. FindFirst makes first current again,
    // and it has no values left.
    ASSERT_EQ(m_volume->RemoveFolderItemData(), QZ_S_OK);
    ASSERT_EQ(m_volume->FindFirst(), QZ_S_OK);
    EXPECT_EQ(m_volume->GetFirstFolderItemData(), QZ_S_END_OF_DATA);
}

TEST_F(VolumeTest, PicturesComeFromTheLeadingRecords)
{
    ASSERT_EQ(CreateItem(Item(QStringLiteral("pic.jpg"))), QZ_S_OK);
    CVarData value;
    // An icon of five bytes, whose size is checked when it is read back.
    value.AttachData(MakeIcon({1, 2, 3, 4, 5}).release());
    ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);
    value.AttachData(QZ_VAR_THUMBNAIL, MakeDib(0x55).release());
    // The size is taken before the value is added, to compare with the thumbnail read back.
    const uint32_t dibSize = value.GetSize();
    ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);
    value.SetData(u"after the pictures");
    ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);

    ASSERT_EQ(CreateItem(Item(QStringLiteral("text.txt"))), QZ_S_OK);
    value.SetData(u"text first");
    ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);
    value.AttachData(MakeIcon({7}).release());
    ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);
    ASSERT_EQ(CreateItem(Item(QStringLiteral("bare"))), QZ_S_OK);

    CArchiveFolderItem item;
    uint32_t reported = 0;
    FindItem(QStringLiteral("pic.jpg"));
    ASSERT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_THUMBNAIL | QZ_FIELD_ATTRIBUTES, &reported), QZ_S_OK);
    // Asking for the thumbnail also reports the icon, because both lead the body.
    EXPECT_EQ(reported, QZ_FIELD_THUMBNAIL | QZ_FIELD_ICON | QZ_FIELD_ATTRIBUTES);
    ASSERT_NE(item.icon, nullptr);
    ASSERT_NE(item.thumbnail, nullptr);
    EXPECT_EQ(item.icon->GetSize(), 5u);
    EXPECT_EQ(item.thumbnail->GetSize(), dibSize);
    // Empty releases the icon and thumbnail, so the next call starts with neither.
    item.Empty();

    // Only the icon: the thumbnail record is skipped, the text record ends the walk.
    ASSERT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_ICON | QZ_FIELD_ATTRIBUTES, &reported), QZ_S_OK);
    EXPECT_EQ(reported, QZ_FIELD_ICON | QZ_FIELD_ATTRIBUTES);
    EXPECT_EQ(item.thumbnail, nullptr);
    item.Empty();

    // Here a text record comes first. Pictures are looked for only at the start of the body, so
    // the icon that follows is not reported.
    FindItem(QStringLiteral("text.txt"));
    ASSERT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_THUMBNAIL | QZ_FIELD_ATTRIBUTES, &reported), QZ_S_OK);
    EXPECT_EQ(reported, QZ_FIELD_ATTRIBUTES);
    EXPECT_EQ(item.icon, nullptr);
    EXPECT_EQ(item.thumbnail, nullptr);

    // No body at all.
    FindItem(QStringLiteral("bare"));
    // An item with no body still succeeds and reports only its attributes.
    EXPECT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_THUMBNAIL | QZ_FIELD_ATTRIBUTES, &reported), QZ_S_OK);
    EXPECT_EQ(reported, QZ_FIELD_ATTRIBUTES);
}

TEST_F(VolumeTest, DamagedItemDataFailsCleanly)
{
    OpenRaw();
    // A payload larger than the rest of the body.
    AddRawItem(QStringLiteral("short"), Record(QZ_VAR_BLOCK, "abc", 0x7FFFFFF0u));
    // A bitmap record has no stored form: it fails to load but the walk steps over it.
    AddRawItem(QStringLiteral("bitmap"), Record(QZ_VAR_BITMAP, "zz", 2) + Record(QZ_VAR_ANSI_TEXT, "ok", 2));
    // A type outside 1 to 10, and a foreign marker.
    AddRawItem(QStringLiteral("badtype"), Record(11, "", 0));
    // The first byte differs from the marker, which makes the body read as having no records.
    AddRawItem(QStringLiteral("marker"), QByteArray("\xDB\xDA\x07\0\0\0\0", 7));
    // Text without its terminator gets one.
    AddRawItem(QStringLiteral("noterm"), Record(QZ_VAR_TEXT, QByteArray("h\0i\0", 4), 4) + Record(QZ_VAR_ANSI_TEXT, "abc", 3));
    // A thumbnail blob that does not decode.
    AddRawItem(QStringLiteral("baddib"), Record(QZ_VAR_THUMBNAIL, QByteArray(60, '\x01'), 60));
    // Reopening makes the volume read the planted bodies.
    ReopenVolume();

    CVarData* lent = nullptr;
    FindItem(QStringLiteral("short"));
    ASSERT_EQ(m_volume->GetFirstFolderItemData(), QZ_S_OK);
    // Stepping to the record succeeds on its header alone; loading then fails because the payload
    // is shorter than the size claims.
    EXPECT_EQ(m_volume->GetFolderItemData(&lent), QZ_E_FAIL);

    FindItem(QStringLiteral("bitmap"));
    ASSERT_EQ(m_volume->GetFirstFolderItemData(), QZ_S_OK);
    EXPECT_EQ(m_volume->GetFolderItemData(&lent), QZ_E_FAIL);
    // The walk steps past the failed bitmap record by its stored size and reaches the text record.
    ASSERT_EQ(m_volume->GetNextFolderItemData(), QZ_S_OK);
    ASSERT_EQ(m_volume->GetFolderItemData(&lent), QZ_S_OK);
    QString text;
    lent->GetData(text);
    EXPECT_EQ(text, QStringLiteral("ok"));

    FindItem(QStringLiteral("badtype"));
    // An unknown type makes the step itself fail and leaves no current value, so the info call
    // fails too.
    EXPECT_EQ(m_volume->GetFirstFolderItemData(), QZ_E_FAIL);
    EXPECT_EQ(m_volume->GetFolderItemDataInfo(&lent), QZ_E_FAIL);
    FindItem(QStringLiteral("marker"));
    // A body without the marker reads as having no data rather than as an error.
    EXPECT_EQ(m_volume->GetFirstFolderItemData(), QZ_S_END_OF_DATA);

    FindItem(QStringLiteral("noterm"));
    ASSERT_EQ(m_volume->GetFirstFolderItemData(), QZ_S_OK);
    ASSERT_EQ(m_volume->GetFolderItemData(&lent), QZ_S_OK);
    lent->GetData(text);
    // A terminator is added to the loaded text, and the next record is still found right after the
    // four payload bytes.
    EXPECT_EQ(text, QStringLiteral("hi"));
    ASSERT_EQ(m_volume->GetNextFolderItemData(), QZ_S_OK);
    ASSERT_EQ(m_volume->GetFolderItemData(&lent), QZ_S_OK);
    lent->GetData(text);
    EXPECT_EQ(text, QStringLiteral("abc"));

    FindItem(QStringLiteral("baddib"));
    ASSERT_EQ(m_volume->GetFirstFolderItemData(), QZ_S_OK);
    EXPECT_EQ(m_volume->GetFolderItemData(&lent), QZ_E_FAIL);
    CArchiveFolderItem item;
    // A thumbnail that does not decode makes GetFolderItemInfo fail and leaves the thumbnail null.
    EXPECT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_THUMBNAIL, nullptr), QZ_E_FAIL);
    EXPECT_EQ(item.thumbnail, nullptr);
}

// Records whose payload is empty load as empty values of their type.
TEST_F(VolumeTest, EmptyPayloadsLoadAsEmptyValues)
{
    const uint8_t types[] = {QZ_VAR_ICON, QZ_VAR_THUMBNAIL, QZ_VAR_THUMBNAIL2, QZ_VAR_ANSI_TEXT, QZ_VAR_TEXT,
                             QZ_VAR_BLOCK};
    OpenRaw();
    QByteArray body;
    // Six zero-size records are placed back to back in one body.
    for (uint8_t type : types)
        body += Record(type, QByteArray(), 0);
    AddRawItem(QStringLiteral("empty"), body);
    ReopenVolume();

    FindItem(QStringLiteral("empty"));
    int32_t result = m_volume->GetFirstFolderItemData();
    for (uint8_t type : types) {
        ASSERT_EQ(result, QZ_S_OK) << int(type);
        CVarData* lent = nullptr;
        ASSERT_EQ(m_volume->GetFolderItemData(&lent), QZ_S_OK) << int(type);
        EXPECT_EQ(lent->GetType(), type);
        if (type == QZ_VAR_ANSI_TEXT || type == QZ_VAR_TEXT) {
            // The pre-filled "stale" shows that GetData clears the text rather than leaving it as
            // it was.
            QString text = QStringLiteral("stale");
            ASSERT_EQ(lent->GetData(text), QZ_S_OK);
            EXPECT_TRUE(text.isEmpty());
        } else if (type == QZ_VAR_THUMBNAIL || type == QZ_VAR_THUMBNAIL2) {
            CDib* thumbnail = nullptr;
            ASSERT_EQ(lent->GetData(&thumbnail), QZ_S_OK);
            // An empty thumbnail loads as a CDib whose image is null, not as a null pointer.
            EXPECT_TRUE(thumbnail->ToImage().isNull());
        }
        result = m_volume->GetNextFolderItemData();
    }
    // Exactly six records are read, and then the data ends.
    EXPECT_EQ(result, QZ_S_END_OF_DATA);
}

TEST_F(VolumeTest, OperationsNeedTheirState)
{
    CArchiveFolderItem item;
    // No enumeration has made an entry current yet, so each call on the current entry fails.
    EXPECT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_NAME, nullptr), QZ_E_FAIL);
    EXPECT_EQ(m_volume->RenameFolderItem(&item, QZ_FIELD_NAME), QZ_E_FAIL);
    CVarData value;
    value.SetData("x");
    EXPECT_EQ(m_volume->AddFolderItemData(&value), QZ_E_FAIL);
    EXPECT_EQ(m_volume->GetFirstFolderItemData(), QZ_E_FAIL);
    EXPECT_EQ(m_volume->GetNextFolderItemData(), QZ_E_FAIL);
    EXPECT_EQ(m_volume->RemoveFolderItemData(), QZ_E_FAIL);
    // Item names with a leading backslash and empty names are refused.
    EXPECT_EQ(CreateItem(Item(QStringLiteral("\\abs"))), QZ_E_FAIL);
    EXPECT_EQ(CreateItem(Item(QString())), QZ_E_FAIL);
    // SetOption accepts this option, while GetDataCounter is not offered by this volume kind.
    EXPECT_EQ(m_volume->SetOption(QZ_VOLUME_OPTION_FLAG, 1), QZ_S_OK);
    uint32_t counter = 0;
    EXPECT_EQ(m_volume->GetDataCounter(&counter), QZ_E_NOTIMPL);
    EXPECT_EQ(m_volume->Discard(), QZ_E_FAIL);  // a volume file is never discarded
    // The failed Discard leaves the volume's file in place.
    EXPECT_TRUE(Exists(QStringLiteral("Disk.qzs")));
    QString relative;
    m_volume->GetRelativePath(relative);
    // The relative path of the root folder is a single backslash.
    EXPECT_EQ(relative, QStringLiteral("\\"));

    // A volume whose file cannot be opened fails every operation.
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Missing"));
    // The volume is built directly over a file that does not exist. Construction succeeds, but
    // IsOpen is false and each call below fails.
    CArchiveStorageVolume missing(&m_catalog, &info, QStringLiteral("\\"), Host(QStringLiteral("Missing.qzs")));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.ReadVolumeInfo(&info), QZ_E_FAIL);
    EXPECT_EQ(missing.FindFirst(), QZ_E_FAIL);
    EXPECT_EQ(missing.OpenFolder(QStringLiteral("\\")), QZ_E_FAIL);
    EXPECT_EQ(missing.CreateFolder(&item), QZ_E_FAIL);
}

TEST_F(VolumeTest, RenamedItemStaysCurrent)
{
    // The item starts with alias x and size 1; the size is checked after the rename.
    ASSERT_EQ(CreateItem(Item(QStringLiteral("a"), 0x20, 1, QStringLiteral("x"))), QZ_S_OK);
    ASSERT_EQ(CreateItem(Item(QStringLiteral("b"))), QZ_S_OK);
    FindItem(QStringLiteral("a"));
    // The much longer name forces the name data to grow, yet the size and the current entry are
    // kept.
    CArchiveFolderItem renamed = Item(QStringLiteral("a much longer name than before"), 0, 0, QStringLiteral("alias"));
    ASSERT_EQ(m_volume->RenameFolderItem(&renamed, QZ_FIELD_NAME | QZ_FIELD_ALIAS), QZ_S_OK);
    CArchiveFolderItem item;
    ASSERT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_NAME | QZ_FIELD_ALIAS | QZ_FIELD_SIZE, nullptr), QZ_S_OK);
    EXPECT_EQ(item.Name(), renamed.Name());
    EXPECT_EQ(item.Alias(), QStringLiteral("alias"));
    // The size survives the rename unchanged.
    EXPECT_EQ(item.size, 1u);
    renamed.SetName(QStringLiteral("ignored"));
    renamed.SetAlias(QString());
    // Only QZ_FIELD_ALIAS is in the mask, so the new name in renamed is ignored, and the empty
    // alias clears the old one.
    ASSERT_EQ(m_volume->RenameFolderItem(&renamed, QZ_FIELD_ALIAS), QZ_S_OK);
    ASSERT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_NAME | QZ_FIELD_ALIAS, nullptr), QZ_S_OK);
    EXPECT_EQ(item.Name(), QStringLiteral("a much longer name than before"));
    EXPECT_EQ(item.Alias(), QString());
}

TEST_F(VolumeTest, LongStoredNamesCannotBeReturned)
{
    OpenRaw();
    uint32_t handle = QZ_NO_HANDLE;
    // The entry is given a name of 261 characters and no name data.
    ASSERT_EQ(m_raw.CreateFileW(m_rawRoot, QString(261, u'n'), QString(), &handle, 0, nullptr, nullptr, nullptr, 0x18),
              QZ_S_OK);
    m_raw.CloseFile(handle);
    ReopenVolume();
    ASSERT_EQ(m_volume->FindFirst(), QZ_S_OK);
    CArchiveFolderItem item;
    // The name cannot be returned, but other fields of the same entry can still be read.
    EXPECT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_NAME, nullptr), QZ_E_FAIL);
    EXPECT_EQ(m_volume->GetFolderItemInfo(&item, QZ_FIELD_MODIFIED, nullptr), QZ_S_OK);
}

// The storage trace: a line for a folder, a file and a value, written only when the environment asks for it.
TEST_F(VolumeTest, WritesTheStorageTraceOnlyWhenAskedFor)
{
    // Only "1" turns the trace on; "0" and "yes" leave it off, and nullptr stands for the variable
    // being unset.
    const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1", true}};
    for (const auto& [setting, traced] : cases) {
        SCOPED_TRACE(setting ? setting : "unset");
        if (setting)
            qputenv("VELKOR_TRACE_STORAGE", setting);
        else
            qunsetenv("VELKOR_TRACE_STORAGE");
        // The volume is reopened after the variable changes, so each pass works with a volume
        // opened under that setting.
        ReopenVolume();
        QObject context;
        QStringList lines;
        // Messages are collected into lines through a receiver tied to context. The receiver is
        // cleared before the comparison and before context goes out of scope.
        SetErrorMessageReceiver(&context, [&lines](const CErrorMessage& message) { lines << message.Text(); });
        // Each pass uses its own folder name, because folders made in earlier passes stay in
        // Disk.qzs.
        const QString folder = QStringLiteral("Dir ") + QLatin1String(setting ? setting : "unset");
        ASSERT_EQ(CreateFolder(Item(folder, 0x10)), QZ_S_OK);
        ASSERT_EQ(m_volume->OpenFolder(folder), QZ_S_OK);
        ASSERT_EQ(CreateItem(Item(QStringLiteral("ab"), 0x20, 0, QStringLiteral("c"))), QZ_S_OK);
        CVarData value;
        value.SetData(u"xyz");
        ASSERT_EQ(m_volume->AddFolderItemData(&value), QZ_S_OK);
        ClearErrorMessageReceiver();
        // The trace has one line per call, in call order: folder, item with its name, then value.
        // The column widths are part of the expected text.
        const QStringList trace = {QStringLiteral("+CreateFolder            1024"),
                                   QStringLiteral("+CreateFolderItem          73 ab"),
                                   QStringLiteral("+FolderItemData             8")};
        EXPECT_EQ(lines, traced ? trace : QStringList());
    }
    // The variable is unset so that later tests run without the trace.
    qunsetenv("VELKOR_TRACE_STORAGE");
}

TEST(ArchiveVolumeBase, SlotsAVolumeKindDoesNotOfferAreNotImplemented)
{
    struct BareVolume : CArchiveVolume {
        // The base class is built with no catalogue and the relative path \F\; no volume call is
        // overridden.
        BareVolume(CArchiveVolumeInfo* info) : CArchiveVolume(nullptr, info, QStringLiteral("\\F\\"), 0) {}
        // Exposes the base class's m_info so the test can check FreeVolumeInfo.
        bool HasInfo() const { return m_info != nullptr; }
    };
    CArchiveVolumeInfo info;
    BareVolume volume(&info);
    CArchiveFolderItem item;
    CVarData* value = nullptr;
    CVarData holder;
    QString text;
    uint32_t number = 0;
    // Every slot is called once. All results are compared to the same value, so their order does
    // not matter.
    const int32_t results[] = {
        volume.ReadVolumeInfo(&info), volume.WriteVolumeInfo(&info), volume.SetOption(1, 1),
        volume.CreateFolder(&item), volume.OpenFolder(QStringLiteral("\\")), volume.RemoveFolder(QStringLiteral("a")),
        volume.SetFolderPropertyString(QStringLiteral("a"), text), volume.GetFolderPropertyString(QStringLiteral("a"), text),
        volume.CreateFolderItem(&item), volume.RemoveFolderItem(QStringLiteral("a")), volume.FindFirst(), volume.FindNext(),
        volume.FolderItemExists(QStringLiteral("a"), 1), volume.FindItem(QStringLiteral("a"), 1),
        volume.GetFolderItemInfo(&item, 1, &number),
        volume.RenameFolderItem(&item, 1), volume.AddFolderItemData(&holder), volume.GetFirstFolderItemData(),
        volume.GetNextFolderItemData(), volume.GetFolderItemDataInfo(&value), volume.GetFolderItemData(&value),
        volume.RemoveFolderItemData(), volume.Discard(), volume.GetDataCounter(&number)};
    for (int32_t result : results)
        EXPECT_EQ(result, QZ_E_NOTIMPL);
    // GetRelativePath works without an override and returns the path given to the constructor.
    volume.GetRelativePath(text);
    EXPECT_EQ(text, QStringLiteral("\\F\\"));
    EXPECT_TRUE(volume.HasInfo());
    // FreeVolumeInfo succeeds and drops the info pointer the volume held.
    EXPECT_EQ(volume.FreeVolumeInfo(), QZ_S_OK);
    EXPECT_FALSE(volume.HasInfo());
}
