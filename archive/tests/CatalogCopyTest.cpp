#include "CatalogTestSupport.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/PromptService.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <memory>
#include <ostream>

using archive_test::CatalogTest;

// Readable test failures for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class CollectedPrompts : public CPromptHandler {
public:
    void message(const QString& text, const QString&, PromptIcon icon, QWidget*) override
    {
        messages << text;
        icons << icon;
    }
    PromptButton ask(const QString&, const QString&, PromptButtons, PromptIcon, PromptButton answer, QWidget*) override
    {
        return answer;
    }
    QStringList messages;
    QList<PromptIcon> icons;
};

using Snapshot = QMap<QString, QByteArray>;

// Two directory catalogues side by side ("catalog" and "other") and a folder outside both, which a symbolic
// link inside the first catalogue points to:
//   catalog/CD1.qzs, catalog/Disks/{CD2.qzs, CD2.QZD, A/a.txt, Link -> outside}, catalog/Backup/
//   other/ (empty)
class CatalogCopyTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        m_otherRoot = m_dir.path() + QStringLiteral("/other");
        m_outside = m_dir.path() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(m_otherRoot));
        ASSERT_TRUE(QDir().mkpath(m_outside));
        ASSERT_EQ(m_other.SetConnection(QZ_CONNECTION_DIRECTORY, m_otherRoot), QZ_S_OK);
        MakeFile(QStringLiteral("CD1.qzs"), "volume one");
        MakeDir(QStringLiteral("Disks/A"));
        MakeDir(QStringLiteral("Backup"));
        MakeFile(QStringLiteral("Disks/CD2.qzs"), "volume two");
        MakeFile(QStringLiteral("Disks/CD2.QZD"), "index");
        MakeFile(QStringLiteral("Disks/A/a.txt"), "a");
        QFile outsideFile(m_outside + QStringLiteral("/keep.txt"));
        ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
        outsideFile.write("keep");
        outsideFile.close();
        ASSERT_TRUE(QFile::link(m_outside, Host(QStringLiteral("Disks/Link"))));
        m_prompts = std::make_shared<CollectedPrompts>();
        CPromptService::install(&m_context, m_prompts);
        m_before = Take();
    }
    void TearDown() override
    {
        CPromptService::uninstall();
        m_list.RemoveAllWithObjects();
    }

    // Every entry below the temporary folder (links not followed): files with their bytes, folders as "<dir>",
    // links as "-> target".
    Snapshot Take() const
    {
        Snapshot snapshot;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            const QString key = path.mid(m_dir.path().size() + 1);
            if (info.isSymLink())
                snapshot[key] = "-> " + QFile::encodeName(info.symLinkTarget());
            else if (info.isDir())
                snapshot[key] = "<dir>";
            else
                snapshot[key] = Contents(path);
        }
        return snapshot;
    }
    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // The snapshot taken at set-up with the given entries added (or replaced) and removed.
    Snapshot Expected(const Snapshot& added, const QStringList& removed = {}) const
    {
        Snapshot expected = m_before;
        for (const QString& key : removed)
            expected.remove(key);
        for (auto it = added.begin(); it != added.end(); ++it)
            expected[it.key()] = it.value();
        return expected;
    }
    // Copies (move 0) or moves the items within the first catalogue.
    int32_t Copy(const char* targetFolder, std::initializer_list<std::pair<QZE_ArchivePathType, const char*>> items,
                 int move)
    {
        return m_catalog.CopyItems(&m_catalog, QString::fromLatin1(targetFolder), List(items), move);
    }
    // The items as a path list (the fixture's, replaced on every call).
    CArchivePathList* List(std::initializer_list<std::pair<QZE_ArchivePathType, const char*>> items)
    {
        m_list.RemoveAllWithObjects();
        for (const auto& [type, path] : items)
            m_list.AddPath(type, QString::fromLatin1(path));
        return &m_list;
    }

    QString m_otherRoot;
    QString m_outside;
    CArchiveCatalog m_other;
    QObject m_context;
    std::shared_ptr<CollectedPrompts> m_prompts;
    Snapshot m_before;
    CArchivePathList m_list;
};

