// Folders, items, cookies, enumeration, lookups, renaming and removing entries.
#include "StorageTestSupport.h"

#include "qzshared/QzStatus.h"

#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <map>
#include <vector>

namespace {
// The names FindFirst and FindNext list; FindNextCookie must pass the same entries.
QStringList Enumerate(CDataStorage& storage, uint32_t folder, uint16_t mask)
{
    QStringList names;
    std::vector<uint32_t> cookies;
    QString name;
    uint32_t cookie = QZ_INVALID_COOKIE;
    for (int32_t status = storage.FindFirst(folder, name, &cookie, mask); status == QZ_S_OK;
         status = storage.FindNext(folder, name, &cookie, mask)) {
        names.append(name);
        cookies.push_back(cookie);
    }
    EXPECT_EQ(cookie, QZ_INVALID_COOKIE);
    std::vector<uint32_t> passed;
    while (storage.FindNextCookie(folder, &cookie, mask) == QZ_S_OK)
        passed.push_back(cookie);
    EXPECT_EQ(passed, cookies);
    EXPECT_EQ(cookie, QZ_INVALID_COOKIE);
    return names;
}
}  // namespace

TEST_F(StorageTest, EmptyFolderEnumeratesNothing)
{
    CreateAndOpen();
    QString name;
    uint32_t cookie = 7;
    EXPECT_EQ(m_storage.FindFirst(Root(), name, &cookie, 0x13), QZ_S_NO_MORE_ENTRIES);
    EXPECT_EQ(cookie, QZ_INVALID_COOKIE);
    EXPECT_EQ(m_storage.FindFirst(Root(), name, &cookie, 0x10), QZ_E_FAIL);
}

TEST_F(StorageTest, TreeSurvivesReopenWithNamesAliasesTimesAndNameData)
{
    CreateAndOpen();
    const FILETIME created = 0x01D0000000000001ull, modified = 0x01D0000000000002ull;
    const char data[5] = {1, 2, 3, 4, 5};
    uint32_t music = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(Root(), "Music", "Songs", &music, 0x10 | 0x400, 0, nullptr, &created, &modified),
              QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(music, "a.mp3", "Alias A", nullptr, 5, data, &created, &modified, 0x18), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(music, "b.mp3", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(music), QZ_S_OK);
    Reopen();

    EXPECT_EQ(Enumerate(m_storage, Root(), 0x13), QStringList{"Music"});
    ASSERT_EQ(m_storage.OpenFolder(QStringLiteral("\\Music"), &music), QZ_S_OK);
    EXPECT_EQ(Enumerate(m_storage, music, 0x13), (QStringList{"a.mp3", "b.mp3"}));
    QString name, alias;
    uint32_t cookie = QZ_INVALID_COOKIE;
    ASSERT_EQ(m_storage.FindFirst(music, name, &cookie, 0x11), QZ_S_OK);
    FILETIME c = 0, m = 0;
    uint16_t flags = 0;
    uint32_t length = 0;
    char buffer[8] = {};
    uint32_t dataLength = sizeof buffer;
    int hasSub = -1;
    ASSERT_EQ(m_storage.GetFolderItemInfo(&cookie, &name, &alias, &c, &m, &flags, &length, &hasSub, &dataLength, buffer),
              QZ_S_OK);
    EXPECT_EQ(alias, "Alias A");
    EXPECT_EQ(c, created);
    EXPECT_EQ(m, modified);  // flag 0x10 keeps the given modified time
    EXPECT_EQ(flags, 0x18 | 0x20 | 0x40);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    EXPECT_EQ(hasSub, 0);
    EXPECT_EQ(QByteArray(buffer, int(dataLength)), QByteArray(data, 5));
    uint32_t read = 0;
    ASSERT_EQ(m_storage.GetFileNameData(&cookie, buffer, 8, 3, &read), QZ_S_OK);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(buffer[0], 4);

    uint32_t folderCookie = QZ_INVALID_COOKIE;
    ASSERT_EQ(m_storage.FindFirst(Root(), name, &folderCookie, 0x12), QZ_S_OK);
    ASSERT_EQ(m_storage.GetFileFlags(&folderCookie, &flags), QZ_S_OK);
    EXPECT_EQ(flags, 0x100 | 0x10 | 0x400 | 0x20);
    EXPECT_EQ(m_storage.CloseFolder(music), QZ_S_OK);
}

