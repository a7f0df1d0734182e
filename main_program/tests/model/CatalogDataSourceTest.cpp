/*
 * Tests CCatalogDataSource, which joins a directory catalogue and a database catalogue under one
 * root and answers questions about identifiers. It covers children, node levels, sub-items,
 * descriptions, volume lengths, item details, images and column settings. A source is opened with
 * a directory path and a connection string, either of which may be empty. Children are then listed
 * with EnumChildren and taken out with DetachChildren, and image lists built during a listing are
 * taken with DetachImageLists. Most tests share catalogues built once per suite; tests that damage
 * or change a catalogue build their own in a temporary directory, while fake icon sources and a
 * settings file in a temporary directory make images, logs and stored settings predictable.
 */
#include "ModelTestSupport.h"

#include "qzarchive/ADODatabase.h"
#include "qzstorage/DataStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QIcon>
#include <QThread>

#include <dirent.h>

using namespace model_test;

namespace {

// Names and kinds of identifiers' last elements.
QStringList Names(const CCatalogItemList& list)
{
    QStringList names;
    for (const CCatalogItemIDList& item : list) {
        QString name;
        item.GetElementName(0, -1, name, nullptr);
        names << name;
    }
    return names;
}

std::vector<int> Kinds(const CCatalogItemList& list)
{
    std::vector<int> kinds;
    for (const CCatalogItemIDList& item : list) {
        uint8_t kind = 0;
        item.GetElementKind(-1, &kind);
        kinds.push_back(kind);
    }
    return kinds;
}

// Counts the entries of /proc/self/fd, which include the dot entries and the directory's own
// descriptor; these add the same amount to every count, so only differences between two counts are
// used. If the directory cannot be opened the count is 0.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

class CatalogDataSourceTest : public ::testing::Test {
protected:
    // Runs once for the suite, so every test shares one set of catalogues and must leave them
    // unchanged.
    static void SetUpTestSuite()
    {
        // The desktop theme's icons never reach the tests: they see the images drawn here.
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        // Freed in TearDownTestSuite and reset to null.
        s_catalogues = new Catalogues;
    }
    static void TearDownTestSuite()
    {
        delete s_catalogues;
        s_catalogues = nullptr;
    }

    // The desktop fake answers for txt and doc only, which decides the icon and thumbnail indexes
    // checked below.
    void SetUp() override { m_shell.known = {QStringLiteral("txt"), QStringLiteral("doc")}; }

    // The data source with the connections asked for.
    std::unique_ptr<CCatalogDataSource> Make(bool directory, bool database)
    {
        // An empty directory path or connection string leaves that catalogue unopened, so the two
        // flags choose directory only, database only or both.
        auto source = std::make_unique<CCatalogDataSource>(m_store, &m_icons, &m_shell);
        const QString root = directory ? s_catalogues->root : QString();
        // EXPECT rather than ASSERT, so the helper can still return the source.
        EXPECT_EQ(source->Open(root, database ? s_catalogues->database : QString()), QZ_S_OK);
        return source;
    }

    // The volume Disk 1 inside the catalogue folder Photos.
    static CCatalogItemIDList Disk1()
    {
        return InDirectory(false, {QStringLiteral("Photos")}, QStringLiteral("Disk 1"));
    }

    CCatalogItemList Children(CCatalogDataSource& source, const CCatalogItemIDList& parent, uint32_t flags,
                              CIconList* icons = nullptr, CThumbnailList* thumbnails = nullptr)
    {
        // Flags and both image lists go straight to EnumChildren; the listing is then detached
        // into a new list.
        EXPECT_EQ(source.EnumChildren(parent, flags, icons, thumbnails), QZ_S_OK);
        CCatalogItemList children;
        EXPECT_EQ(source.DetachChildren(&children), QZ_S_OK);
        return children;
    }

    // Returns the first child whose last element has this name; with none, the test fails and an
    // empty element is returned.
    static SCatalogElement Find(const CCatalogItemList& children, const QString& name)
    {
        for (const CCatalogItemIDList& child : children) {
            SCatalogElement element;
            if (child.GetElementInfo(0, -1, &element) == 0 && element.name == name)
                return element;
        }
        ADD_FAILURE() << "no child " << name.toStdString();
        return {};
    }

