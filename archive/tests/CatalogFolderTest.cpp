/*
 * Tests CArchiveCatalog on a directory connection: connecting, moving the current folder with
 * backslash paths, lookups that ignore case, rejecting malformed paths, creating and renaming
 * folders, and listing sub-folders. Most tests use the CatalogTest fixture's m_catalog and its
 * host helpers (Host, MakeDir, MakeFile, Exists, CurrentPath) to check what each call did on disk.
 * CurrentPath gives the current folder relative to the root with a trailing backslash, and an
 * empty string at the root.
 */
#include "CatalogTestSupport.h"

#include <QFileInfo>

#include <cerrno>

using archive_test::CatalogTest;

TEST(CatalogConnection, RootGetsASlashButKeepsTheStringAsGiven)
{
    CArchiveCatalog catalog;
    // The type is preset to something other than NONE, so the check proves GetConnectionType wrote
    // the value.
    QZE_ConnectionType type = QZ_CONNECTION_DATABASE;
    ASSERT_EQ(catalog.GetConnectionType(&type), QZ_S_OK);
    EXPECT_EQ(type, QZ_CONNECTION_NONE);
    EXPECT_EQ(catalog.SetCurrentFolder(QStringLiteral("a")), QZ_E_FAIL);
    EXPECT_EQ(catalog.GetFirstSubFolder(nullptr, 0, nullptr), QZ_E_FAIL);

    // The root need not exist to connect; a host path is the root, a slash, then the catalogue
    // path with backslashes turned into slashes, so "\A\B\" becomes "/no/such/root/A/B/".
    ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DIRECTORY, QStringLiteral("/no/such/root")), QZ_S_OK);
    QString connection;
    catalog.GetConnection(&type, connection);
    EXPECT_EQ(type, QZ_CONNECTION_DIRECTORY);
    EXPECT_EQ(connection, QStringLiteral("/no/such/root"));
    QString host;
    ASSERT_TRUE(catalog.HostFolderPath(QStringLiteral("\\A\\B\\"), &host));
    EXPECT_EQ(host, QStringLiteral("/no/such/root/A/B/"));

    // An empty root, or an unknown type, closes the old connection and fails.
    EXPECT_EQ(catalog.SetConnection(QZ_CONNECTION_DIRECTORY, QString()), QZ_E_FAIL);
    catalog.GetConnectionType(&type);
    EXPECT_EQ(type, QZ_CONNECTION_NONE);
    ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DIRECTORY, QStringLiteral("/no/such/root")), QZ_S_OK);
    // An integer cast to the enum that is none of the named types is refused like an empty root
    // and also leaves the type at NONE.
    EXPECT_EQ(catalog.SetConnection(static_cast<QZE_ConnectionType>(7), QStringLiteral("x")), QZ_E_FAIL);
    catalog.GetConnectionType(&type);
    EXPECT_EQ(type, QZ_CONNECTION_NONE);
}

TEST_F(CatalogTest, RelativePathsContinueFromTheCurrentFolder)
{
    // A missing folder is created on the host when entered, as the isDir check below shows; a path
    // without a leading backslash continues from the current folder.
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("Music")), QZ_S_OK);
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("Music")), QZ_S_OK);
    EXPECT_EQ(CurrentPath(), QStringLiteral("Music\\Music\\"));
    EXPECT_TRUE(QFileInfo(Host(QStringLiteral("Music/Music"))).isDir());

    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("..")), QZ_S_OK);
    EXPECT_EQ(CurrentPath(), QStringLiteral("Music\\"));
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Films\\2020\\")), QZ_S_OK);
    EXPECT_EQ(CurrentPath(), QStringLiteral("Films\\2020\\"));
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\")), QZ_S_OK);
    EXPECT_EQ(CurrentPath(), QString());
    // The root has no parent, so ".." fails there.
    EXPECT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("..")), QZ_E_FAIL);
}