TEST_F(StorageTest, MasksFilterHiddenDeletedFilesAndFolders)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFileW(Root(), "file", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "hidden", QString(), nullptr, 0, nullptr, nullptr, nullptr, 0x200), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFolder(Root(), "dir", QString()), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFolder(Root(), "gone", QString()), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFolder(Root(), "gone"), QZ_S_OK);

    EXPECT_EQ(Enumerate(m_storage, Root(), 0x13), (QStringList{"file", "dir"}));
    EXPECT_EQ(Enumerate(m_storage, Root(), 0x17), (QStringList{"file", "hidden", "dir"}));
    EXPECT_EQ(Enumerate(m_storage, Root(), 0x23), QStringList{"gone"});
    EXPECT_EQ(Enumerate(m_storage, Root(), 0x12), QStringList{"dir"});
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "hidden"), QZ_S_NAME_NOT_FOUND);
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "file"), QZ_S_OK);
    EXPECT_EQ(m_storage.DoesFolderExist(Root(), "file"), QZ_S_NAME_NOT_FOUND);
    EXPECT_EQ(m_storage.DoesFolderExist(Root(), "gone"), QZ_S_NAME_NOT_FOUND);
    uint32_t count = 0;
    ASSERT_EQ(m_storage.GetFilesCnt(Root(), &count, 0x03), QZ_S_OK);
    EXPECT_EQ(count, 3u);  // deleted entries count unless skipped; hidden ones never without 0x04
    QString name;
    EXPECT_EQ(m_storage.GetFileName(Root(), 1, name, 0x13), QZ_S_OK);
    EXPECT_EQ(name, "dir");
    EXPECT_EQ(m_storage.GetFileName(Root(), 2, name, 0x13), QZ_S_NAME_NOT_FOUND);
}

TEST_F(StorageTest, NameComparisonFollowsTheCaseFlag)
{
    CreateAndOpen(QZ_STORAGE_FLAG_VALID);  // bit 1 clear: names compare without case
    ASSERT_EQ(m_storage.CreateFileW(Root(), QStringLiteral("Straße"), QString(), nullptr), QZ_S_OK);
    EXPECT_EQ(m_storage.DoesFileExist(Root(), QStringLiteral("STRAßE")), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);

    m_path = m_dir.filePath("sensitive.qzs");
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFileW(Root(), "Name", QString(), nullptr), QZ_S_OK);
    EXPECT_EQ(m_storage.DoesFileExist(Root(), "NAME"), QZ_S_NAME_NOT_FOUND);
}

TEST_F(StorageTest, DefaultOptionsAddASecondEntryAndLookupsFindTheOlder)
{
    CreateAndOpen();
    const FILETIME older = 100, newer = 200;
    ASSERT_EQ(m_storage.CreateFileW(Root(), "twin", QString(), nullptr, 0, nullptr, &older), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "twin", QString(), nullptr, 0, nullptr, &newer), QZ_S_OK);
    EXPECT_EQ(Enumerate(m_storage, Root(), 0x13), (QStringList{"twin", "twin"}));
    uint32_t handle = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "twin", QString(), &handle), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    QString name;
    uint32_t cookie = QZ_INVALID_COOKIE;
    ASSERT_EQ(m_storage.FindFirst(Root(), name, &cookie, 0x11), QZ_S_OK);
    FILETIME created = 0;
    ASSERT_EQ(m_storage.GetFileTimeStamp(&cookie, &created, nullptr), QZ_S_OK);
    EXPECT_EQ(created, older);

    // Without option bit 0x8 the existing entry is opened instead.
    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, 0x7), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "twin", QString(), nullptr), QZ_S_OK);
    EXPECT_EQ(Enumerate(m_storage, Root(), 0x13).size(), 2);
}

TEST_F(StorageTest, HandleCreateFolderUnderAnExistingNameAddsNothing)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFolder(Root(), "dir", QString()), QZ_S_OK);
    uint32_t handle = QZ_NO_HANDLE;
    EXPECT_EQ(m_storage.CreateFolder(Root(), "dir", QString(), &handle), QZ_S_NAME_EXISTS);
    EXPECT_EQ(Enumerate(m_storage, Root(), 0x13), QStringList{"dir"});
}

TEST_F(StorageTest, FolderPathsAndParentNavigation)
{
    CreateAndOpen();
    uint32_t deep = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(QStringLiteral("\\a\\b\\c"), "alias c", &deep), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(deep), QZ_S_OK);

    struct Case {
        const char* path;
        int32_t status;
    } cases[] = {
        {"\\", QZ_S_OK},          {"\\a\\b", QZ_S_OK},   {"\\a\\b\\", QZ_S_OK}, {"\\a\\x", QZ_S_NAME_NOT_FOUND},
        {"\\a\\\\b", QZ_E_FAIL},  {"a\\b", QZ_E_FAIL},   {"\\a\\b\\\\", QZ_E_FAIL},
    };
    for (const Case& c : cases) {
        uint32_t handle = QZ_NO_HANDLE;
        EXPECT_EQ(m_storage.OpenFolder(QString::fromLatin1(c.path), &handle), c.status) << c.path;
        if (c.status == QZ_S_OK && handle != Root())
            m_storage.CloseFolder(handle);
    }

    uint32_t b = QZ_NO_HANDLE, c = QZ_NO_HANDLE, up = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFolder(QStringLiteral("\\a\\b\\"), &b), QZ_S_OK);
    ASSERT_EQ(m_storage.OpenFolder(b, "c", &c), QZ_S_OK);
    EXPECT_EQ(Enumerate(m_storage, b, 0x13), QStringList{"c"});
    ASSERT_EQ(m_storage.OpenFolder(c, "..", &up), QZ_S_OK);
    EXPECT_EQ(Enumerate(m_storage, up, 0x13), QStringList{"c"});
    uint32_t none = QZ_NO_HANDLE;
    EXPECT_EQ(m_storage.OpenFolder(Root(), "..", &none), QZ_E_FAIL);
    EXPECT_EQ(m_storage.CloseFolder(Root()), QZ_E_FAIL);
    for (uint32_t h : {b, c, up})
        EXPECT_EQ(m_storage.CloseFolder(h), QZ_S_OK);
}