constexpr QZE_ArchivePathType kVolume = QZ_ARCHIVE_PATH_VOLUME;
constexpr QZE_ArchivePathType kFolder = QZ_ARCHIVE_PATH_FOLDER;

}  // namespace

// One call copies volumes and folders (with everything in them, links as links) into the target folder.
TEST_F(CatalogCopyTest, CopiesVolumesAndFoldersIntoTheTargetFolder)
{
    ASSERT_EQ(Copy("\\Backup", {{kVolume, "CD1"}, {kFolder, "\\Disks"}}, 0),
              QZ_S_OK);
    EXPECT_EQ(Take(), Expected({{"catalog/Backup/CD1.qzs", "volume one"},
                                {"catalog/Backup/Disks", "<dir>"},
                                {"catalog/Backup/Disks/CD2.qzs", "volume two"},
                                {"catalog/Backup/Disks/CD2.QZD", "index"},
                                {"catalog/Backup/Disks/A", "<dir>"},
                                {"catalog/Backup/Disks/A/a.txt", "a"},
                                {"catalog/Backup/Disks/Link", "-> " + QFile::encodeName(m_outside)}}));
    EXPECT_TRUE(m_prompts->messages.isEmpty());
}

// A folder copied while a scan writes its volume inside it is copied without the scan's half-written files (its
// volume and the index beside it), which stay where the scan writes them; other files with a ".tmp" ending are
// copied, and so is a volume whose name ends as a scan's does, with its index.
TEST_F(CatalogCopyTest, ACopyDuringAScanLeavesTheScansFilesOut)
{
    MakeFile(QStringLiteral("Disks/A/notes.tmp"), "notes");
    MakeFile(QStringLiteral("Disks/A/Backup.3f2a9c0d1e4b5a6f.qzs"), "volume three");
    MakeFile(QStringLiteral("Disks/A/Backup.3f2a9c0d1e4b5a6f.QZD"), "index three");
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Disks\\A")), QZ_S_OK);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Temporary volume"));
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(m_catalog.CreateVolume(&info, &raw, 1), QZ_S_OK);
    const std::unique_ptr<CArchiveVolume> scan(raw);
    const QStringList scanFiles =
        QDir(Host(QStringLiteral("Disks/A"))).entryList({QStringLiteral("Temporary volume.*.tmp")});
    ASSERT_EQ(scanFiles.size(), 1);
    // The scan writes its index once it first frees space; a file stands in for it.
    MakeFile("Disks/A/" + scanFiles.first().chopped(4) + ".QZD", "scan index");
    const Snapshot during = Take();

    ASSERT_EQ(Copy("\\Backup", {{kFolder, "\\Disks"}}, 0), QZ_S_OK);
    Snapshot expected = during;
    expected.insert(Snapshot{{"catalog/Backup/Disks", "<dir>"},
                             {"catalog/Backup/Disks/CD2.qzs", "volume two"},
                             {"catalog/Backup/Disks/CD2.QZD", "index"},
                             {"catalog/Backup/Disks/A", "<dir>"},
                             {"catalog/Backup/Disks/A/a.txt", "a"},
                             {"catalog/Backup/Disks/A/notes.tmp", "notes"},
                             {"catalog/Backup/Disks/A/Backup.3f2a9c0d1e4b5a6f.qzs", "volume three"},
                             {"catalog/Backup/Disks/A/Backup.3f2a9c0d1e4b5a6f.QZD", "index three"},
                             {"catalog/Backup/Disks/Link", "-> " + QFile::encodeName(m_outside)}});
    EXPECT_EQ(Take(), expected);
    EXPECT_TRUE(m_prompts->messages.isEmpty());
}

// A relative item is taken from the current folder; the copy lands in the target catalogue's own root.
TEST_F(CatalogCopyTest, CopyIntoAnotherCatalogueUsesItsRoot)
{
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Disks")), QZ_S_OK);
    ASSERT_EQ(m_catalog.CopyItems(&m_other, QStringLiteral("\\"), List({{kVolume, "CD2"}, {kFolder, "A\\"}}), 0),
              QZ_S_OK);
    EXPECT_EQ(Take(), Expected({{"other/CD2.qzs", "volume two"}, {"other/A", "<dir>"}, {"other/A/a.txt", "a"}}));
}

