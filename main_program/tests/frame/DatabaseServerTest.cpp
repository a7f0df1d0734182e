// The database catalogue on a PostgreSQL server of this test's own that the test stops and starts again,
// beside a directory catalogue, through the real main window: what the tree, the list window and the messages
// say while the server is away and once it is back.
#include "AppFixture.h"
#include "FrameTestSupport.h"

#include "model/CatalogDataSource.h"
#include "frame/OutputList.h"
#include "ModelTestSupport.h"
#include "PostgreSQLScript.h"
#include "panes/CatalogTree.h"
#include "panes/GeneralPane.h"
#include "panes/InformationBar.h"
#include "app/commands.h"

#include "DbCatalog.h"
#include "qzarchive/ADODatabase.h"
#include "qzshared/PromptService.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

class DatabaseServerTest : public AppFixture {
protected:
    // One server for the tests of the suite; each test starts on fresh tables.
    static void SetUpTestSuite()
    {
        if (!RunPostgreSQLScript({QStringLiteral("start")}, &s_server))
            s_server.clear();
    }
    static void TearDownTestSuite()
    {
        if (!s_server.isEmpty())
            RunPostgreSQLScript({QStringLiteral("stop"), s_server});
        s_server.clear();
    }
    void SetUp() override
    {
        AppFixture::SetUp();
        if (s_server.isEmpty())
            GTEST_SKIP() << "no PostgreSQL server could be started (install the package postgresql)";
        m_connection =
            QStringLiteral("Provider=PostgreSQL;Host=%1;Database=velkor_tests;User ID=velkor").arg(s_server);
        {
            CADODatabase database;
            ASSERT_TRUE(database.Open(m_connection));
            ASSERT_TRUE(database.Execute(
                QStringLiteral("DROP TABLE IF EXISTS tblVolumes, tblFolders, tblAutoincrementIDs"), {}));
            ASSERT_TRUE(qzarchive::CreateCatalogSchema(&database));
        }
        CArchiveCatalog shared;
        ASSERT_EQ(shared.SetConnection(QZ_CONNECTION_DATABASE, m_connection), QZ_S_OK);
        model_test::AddDbVolume(shared, QStringLiteral("Disk"), {QStringLiteral("Docs"), QStringLiteral("Music")});
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(shared.OpenVolume(QStringLiteral("Disk"), &raw), QZ_S_OK);
        std::unique_ptr<CArchiveVolume> disk(raw);
        ASSERT_EQ(disk->OpenFolder(QStringLiteral("Docs")), QZ_S_OK);
        const CArchiveFolderItem old = model_test::Item(QStringLiteral("Old"), 0x10);
        ASSERT_EQ(disk->CreateFolder(&old), QZ_S_OK);

        m_root = m_dir.filePath(QStringLiteral("catalogue"));
        ASSERT_TRUE(QDir().mkpath(m_root));
        CArchiveCatalog directory;
        ASSERT_EQ(directory.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        ASSERT_EQ(directory.CreateFolder(QStringLiteral("Photos")), QZ_S_OK);
        ASSERT_EQ(directory.SetCurrentFolder(QStringLiteral("\\Photos")), QZ_S_OK);
        model_test::AddVolume(directory, QStringLiteral("Tape"), 4);
    }
    void TearDown() override
    {
        if (app)
            Shutdown(app);
        // A test that ended while the server was stopped leaves it running for the next one.
        if (m_paused)
            StartServer();
    }
    void StopServer()
    {
        ASSERT_TRUE(RunPostgreSQLScript({QStringLiteral("pause"), s_server}));
        m_paused = true;
    }
    void StartServer()
    {
        ASSERT_TRUE(RunPostgreSQLScript({QStringLiteral("resume"), s_server}));
        m_paused = false;
    }

    // The program, shown, with its message boxes recorded.
    void StartProgram()
    {
        SAppSeams seams = Seams();
        seams.dataSourceFactory = [root = m_root, connection = m_connection](QSettings& store, IIconSource* icons,
                                                                             const QString&, const QString&) {
            return CreateCatalogDataSource(store, icons, root, connection);
        };
        app = Start(std::move(seams));
        app->LeftoverCleanUp().Wait();
        frame = app->MainFrame();
        CPromptService::install(frame, prompts);
        frame->show();
        QApplication::setActiveWindow(frame);
    }
    CCatalogTreeCtrl* Tree() const { return frame->CatalogBar()->Tree(); }
    CCatalogItemIDList Node(const QString& below) { return CatalogueNode(*app, below); }
    QTreeWidgetItem* TreeNode(const QString& below) { return Tree()->FindNode(Node(below)); }
    QString DisplayPath(const QString& below)
    {
        QString path;
        app->DataSource()->GetDisplayPath(Node(below), 0, path);
        return path;
    }
    // A click on the tree node, as the user makes it.
    void Click(QTreeWidgetItem* node)
    {
        ASSERT_NE(node, nullptr);
        QApplication::setActiveWindow(frame);
        Tree()->scrollToItem(node);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(node).center());
    }
    // The names the active list window lists.
    QStringList Listed() const
    {
        QMdiSubWindow* child = frame->MdiArea()->activeSubWindow();
        auto* window = child ? qobject_cast<CMultiView*>(child->widget()) : nullptr;
        return window ? ListedNames(*window) : QStringList();
    }
    QStringList Messages() const
    {
        const COutputList* list = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
        QStringList texts;
        for (int row = 0; row < list->RowCount(); ++row)
            texts.append(list->RowText(row, 2));
        return texts;
    }
    static QStringList Children(const QTreeWidgetItem* node) { return ChildTexts(node); }