TEST_F(StorageTest, AllHandlesInUseFailsButTheEntryIsCreated)
{
    CreateAndOpen();
    std::vector<uint32_t> handles;
    for (int i = 0; i < 31; ++i) {
        uint32_t h = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.CreateFolder(Root(), QString::number(i), QString(), &h), QZ_S_OK);
        handles.push_back(h);
    }
    uint32_t extra = QZ_NO_HANDLE;
    EXPECT_EQ(m_storage.CreateFolder(Root(), "extra", QString(), &extra), QZ_E_FAIL);
    EXPECT_EQ(m_storage.DoesFolderExist(Root(), "extra"), QZ_S_OK);
    for (uint32_t h : handles)
        EXPECT_EQ(m_storage.CloseFolder(h), QZ_S_OK);
}

TEST_F(StorageTest, RenameInPlaceKeepsTheCookieAndLongerNamesMove)
{
    CreateAndOpen();
    ASSERT_EQ(m_storage.CreateFileW(Root(), "medium", QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFileW(Root(), "other", QString(), nullptr), QZ_S_OK);
    QString name;
    uint32_t cookie = QZ_INVALID_COOKIE;
    ASSERT_EQ(m_storage.FindFirst(Root(), name, &cookie, 0x11), QZ_S_OK);
    const uint32_t first = cookie;

    ASSERT_EQ(m_storage.RenameFolderItem(&cookie, "short", QString()), QZ_S_OK);
    EXPECT_EQ(cookie, first);
    CFolderItem item;
    ASSERT_EQ(m_storage.GetFolderItem(&cookie, &item, true), QZ_S_OK);
    EXPECT_EQ(item.reservedDynamicLength, 12);  // "medium" keeps its room
    EXPECT_EQ(item.name, "short");

    // An alias added to a full record does not fit: the record moves behind the last entry.
    ASSERT_EQ(m_storage.RenameFolderItem(&cookie, QString(), "an alias"), QZ_S_OK);
    EXPECT_NE(cookie, first);
    EXPECT_EQ(Enumerate(m_storage, Root(), 0x13), (QStringList{"other", "short"}));
    ASSERT_EQ(m_storage.GetAlias(&cookie, name), QZ_S_OK);
    EXPECT_EQ(name, "an alias");

    // A later move takes the smallest deleted record with room enough.
    ASSERT_EQ(m_storage.RenameFile(Root(), "other", "exact1", QString()), QZ_S_OK);
    EXPECT_EQ(Enumerate(m_storage, Root(), 0x13), (QStringList{"exact1", "short"}));
    EXPECT_EQ(m_storage.RenameFile(Root(), "missing", "x", QString()), QZ_S_NAME_NOT_FOUND);
}

TEST_F(StorageTest, RemovingTheOnlySubfolderLeavesNoSubfolders)
{
    CreateAndOpen();
    uint32_t a = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(Root(), "a", QString(), &a), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFolder(a, "b", QString()), QZ_S_OK);
    AddFileWithBody(a, "f", QByteArray(3000, 'x'));
    int has = 0;
    ASSERT_EQ(m_storage.DoesRootHaveAnySubfolder(&has), QZ_S_OK);
    EXPECT_EQ(has, 1);
    QString name;
    uint32_t cookie = QZ_INVALID_COOKIE;
    ASSERT_EQ(m_storage.FindFirst(Root(), name, &cookie, 0x12), QZ_S_OK);
    ASSERT_EQ(m_storage.DoesFolderItemHaveSubfolderFlag(&cookie, &has), QZ_S_OK);
    EXPECT_EQ(has, 1);
    ASSERT_EQ(m_storage.RemoveFolder(a, "b"), QZ_S_OK);
    ASSERT_EQ(m_storage.DoesFolderItemHaveSubfolderFlag(&cookie, &has), QZ_S_OK);
    EXPECT_EQ(has, 0);
    ASSERT_EQ(m_storage.CloseFolder(a), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFolder(Root(), "a"), QZ_S_OK);
    ASSERT_EQ(m_storage.DoesRootHaveAnySubfolder(&has), QZ_S_OK);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(m_storage.RemoveFolder(Root(), "a"), QZ_S_NAME_NOT_FOUND);
}

// A chain of folders deeper than any bound a walk could keep on the call stack goes whole, files with bodies at
// its levels included; the file stays consistent (the check at the end).
TEST_F(StorageTest, RemovingADeepChainRemovesEveryLevel)
{
    constexpr int kDepth = 1100;
    CreateAndOpen();
    uint32_t folder = Root();
    for (int level = 0; level < kDepth; ++level) {
        uint32_t child = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.CreateFolder(folder, "d", QString(), &child), QZ_S_OK);
        if (folder != Root()) {
            ASSERT_EQ(m_storage.CloseFolder(folder), QZ_S_OK);
        }
        folder = child;
        if (level % 100 == 99)
            AddFileWithBody(folder, QStringLiteral("f%1").arg(level), QByteArray(3000, 'x'));
    }
    ASSERT_EQ(m_storage.CloseFolder(folder), QZ_S_OK);

    ASSERT_EQ(m_storage.RemoveFolder(Root(), "d"), QZ_S_OK);
    int has = 1;
    ASSERT_EQ(m_storage.DoesRootHaveAnySubfolder(&has), QZ_S_OK);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(m_storage.RemoveFolder(Root(), "d"), QZ_S_NAME_NOT_FOUND);
}