    static Catalogues* s_catalogues;
    // Declared before m_store, so the directory exists when m_store is built from a path inside
    // it.
    QTemporaryDir m_settingsDir;
    QSettings m_store{m_settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    FakeIconSource m_icons;
    FakeShellIcons m_shell;
};

Catalogues* CatalogDataSourceTest::s_catalogues = nullptr;

}  // namespace

TEST_F(CatalogDataSourceTest, RootChildrenDependOnTheOpenCatalogues)
{
    CCatalogItemIDList root;
    {
        auto source = Make(true, false);
        source->GetRootIdentifier(root);
        // The root identifier has a fixed byte form; root, taken here, is reused with the other
        // sources below.
        EXPECT_EQ(root.Bytes(), QByteArray::fromHex("05000100000000"));
        const CCatalogItemList children = Children(*source, root, 0x02);
        // Catalogue folders first, then the volumes; media type 0 is not listed, 7 gives kind 255.
        EXPECT_EQ(Names(children), (QStringList{"Music", "Photos", "Audio", "Floppy", "Hard", "Net", "Odd"}));
        EXPECT_EQ(Kinds(children), (std::vector<int>{6, 6, 9, 10, 11, 12, 255}));
        // Photos holds volumes, so it has sub-folders; Music holds none.
        const SCatalogElement photos = Find(children, QStringLiteral("Photos"));
        EXPECT_TRUE(photos.attributes & QZ_ATTR_HAS_SUBFOLDER);
        EXPECT_TRUE(photos.flags & QZ_ELEMENT_CREATED);
        EXPECT_FALSE(Find(children, QStringLiteral("Music")).attributes & QZ_ATTR_HAS_SUBFOLDER);
        const SCatalogElement odd = Find(children, QStringLiteral("Odd"));
        EXPECT_EQ(odd.iconIndex, QZ_NO_ICON);
        uint32_t level = 0;
        EXPECT_EQ(source->GetNodeLevel(children.back(), &level), QZ_E_FAIL);  // kind 255 decides nothing

        // A volume inside a catalogue folder carries kind 8 with its stored alias and text.
        const SCatalogElement disk = Find(Children(*source, InDirectory(false, {QStringLiteral("Photos")}), 0),
                                          QStringLiteral("Disk 1"));
        EXPECT_EQ(disk.kind, 8);
        EXPECT_EQ(disk.alias, QStringLiteral("Summer"));
        EXPECT_EQ(disk.text, QStringLiteral("12"));
        EXPECT_EQ(disk.number1, 0u);
        EXPECT_NE(disk.created, 0u);
    }
    {
        // Same root identifier, now with both catalogues open: the root lists the two catalogue
        // roots instead of their contents.
        auto source = Make(true, true);
        const CCatalogItemList children = Children(*source, root, 0x02);
        EXPECT_EQ(Names(children), (QStringList{"Catalogue Root", "Catalogue Shared Root"}));
        EXPECT_EQ(Kinds(children), (std::vector<int>{2, 4}));
        for (const CCatalogItemIDList& child : children) {
            uint32_t attributes = 0;
            child.GetElementAttributes(0, &attributes);
            EXPECT_EQ(attributes, QZ_ATTR_HAS_SUBFOLDER);
        }
        // Root, shared root and then the volume make three elements, hence level 3 below.
        CCatalogItemIDList shared = root;
        shared.AddPidl(children.back());
        const CCatalogItemList volumes = Children(*source, shared, 0);
        EXPECT_EQ(Names(volumes), QStringList{"Shared Disk"});
        EXPECT_EQ(Kinds(volumes), std::vector<int>{8});
        shared.AddPidl(volumes.front());
        EXPECT_EQ(Names(Children(*source, shared, 0x0C)), QStringList{"Docs"});
        uint32_t level = 0;
        source->GetNodeLevel(shared, &level);
        EXPECT_EQ(level, 3u);
        CCatalogItemIDList directory = root;
        directory.AddPidl(children.front());
        // The directory root lists the catalogue folders first, as the root did with the directory
        // alone.
        EXPECT_EQ(Names(Children(*source, directory, 0)).mid(0, 2), (QStringList{"Music", "Photos"}));
    }
    {
        auto source = Make(false, true);
        // With only the database open, the root lists its volumes directly, with no catalogue root
        // between.
        EXPECT_EQ(Names(Children(*source, root, 0)), QStringList{"Shared Disk"});
    }
}

TEST_F(CatalogDataSourceTest, NodeLevelsAndSubItems)
{
    auto one = Make(true, false);
    auto both = Make(true, true);
    // A file inside DCIM of Disk 1, and a lone archive-folder element that belongs to no
    // catalogue.
    CCatalogItemIDList file =
        InDirectory(false, {QStringLiteral("Photos")}, QStringLiteral("Disk 1"), {QStringLiteral("DCIM")});
    file.AppendVolumeFile(QStringLiteral("img.jpg"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, 1,
                          true, 0x20, QZ_NO_ICON, QZ_NO_ICON);
    CCatalogItemIDList archive;
    archive.AppendVolumeFile(QStringLiteral("p.zip"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, 1,
                             true, QZ_ATTR_ARCHIVE_FOLDER, QZ_NO_ICON, QZ_NO_ICON);
    CCatalogItemIDList root;
    root.AppendRoot();
    struct Case {
        CCatalogItemIDList identifier;
        uint32_t levelOne, levelBoth;
        uint32_t subItems;
    };
    // levelOne is the level with the directory alone, levelBoth with both catalogues open, and
    // subItems what HasSubItems answers. Only the root's level changes with what is open: 2 with
    // one catalogue, 1 with both. Level 0 marks a case whose call must fail.
    const Case cases[] = {
        {root, 2, 1, 0},
        {InDirectory(true, {}), 2, 2, 1},
        {InDirectory(false, {QStringLiteral("Photos")}), 2, 2, 1},
        {Disk1(), 3, 3, 1},
        {file, 3, 3, 0},
        {archive, 0, 0, 1},  // no element decides the level
    };
    for (const Case& c : cases) {
        uint32_t level = 0;
        const bool decided = c.levelOne != 0;
        EXPECT_EQ(one->GetNodeLevel(c.identifier, &level), decided ? QZ_S_OK : QZ_E_FAIL);
        EXPECT_EQ(level, c.levelOne);
        level = 0;
        both->GetNodeLevel(c.identifier, &level);
        EXPECT_EQ(level, c.levelBoth);
        // Preset to 7, so a call that writes nothing fails the check.
        uint32_t yes = 7;
        EXPECT_EQ(one->HasSubItems(c.identifier, &yes), QZ_S_OK);
        EXPECT_EQ(yes, c.subItems);
    }
    uint32_t level = 0;
    // An identifier with no elements has no level.
    EXPECT_EQ(one->GetNodeLevel(CCatalogItemIDList(), &level), QZ_E_FAIL);
    uint8_t type = 0;
    EXPECT_EQ(one->GetDataSourceType(&type), QZ_S_OK);
    EXPECT_EQ(type, 1);
}

TEST_F(CatalogDataSourceTest, FailedConnectionsAreReportedAndTheOtherStillOpens)
{
    CCatalogDataSource source(m_store, &m_icons, &m_shell);
    // The directory path is missing but the database still opens; Open reports failure, and the
    // mask names the directory alone.
    EXPECT_EQ(source.Open(s_catalogues->dir.path() + QStringLiteral("/missing"), s_catalogues->database), QZ_E_FAIL);
    EXPECT_EQ(source.GetFailedConnections(), uint32_t{QZ_OPEN_FAILED_DIRECTORY});
    CArchiveCatalog* catalogue = nullptr;
    // Index 0 is the directory catalogue, 1 the database one, and 2 is out of range.
    EXPECT_EQ(source.GetCatalogue(0, &catalogue), QZ_S_OK);
    EXPECT_EQ(catalogue, nullptr);
    EXPECT_EQ(source.GetCatalogue(1, &catalogue), QZ_S_OK);
    EXPECT_NE(catalogue, nullptr);
    EXPECT_EQ(source.GetCatalogue(2, &catalogue), QZ_E_FAIL);
    {
        LogReceiver receiver;
        // One error line per failed connection, naming the missing path.
        source.ReportFailedConnections();
        EXPECT_EQ(receiver.errors,
                  QStringList{QStringLiteral("Unable to open the catalogue %1/missing").arg(s_catalogues->dir.path())});
    }

    const QString badDatabase = QStringLiteral("Provider=SQLite;Data Source=%1/missing/folder/c.db")
                                    .arg(s_catalogues->dir.path());
    // Opening again on the same source replaces the previous state: now the directory opens and
    // only the database fails.
    EXPECT_EQ(source.Open(s_catalogues->root, badDatabase), QZ_E_FAIL);
    EXPECT_EQ(source.GetFailedConnections(), uint32_t{QZ_OPEN_FAILED_DATABASE});
    source.GetCatalogue(0, &catalogue);
    EXPECT_NE(catalogue, nullptr);
    source.GetCatalogue(1, &catalogue);
    EXPECT_EQ(catalogue, nullptr);
    // The root holds both catalogues' roots as after a good start; the directory catalogue still serves the
    // lists, the database one is described with its reason and has nothing to expand.
    CCatalogItemIDList root;
    source.GetRootIdentifier(root);
    const CCatalogItemList roots = Children(source, root, 0);
    ASSERT_EQ(roots.size(), 2u);
    CCatalogItemIDList directoryRoot = root;
    directoryRoot.AddPidl(roots[0]);
    CCatalogItemIDList sharedRoot = root;
    sharedRoot.AddPidl(roots[1]);
    // Seven, as the root listed with the directory alone in the first test.
    EXPECT_EQ(Children(source, directoryRoot, 0).size(), 7u);
    EXPECT_FALSE(source.IsCatalogueClosed(directoryRoot));
    EXPECT_TRUE(source.IsCatalogueClosed(sharedRoot));
    const QString description = source.CatalogueDescription(sharedRoot);
    EXPECT_TRUE(description.contains(QLatin1String(" - not open: ")) &&
                description.contains(QLatin1String("unable to open database file")))
        << description.toStdString();
    uint32_t attributes = 0;
    EXPECT_EQ(roots[1].GetElementAttributes(-1, &attributes), 0);
    EXPECT_EQ(attributes & QZ_ATTR_HAS_SUBFOLDER, 0u);
    // A closed catalogue root has no sub-folder attribute, and enumerating it fails.
    EXPECT_EQ(source.EnumChildren(sharedRoot, 0, nullptr, nullptr), QZ_E_FAIL);

    {
        // The connection string is never shown.
        LogReceiver receiver;
        source.ReportFailedConnections();
        ASSERT_EQ(receiver.errors.size(), 1);
        // The message names the SQLite file rather than the connection string, then gives the
        // driver's reason.
        EXPECT_TRUE(receiver.errors.first().startsWith(
            QStringLiteral("Unable to open the shared catalogue (SQLite file %1/missing/folder/c.db): ")
                .arg(s_catalogues->dir.path())))
            << receiver.errors.first().toStdString();
        EXPECT_TRUE(receiver.errors.first().contains(QLatin1String("unable to open database file")));
    }

    source.Close();
    // After Close even the root cannot be enumerated.
    EXPECT_EQ(source.EnumChildren(root, 0, nullptr, nullptr), QZ_E_FAIL);
}

TEST_F(CatalogDataSourceTest, ADatabaseThatStopsAnsweringIsToldOnceAndAReconnectIsTried)
{
    const QTemporaryDir dir;
    // The file sits in its own folder, so the folder can be removed to make reconnecting fail.
    const QString file = dir.path() + QStringLiteral("/folder/shared.db");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/folder")));
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=%1").arg(file);
    {
        CArchiveCatalog maker;
        ASSERT_EQ(maker.SetConnection(QZ_CONNECTION_DATABASE, connection), QZ_S_OK);
        AddDbVolume(maker, QStringLiteral("Shared Disk"));
    }
    CCatalogDataSource source(m_store, &m_icons, &m_shell);
    ASSERT_EQ(source.Open(QString(), connection), QZ_S_OK);
    CCatalogItemIDList root;
    source.GetRootIdentifier(root);
    // A second connection to the same file changes the schema behind the source's back.
    CADODatabase other;
    ASSERT_TRUE(other.Open(connection));
    const QString told = QStringLiteral("Unable to read the shared catalogue (SQLite file %1): ").arg(file);

    LogReceiver receiver;
    // Renaming the volume table makes the source's next query fail.
    ASSERT_TRUE(other.Execute(QStringLiteral("ALTER TABLE tblVolumes RENAME TO tblGone"), {}));
    // Nothing listed because nothing answered is a failure, so that no view takes the volumes for deleted.
    EXPECT_EQ(source.EnumChildren(root, 0, nullptr, nullptr), QZ_E_FAIL);
    ASSERT_EQ(receiver.errors.size(), 1);
    // The read failure is logged with the file and the driver's message.
    EXPECT_TRUE(receiver.errors.first().startsWith(told)) << receiver.errors.first().toStdString();
    EXPECT_TRUE(receiver.errors.first().contains(QLatin1String("no such table: tblVolumes")));
    EXPECT_EQ(source.EnumChildren(root, 0, nullptr, nullptr), QZ_E_FAIL);
    EXPECT_EQ(receiver.errors.size(), 1);  // the same trouble is not told again

    ASSERT_TRUE(other.Execute(QStringLiteral("ALTER TABLE tblGone RENAME TO tblVolumes"), {}));
    // With the table back, the same source lists again without a reconnect.
    EXPECT_EQ(Names(Children(source, root, 0)), QStringList{QStringLiteral("Shared Disk")});
    // A connection that cannot be made again is told, and the one there is kept.
    other.Close();
    ASSERT_TRUE(QDir(dir.path() + QStringLiteral("/folder")).removeRecursively());
    // The folder is gone, so reconnecting fails and logs an open error; the working connection is
    // kept, as the next listing shows.
    EXPECT_EQ(source.Reconnect(), QZ_E_FAIL);
    ASSERT_EQ(receiver.errors.size(), 2);
    EXPECT_TRUE(receiver.errors.last().startsWith(
        QStringLiteral("Unable to open the shared catalogue (SQLite file %1): ").arg(file)));
    EXPECT_EQ(Names(Children(source, root, 0)), QStringList{QStringLiteral("Shared Disk")});
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/folder")));
    EXPECT_EQ(source.Reconnect(), QZ_S_OK);  // a new, empty catalogue file
    EXPECT_TRUE(Children(source, root, 0).empty());
    // A successful reconnect logs nothing.
    EXPECT_EQ(receiver.errors.size(), 2);
}

TEST_F(CatalogDataSourceTest, CatalogueRootsSayWhatTheyStandFor)
{
    auto both = Make(true, true);
    auto shared = Make(false, true);
    CCatalogItemIDList root;
    both->GetRootIdentifier(root);
    CCatalogItemIDList directory;
    // Catalogue root elements built directly rather than taken from a listing.
    directory.AppendCatalogueRoot(true, QZ_ATTR_HAS_SUBFOLDER);
    CCatalogItemIDList database;
    database.AppendSharedRoot(true, QZ_ATTR_HAS_SUBFOLDER);
    const QString sharedFile = s_catalogues->dir.path() + QStringLiteral("/shared.db");
    // The directory path is shown with native separators.
    EXPECT_EQ(both->CatalogueDescription(directory),
              QStringLiteral("Directory catalogue: %1").arg(QDir::toNativeSeparators(s_catalogues->root)));
    EXPECT_EQ(both->CatalogueDescription(database), QStringLiteral("Database catalogue: SQLite file %1").arg(sharedFile));
    // With both open, the root stands for neither catalogue; with only the database open, the root
    // describes that catalogue.
    EXPECT_EQ(both->CatalogueDescription(root), QString());
    EXPECT_EQ(shared->CatalogueDescription(root), QStringLiteral("Database catalogue: SQLite file %1").arg(sharedFile));
    // A folder inside a catalogue has no description.
    EXPECT_EQ(both->CatalogueDescription(InDirectory(true, {QStringLiteral("Music")})), QString());

    // A database volume that holds folders says so, as a directory volume does.
    CCatalogItemIDList sharedRoot = root;
    sharedRoot.AddPidl(database);
    const CCatalogItemList volumes = Children(*both, sharedRoot, 0x02);
    EXPECT_TRUE(Find(volumes, QStringLiteral("Shared Disk")).attributes & QZ_ATTR_HAS_SUBFOLDER);
}

TEST_F(CatalogDataSourceTest, VolumeChildrenCarryTheirFields)
{
    auto source = Make(true, false);
    // The folder DCIM and the archive shown as a folder come before the files.
    const CCatalogItemList children = Children(*source, Disk1(), 0x02);
    EXPECT_EQ(Names(children), (QStringList{"DCIM", "pack.zip", "a.txt", "b.txt", "c.txt", "readme", "setup.exe",
                                            "photo.jpg", "notes.doc", "song.cda"}));
    const SCatalogElement dcim = Find(children, QStringLiteral("DCIM"));
    // Folders and archives share kind 13; the attributes keep their stored bits with the folder
    // flags added.
    EXPECT_EQ(dcim.kind, 13);
    EXPECT_EQ(dcim.alias, QStringLiteral("camera"));
    EXPECT_EQ(dcim.attributes, 0x10 | QZ_ATTR_FOLDER | QZ_ATTR_HAS_SUBFOLDER);
    EXPECT_EQ(dcim.created, kCreated);
    EXPECT_EQ(dcim.modified, kModified);
    // A folder carries no size.
    EXPECT_EQ(dcim.flags & QZ_ELEMENT_SIZE, 0);
    const SCatalogElement pack = Find(children, QStringLiteral("pack.zip"));
    EXPECT_EQ(pack.kind, 13);
    EXPECT_EQ(pack.attributes, 0x20 | QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER);
    const SCatalogElement notes = Find(children, QStringLiteral("notes.doc"));
    EXPECT_EQ(notes.kind, 14);
    EXPECT_EQ(notes.alias, QStringLiteral("memo"));
    // A file has kind 14, its alias and size, and its stored attributes alone.
    EXPECT_EQ(notes.size, 60u);
    EXPECT_EQ(notes.attributes, 0x20u);
    // Without images wanted the indexes stay -1.
    EXPECT_EQ(notes.iconIndex, 0xFFFFFFFFu);

    // Files are skipped with flag 0x01; a chain of folders opens the inner folder.
    EXPECT_EQ(Names(Children(*source, Disk1(), 0x01)), (QStringList{"DCIM", "pack.zip"}));
    const CCatalogItemIDList dcimPath =
        InDirectory(false, {QStringLiteral("Photos")}, QStringLiteral("Disk 1"), {QStringLiteral("DCIM")});
    // DCIM lists its sub-folder before its file.
    EXPECT_EQ(Names(Children(*source, dcimPath, 0)), (QStringList{"Sub", "img.jpg"}));

    CArchiveVolumeInfo info;
    // An identifier inside a volume reads that volume's info, here its source path; a catalogue
    // folder has none.
    ASSERT_EQ(source->ReadVolumeInfo(dcimPath, &info), QZ_S_OK);
    EXPECT_EQ(QzFixedString(info.sourcePath, QZ_ARCHIVE_NAME_UNITS), QStringLiteral("/media/Disk 1"));
    EXPECT_EQ(source->ReadVolumeInfo(InDirectory(false, {QStringLiteral("Photos")}), &info), QZ_E_FAIL);
}

// Names that would make a step climb or jump, or name nothing, fail the walk.
TEST_F(CatalogDataSourceTest, MalformedStepNamesAreRefused)
{
    auto source = Make(true, false);
    const QString bad[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("Photos\\..\\Music"),
                           QStringLiteral("a/b"), QStringLiteral("Pho") + QChar(0) + QStringLiteral("tos")};
    // Each bad name is tried as a catalogue folder, a volume and a folder inside a volume, and as
    // a catalogue path.
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(source->EnumChildren(InDirectory(false, {name}), 0, nullptr, nullptr), QZ_E_FAIL);
        EXPECT_EQ(source->EnumChildren(InDirectory(false, {QStringLiteral("Photos")}, name), 0, nullptr, nullptr),
                  QZ_E_FAIL);
        EXPECT_EQ(source->EnumChildren(InDirectory(false, {QStringLiteral("Photos")}, QStringLiteral("Disk 1"), {name}),
                                       0, nullptr, nullptr),
                  QZ_E_FAIL);
        QString path;
        uint16_t catalogue = 0;
        EXPECT_EQ(source->GetCataloguePath(InDirectory(false, {name}), path, &catalogue), QZ_E_FAIL);
    }
    // A folder missing inside the volume does not list the volume's root instead.
    EXPECT_EQ(source->EnumChildren(InDirectory(false, {QStringLiteral("Photos")}, QStringLiteral("Disk 1"),
                                               {QStringLiteral("Nowhere")}),
                                   0, nullptr, nullptr),
              QZ_E_FAIL);
    // Nor does a stale catalogue folder come back.
    EXPECT_EQ(source->EnumChildren(InDirectory(false, {QStringLiteral("Nowhere")}), 0, nullptr, nullptr), QZ_E_FAIL);
    // The failed listing must not have created the folder on disk.
    EXPECT_FALSE(QFileInfo::exists(s_catalogues->root + QStringLiteral("/Nowhere")));
}

// An identifier never lands in the other catalogue, nor in the folder of an earlier call.
TEST_F(CatalogDataSourceTest, ResolvingStaysInTheNamedCatalogue)
{
    // Two sources with one catalogue open each, so an identifier naming the other catalogue must
    // fail.
    auto directoryOnly = Make(true, false);
    auto databaseOnly = Make(false, true);
    CCatalogItemIDList shared;
    shared.AppendRoot();
    shared.AppendSharedRoot(true, QZ_ATTR_HAS_SUBFOLDER);
    CCatalogItemIDList file;
    file.AppendVolumeFile(QStringLiteral("img.jpg"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, 1,
                          true, 0x20, QZ_NO_ICON, QZ_NO_ICON);
    CCatalogItemIDList odd;  // a volume of an unknown media type
    odd.AppendVolume(255, QStringLiteral("Odd"), std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr, false,
                     0);
    const struct {
        const char* what;
        CCatalogDataSource* source;
        CCatalogItemIDList identifier;
        int32_t result;
    } cases[] = {
        {"directory catalogue, database open", databaseOnly.get(), InDirectory(true, {}), QZ_E_FAIL},
        {"its folder, database open", databaseOnly.get(), InDirectory(true, {QStringLiteral("Photos")}), QZ_E_FAIL},
        {"database catalogue, directory open", directoryOnly.get(), shared, QZ_E_FAIL},
        {"directory catalogue, directory open", directoryOnly.get(), InDirectory(true, {}), QZ_S_OK},
        {"database catalogue, database open", databaseOnly.get(), shared, QZ_S_OK},
        {"no deciding element", directoryOnly.get(), file, QZ_E_FAIL},
        {"unknown kind only", directoryOnly.get(), odd, QZ_E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder resolved just before must not be listed in place of the identifier's node.
        Children(*c.source, c.source == databaseOnly.get() ? shared : Disk1(), 0);
        // Only the two identifiers naming the open catalogue succeed; cross-catalogue identifiers
        // and those with no deciding element fail.
        EXPECT_EQ(c.source->EnumChildren(c.identifier, 0, nullptr, nullptr), c.result);
    }
}

TEST_F(CatalogDataSourceTest, RepeatedListingsLeakNoDescriptors)
{
    auto source = Make(true, false);
    const CCatalogItemIDList dcim =
        InDirectory(false, {QStringLiteral("Photos")}, QStringLiteral("Disk 1"), {QStringLiteral("DCIM")});
    // One listing runs before counting, so the baseline holds what a single listing leaves open;
    // the 100 alternating listings must add nothing.
    Children(*source, dcim, 0x1C);
    const int before = OpenDescriptors();
    for (int i = 0; i < 100; ++i)
        Children(*source, i % 2 ? dcim : Disk1(), 0x1C);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(CatalogDataSourceTest, FileIconsComeFromStoreScannerCacheAndDesktop)
{
    // The scanner fake answers for doc only.
    m_icons.known = {QStringLiteral("doc")};
    auto source = Make(true, false);
    LogReceiver log;
    CIconList icons;
    const CCatalogItemList children = Children(*source, Disk1(), 0x0C, &icons);
    // The scanner fake recorded exactly one clear, with the value 2.
    ASSERT_EQ(m_icons.clears, std::vector<int32_t>{2});
    // Indexes 0 to 17 are the 18 standard images, so entries added during the listing start at 18.
    const auto icon = [&](const QString& name) { return static_cast<int>(Find(children, name).iconIndex); };

    // Standard images first; the folders show theirs.
    EXPECT_EQ(icon(QStringLiteral("DCIM")), 6);
    // pack.zip shows image 8, the same it gets in the item details below.
    EXPECT_EQ(icon(QStringLiteral("pack.zip")), 8);
    // a.txt: its stored 16-pixel icon is the next entry, at both sizes.
    EXPECT_EQ(icon(QStringLiteral("a.txt")), 18);
    // The stored icon's centre pixel holds its own colour.
    EXPECT_EQ(icons.Image(18, 16).pixel(8, 8), 0xFFC00000);
    EXPECT_FALSE(icons.Image(18, 32).isNull());
    // b.txt: no stored icon, none from the scanner; the stored icon of a.txt is not reused: the desktop's.
    EXPECT_EQ(icon(QStringLiteral("b.txt")), 19);
    // The desktop's image fills both sizes of entry 19.
    EXPECT_EQ(icons.Image(19, 16).pixel(8, 8), FakeShellIcons::kColour);
    EXPECT_EQ(icons.Image(19, 32).pixel(8, 8), FakeShellIcons::kColour);
    // c.txt: the cache of this enumeration.
    EXPECT_EQ(icon(QStringLiteral("c.txt")), 19);
    // Nothing anywhere: the fallback images.
    EXPECT_EQ(icon(QStringLiteral("readme")), QZ_IMAGE_FILE);
    // An exe without an icon gets the program image rather than the file image.
    EXPECT_EQ(icon(QStringLiteral("setup.exe")), QZ_IMAGE_PROGRAM);
    EXPECT_EQ(icon(QStringLiteral("song.cda")), QZ_IMAGE_FILE);
    // notes.doc: the scanner's icon, in one new entry.
    EXPECT_EQ(icon(QStringLiteral("notes.doc")), 20);
    // Added as entry 20, after the txt entries.
    EXPECT_EQ(icons.Image(20, 32).pixel(8, 8), FakeIconSource::kColour);
    // The 18 standard images plus a.txt, the txt cache entry and notes.doc make 21.
    EXPECT_EQ(icons.Count(), 21);
    // The scanner answered for doc, so the desktop was not asked.
    EXPECT_FALSE(m_shell.asked.contains(QStringLiteral("doc")));
    // A name without a dot asks neither the cache nor the desktop, and logs nothing.
    EXPECT_FALSE(m_shell.asked.contains(QString()));

    // One line for each extension met, the first time it is met, with the indexes it was given and
    // -1 where none; txt also logs its small and large entries, and a.txt's stored icon adds no
    // line.
    EXPECT_EQ(log.lines, (QStringList{
                             "Add extension txt, 19, 19, -1",
                             "Add Small     txt, 19, -1, -1",
                             "Add Large     txt, 19, 19, -1",
                             "Add extension exe, -1, -1, -1",
                             "Add extension jpg, -1, -1, -1",
                             "Add extension doc, 20, 20, -1",
                             "Add extension cda, -1, -1, -1",
                         }));

    // Only small icons: entries hold the 16-pixel image alone.
    CIconList small;
    // The same source lists again into a new list; b.txt's index is read back rather than assumed.
    const CCatalogItemList again = Children(*source, Disk1(), 0x04, &small);
    const int bIndex = static_cast<int>(Find(again, QStringLiteral("b.txt")).iconIndex);
    EXPECT_FALSE(small.Image(bIndex, 16).isNull());
    EXPECT_TRUE(small.Image(bIndex, 32).isNull());
}

TEST_F(CatalogDataSourceTest, ThumbnailsAndOwnImageLists)
{
    auto source = Make(true, false);
    LogReceiver log;
    // With null lists, the source builds its own image lists, which DetachImageLists then hands
    // over.
    EXPECT_EQ(source->EnumChildren(Disk1(), 0x1C, nullptr, nullptr), QZ_S_OK);
    CCatalogItemList children;
    source->DetachChildren(&children);
    std::unique_ptr<CIconList> icons;
    std::unique_ptr<CThumbnailList> thumbnails;
    ASSERT_EQ(source->DetachImageLists(&icons, &thumbnails), QZ_S_OK);
    ASSERT_TRUE(icons && thumbnails);

    const auto thumbnail = [&](const QString& name) { return static_cast<int>(Find(children, name).secondIconIndex); };
    // The stored thumbnail, centred on the 96 × 96 canvas.
    const int photo = thumbnail(QStringLiteral("photo.jpg"));
    // A thumbnail made during the listing lies past the standard images.
    ASSERT_GE(photo, QZ_STANDARD_IMAGE_COUNT);
    const QImage& image = thumbnails->At(photo);
    EXPECT_EQ(image.size(), QSize(96, 96));
    // The canvas centre shows the stored picture, and the corner stays transparent.
    EXPECT_EQ(image.pixel(47, 47), 0xFF808000);
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);
    // The stored 16-pixel icon makes a 48-pixel thumbnail image.
    const int text = thumbnail(QStringLiteral("a.txt"));
    // Scaled to 48 and centred on 96, the image covers pixels 24 to 71, so 48,48 is inside and
    // 10,10 outside.
    EXPECT_EQ(qRed(thumbnails->At(text).pixel(48, 48)), 0xC0);
    EXPECT_EQ(qAlpha(thumbnails->At(text).pixel(10, 10)), 0);
    // b.txt: the desktop's icon stretched to 48 pixels; c.txt uses it again.
    const int desktop = thumbnail(QStringLiteral("b.txt"));
    // The desktop image fills the same 24-to-71 square: 25,25 is inside, while 23,23 is outside
    // and transparent.
    EXPECT_EQ(thumbnails->At(desktop).pixel(25, 25), FakeShellIcons::kColour);
    EXPECT_EQ(qAlpha(thumbnails->At(desktop).pixel(23, 23)), 0);
    EXPECT_EQ(thumbnail(QStringLiteral("c.txt")), desktop);
    // The cache line shows txt's thumbnail index beside its icon indexes.
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Use Thumbnail txt, 19, 19, 19")));
    // readme gets the standard file image as its thumbnail too.
    EXPECT_EQ(thumbnail(QStringLiteral("readme")), QZ_IMAGE_FILE);
    // a.txt, b.txt, photo.jpg and notes.doc (the desktop's icon) made thumbnails; a.txt, b.txt and notes.doc icons.
    EXPECT_EQ(thumbnails->Count(), QZ_STANDARD_IMAGE_COUNT + 4);
    EXPECT_EQ(icons->Count(), QZ_STANDARD_IMAGE_COUNT + 3);

    // The lists were handed over: asking again finds none.
    EXPECT_EQ(source->DetachImageLists(&icons, nullptr), QZ_E_FAIL);
    // A failed detach also clears the caller's pointer.
    EXPECT_EQ(icons, nullptr);
    // A caller's thumbnail list is reset to the 18 standard images first.
    CThumbnailList own;
    // Thirty entries that the listing must discard.
    for (int i = 0; i < 30; ++i)
        own.Add(QImage());
    // With flag 0x10 and a caller's list, the list is reset, the folder's volumes add nothing, and
    // nothing is left to detach afterwards.
    Children(*source, InDirectory(false, {QStringLiteral("Photos")}), 0x10, nullptr, &own);
    EXPECT_EQ(own.Count(), QZ_STANDARD_IMAGE_COUNT);
    EXPECT_EQ(source->DetachImageLists(nullptr, &thumbnails), QZ_E_FAIL);
}

TEST_F(CatalogDataSourceTest, ItemDetailsOfOneFileAndOfSeveralItems)
{
    auto source = Make(true, false);
    const CCatalogItemList children = Children(*source, Disk1(), 0);
    // Disk 1 followed by the child of that name; with no match, it stays Disk 1 alone.
    const auto absolute = [&](const QString& name) {
        CCatalogItemIDList item = Disk1();
        for (const CCatalogItemIDList& child : children) {
            QString childName;
            child.GetElementName(0, 0, childName, nullptr);
            if (childName == name)
                item.AddPidl(child);
        }
        return item;
    };

    CItemDetails none;
    // No items, or no details object, fails.
    EXPECT_EQ(source->GetItemDetails(&none), QZ_E_FAIL);
    EXPECT_EQ(source->GetItemDetails(nullptr), QZ_E_FAIL);

    auto notes = std::make_shared<CItemDetails>();
    notes->items = {absolute(QStringLiteral("notes.doc"))};
    ASSERT_EQ(source->GetItemDetails(notes.get()), QZ_S_OK);
    EXPECT_EQ(notes->name, QStringLiteral("notes.doc"));
    EXPECT_EQ(notes->alias, QStringLiteral("memo"));
    EXPECT_EQ(notes->size, 60u);
    EXPECT_EQ(notes->modified, kModified);
    // Two stored values: a text and a three-byte block.
    ASSERT_EQ(notes->itemData.size(), 2u);
    QString text;
    notes->itemData[0]->GetData(text);
    EXPECT_EQ(text, QStringLiteral("first words"));
    EXPECT_EQ(notes->itemData[1]->GetType(), QZ_VAR_BLOCK);
    EXPECT_EQ(notes->itemData[1]->GetSize(), 3u);
    // No picture of its own: the desktop's icon of ".doc" as the thumbnail.
    EXPECT_EQ(notes->imageIndex, QZ_STANDARD_IMAGE_COUNT);
    // Its thumbnail list is the standard images plus that one entry, at 18.
    EXPECT_EQ(notes->thumbnails.Count(), QZ_STANDARD_IMAGE_COUNT + 1);
    // An item whose element cannot be read fails instead of answering with the fields of the last call:
    // an identifier without elements, and a file element cut short inside its name.
    for (const char* hex : {"", "0b000e01000800610062000000"}) {
        notes->items = {CCatalogItemIDList(QByteArray::fromHex(hex))};
        EXPECT_EQ(source->GetItemDetails(notes.get()), QZ_E_FAIL) << hex;
    }

    auto photo = std::make_shared<CItemDetails>();
    photo->items = {absolute(QStringLiteral("photo.jpg"))};
    ASSERT_EQ(source->GetItemDetails(photo.get()), QZ_S_OK);
    // The photo's own picture is the first new thumbnail, and its centre pixel holds the stored
    // colour.
    ASSERT_EQ(photo->imageIndex, QZ_STANDARD_IMAGE_COUNT);
    EXPECT_EQ(photo->thumbnails.At(photo->imageIndex).pixel(48, 48), 0xFF808000);
    EXPECT_TRUE(photo->itemData.size() >= 1);

    auto folder = std::make_shared<CItemDetails>();
    folder->items = {absolute(QStringLiteral("pack.zip"))};
    ASSERT_EQ(source->GetItemDetails(folder.get()), QZ_S_OK);
    // A folder gets image 8 and no stored values.
    EXPECT_EQ(folder->imageIndex, 8);
    EXPECT_TRUE(folder->itemData.empty());

    auto three = std::make_shared<CItemDetails>();
    three->items = {absolute(QStringLiteral("a.txt")), absolute(QStringLiteral("b.txt")),
                    absolute(QStringLiteral("photo.jpg"))};
    ASSERT_EQ(source->GetItemDetails(three.get()), QZ_S_OK);
    // Sizes are summed over all items: 1999, 10 and 50 bytes give 2059.
    EXPECT_EQ(three->size, 1999u + 10u + 50u);
    EXPECT_EQ(three->attributes, 0x20u);
    EXPECT_EQ(three->differingAttributes, 0x03u);
    // With several items, the name is the last item's, the image is the several-items image, and
    // no thumbnail or values are added.
    EXPECT_EQ(three->name, QStringLiteral("photo.jpg"));
    EXPECT_EQ(three->imageIndex, QZ_IMAGE_SEVERAL);
    EXPECT_EQ(three->thumbnails.Count(), QZ_STANDARD_IMAGE_COUNT);
    EXPECT_TRUE(three->itemData.empty());
}

TEST_F(CatalogDataSourceTest, ColumnSetsComeFromTheStoreAndGoBackAtTheEnd)
{
    // A sort column stored for mode 2 before the source is made.
    m_store.setValue(QStringLiteral("Status/MultiView/Mode02/ModeSettings/SortColumn"), 7);
    {
        auto source = Make(true, false);
        CColumnSettings copy;
        // The copy holds three column sets, and set 2 carries the stored sort column.
        ASSERT_EQ(source->GetColumnSettings(&copy, false), QZ_S_OK);
        ASSERT_EQ(copy.GetCount(), 3);
        CColumnSet* set = nullptr;
        copy.Find(2, &set);
        uint32_t column = 0;
        set->GetSort(&column, nullptr);
        EXPECT_EQ(column, 7u);
        set->SetListMode(3);
        // After the put with false, the source still reports mode 2, as the read-back shows.
        EXPECT_EQ(source->PutColumnSettings(copy, false), QZ_S_OK);
        CColumnSettings check;
        source->GetColumnSettings(&check, false);
        check.Find(2, &set);
        EXPECT_EQ(set->GetListMode(), 2u);
        // Only the put with true reaches the store, and by the time the source is destroyed the
        // store holds mode 3.
        source->PutColumnSettings(copy, true);
    }
    EXPECT_EQ(m_store.value(QStringLiteral("Status/MultiView/Mode02/ModeSettings/ListCtrlMode")).toUInt(), 3u);
}

TEST_F(CatalogDataSourceTest, StandardImagesAreDrawnAtEverySize)
{
    CIconList icons;
    // Fills the 18 standard images, each drawn at 16 and 32 pixels; StandardImage also gives them
    // at 48.
    icons.AppendStandardImages();
    ASSERT_EQ(icons.Count(), QZ_STANDARD_IMAGE_COUNT);
    for (int i = 0; i < QZ_STANDARD_IMAGE_COUNT; ++i) {
        EXPECT_EQ(icons.Image(i, 16).size(), QSize(16, 16)) << i;
        EXPECT_EQ(icons.Image(i, 32).size(), QSize(32, 32)) << i;
        EXPECT_EQ(StandardImage(i, 48).size(), QSize(48, 48)) << i;
    }
    // The five volume images differ from each other at every size.
    for (int size : {16, 32, 48}) {
        // Indexes 10 to 14 are the volume images, and every pair is compared.
        for (int a = 10; a <= 14; ++a) {
            for (int b = a + 1; b <= 14; ++b)
                EXPECT_NE(StandardImage(a, size), StandardImage(b, size)) << a << " " << b << " at " << size;
        }
    }
    // The Root is a screen on a stand even at 16 pixels: a light screen in a darker case, a foot narrower than it.
    const QImage root = StandardImage(0, 16);
    // Pixel 8,6 lies in the screen and 8,2 in its case, at least 40 grey levels darker; the foot
    // at row 14 is opaque at the centre and transparent at both edges.
    EXPECT_GT(qGray(root.pixel(8, 6)), qGray(root.pixel(8, 2)) + 40);
    EXPECT_NE(qAlpha(root.pixel(8, 14)), 0);
    for (int x : {0, 15})
        EXPECT_EQ(qAlpha(root.pixel(x, 14)), 0) << x;
    // Index 18 is one past the standard images.
    EXPECT_TRUE(StandardImage(18, 16).isNull());
    CThumbnailList thumbnails;
    thumbnails.ResetToStandard();
    ASSERT_EQ(thumbnails.Count(), QZ_STANDARD_IMAGE_COUNT);
    // A standard thumbnail is the 48-pixel image centred on a 96-pixel canvas.
    EXPECT_EQ(thumbnails.At(6).size(), QSize(96, 96));
    EXPECT_EQ(qAlpha(thumbnails.At(6).pixel(5, 5)), 0);  // the 48-pixel image sits in the middle
    EXPECT_NE(qAlpha(thumbnails.At(6).pixel(48, 48)), 0);
}

// Indexes come from identifier bytes and clipboard data: one outside the list is a null image, not an end.
TEST_F(CatalogDataSourceTest, IndexesOutsideTheImageListsGiveNullImages)
{
    CIconList icons;
    icons.AppendStandardImages();
    CThumbnailList thumbnails;
    thumbnails.ResetToStandard();
    // Below the start, one past the end, and QZ_NO_ICON as an int each give a null image in both
    // lists.
    for (int index : {-1, QZ_STANDARD_IMAGE_COUNT, int(QZ_NO_ICON)}) {
        EXPECT_TRUE(icons.At(index).isNull()) << index;
        EXPECT_TRUE(icons.Image(index, 16).isNull()) << index;
        EXPECT_TRUE(thumbnails.At(index).isNull()) << index;
    }
    // A valid index still gives its image.
    EXPECT_FALSE(icons.At(QZ_IMAGE_FILE).isNull());
}

// A volume of many folders side by side, one of them holding a chain of folders, and files whose names differ in
// letter case: the volume's length sums the files at every level once, and the details of a file are those of
// the file of exactly its name, else of the one file of its name in another case.
TEST_F(CatalogDataSourceTest, AWideVolumeIsSummedAndItsFilesDetailedByName)
{
    QTemporaryDir dir;
    CArchiveCatalog catalogue;
    catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, dir.path());
    // Three files at the root, then a folder top holding 500 folders, each with one 1000-byte
    // file; d000 also holds a chain of three deeper folders with one g.bin each.
    model_test::AddVolume(catalogue, QStringLiteral("Wide"), 1, [](CArchiveVolume* volume) {
        // Creates a folder and opens it, so the next items go inside it.
        const auto folder = [volume](const QString& name) {
            const CArchiveFolderItem item = model_test::Item(name, 0x10);
            ASSERT_EQ(volume->CreateFolder(&item), QZ_S_OK);
            ASSERT_EQ(volume->OpenFolder(name), QZ_S_OK);
        };
        model_test::AddFile(volume, model_test::Item(QStringLiteral("Notes.TXT"), 0x20, 7000),
                            {model_test::TextValue(u"first")});
        model_test::AddFile(volume, model_test::Item(QStringLiteral("notes.txt"), 0x20, 3000),
                            {model_test::TextValue(u"second")});
        model_test::AddFile(volume, model_test::Item(QStringLiteral("Only.Doc"), 0x20, 1000),
                            {model_test::TextValue(u"third")});
        folder(QStringLiteral("top"));
        for (int i = 0; i < 500; ++i) {
            // Three-digit names with leading zeros, d000 to d499.
            folder(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')));
            model_test::AddFile(volume, model_test::Item(QStringLiteral("f.bin"), 0x20, 1000));
            if (i == 0) {
                for (int level = 0; level < 3; ++level) {
                    folder(QStringLiteral("deeper"));
                    model_test::AddFile(volume, model_test::Item(QStringLiteral("g.bin"), 0x20, 1000));
                }
                // Climbs out of the three deeper folders back to d000.
                for (int level = 0; level < 3; ++level)
                    ASSERT_EQ(volume->OpenFolder(QStringLiteral("..")), QZ_S_OK);
            }
            ASSERT_EQ(volume->OpenFolder(QStringLiteral("..")), QZ_S_OK);
        }
    });
    CCatalogDataSource source(m_store, &m_icons, &m_shell);
    ASSERT_EQ(source.Open(dir.path(), QString()), QZ_S_OK);
    const CCatalogItemIDList wide = InDirectory(false, {}, QStringLiteral("Wide"));
    // 7000 + 3000 + 1000 at the root, 500 × 1000 in the d folders and 3 × 1000 in the chain make
    // 514000 bytes, shown as 514 KB.
    EXPECT_EQ(source.VolumeLengthText(wide), QStringLiteral("514 KB"));

    const struct {
        const char* name;
        const char16_t* text;  // null: no such file
    } files[] = {{"notes.txt", u"second"}, {"Notes.TXT", u"first"}, {"only.doc", u"third"}, {"NOTES.txt", nullptr}};
    // Exact names win: notes.txt and Notes.TXT each get their own text, and only.doc has one match
    // in another case. NOTES.txt matches two files in other cases, so it gets no values, though
    // the call succeeds.
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        auto details = std::make_shared<CItemDetails>();
        CCatalogItemIDList item = wide;
        item.AppendVolumeFile(QString::fromLatin1(file.name), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr,
                              nullptr, 0, true, 0x20, QZ_NO_NUMBER, QZ_NO_NUMBER);
        details->items = {item};
        ASSERT_EQ(source.GetItemDetails(details.get()), QZ_S_OK);
        if (!file.text) {
            EXPECT_TRUE(details->itemData.empty());
            continue;
        }
        ASSERT_EQ(details->itemData.size(), 1u);
        QString text;
        details->itemData[0]->GetData(text);
        EXPECT_EQ(text, QString::fromUtf16(file.text));
    }
}

// A listing inside a volume may leave it open for the next one below; that next listing still shows what the
// volume holds now after it was changed in between: in place by another program, replaced by a new file of the
// name (a scan done again), or through the data source itself. No file stays open after the work under way.
// A volume deeper than any bound a walk could keep: its length sums the file of every level, and its deepest
// folder is listed. A volume with a folder that cannot be opened shows no length, and says where.
TEST_F(CatalogDataSourceTest, EveryLevelOfADeepVolumeCountsAndADamagedOneShowsNoShortLength)
{
    // Each of 300 nested folders named d holds one 1000-byte file.
    constexpr int kDepth = 300;
    QTemporaryDir dir;
    CArchiveCatalog catalogue;
    catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, dir.path());
    QStringList chain;
    model_test::AddVolume(catalogue, QStringLiteral("Deep"), 1, [&chain](CArchiveVolume* volume) {
        for (int level = 0; level < kDepth; ++level) {
            const CArchiveFolderItem item = model_test::Item(QStringLiteral("d"), 0x10);
            ASSERT_EQ(volume->CreateFolder(&item), QZ_S_OK);
            ASSERT_EQ(volume->OpenFolder(QStringLiteral("d")), QZ_S_OK);
            model_test::AddFile(volume, model_test::Item(QStringLiteral("f.bin"), 0x20, 1000));
            chain.append(QStringLiteral("d"));
        }
    });
    // Set below to b's cookie, found through raw storage.
    uint32_t redirected = QZ_INVALID_COOKIE;
    model_test::AddVolume(catalogue, QStringLiteral("Damaged"), 1, [](CArchiveVolume* volume) {
        for (const char* name : {"a", "b"}) {
            const CArchiveFolderItem item = model_test::Item(QString::fromLatin1(name), 0x10);
            ASSERT_EQ(volume->CreateFolder(&item), QZ_S_OK);
            ASSERT_EQ(volume->OpenFolder(QString::fromLatin1(name)), QZ_S_OK);
            model_test::AddFile(volume, model_test::Item(QStringLiteral("f.bin"), 0x20, 1000));
        }
    });
    {
        // The entry of b (in a) is made to lead back to the root's folder.
        const QString file = dir.filePath(QStringLiteral("Damaged.qzs"));
        CDataStorage raw;
        ASSERT_EQ(raw.OpenStorage(file), QZ_S_OK);
        uint32_t root = QZ_NO_HANDLE;
        ASSERT_EQ(raw.GetRootFolderHandle(&root), QZ_S_OK);
        QString name;
        uint32_t cookie = QZ_INVALID_COOKIE;
        // Folder a's record, read from the root, gives the header value it stores for its parent.
        ASSERT_EQ(raw.FindFirst(root, name, &cookie, QZ_MASK_FOLDERS), QZ_S_OK);
        CFolderItem a;
        ASSERT_EQ(raw.GetFolderItem(&cookie, &a, false), QZ_S_OK);
        uint32_t folder = QZ_NO_HANDLE;
        ASSERT_EQ(raw.OpenFolder(QStringLiteral("\\a"), &folder), QZ_S_OK);
        // The cookie of b's entry in a, used below as the record's byte offset in the file.
        ASSERT_EQ(raw.FindFirst(folder, name, &redirected, QZ_MASK_FOLDERS), QZ_S_OK);
        raw.CloseFolder(folder);
        ASSERT_EQ(raw.CloseStorage(), QZ_S_OK);
        QFile bytes(file);
        ASSERT_TRUE(bytes.open(QIODevice::ReadWrite));
        char fields[8];
        // The header's four bytes, lowest first, fill both four-byte fields.
        for (int i = 0; i < 4; ++i)
            fields[i] = fields[4 + i] = static_cast<char>(a.parentHeader >> (8 * i));
        ASSERT_TRUE(bytes.seek(redirected + 15));  // the sub-folder fields of the record
        ASSERT_EQ(bytes.write(fields, 8), 8);
    }

    CCatalogDataSource source(m_store, &m_icons, &m_shell);
    ASSERT_EQ(source.Open(dir.path(), QString()), QZ_S_OK);
    // 300 × 1000 bytes gives 300 KB, so the walk reached every level.
    EXPECT_EQ(source.VolumeLengthText(InDirectory(false, {}, QStringLiteral("Deep"))), QStringLiteral("300 KB"));
    // chain holds 300 names d, so the deepest folder is listed and shows its file.
    EXPECT_EQ(Names(Children(source, InDirectory(false, {}, QStringLiteral("Deep"), chain), 0)),
              QStringList{QStringLiteral("f.bin")});

    LogReceiver log;
    // The loop back leaves the length unknown: no text, and one error naming the folder where the
    // walk failed.
    EXPECT_EQ(source.VolumeLengthText(InDirectory(false, {}, QStringLiteral("Damaged"))), QString());
    EXPECT_EQ(log.errors, QStringList{QStringLiteral(
                              "The length of the volume Damaged cannot be told: at \\a\\b the folder cannot be opened.")});
}

TEST_F(CatalogDataSourceTest, AListingBelowTheLastOneSeesWhatChangedInBetween)
{
    QTemporaryDir dir;
    CArchiveCatalog catalogue;
    ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, dir.path()), QZ_S_OK);
    // "a\b" holding one file.
    const auto fill = [](const QString& file) {
        // Returns a filler for AddVolume that builds a\b and puts the named 10-byte file in b.
        return [file](CArchiveVolume* volume) {
            for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
                const CArchiveFolderItem folder = Item(name, 0x10);
                ASSERT_EQ(volume->CreateFolder(&folder), QZ_S_OK);
                ASSERT_EQ(volume->OpenFolder(name), QZ_S_OK);
            }
            AddFile(volume, Item(file, 0x20, 10));
        };
    };
    const QString inPlace = QStringLiteral("In place");
    const QString replaced = QStringLiteral("Replaced");
    const QString ownWrite = QStringLiteral("Own write");
    for (const QString& name : {inPlace, replaced, ownWrite})
        AddVolume(catalogue, name, 1, fill(QStringLiteral("old.txt")));
    // Only a volume file that was not written in the last seconds may be kept open between listings.
    QThread::msleep(2500);

    CCatalogDataSource source(m_store, &m_icons, &m_shell);
    ASSERT_EQ(source.Open(dir.path(), QString()), QZ_S_OK);
    const auto at = [](const QString& volume, const QStringList& folders) {
        return InDirectory(false, {}, volume, folders);
    };
    // volume is the one touched, change runs between the two listings, listed is the node listed
    // after it, and names and aliases are what that listing must show.
    const struct {
        QString volume;
        std::function<void()> change;
        CCatalogItemIDList listed;
        QStringList names;
        QStringList aliases;
    } cases[] = {
        {inPlace,
         [&] {
             CArchiveVolume* raw = nullptr;
             ASSERT_EQ(catalogue.OpenVolume(inPlace, &raw), QZ_S_OK);
             // Owns the volume OpenVolume gave, so it is closed when the change ends, before the
             // next listing.
             std::unique_ptr<CArchiveVolume> volume(raw);
             ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\a")), QZ_S_OK);
             ASSERT_EQ(volume->FindItem(QStringLiteral("b"), 0), QZ_S_OK);
             // A name of the same length: the file keeps its length.
             const CArchiveFolderItem renamed = Item(QStringLiteral("c"), 0x10);
             ASSERT_EQ(volume->RenameFolderItem(&renamed, QZ_FIELD_NAME), QZ_S_OK);
         },
         at(inPlace, {QStringLiteral("a"), QStringLiteral("c")}), {QStringLiteral("old.txt")}, {QString()}},
        {replaced,
         [&] {
             // Deleting and adding again writes a new volume file of the same name.
             ASSERT_EQ(catalogue.DeleteVolume(replaced), QZ_S_OK);
             AddVolume(catalogue, replaced, 1, fill(QStringLiteral("new.txt")));
         },
         at(replaced, {QStringLiteral("a"), QStringLiteral("b")}), {QStringLiteral("new.txt")}, {QString()}},
        {ownWrite,
         [&] {
             // A write through the source itself, setting b's alias.
             EXPECT_EQ(source.SetItemValues(at(ownWrite, {QStringLiteral("a"), QStringLiteral("b")}),
                                            {QZ_COLUMN_ALIAS}, {QStringLiteral("memo")}, nullptr),
                       QZ_S_OK);
         },
         at(ownWrite, {QStringLiteral("a")}), {QStringLiteral("b")}, {QStringLiteral("memo")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume.toStdString());
        // Listing a first may leave the volume open for the listing below it.
        EXPECT_EQ(Names(Children(source, at(c.volume, {QStringLiteral("a")}), 0)), QStringList{QStringLiteral("b")});
        c.change();
        const CCatalogItemList children = Children(source, c.listed, 0);
        EXPECT_EQ(Names(children), c.names);
        QStringList aliases;
        for (const CCatalogItemIDList& child : children) {
            SCatalogElement element;
            child.GetElementInfo(0, -1, &element);
            aliases << element.alias;
        }
        EXPECT_EQ(aliases, c.aliases);
    }
    // The volume is kept only for the work under way: once the event loop turns, its file is closed.
    Children(source, at(inPlace, {QStringLiteral("a")}), 0);
    // The inPlace volume is kept open after this listing.
    const int whileKept = OpenDescriptors();
    QCoreApplication::processEvents();
    // One descriptor fewer once the event loop has run: the kept volume file was closed.
    EXPECT_EQ(OpenDescriptors(), whileKept - 1);
    // The folder renamed in place is gone under its old name.
    EXPECT_NE(source.EnumChildren(at(inPlace, {QStringLiteral("a"), QStringLiteral("b")}), 0, nullptr, nullptr),
              QZ_S_OK);
}