    static inline QString s_server;  // the folder of the suite's own server
    bool m_paused = false;
    QString m_connection;
    QString m_root;
    std::unique_ptr<CCatalogApp> app;
    CMainFrame* frame = nullptr;
    std::shared_ptr<PromptRecorder> prompts = std::make_shared<PromptRecorder>();
};

// A volume is called gone only when the database answered that it is gone: while the server is stopped a click
// on it says that the catalogue cannot be read, with the driver's reason, and the node stays; once the server is
// back, Refresh serves it again; a volume deleted outside goes with its message.
TEST_F(DatabaseServerTest, AStoppedServerIsNoMissingVolume)
{
    StartProgram();
    QTreeWidgetItem* disk = TreeNode(QStringLiteral("\\Catalogue Shared Root\\Disk"));
    Click(disk);
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("Docs"), QStringLiteral("Music")}));
    EXPECT_EQ(prompts->texts, QStringList());

    StopServer();
    Click(TreeNode(QStringLiteral("\\Catalogue Root")));
    Click(disk);
    ASSERT_EQ(prompts->texts.size(), 1);
    QString place;
    app->DataSource()->GetDisplayPath(Tree()->FullIdentifier(disk), 0, place);
    const QString unreadable = QStringLiteral("\"%1\" cannot be read from the shared catalogue (%2).")
                                   .arg(place, DescribeConnectionString(m_connection));
    EXPECT_TRUE(prompts->texts.first().startsWith(unreadable)) << prompts->texts.first().toStdString();
    EXPECT_FALSE(prompts->texts.first().contains(QStringLiteral("no longer")));
    // The driver's reason, in sentences.
    EXPECT_TRUE(prompts->texts.first().trimmed().endsWith(u'.')) << prompts->texts.first().toStdString();
    EXPECT_FALSE(prompts->texts.first().contains(QStringLiteral("()"))) << prompts->texts.first().toStdString();
    EXPECT_EQ(Children(TreeNode(QStringLiteral("\\Catalogue Shared Root"))), QStringList{QStringLiteral("Disk")});
    EXPECT_EQ(Tree()->currentItem(), disk);
    const QStringList told = Messages().filter(QStringLiteral("Unable to read the shared catalogue"));
    EXPECT_EQ(told.size(), 1) << Messages().join(u'\n').toStdString();

    StartServer();
    frame->ExecuteCommand(ID_VIEW_REFRESH);
    Click(TreeNode(QStringLiteral("\\Catalogue Root")));
    Click(disk);
    EXPECT_EQ(prompts->texts.size(), 1);
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("Docs"), QStringLiteral("Music")}));

    // Deleted by another program: the database answers that it is gone.
    {
        CArchiveCatalog other;
        ASSERT_EQ(other.SetConnection(QZ_CONNECTION_DATABASE, m_connection), QZ_S_OK);
        ASSERT_EQ(other.DeleteVolumeById(DatabaseVolumeId(CCatalogTreeCtrl::ItemIdentifier(disk))), QZ_S_OK);
    }
    Click(TreeNode(QStringLiteral("\\Catalogue Root")));
    Click(disk);
    ASSERT_EQ(prompts->texts.size(), 2);
    EXPECT_EQ(prompts->texts.last(), NoLongerInCatalogueText(place));
    EXPECT_EQ(Children(TreeNode(QStringLiteral("\\Catalogue Shared Root"))), QStringList());
}