// A damaged file whose folder entry leads back to the root, with the root's own header intact or naming the
// folder that holds the entry as its parent (so that the entry passes for the root's way back): removing the
// folder that holds the entry removes that folder's own tree and nothing of the root's.
class RootLoopTest : public StorageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RootLoopTest, RemovingAFolderWhoseEntryLeadsToTheRootKeepsTheRoot)
{
    const bool rootNamesItsSubfolder = GetParam();
    CreateAndOpen();
    AddFileWithBody(Root(), "keep", QByteArray(3000, 'k'));
    uint32_t a = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(Root(), "a", QString(), &a), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFolder(a, "b", QString()), QZ_S_OK);
    AddFileWithBody(a, "inner", QByteArray(3000, 'i'));
    QString name;
    uint32_t cookie = QZ_INVALID_COOKIE;
    ASSERT_EQ(m_storage.FindFirst(a, name, &cookie, QZ_MASK_FOLDERS), QZ_S_OK);
    uint32_t entryOfA = QZ_INVALID_COOKIE;
    ASSERT_EQ(m_storage.FindFirst(Root(), name, &entryOfA, QZ_MASK_FOLDERS), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(a), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    m_checkAtEnd = false;
    QByteArray bytes = ReadWholeFile(m_path);
    constexpr uint32_t kRootHeader = 5134;
    StoreU32(bytes, cookie + 15, kRootHeader);  // the entry's sub-folder fields
    StoreU32(bytes, cookie + 19, kRootHeader);
    if (rootNamesItsSubfolder)  // the root header's parent field names a's header
        StoreU32(bytes, kRootHeader + 9, qFromLittleEndian<uint32_t>(bytes.constData() + entryOfA + 15));
    ASSERT_TRUE(WriteWholeFile(m_path, bytes));
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);

    // The entry does not open the root as a folder of its own.
    ASSERT_EQ(m_storage.OpenFolder(Root(), "a", &a), QZ_S_OK);
    uint32_t b = QZ_NO_HANDLE;
    EXPECT_EQ(m_storage.OpenFolder(a, "b", &b), QZ_E_FAIL);
    ASSERT_EQ(m_storage.CloseFolder(a), QZ_S_OK);

    ASSERT_EQ(m_storage.RemoveFolder(Root(), "a"), QZ_S_OK);
    EXPECT_EQ(Enumerate(m_storage, Root(), QZ_MASK_FILES | QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED),
              QStringList{"keep"});
    uint32_t keep = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFile(Root(), "keep", QString(), &keep), QZ_S_OK);
    EXPECT_EQ(ReadBody(keep), QByteArray(3000, 'k'));
    ASSERT_EQ(m_storage.CloseFile(keep), QZ_S_OK);
}

INSTANTIATE_TEST_SUITE_P(RootHeader, RootLoopTest, ::testing::Bool());

TEST_F(StorageTest, CookieOperationsRefuseTheInvalidCookie)
{
    CreateAndOpen();
    const uint32_t invalid = QZ_INVALID_COOKIE;
    CFolderItem item;
    int has = 5;
    EXPECT_EQ(m_storage.IsCookieValid(&invalid), QZ_S_INVALID_COOKIE);
    EXPECT_EQ(m_storage.GetFolderItem(&invalid, &item, false), QZ_E_FAIL);
    EXPECT_EQ(m_storage.FileHasBody(&invalid, &has), QZ_S_OK);
    EXPECT_EQ(has, 0);
    ASSERT_EQ(m_storage.CreateFolder(Root(), "dir", QString()), QZ_S_OK);
    QString name;
    uint32_t cookie = QZ_INVALID_COOKIE;
    ASSERT_EQ(m_storage.FindFirst(Root(), name, &cookie, 0x12), QZ_S_OK);
    EXPECT_EQ(m_storage.FileHasBody(&cookie, &has), QZ_E_FAIL);
    const uint32_t wrong = cookie + 1;  // not at a record's marker
    EXPECT_EQ(m_storage.GetFolderItem(&wrong, &item, false), QZ_E_BAD_RECORD_MARKER);
}