TEST_F(CatalogCopyTest, MoveRemovesTheItemsFromTheirOldPlace)
{
    ASSERT_EQ(Copy("\\Backup\\", {{kFolder, "\\Disks\\A"}, {kVolume, "CD1"}}, 1),
              QZ_S_OK);
    EXPECT_EQ(Take(), Expected({{"catalog/Backup/A", "<dir>"}, {"catalog/Backup/A/a.txt", "a"},
                                {"catalog/Backup/CD1.qzs", "volume one"}},
                               {"catalog/Disks/A", "catalog/Disks/A/a.txt", "catalog/CD1.qzs"}));
}

// An item of the same name in the target is replaced (a file) or merged into (a folder), for copy and move.
TEST_F(CatalogCopyTest, ReplacesFilesAndMergesFolders)
{
    for (int move : {0, 1}) {
        SCOPED_TRACE(move);
        MakeDir(QStringLiteral("Backup/Disks/A"));
        MakeFile(QStringLiteral("Backup/Disks/CD2.qzs"), "older volume two");
        MakeFile(QStringLiteral("Backup/Disks/A/b.txt"), "b");
        m_before = Take();
        ASSERT_EQ(Copy("\\Backup", {{kFolder, "\\Disks"}}, move), QZ_S_OK);
        const QStringList removed =
            move ? QStringList{"catalog/Disks", "catalog/Disks/A", "catalog/Disks/A/a.txt", "catalog/Disks/CD2.qzs",
                               "catalog/Disks/CD2.QZD", "catalog/Disks/Link"}
                 : QStringList{};
        EXPECT_EQ(Take(), Expected({{"catalog/Backup/Disks/CD2.qzs", "volume two"},
                                    {"catalog/Backup/Disks/CD2.QZD", "index"},
                                    {"catalog/Backup/Disks/A/a.txt", "a"},
                                    {"catalog/Backup/Disks/Link", "-> " + QFile::encodeName(m_outside)}},
                                   removed));
        // Put the sources back for the second round.
        if (move) {
            ASSERT_EQ(Copy("\\", {{kFolder, "\\Backup\\Disks"}}, 0), QZ_S_OK);
        }
        ASSERT_EQ(m_catalog.DeleteFolder(QStringLiteral("\\Backup\\Disks\\")), QZ_S_OK);
    }
}

// Nothing changes when an item or the target is unusable: each case is reported and shown, and answers 0x80004005.
TEST_F(CatalogCopyTest, RefusedCopiesChangeNothing)
{
    MakeDir(QStringLiteral("Disks/A/Sub"));
    m_before = Take();
    struct Case {
        const char* what;
        const char* target;
        std::pair<QZE_ArchivePathType, const char*> item;
        int move;
    };
    const Case cases[] = {
        {"target inside the item", "\\Disks\\A\\Sub", {kFolder, "\\Disks"}, 0},
        {"target is the item", "\\Disks", {kFolder, "\\Disks"}, 1},
        {"item onto itself", "\\", {kFolder, "\\Disks"}, 0},
        {"volume onto itself", "\\Disks", {kVolume, "\\Disks\\CD2"}, 0},
        {"parent level in the item", "\\Backup", {kFolder, "\\Disks\\..\\Backup"}, 1},
        {"parent level in the target", "\\Disks\\..\\..", {kVolume, "CD1"}, 0},
        {"the root as the item", "\\Backup", {kFolder, "\\"}, 1},
        {"a missing item", "\\Backup", {kVolume, "CD9"}, 0},
        {"a folder given as a volume", "\\Backup", {kVolume, "Disks"}, 0},
        {"a link as the item", "\\Backup", {kFolder, "\\Disks\\Link"}, 1},
        {"a target through a link", "\\Disks\\Link", {kVolume, "CD1"}, 0},
        {"a missing target", "\\Nowhere", {kVolume, "CD1"}, 0},
        {"a volume as the target", "\\CD1.qzs", {kFolder, "\\Disks\\A"}, 0},
    };
    for (const Case& c : cases) {
        m_prompts->messages.clear();
        EXPECT_EQ(m_catalog.CopyItems(&m_catalog, QString::fromLatin1(c.target), List({c.item}), c.move), QZ_E_FAIL)
            << c.what;
        EXPECT_EQ(m_prompts->messages.size(), 1) << c.what;
        EXPECT_EQ(Take(), m_before) << c.what;
    }
    EXPECT_EQ(m_prompts->icons.value(0), PromptIcon::Error);
}