// One refresh checks the volume in the list window and in the tree: a server that is down is told once per
// refresh.
TEST_F(DatabaseServerTest, OneRefreshTellsAnUnreadablePlaceOnce)
{
    StartProgram();
    Click(TreeNode(QStringLiteral("\\Catalogue Shared Root\\Disk")));
    ASSERT_EQ(Listed(), (QStringList{QStringLiteral("Docs"), QStringLiteral("Music")}));
    QMdiSubWindow* child = frame->MdiArea()->activeSubWindow();
    ASSERT_NE(child, nullptr);
    auto* window = qobject_cast<CMultiView*>(child->widget());
    ASSERT_NE(window, nullptr);
    window->ListCtrl()->setFocus();

    StopServer();
    QTest::keyClick(window->ListCtrl(), Qt::Key_F5);
    ASSERT_EQ(prompts->texts.size(), 1) << prompts->texts.join(u'\n').toStdString();
    EXPECT_TRUE(prompts->texts.first().contains(QStringLiteral("cannot be read"))) << prompts->texts.first().toStdString();
    frame->ExecuteCommand(ID_VIEW_REFRESH);
    EXPECT_EQ(prompts->texts.size(), 2);
}

// A server that is down at the start leaves both catalogues' roots in the tree, the database's not open; once it is
// up, Refresh opens the database catalogue and the tree and the list window show both catalogues from the root.
TEST_F(DatabaseServerTest, RefreshOpensADatabaseThatFailedAtTheStart)
{
    StopServer();
    StartProgram();
    const QString refused = QStringLiteral("Unable to open the shared catalogue (%1): ")
                                .arg(DescribeConnectionString(m_connection));
    EXPECT_EQ(Messages().filter(refused).size(), 1) << Messages().join(u'\n').toStdString();
    QTreeWidgetItem* root = Tree()->topLevelItem(0);
    const QStringList roots = {QStringLiteral("Catalogue Root"), QStringLiteral("Catalogue Shared Root")};
    EXPECT_EQ(Children(root), roots);
    Click(root->child(0));

    frame->ExecuteCommand(ID_VIEW_REFRESH);  // still down: told again, the catalogue's own message box too
    EXPECT_EQ(Messages().filter(refused).size(), 2);
    ASSERT_EQ(prompts->texts.size(), 1);
    EXPECT_TRUE(prompts->texts.first().startsWith(
        QStringLiteral("Can not open the database connection from specified connection string.\n\n%1: ")
            .arg(DescribeConnectionString(m_connection))))
        << prompts->texts.first().toStdString();
    EXPECT_EQ(Children(root), roots);

    StartServer();
    frame->ExecuteCommand(ID_VIEW_REFRESH);
    EXPECT_EQ(Messages().filter(refused).size(), 2);
    EXPECT_EQ(prompts->texts.size(), 1);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(Tree()->currentItem(), root);
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("Photos")});  // the list window stays in the directory catalogue
    QTreeWidgetItem* disk = TreeNode(QStringLiteral("\\Catalogue Shared Root\\Disk"));
    Click(disk);
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("Docs"), QStringLiteral("Music")}));
}