namespace {
// What a lookup in a folder must answer, read from its list in order: the address of the first entry of the kind,
// neither hidden nor deleted, that bears the name; QZ_ADDR_NONE when none does.
uint32_t FirstInList(CDataStorage& storage, uint32_t folder, const QString& name, uint16_t kind, bool caseSensitive)
{
    constexpr uint16_t kAll = QZ_MASK_FILES | QZ_MASK_FOLDERS | QZ_MASK_HIDDEN;
    CDataStorage::ListCursor cursor;
    CFolderItem item(CFolderItem::toBeRead);
    int32_t itemStatus = QZ_S_OK;
    for (int32_t status = storage.FirstListedItem(folder, kAll, false, &cursor, &item, &itemStatus);
         status == QZ_S_OK; status = storage.NextListedItem(kAll, false, &cursor, &item, &itemStatus)) {
        const bool kindMatches = (kind == QZ_MASK_FOLDERS) == item.IsFolder();
        const bool live = !item.IsDeleted() && !(item.flags & QZ_ITEM_HIDDEN);
        if (kindMatches && live
            && item.name.compare(name, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
            return cursor.cookie;
    }
    return QZ_ADDR_NONE;
}
}  // namespace

// A folder large enough to be searched through its name index, changed after the index was made (entries added,
// renamed in place and moved, removed, twins, names that differ in case only), answers every lookup as a walk of
// its list would, with the header's case bit set and clear, and after reopening.
TEST_F(StorageTest, LookupsInALargeFolderAgreeWithItsList)
{
    for (const bool caseSensitive : {true, false}) {
        SCOPED_TRACE(caseSensitive ? "case-sensitive" : "names without case");
        m_path = m_dir.filePath(caseSensitive ? "sensitive.qzs" : "insensitive.qzs");
        CreateAndOpen(QZ_STORAGE_FLAG_VALID | (caseSensitive ? QZ_STORAGE_FLAG_CASE_SENSITIVE : 0));
        QStringList names;
        for (int i = 0; i < 150; ++i) {
            const QString name = QString("entry%1").arg(i);
            names << name;
            if (i % 3 == 0)
                ASSERT_EQ(m_storage.CreateFolder(Root(), name, QString()), QZ_S_OK);
            else
                ASSERT_EQ(m_storage.CreateFileW(Root(), name, QString(), nullptr, 0, nullptr, nullptr, nullptr,
                                                i % 10 == 4 ? QZ_ITEM_HIDDEN : 0),
                          QZ_S_OK);
        }
        // The first lookup (the rename's) makes the index; a rename in place keeps it, changing one name.
        ASSERT_EQ(m_storage.RenameFile(Root(), "entry5", "in5", QString()), QZ_S_OK);
        EXPECT_TRUE(m_storage.NameIndexed(Root()));
        ASSERT_EQ(m_storage.RenameFile(Root(), "entry7", "moved entry 7", QString()), QZ_S_OK);  // moves
        ASSERT_EQ(m_storage.RenameFile(Root(), "entry8", "entry7", QString()), QZ_S_OK);  // the moved-away name
        ASSERT_EQ(m_storage.DoesFolderExist(Root(), "entry0"), QZ_S_OK);
        ASSERT_EQ(m_storage.CreateFileW(Root(), "entry2", QString(), nullptr), QZ_S_OK);  // a twin
        ASSERT_EQ(m_storage.CreateFileW(Root(), "Mixed", QString(), nullptr), QZ_S_OK);
        ASSERT_EQ(m_storage.CreateFileW(Root(), "MIXED", QString(), nullptr), QZ_S_OK);
        ASSERT_EQ(m_storage.CreateFolder(Root(), "Folder", QString()), QZ_S_OK);
        ASSERT_EQ(m_storage.CreateFolder(Root(), "late", QString()), QZ_S_OK);
        ASSERT_EQ(m_storage.RenameFolder(Root(), "entry9", "moved folder 9", QString()), QZ_S_OK);
        ASSERT_EQ(m_storage.RemoveFile(Root(), "entry10"), QZ_S_OK);
        ASSERT_EQ(m_storage.RemoveFolder(Root(), "entry12"), QZ_S_OK);
        names << "in5" << "moved entry 7" << "moved folder 9" << "Mixed" << "mixed" << "MIXED" << "folder"
              << "Folder" << "late" << "missing" << "ENTRY3" << "Entry2";

        for (int pass = 0; pass < 2; ++pass) {
            for (const QString& name : names) {
                for (const uint16_t kind : {uint16_t(QZ_MASK_FILES), uint16_t(QZ_MASK_FOLDERS)}) {
                    uint32_t found = QZ_ADDR_NONE;
                    const int32_t status =
                        m_storage.FindEntry(Root(), name, kind | QZ_MASK_SKIP_DELETED, &found);
                    ASSERT_TRUE(status == QZ_S_OK || status == QZ_S_NAME_NOT_FOUND) << status;
                    EXPECT_EQ(found, FirstInList(m_storage, Root(), name, kind, caseSensitive))
                        << name.toStdString() << (kind == QZ_MASK_FILES ? " as a file" : " as a folder")
                        << (pass ? " after reopening" : "");
                }
            }
            Reopen();
        }
        ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    }
}

// A folder of every case variant of one name (a medium may hold them all): each lookup is offered its own record
// and no other, and finds it, rather than reading every variant.
TEST_F(StorageTest, CaseVariantsOfANameAreOfferedOneRecordEach)
{
    constexpr int kLetters = 11;
    CreateAndOpen();
    uint32_t folder = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(Root(), "variants", QString(), &folder), QZ_S_OK);
    QStringList names;
    for (int bits = 0; bits < (1 << kLetters); ++bits) {
        QString name;
        for (int i = 0; i < kLetters; ++i)
            name += QChar((bits >> i) & 1 ? 'A' + i : 'a' + i);
        names << name;
        if (bits % 2)
            ASSERT_EQ(m_storage.CreateFolder(folder, name, QString()), QZ_S_OK);
        else
            ASSERT_EQ(m_storage.CreateFileW(folder, name, QString(), nullptr), QZ_S_OK);
    }
    ASSERT_TRUE(m_storage.NameIndexed(folder));
    size_t offered = 0;
    for (int i = 0; i < names.size(); ++i) {
        const uint16_t kind = i % 2 ? QZ_MASK_FOLDERS : QZ_MASK_FILES;
        uint32_t found = QZ_ADDR_NONE;
        ASSERT_EQ(m_storage.FindEntry(folder, names[i], kind | QZ_MASK_SKIP_DELETED, &found), QZ_S_OK);
        CFolderItem item(CFolderItem::toBeRead);
        ASSERT_EQ(m_storage.GetFolderItem(&found, &item, false), QZ_S_OK);
        EXPECT_EQ(item.name, names[i]);
        offered += m_storage.NameCandidates(folder, names[i]);
    }
    EXPECT_EQ(offered, size_t(names.size()));
    EXPECT_EQ(m_storage.DoesFileExist(folder, "ABCDEFGHIJKl"), QZ_S_NAME_NOT_FOUND);
    EXPECT_EQ(m_storage.NameCandidates(folder, "ABCDEFGHIJKl"), size_t(0));
    ASSERT_EQ(m_storage.CloseFolder(folder), QZ_S_OK);
}

// Removing files with bodies and sub-folders from a large folder, by name and through a body handle, reads none
// of its list once it is indexed (the first lookup of a storage just opened indexes it), and removes what it
// removes as a walk would: the rest of the folder stays whole.
TEST_F(StorageTest, RemovalsInALargeFolderReadNoneOfItsList)
{
    constexpr int kFiles = 120;
    constexpr int kFolders = 30;
    const auto body = [](int i) { return QByteArray("body ").repeated(10 + i); };
    CreateAndOpen();
    uint32_t big = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(Root(), "big", QString(), &big), QZ_S_OK);
    for (int i = 0; i < kFiles; ++i)
        AddFileWithBody(big, QString("file%1").arg(i), body(i));
    for (int i = 0; i < kFolders; ++i)
        ASSERT_EQ(m_storage.CreateFolder(big, QString("folder%1").arg(i), QString()), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(big), QZ_S_OK);
    Reopen();
    ASSERT_EQ(m_storage.OpenFolder(Root(), "big", &big), QZ_S_OK);
    const uint64_t walked = m_storage.WalkedEntries();
    const size_t builds = m_storage.NameIndexBuilds();