TEST_F(CatalogTest, LookupsMatchExactlyThenIgnoringCase)
{
    MakeDir(QStringLiteral("Docs"));
    // A case-insensitive hit reuses the existing folder with its own spelling and creates no new
    // one.
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("docs")), QZ_S_OK);
    EXPECT_EQ(CurrentPath(), QStringLiteral("Docs\\"));
    EXPECT_FALSE(Exists(QStringLiteral("docs")));

    // Two folders that differ only in case are both real; the exact one wins, a third spelling is ambiguous.
    MakeDir(QStringLiteral("Data"));
    MakeDir(QStringLiteral("DATA"));
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\DATA")), QZ_S_OK);
    EXPECT_EQ(CurrentPath(), QStringLiteral("DATA\\"));
    // "data" matches both "Data" and "DATA" ignoring case and neither exactly, so it is refused
    // and nothing is created; FolderExists still succeeds and reports 0.
    EXPECT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\data")), QZ_E_FAIL);
    int exists = 1;
    ASSERT_EQ(m_catalog.FolderExists(QStringLiteral("\\data"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 0);
    ASSERT_EQ(m_catalog.FolderExists(QStringLiteral("\\DOCS"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 1);
}

TEST_F(CatalogTest, MalformedPathsChangeNothing)
{
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("Keep")), QZ_S_OK);
    // The NUL is appended as a QChar, so the string really holds three units and does not end at
    // "a".
    const QString nul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    // The cases are an empty path, an empty component, ".", a forward slash, ".." above the root,
    // a "." component, too many "..", and an embedded NUL; each must be refused by all three
    // calls.
    for (const QString& bad : {QString(), QStringLiteral("a\\\\b"), QStringLiteral("."), QStringLiteral("a/b"),
                               QStringLiteral("\\.."), QStringLiteral("x\\.\\y"), QStringLiteral("..\\..\\up"), nul}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(m_catalog.SetCurrentFolder(bad), QZ_E_FAIL);
        EXPECT_EQ(m_catalog.CreateFolder(bad), QZ_E_FAIL);
        int exists = 0;
        EXPECT_EQ(m_catalog.FolderExists(bad, &exists), QZ_E_FAIL);
        EXPECT_EQ(CurrentPath(), QStringLiteral("Keep\\"));
    }
    // After every refusal the root holds only "Keep", and "Keep" is still empty, so no call
    // created anything part way.
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Keep")});
    EXPECT_EQ(QDir(Host(QStringLiteral("Keep"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(CatalogTest, CreateFolderMakesEveryLevelAndReportsClashes)
{
    ASSERT_EQ(m_catalog.CreateFolder(QStringLiteral("\\A\\B\\C")), QZ_S_OK);
    EXPECT_TRUE(QFileInfo(Host(QStringLiteral("A/B/C"))).isDir());
    // CreateFolder does not move the current folder, even when it creates several levels.
    EXPECT_EQ(CurrentPath(), QString());
    // "a\b" resolves to the existing "A\B" ignoring case, so it reports success without making a
    // lowercase copy.
    EXPECT_EQ(m_catalog.CreateFolder(QStringLiteral("a\\b")), QZ_S_OK);
    EXPECT_FALSE(Exists(QStringLiteral("a")));

    MakeFile(QStringLiteral("Notes"));
    // A plain file of the same name, in any letter case, is a clash, and entering it as a folder
    // fails.
    EXPECT_EQ(m_catalog.CreateFolder(QStringLiteral("Notes")), QZ_S_NAME_EXISTS);
    EXPECT_EQ(m_catalog.CreateFolder(QStringLiteral("NOTES")), QZ_S_NAME_EXISTS);
    EXPECT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("notes")), QZ_E_FAIL);

    int exists = 0;
    ASSERT_EQ(m_catalog.FolderExists(QStringLiteral("A\\B"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 1);
    ASSERT_EQ(m_catalog.FolderExists(QStringLiteral("A\\X"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 0);
}

TEST_F(CatalogTest, RenamingAFolderNeverReplaces)
{
    MakeDir(QStringLiteral("P/Child"));
    MakeDir(QStringLiteral("P/Other"));
    SArchiveFolderInfo info;
    info.SetName(QStringLiteral("Renamed"));
    // Only the name field can be set; asking for the alias fails.
    EXPECT_EQ(m_catalog.SetFolderInfo(QStringLiteral("P\\Child"), &info, QZ_FIELD_ALIAS), QZ_E_FAIL);
    ASSERT_EQ(m_catalog.SetFolderInfo(QStringLiteral("P\\Child"), &info, QZ_FIELD_NAME), QZ_S_OK);
    EXPECT_TRUE(Exists(QStringLiteral("P/Renamed")));
    EXPECT_FALSE(Exists(QStringLiteral("P/Child")));

    info.SetName(QStringLiteral("OTHER"));
    // "OTHER" clashes with the sibling "Other" ignoring case; the folder keeps its old name.
    EXPECT_EQ(m_catalog.SetFolderInfo(QStringLiteral("\\P\\Renamed"), &info, QZ_FIELD_NAME), QZ_S_NAME_EXISTS);
    EXPECT_TRUE(Exists(QStringLiteral("P/Renamed")));

    // Only the letter case changes: the folder's own entry is no clash.
    info.SetName(QStringLiteral("RENAMED"));
    ASSERT_EQ(m_catalog.SetFolderInfo(QStringLiteral("P\\renamed"), &info, QZ_FIELD_NAME), QZ_S_OK);
    EXPECT_EQ(QDir(Host(QStringLiteral("P"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Other"), QStringLiteral("RENAMED")}));

    // Names that are not a single valid component are refused, as is renaming a folder that does
    // not exist.
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("a/b"), QString()}) {
        info.SetName(bad);
        EXPECT_EQ(m_catalog.SetFolderInfo(QStringLiteral("P\\RENAMED"), &info, QZ_FIELD_NAME), QZ_E_FAIL);
    }
    info.SetName(QStringLiteral("Gone"));
    EXPECT_EQ(m_catalog.SetFolderInfo(QStringLiteral("P\\Missing"), &info, QZ_FIELD_NAME), QZ_E_FAIL);
    // 128 units but 256 bytes: the file system's refusal comes back with its errno.
    info.SetName(QString(128, QChar(0xE9)));
    EXPECT_EQ(QzErrnoOf(m_catalog.SetFolderInfo(QStringLiteral("P\\RENAMED"), &info, QZ_FIELD_NAME)), ENAMETOOLONG);
    EXPECT_TRUE(Exists(QStringLiteral("P/RENAMED")));
}

TEST_F(CatalogTest, SubFoldersAreListedByNameIgnoringCase)
{
    // A dot-prefixed folder and plain files are left out of the listing.
    for (const char* name : {"beta", "Alpha", ".hidden", "Gamma"})
        MakeDir(QString::fromLatin1(name));
    MakeFile(QStringLiteral("Volume.qzs"));
    MakeFile(QStringLiteral("alpha2"));

    SArchiveFolderInfo info;
    uint32_t reported = 0;
    QStringList names;
    int32_t result = m_catalog.GetFirstSubFolder(&info, QZ_FIELD_NAME | QZ_FIELD_ATTRIBUTES | QZ_FIELD_MODIFIED, &reported);
    while (result == QZ_S_OK) {
        names << info.Name();
        EXPECT_EQ(reported, QZ_FIELD_NAME | QZ_FIELD_ATTRIBUTES | QZ_FIELD_MODIFIED);
        EXPECT_EQ(info.attributes, 0x10u);
        EXPECT_NE(info.modified, 0u);
        result = m_catalog.GetNextSubFolder(&info, QZ_FIELD_NAME | QZ_FIELD_ATTRIBUTES | QZ_FIELD_MODIFIED, &reported);
    }
    EXPECT_EQ(result, QZ_S_CATALOG_NO_MORE_ENTRIES);
    // Names are ordered ignoring case: "Alpha", "beta", "Gamma", rather than the order of a byte
    // comparison.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Gamma")}));
    // Once the listing has reported its end, a further call fails instead of starting over.
    EXPECT_EQ(m_catalog.GetNextSubFolder(&info, QZ_FIELD_NAME, &reported), QZ_E_FAIL);
}

TEST_F(CatalogTest, SubFolderTestSeesFoldersAndVolumeFiles)
{
    MakeDir(QStringLiteral("OnlyVolume"));
    // A volume file counts as content whose extension is ".qzs" in any case; a file named only
    // ".qzs", other files and a dot-prefixed folder do not.
    MakeFile(QStringLiteral("OnlyVolume/Disk.QZS"));
    MakeDir(QStringLiteral("OnlyFiles"));
    MakeFile(QStringLiteral("OnlyFiles/readme.txt"));
    MakeFile(QStringLiteral("OnlyFiles/.qzs"));
    MakeDir(QStringLiteral("WithFolder/Sub"));
    MakeDir(QStringLiteral("WithDotFolder/.git"));

    QMap<QString, bool> seen;
    SArchiveFolderInfo info;
    uint32_t reported = 0;
    for (int32_t r = m_catalog.GetFirstSubFolder(&info, QZ_FIELD_NAME | QZ_FIELD_HAS_SUBFOLDER, &reported); r == QZ_S_OK;
         r = m_catalog.GetNextSubFolder(&info, QZ_FIELD_NAME | QZ_FIELD_HAS_SUBFOLDER, &reported)) {
        const bool has = info.attributes & QZ_ATTR_HAS_SUBFOLDER;
        EXPECT_EQ(has, bool(reported & QZ_FIELD_HAS_SUBFOLDER));
        // Asking for HAS_SUBFOLDER also reports the attributes field, since the flag is carried in
        // attributes.
        EXPECT_TRUE(reported & QZ_FIELD_ATTRIBUTES);
        seen[info.Name()] = has;
    }
    EXPECT_TRUE(seen.value(QStringLiteral("OnlyVolume")));
    EXPECT_FALSE(seen.value(QStringLiteral("OnlyFiles")));
    EXPECT_TRUE(seen.value(QStringLiteral("WithFolder")));
    EXPECT_FALSE(seen.value(QStringLiteral("WithDotFolder")));
    // Only the four folders are listed; their files and dot folders add no entries.
    EXPECT_EQ(seen.size(), 4);
}

TEST_F(CatalogTest, EmptyAndMissingRoots)
{
    SArchiveFolderInfo info;
    uint32_t reported = 0;
    // An existing but empty root lists nothing and ends normally.
    EXPECT_EQ(m_catalog.GetFirstSubFolder(&info, QZ_FIELD_NAME, &reported), QZ_S_CATALOG_NO_MORE_ENTRIES);
    CArchiveCatalog missing;
    missing.SetConnection(QZ_CONNECTION_DIRECTORY, m_root + QStringLiteral("/absent"));
    // A missing root is accepted by SetConnection but fails when listed, unlike an empty one.
    EXPECT_EQ(missing.GetFirstSubFolder(&info, QZ_FIELD_NAME, &reported), QZ_E_FAIL);
}