// Inside the database catalogue: no Create New Folder (it holds no catalogue folders), and the folders of a
// volume that hold folders have an expand arrow.
TEST_F(DatabaseServerTest, TheTreeOffersWhatTheDatabaseKeeps)
{
    StartProgram();
    const auto offered = [this](const QString& below) {
        Click(TreeNode(below));
        frame->UpdateCommands();
        return frame->Action(ID_CREATE_FOLDER)->isEnabled();
    };
    EXPECT_TRUE(offered(QStringLiteral("\\Catalogue Root")));
    EXPECT_TRUE(offered(QStringLiteral("\\Catalogue Root\\Photos")));
    EXPECT_FALSE(offered(QStringLiteral("\\Catalogue Shared Root")));
    EXPECT_FALSE(offered(QStringLiteral("\\Catalogue Shared Root\\Disk")));

    QTreeWidgetItem* disk = TreeNode(QStringLiteral("\\Catalogue Shared Root\\Disk"));
    EXPECT_EQ(disk->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    Tree()->expandItem(disk);
    ASSERT_EQ(Children(disk), (QStringList{QStringLiteral("Docs"), QStringLiteral("Music")}));
    EXPECT_EQ(disk->child(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(disk->child(1)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    Tree()->expandItem(disk->child(0));
    EXPECT_EQ(Children(disk->child(0)), QStringList{QStringLiteral("Old")});
}

// After Delete the Information pane shows the place the volume was deleted from, in either catalogue.
TEST_F(DatabaseServerTest, TheInformationPaneLeavesADeletedVolume)
{
    StartProgram();
    const CGeneralPane* pane = frame->InformationBar()->GeneralPane();
    for (const auto& [volume, place] : {std::pair{QStringLiteral("\\Catalogue Root\\Photos\\Tape"),
                                                  QStringLiteral("\\Catalogue Root\\Photos")},
                                        std::pair{QStringLiteral("\\Catalogue Shared Root\\Disk"),
                                                  QStringLiteral("\\Catalogue Shared Root")}}) {
        SCOPED_TRACE(volume.toStdString());
        QTreeWidgetItem* node = TreeNode(volume);
        Click(node);
        const auto shown = [&] {
            QString path;
            if (pane->Details() && pane->Details()->items.size() == 1)
                app->DataSource()->GetDisplayPath(pane->Details()->items.front(), 0, path);
            return path;
        };
        EXPECT_EQ(shown(), DisplayPath(volume));
        frame->ExecuteCommand(ID_ITEM_DELETE);
        ASSERT_EQ(TreeNode(place)->childCount(), 0);
        EXPECT_EQ(shown(), DisplayPath(place));
    }
}

// Every box about a place that cannot be read gives the reason the Output list gives: the driver's reason for
// the failure that lost the connection, at each later click too, and after a Refresh that could not connect,
// the reason of that attempt.
TEST_F(DatabaseServerTest, EveryUnreadableBoxGivesTheReason)
{
    StartProgram();
    QTreeWidgetItem* disk = TreeNode(QStringLiteral("\\Catalogue Shared Root\\Disk"));
    Click(disk);
    StopServer();
    for (int click = 0; click < 2; ++click) {
        Click(TreeNode(QStringLiteral("\\Catalogue Root")));
        Click(disk);
    }
    const auto reasonAfter = [](const QString& text, const QString& head) {
        return text.mid(text.indexOf(head) + head.size());
    };
    const QStringList read = Messages().filter(QStringLiteral("Unable to read the shared catalogue"));
    ASSERT_EQ(read.size(), 1);
    const QString lost = reasonAfter(read.first(), QStringLiteral("): "));
    ASSERT_EQ(prompts->texts.size(), 2);
    for (const QString& text : std::as_const(prompts->texts))
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") + lost)) << text.toStdString();

    QMdiSubWindow* child = frame->MdiArea()->activeSubWindow();
    auto* window = child ? qobject_cast<CMultiView*>(child->widget()) : nullptr;
    ASSERT_NE(window, nullptr);
    window->ListCtrl()->setFocus();
    QTest::keyClick(window->ListCtrl(), Qt::Key_F5);
    const QStringList refused = Messages().filter(QStringLiteral("Unable to open the shared catalogue"));
    ASSERT_EQ(refused.size(), 1);
    const QString unreachable = reasonAfter(refused.first(), QStringLiteral("): "));
    ASSERT_EQ(prompts->texts.size(), 3);
    EXPECT_TRUE(prompts->texts.last().endsWith(QStringLiteral("\n\n") + unreachable))
        << prompts->texts.last().toStdString() << "\n" << unreachable.toStdString();
    EXPECT_FALSE(prompts->texts.join(u'\n').contains(QStringLiteral("no reason")));
}

// A list window reopened at a place of a database that did not open reads "No Data" and offers Refresh; once
// the server is back, Refresh (F5) shows the place, also after a start at which it was still awaited.
TEST_F(DatabaseServerTest, AWindowWhoseDatabaseDidNotOpenShowsItsPlaceOnRefresh)
{
    StartProgram();
    QTreeWidgetItem* disk = TreeNode(QStringLiteral("\\Catalogue Shared Root\\Disk"));
    Click(disk);
    const QStringList shown{QStringLiteral("Docs"), QStringLiteral("Music")};
    ASSERT_EQ(Listed(), shown);
    const QString title = frame->MdiArea()->activeSubWindow()->widget()->windowTitle();
    Shutdown(app);
    StopServer();
    const auto window = [this] { return frame->MdiArea()->activeSubWindow()->widget(); };
    const auto refreshOffered = [this] {
        frame->UpdateCommands();
        return frame->Action(ID_VIEW_REFRESH)->isEnabled();
    };

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        if (start > 0)
            Shutdown(app);
        StartProgram();
        ASSERT_NE(frame->MdiArea()->activeSubWindow(), nullptr);
        EXPECT_EQ(window()->windowTitle(), QStringLiteral("No Data"));
        EXPECT_TRUE(refreshOffered());
        window()->setFocus();
        QTest::keyClick(window(), Qt::Key_F5);  // still down
        EXPECT_EQ(window()->windowTitle(), QStringLiteral("No Data"));
        EXPECT_TRUE(refreshOffered());
    }
    StartServer();
    window()->setFocus();
    QTest::keyClick(window(), Qt::Key_F5);
    EXPECT_EQ(window()->windowTitle(), title);
    EXPECT_EQ(Listed(), shown);
}