    for (int i = 0; i < kFiles; i += 2)
        ASSERT_EQ(m_storage.RemoveFile(big, QString("file%1").arg(i)), QZ_S_OK);
    for (int i = 1; i < kFiles; i += 4) {
        uint32_t handle = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.OpenFile(big, QString("file%1").arg(i), QString(), &handle), QZ_S_OK);
        ASSERT_EQ(m_storage.RemoveFileBody(handle), QZ_S_OK);
        ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    }
    for (int i = 0; i < kFolders; i += 2)
        ASSERT_EQ(m_storage.RemoveFolder(big, QString("folder%1").arg(i)), QZ_S_OK);
    EXPECT_EQ(m_storage.NameIndexBuilds() - builds, size_t(1));
    EXPECT_EQ(m_storage.WalkedEntries() - walked, uint64_t(kFiles + kFolders));  // the one walk that indexed it

    for (int i = 0; i < kFiles; ++i) {
        const QString name = QString("file%1").arg(i);
        if (i % 2 == 0) {
            EXPECT_EQ(m_storage.DoesFileExist(big, name), QZ_S_NAME_NOT_FOUND) << name.toStdString();
            continue;
        }
        uint32_t handle = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.OpenFile(big, name, QString(), &handle), QZ_S_OK) << name.toStdString();
        EXPECT_EQ(ReadBody(handle), i % 4 == 1 ? QByteArray() : body(i)) << name.toStdString();
        ASSERT_EQ(m_storage.CloseFile(handle), QZ_S_OK);
    }
    for (int i = 0; i < kFolders; ++i)
        EXPECT_EQ(m_storage.DoesFolderExist(big, QString("folder%1").arg(i)), i % 2 ? QZ_S_OK : QZ_S_NAME_NOT_FOUND);
    ASSERT_EQ(m_storage.CloseFolder(big), QZ_S_OK);
}