TEST_F(CatalogCopyTest, DatabaseOrNoCatalogueIsNotSupported)
{
    CArchiveCatalog database;
    const QString databaseFile = m_dir.path() + QStringLiteral("/catalog.sqlite");
    ASSERT_EQ(database.SetConnection(QZ_CONNECTION_DATABASE, databaseFile), QZ_S_OK);
    m_before = Take();
    CArchiveCatalog none;
    for (CArchiveCatalog* other : {&database, &none}) {
        EXPECT_EQ(m_catalog.CopyItems(other, QStringLiteral("\\"), List({{kVolume, "CD1"}}), 0), QZ_E_NOTIMPL);
        EXPECT_EQ(other->CopyItems(&m_catalog, QStringLiteral("\\Backup"), List({{kVolume, "CD1"}}), 1), QZ_E_NOTIMPL);
        EXPECT_EQ(other->DeleteItems(List({{kVolume, "CD1"}})), QZ_E_FAIL);
        EXPECT_EQ(other->DeleteFolder(QStringLiteral("\\Disks\\")), QZ_E_FAIL);
    }
    EXPECT_EQ(m_catalog.CopyItems(nullptr, QStringLiteral("\\"), List({{kVolume, "CD1"}}), 0), QZ_E_NOTIMPL);
    EXPECT_EQ(Take(), m_before);
}

// One item that cannot be copied does not hold up the others, and the call still reports the failure.
TEST_F(CatalogCopyTest, PartialFailureIsReported)
{
    MakeDir(QStringLiteral("Backup/CD1.qzs"));  // a folder where the volume file would go
    m_before = Take();
    EXPECT_EQ(Copy("\\Backup", {{kVolume, "CD1"}, {kFolder, "Disks\\A"}}, 0),
              QZ_E_FAIL);
    EXPECT_EQ(Take(), Expected({{"catalog/Backup/A", "<dir>"}, {"catalog/Backup/A/a.txt", "a"}}));
    ASSERT_EQ(m_prompts->messages.size(), 1);
    EXPECT_TRUE(m_prompts->messages[0].contains(QStringLiteral("CD1.qzs")));
}

// Deleting removes for good; a volume's ".QZD" file stays; links inside are removed, not followed.
TEST_F(CatalogCopyTest, DeleteItemsAndFolders)
{
    ASSERT_EQ(m_catalog.DeleteItems(List({{kVolume, "\\Disks\\CD2"}, {kFolder, "\\Backup\\"}})), QZ_S_OK);
    EXPECT_EQ(Take(), Expected({}, {"catalog/Disks/CD2.qzs", "catalog/Backup"}));

    // A relative name continues from the current folder; only the directory part of the name counts.
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Disks")), QZ_S_OK);
    ASSERT_EQ(m_catalog.DeleteFolder(QStringLiteral("A\\ignored")), QZ_S_OK);
    EXPECT_EQ(Take(),
              Expected({}, {"catalog/Disks/CD2.qzs", "catalog/Backup", "catalog/Disks/A", "catalog/Disks/A/a.txt"}));

    // Names that hold no folder level would mean the current folder or the root: refused.
    const Snapshot kept = Take();
    for (const char* name : {"A", "\\A", "\\", "..\\", "Link\\"}) {
        EXPECT_EQ(m_catalog.DeleteFolder(QString::fromLatin1(name)), QZ_E_FAIL) << name;
        EXPECT_EQ(Take(), kept) << name;
    }
    EXPECT_EQ(m_catalog.DeleteItems(nullptr), QZ_E_FAIL);

    ASSERT_EQ(m_catalog.DeleteFolder(QStringLiteral("\\Disks\\")), QZ_S_OK);
    EXPECT_FALSE(Exists(QStringLiteral("Disks")));
    EXPECT_TRUE(QFile::exists(m_outside + QStringLiteral("/keep.txt")));
}