// A large folder whose list runs back to a lower address (its later entries went into a folder block released
// before it) is refused an index once: its lookups walk the list up to the name from then on, and answer as the
// list does.
TEST_F(StorageTest, ALargeFolderOutOfAddressOrderIsRefusedAnIndexOnce)
{
    CreateAndOpen();
    // A removed folder's block, marked released and entered in the free-space index, as another writer leaves it.
    const uint32_t released = uint32_t(QFileInfo(m_path).size());
    ASSERT_EQ(m_storage.CreateFolder(Root(), "spare", QString()), QZ_S_OK);
    ASSERT_EQ(m_storage.CreateFolder(Root(), "big", QString()), QZ_S_OK);
    ASSERT_EQ(m_storage.RemoveFolder(Root(), "spare"), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    QByteArray bytes = ReadWholeFile(m_path);
    bytes[released + 1] = char(QZ_BLOCK_RELEASED_FOLDER);
    ASSERT_TRUE(WriteWholeFile(m_path, bytes));
    ASSERT_EQ(m_storage.OpenStorage(m_path), QZ_S_OK);
    ENTRY entry;
    BTreeSetKindSizeKey(&entry, QZ_FREE_FOLDER_BLOCK, LoadU32(bytes, released + 2));
    entry.recptr = released;
    ASSERT_EQ(m_storage.IndexInsert(m_storage.FreeSpaceIndex(), &entry), QZ_S_OK);

    uint32_t big = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFolder(Root(), "big", &big), QZ_S_OK);
    QStringList names;
    const auto addFiles = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            names << QString("file%1").arg(i);
            ASSERT_EQ(m_storage.CreateFileW(big, names.back(), QString(), nullptr), QZ_S_OK);
        }
    };
    addFiles(0, 40);
    ASSERT_EQ(m_storage.DoesFileExist(big, "file0"), QZ_S_OK);
    ASSERT_TRUE(m_storage.NameIndexed(big));
    ASSERT_EQ(m_storage.SetOptions(QZ_OPTION_REUSE, 0), QZ_S_OK);
    addFiles(40, 80);  // the next folder block is the released one

    // Enumeration stops at the backward link; lookups follow it. No two entries share a name.
    names << "missing" << "FILE7";
    for (const QString& name : names) {
        uint32_t found = QZ_ADDR_NONE;
        const int32_t status = m_storage.FindEntry(big, name, QZ_MASK_FILES | QZ_MASK_SKIP_DELETED, &found);
        CFolderItem item(CFolderItem::toBeRead);
        if (name.startsWith("file")) {
            ASSERT_EQ(status, QZ_S_OK) << name.toStdString();
            ASSERT_EQ(m_storage.GetFolderItem(&found, &item, false), QZ_S_OK);
            EXPECT_EQ(item.name, name);
        } else {
            EXPECT_EQ(status, QZ_S_NAME_NOT_FOUND) << name.toStdString();
        }
        EXPECT_TRUE(m_storage.NameIndexRefused(big)) << name.toStdString();
    }
    EXPECT_FALSE(m_storage.NameIndexed(big));
    ASSERT_EQ(m_storage.CloseFolder(big), QZ_S_OK);
}

// A rename that moves a record takes the deleted record of least room that fits, the first in list order among
// equals, or goes behind the last entry: in a small folder by a walk of its list, in a large one through its name
// index without reading the list (the deleted records known from the walk that indexed the folder, from a removal
// and from earlier moves).
TEST_F(StorageTest, AMovingRenameTakesTheDeletedRecordAWalkWould)
{
    const auto named = [](char letter, int length) { return QString(length, QLatin1Char(letter)); };
    for (const int fillers : {0, 200}) {
        SCOPED_TRACE(fillers ? "large folder" : "small folder");
        m_path = m_dir.filePath(QString("rename%1.qzs").arg(fillers));
        CreateAndOpen();
        uint32_t folder = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.CreateFolder(Root(), "f", QString(), &folder), QZ_S_OK);
        QStringList names = {named('a', 10), named('b', 20), named('c', 20), "1", "2", "3", "4", "5"};
        for (int i = 0; i < fillers; ++i)
            names << QString("filler%1").arg(i);
        names << named('d', 30);
        std::map<QChar, uint32_t> addressOf;  // by the first letter of the names above
        uint32_t last = 0;
        for (const QString& name : names) {
            ASSERT_EQ(m_storage.CreateFileW(folder, name, QString(), nullptr), QZ_S_OK);
            ASSERT_EQ(m_storage.FindEntry(folder, name, QZ_MASK_FILES, &last), QZ_S_OK);
            addressOf.emplace(name[0], last);
        }
        for (const char removed : {'a', 'b', 'c'})
            ASSERT_EQ(m_storage.RemoveFile(folder, named(removed, removed == 'a' ? 10 : 20)), QZ_S_OK);
        ASSERT_EQ(m_storage.CloseFolder(folder), QZ_S_OK);
        Reopen();
        ASSERT_EQ(m_storage.OpenFolder(Root(), "f", &folder), QZ_S_OK);
        ASSERT_EQ(m_storage.RemoveFile(folder, named('d', 30)), QZ_S_OK);
        EXPECT_EQ(m_storage.NameIndexed(folder), fillers > 0);
        const uint64_t walked = m_storage.WalkedEntries();

        const struct {
            QString from;
            QString to;
            char takes;  // the first letter of the deleted entry whose record it takes; 0: behind the last entry
        } renames[] = {
            {"1", named('p', 15), 'b'},         // the least room that fits, the first of two
            {"2", named('q', 20), 'c'},         // an exact fit
            {"3", named('r', 5), 'a'},          // the smaller of all that fit
            {"4", named('s', 25), 'd'},         // removed after the folder was indexed
            {"5", named('t', 12), 0},           // none fits: the movers' old records are too small
            {named('p', 15), named('u', 40), 0},
            {named('t', 12), named('v', 18), 'b'},  // given up by the move before
        };
        for (const auto& rename : renames) {
            SCOPED_TRACE(rename.to.toStdString());
            ASSERT_EQ(m_storage.RenameFile(folder, rename.from, rename.to, QString()), QZ_S_OK);
            uint32_t at = QZ_ADDR_NONE;
            ASSERT_EQ(m_storage.FindEntry(folder, rename.to, QZ_MASK_FILES | QZ_MASK_SKIP_DELETED, &at), QZ_S_OK);
            if (rename.takes) {
                EXPECT_EQ(at, addressOf.at(QChar(rename.takes)));
            } else {
                EXPECT_GT(at, last);
                last = at;
            }
            EXPECT_EQ(m_storage.DoesFileExist(folder, rename.from), QZ_S_NAME_NOT_FOUND);
        }
        if (fillers) {
            EXPECT_EQ(m_storage.WalkedEntries(), walked);
        }
        ASSERT_EQ(m_storage.CloseFolder(folder), QZ_S_OK);
        ASSERT_EQ(m_storage.CloseStorage(), QZ_S_OK);
    }
}

// A folder whose index is larger than all the memory the other folders' indexes may share, beside sub-folders
// large enough to be indexed as a scan fills them one after the other: the large folder is indexed once, each
// sub-folder once, and the sub-folders indexed longest ago give their memory up.
TEST_F(StorageTest, AFolderPastTheIndexBudgetIsIndexedOnceBesideItsSubfolders)
{
    constexpr int kSubfolders = 20;
    CreateAndOpen();
    m_storage.LimitNameIndex(4096);
    uint32_t big = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.CreateFolder(Root(), "big", QString(), &big), QZ_S_OK);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(m_storage.CreateFileW(big, QString("file%1").arg(i), QString(), nullptr), QZ_S_OK);
    ASSERT_EQ(m_storage.DoesFileExist(big, "file0"), QZ_S_OK);
    const size_t builds = m_storage.NameIndexBuilds();
    for (int s = 0; s < kSubfolders; ++s) {
        uint32_t sub = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.CreateFolder(big, QString("sub%1").arg(s), QString(), &sub), QZ_S_OK);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(m_storage.CreateFolder(sub, QString("inner%1").arg(i), QString()), QZ_S_OK);
        EXPECT_TRUE(m_storage.NameIndexed(sub));
        ASSERT_EQ(m_storage.CloseFolder(sub), QZ_S_OK);
        EXPECT_TRUE(m_storage.NameIndexed(big)) << s;
    }
    EXPECT_EQ(m_storage.NameIndexBuilds() - builds, size_t(kSubfolders));
    uint32_t first = QZ_NO_HANDLE;
    ASSERT_EQ(m_storage.OpenFolder(big, "sub0", &first), QZ_S_OK);
    EXPECT_FALSE(m_storage.NameIndexed(first));  // dropped for the later ones
    EXPECT_EQ(m_storage.DoesFolderExist(first, "inner39"), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(first), QZ_S_OK);
    ASSERT_EQ(m_storage.CloseFolder(big), QZ_S_OK);
}

// When the largest folder goes, the next largest keeps its table beside the folders indexed after.
TEST_F(StorageTest, TheNextLargestFolderKeepsItsIndexWhenTheLargestGoes)
{
    CreateAndOpen();
    m_storage.LimitNameIndex(4096);
    uint32_t big = QZ_NO_HANDLE;
    for (const auto& [name, count] : {std::pair{"bigger", 2000}, std::pair{"big", 1000}}) {
        uint32_t folder = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.CreateFolder(Root(), name, QString(), &folder), QZ_S_OK);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(m_storage.CreateFileW(folder, QString("file%1").arg(i), QString(), nullptr), QZ_S_OK);
        ASSERT_EQ(m_storage.DoesFileExist(folder, "file0"), QZ_S_OK);
        if (QString(name) == "big")
            big = folder;
        else
            ASSERT_EQ(m_storage.CloseFolder(folder), QZ_S_OK);
    }
    ASSERT_TRUE(m_storage.NameIndexed(big));
    ASSERT_EQ(m_storage.RemoveFolder(Root(), "bigger"), QZ_S_OK);
    const size_t builds = m_storage.NameIndexBuilds();
    for (int s = 0; s < 5; ++s) {
        uint32_t sub = QZ_NO_HANDLE;
        ASSERT_EQ(m_storage.CreateFolder(Root(), QString("sub%1").arg(s), QString(), &sub), QZ_S_OK);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(m_storage.CreateFolder(sub, QString("inner%1").arg(i), QString()), QZ_S_OK);
        ASSERT_EQ(m_storage.CloseFolder(sub), QZ_S_OK);
        EXPECT_TRUE(m_storage.NameIndexed(big)) << s;
    }
    EXPECT_EQ(m_storage.DoesFileExist(big, "file999"), QZ_S_OK);
    EXPECT_EQ(m_storage.NameIndexBuilds() - builds, size_t(5));
    ASSERT_EQ(m_storage.CloseFolder(big), QZ_S_OK);
}
