// Create Media Image from end to end: the real wizard driven by a timer robot, the real scanner and job window
// scanning a generated folder into a directory catalogue, then the new volume found by a search.
#include "AppFixture.h"

#include "model/CatalogDataSource.h"
#include "panes/CatalogTree.h"
#include "panes/PropertyDialogs.h"
#include "JobWnd.h"
#include "views/CatalogListModel.h"
#include "app/KelParserFacade.h"
#include "views/MultiView.h"
#include "views/MultiViewListCtrl.h"
#include "frame/OutputBar.h"
#include "frame/OutputList.h"
#include "app/ViewEventBus.h"
#include "app/commands.h"

#include "DbTestSupport.h"
#include "PostgreSQLScript.h"
#include "qzarchive/ADODatabase.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveSearch.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDragMoveEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>

#include <functional>

namespace {

const QString kCancelQuestion = QStringLiteral("Are you sure you want to cancel the scanning?");

// Answers the message boxes instead of showing them: the cancel question after a while (the user reads it),
// the overwrite question with yes, the others with their default.
class SilentPrompts : public CPromptHandler {
public:
    void message(const QString& text, const QString&, PromptIcon, QWidget*) override { texts.append(text); }
    PromptButton ask(const QString& text, const QString&, PromptButtons, PromptIcon, PromptButton answer, QWidget*) override
    {
        questions.append(text);
        if (text == kCancelQuestion) {
            QDeadlineTimer reading(800);
            while (!reading.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (answering)
                answering();
            return cancelAnswer;
        }
        return text.startsWith(QStringLiteral("Image with the same name")) ? PromptYes : answer;
    }
    QStringList texts;
    QStringList questions;
    PromptButton cancelAnswer = PromptNo;
    std::function<void()> answering;  // runs when the user has read the cancel question
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real scanner whose Find Files dialog answers with a fixed name pattern in a fixed place.
class FindScriptedScanner : public CKelParserFacade {
public:
    int32_t SetupFind(SArchiveFindParam* find) override
    {
        find->findWhere = where;
        find->findWhat = what;
        if (!text.isEmpty()) {
            find->criteria |= QZ_FIND_TEXT;
            find->textExpression = text;
        }
        return 0;
    }
    static inline QString where;
    static inline QString what;
    static inline QString text;  // empty: no text criterion
};

// Records the volumes that the frame tells the catalogue tree were added.
class TreeRecorder : public CViewEventListener {
public:
    explicit TreeRecorder(CViewEventBus* bus) : m_bus(bus) { m_bus->Register(this); }
    ~TreeRecorder() override { m_bus->Unregister(this); }
    uint32_t GetListenerKind() const override { return VIEW_KIND_CATALOG_TREE; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
        if (event->code != VIEW_EVENT_VOLUME_ADDED)
            return 0;
        for (CCatalogItemIDList* item : event->items) {
            QString name;
            uint8_t kind = 0;
            item->GetElementName(0, item->GetCount() - 1, name, &kind);
            added.append(name);
        }
        return 0;
    }
    QStringList added;

private:
    CViewEventBus* m_bus;
};

template <typename T>
T* Control(QWidget* root, int id)
{
    return root->findChild<T*>(QStringLiteral("idc_%1").arg(id));
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

}  // namespace

class EndToEndTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_root = m_dir.filePath(QStringLiteral("catalogue"));
        ASSERT_TRUE(QDir().mkpath(m_root));
        {
            CArchiveCatalog catalogue;
            ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
            ASSERT_EQ(catalogue.CreateFolder(QStringLiteral("Photos")), QZ_S_OK);
        }
        m_source = m_dir.filePath(QStringLiteral("source"));
        ASSERT_TRUE(QDir().mkpath(m_source + QStringLiteral("/Letters/Old")));
        ASSERT_TRUE(QDir().mkpath(m_source + QStringLiteral("/Pictures")));
        ASSERT_TRUE(WriteFile(m_source + QStringLiteral("/Letters/notes.txt"), "The word is marmalade.\n"));
        ASSERT_TRUE(WriteFile(m_source + QStringLiteral("/Letters/Old/first.txt"), "Dear friend\n"));
        ASSERT_TRUE(WriteFile(m_source + QStringLiteral("/Pictures/sea.bin"), QByteArray(4096, '\x5A')));
        ASSERT_TRUE(WriteFile(m_source + QStringLiteral("/readme.md"), "# Source\n"));

        StartProgram();
    }
    void TearDown() override { StopProgram(); }
    // The program's start and end, on the fixture's catalogues.
    void StartProgram()
    {
        SAppSeams seams = Seams();
        const QString root = m_root;
        seams.dataSourceFactory = [root, connection = m_connection](QSettings& store, IIconSource* icons,
                                                                   const QString&, const QString&) {
            return CreateCatalogDataSource(store, icons, root, connection);
        };
        seams.scannerFactory = [] { return std::make_unique<FindScriptedScanner>(); };
        app = Start(std::move(seams));
        frame = app->MainFrame();
        CPromptService::install(frame, prompts);
        tree = std::make_unique<TreeRecorder>(app->EventBus());
    }
    void StopProgram()
    {
        tree.reset();
        Shutdown(app);
    }
    CCatalogItemIDList Node(const QString& below, int32_t* found = nullptr)
    {
        CCatalogItemIDList node;
        const int32_t result = app->DataSource()->ParseDisplayPath(DisplayPath(below), &node);
        if (found)
            *found = result;
        return node;
    }
    QString DisplayPath(const QString& below)
    {
        CCatalogItemIDList root;
        app->DataSource()->GetRootIdentifier(root);
        QString path;
        app->DataSource()->GetDisplayPath(root, 0, path);
        return path + below;
    }

    // One look at the open windows: fills in the wizard from its media page to Start, and lets the job window
    // close itself soon after the scan.
    void RobotTick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !wizardDone && Control<QListWidget>(modal, 23096)) {
            wizardDone = true;
            auto* media = Control<QListWidget>(modal, 23096);
            media->setCurrentRow(media->count() - 1);  // "From Path"
            Control<QLineEdit>(modal, 23097)->setText(m_source);
            Control<QPushButton>(modal, 12324)->click();  // to the image name page
            Control<QLineEdit>(modal, 23102)->setText(QStringLiteral("Holiday"));
            // Typed even where the fields are hidden (a database catalogue): hidden text never reaches the job.
            recordFieldsHidden = Control<QLineEdit>(modal, 23103)->isHidden() && Control<QLineEdit>(modal, 23104)->isHidden();
            Control<QLineEdit>(modal, 23103)->setText(QStringLiteral("Summer"));
            Control<QPushButton>(modal, 12324)->click();  // to the rule page
            Control<QPushButton>(modal, 12324)->click();  // to the summary
            Control<QPushButton>(modal, 12325)->click();  // Start
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() != QStringLiteral("idd_%1").arg(CJobWnd::kDialogId))
                continue;
            auto* job = static_cast<CJobWnd*>(window);
            if (!jobWindowSeen)
                job->setCloseInterval(jobCloseInterval);  // setting it again would restart a running close timer
            jobWindowSeen = true;
            if (auto* button = Control<QPushButton>(job, 23087);
                button && button->text() == QStringLiteral("Close") && !holdJobWindow) {
                jobEndState = Control<QLabel>(job, 23176)->text();
                button->click();
            }
        }
    }

    // Starts the robot that fills in the wizard and closes the job window.
    void StartRobot(QTimer& robot)
    {
        robot.setInterval(20);
        QObject::connect(&robot, &QTimer::timeout, [this] { RobotTick(); });
        robot.start();
    }
    // Lets the scan run to its end, a minute at most.
    void WaitForScanEnd()
    {
        QDeadlineTimer deadline(60000);
        while (frame->IsBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QString m_root;
    QString m_source;
    QString m_connection;  // the database catalogue's; none when empty
    std::unique_ptr<CCatalogApp> app;
    CMainFrame* frame = nullptr;
    std::shared_ptr<SilentPrompts> prompts = std::make_shared<SilentPrompts>();
    std::unique_ptr<TreeRecorder> tree;
    bool wizardDone = false;
    bool recordFieldsHidden = false;  // the alias and user index fields, when the wizard was last filled in
    bool jobWindowSeen = false;
    QString jobEndState;  // the job window's state line when it offered Close
    int jobCloseInterval = 20;  // ms between the job window's looks at the worker while it closes
    bool holdJobWindow = false;  // the user does not close the job window yet
};

TEST_F(EndToEndTest, ScannedFolderBecomesASearchableVolume)
{
    QTimer robot;
    StartRobot(robot);
    // The catalogue tree as the user sees it, with the target folder's volumes loaded.
    STreeServices services{app->DataSource(), app->EventBus(), nullptr, nullptr, nullptr};
    CCatalogTreeCtrl treeView(services);
    const CCatalogItemIDList photosNode = Node(QStringLiteral("\\Photos"));
    QTreeWidgetItem* photos = treeView.FindNode(photosNode);
    ASSERT_NE(photos, nullptr);
    treeView.expandItem(photos);

    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    EXPECT_TRUE(wizardDone);
    const QString volumeFile = m_root + QStringLiteral("/Photos/Holiday.qzs");
    QDeadlineTimer deadline(60000);
    while ((frame->IsBusy() || !QFile::exists(volumeFile)) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    robot.stop();
    ASSERT_TRUE(QFile::exists(volumeFile)) << prompts->texts.join(u'\n').toStdString();
    EXPECT_FALSE(frame->IsBusy());
    EXPECT_TRUE(jobWindowSeen);
    EXPECT_EQ(QDir(m_root + QStringLiteral("/Photos")).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
    EXPECT_EQ(tree->added, QStringList{QStringLiteral("Holiday")});
    EXPECT_NE(treeView.FindNode(Node(QStringLiteral("\\Photos\\Holiday"))), nullptr);
    // A list window on the catalogue folder lists the new volume.
    CMultiView listView(app->EventBus(), frame, nullptr);
    ASSERT_EQ(listView.SetContent(QZ_CONTENT_CATALOGUE, &photosNode, app->DataSource()), QZ_S_OK);
    QStringList listed;
    const CCatalogListModel& model = *listView.ListCtrl()->Model();
    for (int row = 0; row < model.rowCount(); ++row)
        listed.append(model.data(model.index(row, 0), Qt::DisplayRole).toString());
    EXPECT_EQ(listed, QStringList{QStringLiteral("Holiday")});
    int32_t found = -1;
    Node(QStringLiteral("\\Photos\\Holiday\\Letters\\Old"), &found);
    EXPECT_EQ(found, 0);

    // The scanned files are in the volume.
    {
        CArchiveCatalog catalogue;
        ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        ASSERT_EQ(catalogue.SetCurrentFolder(QStringLiteral("Photos")), QZ_S_OK);
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(catalogue.OpenVolume(QStringLiteral("Holiday"), &raw), QZ_S_OK);
        std::unique_ptr<CArchiveVolume> volume(raw);
        EXPECT_EQ(volume->OpenFolder(QStringLiteral("\\Letters")), QZ_S_OK);
    }

    // Find Files over the new volume shows its text file in the Search Results list.
    FindScriptedScanner::where = DisplayPath(QStringLiteral("\\Photos\\Holiday"));
    FindScriptedScanner::what = QStringLiteral("notes.txt");
    CSearchResultList* results = frame->OutputBar()->SearchResults();
    frame->FindItems(app->DataSource(), Node(QStringLiteral("\\Photos\\Holiday")));
    ASSERT_EQ(results->GetItemCount(), 1);
    EXPECT_TRUE(results->RowText(results->RowCount() - 1).endsWith(QStringLiteral("notes.txt")));
    // The distinctive word of its text.
    FindScriptedScanner::what = QStringLiteral("*");
    FindScriptedScanner::text = QStringLiteral("marmalade");
    frame->FindItems(app->DataSource(), Node(QStringLiteral("\\Photos\\Holiday")));
    ASSERT_EQ(results->GetItemCount(), 1);
    EXPECT_TRUE(results->RowText(results->RowCount() - 1).endsWith(QStringLiteral("notes.txt")));
}

// Closing the main window during a scan asks the job window's one question. No lets the scan run on to its
// commit and keeps the window open; yes stops it, commits nothing and keeps the older volume of the image's
// name as it was, then the window closes as soon as the scan has stopped: the job window's own look at the
// worker would come only after an hour.
TEST_F(EndToEndTest, ClosingDuringAScanAsksOnceAndYesCommitsNothing)
{
    jobCloseInterval = 3600 * 1000;
    const QString volumeFile = m_root + QStringLiteral("/Photos/Holiday.qzs");
    {
        CArchiveCatalog catalogue;
        ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        ASSERT_EQ(catalogue.SetCurrentFolder(QStringLiteral("Photos")), QZ_S_OK);
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Holiday"));
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(catalogue.CreateVolume(&info, &raw, 0), QZ_S_OK);
        delete raw;
    }
    ASSERT_TRUE(QFile::exists(volumeFile));
    QTimer robot;
    StartRobot(robot);
    // While the user reads the cancel question, a grace time that would run out then; once the question is
    // answered, one that no stopping scan comes near, however busy the machine.
    prompts->answering = [this] { frame->SetScanStopGrace(60000); };
    frame->show();
    for (PromptButton answer : {PromptNo, PromptYes}) {
        SCOPED_TRACE(answer);
        frame->SetScanStopGrace(400);
        const QByteArray before = ReadAll(volumeFile);
        wizardDone = false;
        jobWindowSeen = false;
        prompts->questions.clear();
        prompts->cancelAnswer = answer;
        frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
        ASSERT_TRUE(frame->IsBusy());
        EXPECT_FALSE(frame->close());
        WaitForScanEnd();
        ASSERT_FALSE(frame->IsBusy());
        EXPECT_EQ(prompts->questions.join(u'|').toStdString(),
                  "Image with the same name already exists.\nOverwrite?|" + kCancelQuestion.toStdString());
        // Each scan's file has a name of its own ("Temporary volume.<16 hex digits>.tmp"): none stays.
        EXPECT_EQ(QDir(m_root + QStringLiteral("/Photos")).entryList({QStringLiteral("*.tmp")}, QDir::Files),
                  QStringList());
        EXPECT_EQ(frame->isVisible(), answer == PromptNo);
        EXPECT_EQ(ReadAll(volumeFile) == before, answer == PromptYes);
    }
    robot.stop();
}

// The catalogue folder of a running scan deleted by another program: the job window says so as soon as the
// scan has ended, Close asks nothing, the Output list and the log tell it once, and nothing is stored.
TEST_F(EndToEndTest, AScansFolderDeletedOutsideIsToldWhenTheScanEnds)
{
    QTimer robot;
    StartRobot(robot);
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    ASSERT_TRUE(frame->IsBusy());
    // The scan waits for its first message to be shown: the folder goes before the scan can end.
    ASSERT_TRUE(QDir(m_root + QStringLiteral("/Photos")).removeRecursively());
    WaitForScanEnd();
    robot.stop();
    ASSERT_FALSE(frame->IsBusy());
    const QString told = QzFolderDeletedText(QStringLiteral("Holiday"));
    EXPECT_EQ(jobEndState, told);
    EXPECT_TRUE(prompts->questions.isEmpty());
    const COutputList* list = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    int listed = 0;
    for (int row = 0; row < list->RowCount(); ++row)
        listed += list->RowText(row, 2) == told ? 1 : 0;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(QString::fromUtf8(ReadAll(app->LogPath())).count(told), 1);
    EXPECT_FALSE(QDir(m_root + QStringLiteral("/Photos")).exists());
    EXPECT_TRUE(tree->added.isEmpty());
}

// While a scan runs, its image name is kept in its catalogue folder: renaming a volume to it (F2 in the tree)
// and pasting a volume of that name there are refused with the reason, in any letter case. A volume that
// another program renames to it all the same is not replaced at Close (the user agreed to replace nothing):
// it keeps its files, the scan is stored under a free name, and the Output list says so.
TEST_F(EndToEndTest, ANameTakenDuringAScanIsRefusedOrKeptButNeverReplaced)
{
    const auto addVolume = [this](const QString& folder, const QString& name, const QString& inside) {
        CArchiveCatalog catalogue;
        ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        ASSERT_EQ(catalogue.SetCurrentFolder(folder), QZ_S_OK);
        CArchiveVolumeInfo info;
        info.SetName(name);
        info.mediaType = 4;
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(catalogue.CreateVolume(&info, &raw, 0), QZ_S_OK);
        std::unique_ptr<CArchiveVolume> volume(raw);
        CArchiveFolderItem item;
        item.SetName(inside);
        item.attributes = QZ_ATTR_FOLDER;
        ASSERT_EQ(volume->CreateFolder(&item), QZ_S_OK);
    };
    addVolume(QStringLiteral("\\Photos"), QStringLiteral("Trip"), QStringLiteral("Beach"));
    addVolume(QStringLiteral("\\Photos"), QStringLiteral("Tour"), QStringLiteral("Museum"));
    addVolume(QStringLiteral("\\"), QStringLiteral("holiday"), QStringLiteral("Elsewhere"));
    const QString photos = m_root + QStringLiteral("/Photos/");
    const QByteArray trip = ReadAll(photos + QStringLiteral("Trip.qzs"));

    frame->show();
    holdJobWindow = true;
    QTimer robot;
    StartRobot(robot);
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    ASSERT_TRUE(frame->IsBusy());
    const QString refusal = QStringLiteral("The running scan will store its volume as \"Holiday\" here: another "
                                           "volume cannot take that name in this place until the scan is over.");

    // F2 on the volume in the main window's tree, and a new name typed in the Rename box.
    auto* frameTree = frame->findChild<CCatalogTreeCtrl*>();
    ASSERT_NE(frameTree, nullptr);
    frameTree->expandItem(frameTree->FindNode(Node(QStringLiteral("\\Photos"))));
    QTreeWidgetItem* tour = frameTree->FindNode(Node(QStringLiteral("\\Photos\\Tour")));
    ASSERT_NE(tour, nullptr);
    frameTree->setCurrentItem(tour);
    QTimer renamer;
    renamer.setInterval(20);
    QObject::connect(&renamer, &QTimer::timeout, [&renamer] {
        auto* dialog = qobject_cast<CRenameDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        renamer.stop();
        dialog->Field(1053)->setText(QStringLiteral("HOLIDAY"));
        dialog->Field(1053)->setModified(true);
        dialog->accept();
        if (dialog->isVisible())  // refused: the user gives up
            dialog->reject();
    });
    renamer.start();
    frameTree->OnCommand(ID_ITEM_RENAME);
    EXPECT_EQ(prompts->texts, QStringList{refusal});
    EXPECT_TRUE(QFile::exists(photos + QStringLiteral("Tour.qzs")));

    // Pasting the volume of that name, and dragging it over the folder.
    const CCatalogItemIDList elsewhere = Node(QStringLiteral("\\holiday"));
    const COutputList* messages = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    frame->PasteItems(Node(QStringLiteral("\\Photos")), {elsewhere}, 1);
    EXPECT_EQ(messages->RowText(messages->RowCount() - 1, 2), refusal);
    uint32_t effect = 0;
    ASSERT_EQ(app->DataSource()->GetDropEffect(QZ_DROP_OVER, &effect, {elsewhere}, Node(QStringLiteral("\\Photos"))),
              QZ_S_OK);
    EXPECT_EQ(effect, uint32_t{QZ_DROP_NONE});
    EXPECT_FALSE(QFile::exists(photos + QStringLiteral("holiday.qzs")));

    // Another program renames a volume to the name; then the user closes the job window.
    ASSERT_TRUE(QFile::rename(photos + QStringLiteral("Trip.qzs"), photos + QStringLiteral("Holiday.qzs")));
    holdJobWindow = false;
    WaitForScanEnd();
    robot.stop();
    ASSERT_FALSE(frame->IsBusy());
    EXPECT_EQ(jobEndState, QStringLiteral("Finished"));
    EXPECT_EQ(ReadAll(photos + QStringLiteral("Holiday.qzs")), trip);
    EXPECT_EQ(tree->added, QStringList{QStringLiteral("Holiday (2)")});
    EXPECT_EQ(messages->RowText(messages->RowCount() - 1, 2),
              QStringLiteral("Another volume took the name \"Holiday\" while the scan ran; it was kept, and the scan "
                             "was stored as \"Holiday (2)\"."));
    CArchiveCatalog catalogue;
    ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
    ASSERT_EQ(catalogue.SetCurrentFolder(QStringLiteral("Photos")), QZ_S_OK);
    for (const auto& [volumeName, folder] : {std::pair{QStringLiteral("Holiday (2)"), QStringLiteral("Letters")},
                                             std::pair{QStringLiteral("Holiday"), QStringLiteral("Beach")}}) {
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(catalogue.OpenVolume(volumeName, &raw), QZ_S_OK) << volumeName.toStdString();
        std::unique_ptr<CArchiveVolume> volume(raw);
        EXPECT_EQ(volume->OpenFolder(folder), QZ_S_OK) << volumeName.toStdString();
    }
}

// The same road into a database catalogue beside the directory catalogue, on SQLite and on the tests'
// PostgreSQL server when there is one.
template <typename Backend>
class DatabaseScanTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        if (const QString missing = Backend::Unavailable(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        m_connection = Backend::FreshCatalog(m_dir.path());
        ASSERT_FALSE(m_connection.isEmpty());
        EndToEndTest::SetUp();
    }
    void TearDown() override
    {
        if (app)
            EndToEndTest::TearDown();
    }
    // The database's volumes as "id name", in the order of their ids.
    QStringList StoredVolumes()
    {
        CArchiveCatalog catalogue;
        EXPECT_EQ(catalogue.SetConnection(QZ_CONNECTION_DATABASE, m_connection), QZ_S_OK);
        QStringList volumes;
        CArchiveVolumeInfo info;
        for (int32_t found = catalogue.GetFirstVolume(&info, 0, nullptr); found == QZ_S_OK;
             found = catalogue.GetNextVolume(&info, 0, nullptr))
            volumes.append(QStringLiteral("%1 %2").arg(info.volumeId).arg(info.Name()));
        return volumes;
    }
    // Scans the source into the database catalogue through the wizard and the job window; during runs as soon
    // as the scan has started, while it waits for its first message to be shown.
    void RunScan(const CCatalogItemIDList& shared, const std::function<void()>& during = {})
    {
        wizardDone = false;
        jobWindowSeen = false;
        QTimer robot;
        StartRobot(robot);
        frame->CreateMediaImage(shared);
        if (during)
            during();
        WaitForScanEnd();
        EXPECT_TRUE(wizardDone);
        EXPECT_TRUE(jobWindowSeen);
        EXPECT_FALSE(frame->IsBusy());
    }
    // A scan that stores its volume.
    void Scan(const CCatalogItemIDList& shared)
    {
        RunScan(shared);
        // The volume keeps folders only; its files are no failed writes.
        const COutputList* messages = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
        for (int row = 0; row < messages->RowCount(); ++row)
            EXPECT_FALSE(messages->RowText(row, 2).startsWith(QStringLiteral("Cannot write")));
    }
    // The ids of the volumes that folder rows belong to, in order.
    QStringList FolderVolumes()
    {
        CADODatabase database;
        EXPECT_TRUE(database.Open(m_connection));
        CADORecordset rows;
        EXPECT_TRUE(rows.Open(&database, QStringLiteral("SELECT DISTINCT idVolume FROM tblFolders ORDER BY idVolume")));
        QStringList ids;
        for (int32_t id = 0; !rows.IsEOF(); rows.MoveNext())
            ids.append(rows.GetFieldValue(QStringLiteral("idVolume"), id) ? QString::number(id) : QString());
        return ids;
    }
    // Another program's scan into the database catalogue through catalogue (connected here), with one folder
    // made; info receives its volume's record.
    std::unique_ptr<CArchiveVolume> OtherProgramsScan(CArchiveCatalog& catalogue, const QString& folder,
                                                      CArchiveVolumeInfo* info)
    {
        EXPECT_EQ(catalogue.SetConnection(QZ_CONNECTION_DATABASE, m_connection), QZ_S_OK);
        info->SetName(QStringLiteral("Temporary volume"));
        CArchiveVolume* raw = nullptr;
        EXPECT_EQ(catalogue.CreateVolume(info, &raw, 1), QZ_S_OK);
        std::unique_ptr<CArchiveVolume> volume(raw);
        CArchiveFolderItem item;
        item.SetName(folder);
        EXPECT_EQ(volume ? volume->CreateFolder(&item) : QZ_E_FAIL, QZ_S_OK);
        return volume;
    }
    // The names of the tree's child nodes.
    static QStringList ChildNames(QTreeWidgetItem* node)
    {
        QStringList names;
        for (int i = 0; node && i < node->childCount(); ++i)
            names.append(node->child(i)->text(0));
        return names;
    }
};

// A scan into the database catalogue stores the volume under the name the user gave it and shows it in the
// tree and a list window at once. A second scan under that name (the user agreed to replace it) takes the
// first one's place: one node with the new volume's folders, and the old volume's rows left the database.
// Delete takes the volume with its folders out of the database and the views.
using Backends = ::testing::Types<db_test::SQLiteBackend, db_test::PostgreSQLBackend>;
TYPED_TEST_SUITE(DatabaseScanTest, Backends, db_test::BackendNames);

TYPED_TEST(DatabaseScanTest, AScanReplacesTheVolumeOfItsNameAndDeleteTakesItOut)
{
    auto& app = this->app;
    auto* frame = this->frame;
    auto& prompts = this->prompts;
    STreeServices services{app->DataSource(), app->EventBus(), nullptr, nullptr, nullptr};
    CCatalogTreeCtrl treeView(services);
    const CCatalogItemIDList shared = this->Node(QStringLiteral("\\Catalogue Shared Root"));
    QTreeWidgetItem* sharedNode = treeView.FindNode(shared);
    ASSERT_NE(sharedNode, nullptr);
    treeView.expandItem(sharedNode);
    CMultiView listView(app->EventBus(), frame, nullptr);
    ASSERT_EQ(listView.SetContent(QZ_CONTENT_CATALOGUE, &shared, app->DataSource()), QZ_S_OK);
    const CCatalogListModel& model = *listView.ListCtrl()->Model();

    this->Scan(shared);
    const QStringList first = this->StoredVolumes();
    ASSERT_EQ(first.size(), 1) << prompts->texts.join(u'\n').toStdString();
    EXPECT_TRUE(first.first().endsWith(QStringLiteral(" Holiday")));
    EXPECT_EQ(prompts->questions, QStringList());
    ASSERT_EQ(this->ChildNames(sharedNode), QStringList{QStringLiteral("Holiday")});
    treeView.expandItem(sharedNode->child(0));
    EXPECT_EQ(this->ChildNames(sharedNode->child(0)), (QStringList{QStringLiteral("Letters"), QStringLiteral("Pictures")}));

    ASSERT_TRUE(QDir().mkpath(this->m_source + QStringLiteral("/Extra")));
    this->Scan(shared);
    const QStringList replaced = this->StoredVolumes();
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_TRUE(replaced.first().endsWith(QStringLiteral(" Holiday")));
    EXPECT_NE(replaced, first);
    EXPECT_EQ(prompts->questions, QStringList{QStringLiteral("Image with the same name already exists.\nOverwrite?")});
    EXPECT_EQ(this->tree->added, (QStringList{QStringLiteral("Holiday"), QStringLiteral("Holiday")}));
    EXPECT_EQ(this->FolderVolumes(), QStringList{replaced.first().section(u' ', 0, 0)});
    // One node, on the new volume and its folders.
    ASSERT_EQ(this->ChildNames(sharedNode), QStringList{QStringLiteral("Holiday")});
    treeView.expandItem(sharedNode->child(0));
    EXPECT_EQ(this->ChildNames(sharedNode->child(0)),
              (QStringList{QStringLiteral("Extra"), QStringLiteral("Letters"), QStringLiteral("Pictures")}));
    SCatalogElement kept;  // the node the scan's notice made
    ASSERT_EQ(treeView.FullIdentifier(sharedNode->child(0)).GetElementInfo(0, -1, &kept), 0);
    EXPECT_NE(kept.created, 0u);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Holiday"));

    EXPECT_TRUE(frame->DeleteItems({treeView.FullIdentifier(sharedNode->child(0))}));
    EXPECT_EQ(this->StoredVolumes(), QStringList());
    EXPECT_EQ(this->FolderVolumes(), QStringList());
    EXPECT_EQ(sharedNode->childCount(), 0);
    EXPECT_EQ(model.rowCount(), 0);
}

// Copying and moving work between directory catalogue places only: the tree offers no Paste into the database
// catalogue or of its volumes, and a paste or drop that reaches the frame is refused with the reason.
TYPED_TEST(DatabaseScanTest, NothingIsCopiedIntoOrOutOfTheDatabase)
{
    auto& app = this->app;
    auto* frame = this->frame;
    const QString& m_root = this->m_root;
    const QString& m_connection = this->m_connection;
    {
        CArchiveCatalog catalogue;
        ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Disk"));
        info.mediaType = 4;
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(catalogue.CreateVolume(&info, &raw, 0), QZ_S_OK);
        delete raw;
        CArchiveCatalog shared;
        ASSERT_EQ(shared.SetConnection(QZ_CONNECTION_DATABASE, m_connection), QZ_S_OK);
        info.SetName(QStringLiteral("Shared"));
        ASSERT_EQ(shared.CreateVolume(&info, &raw, 0), QZ_S_OK);
        delete raw;
    }
    STreeServices services{app->DataSource(), app->EventBus(), frame, nullptr, nullptr};
    CCatalogTreeCtrl treeView(services);
    const CCatalogItemIDList directoryRoot = this->Node(QStringLiteral("\\Catalogue Root"));
    const CCatalogItemIDList photos = this->Node(QStringLiteral("\\Catalogue Root\\Photos"));
    const CCatalogItemIDList disk = this->Node(QStringLiteral("\\Catalogue Root\\Disk"));
    const CCatalogItemIDList shared = this->Node(QStringLiteral("\\Catalogue Shared Root"));
    const CCatalogItemIDList sharedVolume = this->Node(QStringLiteral("\\Catalogue Shared Root\\Shared"));
    const auto pasteOffered = [&](const CCatalogItemIDList& copied, const CCatalogItemIDList& target) {
        SClipboardHeader header;
        app->DataSource()->CopyToClipboardOrDrag({copied}, header, nullptr);
        QTreeWidgetItem* node = treeView.FindNode(target);
        EXPECT_NE(node, nullptr);
        treeView.setCurrentItem(node);
        CCommandState state;
        treeView.OnUpdateCommand(ID_EDIT_PASTE, state);
        return state.enabled;
    };
    EXPECT_TRUE(pasteOffered(disk, photos));
    EXPECT_FALSE(pasteOffered(disk, shared));
    EXPECT_FALSE(pasteOffered(sharedVolume, directoryRoot));
    EXPECT_FALSE(pasteOffered(sharedVolume, shared));

    const QString refusal =
        QStringLiteral("Catalogue folders and volumes cannot be copied or moved into or out of a database catalogue.");
    COutputList* messages = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    for (const auto& [items, target] : {std::pair{disk, shared}, std::pair{sharedVolume, photos}}) {
        frame->PasteItems(target, {items}, 2);
        EXPECT_EQ(messages->RowText(messages->RowCount() - 1, 2), refusal);
    }
    // Dragging the database's volume over the directory catalogue in the main window's tree says why it
    // cannot go there.
    frame->show();
    auto* frameTree = frame->template findChild<CCatalogTreeCtrl*>();
    ASSERT_NE(frameTree, nullptr);
    QTreeWidgetItem* over = frameTree->FindNode(directoryRoot);
    ASSERT_NE(over, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(frameTree->itemAt(frameTree->visualItemRect(over).center()), over);
    std::unique_ptr<QMimeData> dragged(app->DataSource()->MakeMimeData({sharedVolume}, SClipboardHeader()));
    const QPoint point = frameTree->visualItemRect(over).center();
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frameTree->viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frameTree->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
    EXPECT_EQ(frame->statusBar()->currentMessage(), refusal);

    EXPECT_TRUE(QFile::exists(m_root + QStringLiteral("/Disk.qzs")));
    EXPECT_EQ(this->StoredVolumes().size(), 1);
    EXPECT_EQ(QDir(m_root + QStringLiteral("/Photos")).entryList(QDir::Files), QStringList());
}

// Another program stores a volume under the scan's name while the scan runs (the user agreed to replace
// nothing): at Close that volume stays with its folders, the scan is stored under a free name, and the Output
// list says so.
TYPED_TEST(DatabaseScanTest, AVolumeStoredUnderTheScansNameMeanwhileIsKept)
{
    const CCatalogItemIDList shared = this->Node(QStringLiteral("\\Catalogue Shared Root"));
    uint32_t theirs = 0;
    this->RunScan(shared, [&] {
        CArchiveCatalog other;
        CArchiveVolumeInfo info;
        const std::unique_ptr<CArchiveVolume> volume = this->OtherProgramsScan(other, QStringLiteral("Theirs"), &info);
        ASSERT_NE(volume, nullptr);
        info.SetName(QStringLiteral("Holiday"));
        info.mediaType = 1;
        ASSERT_EQ(volume->WriteVolumeInfo(&info), QZ_S_OK);
        ASSERT_EQ(volume->CommitAs(QStringLiteral("Holiday")), QZ_S_OK);
        theirs = info.volumeId;
    });
    const QStringList stored = this->StoredVolumes();
    ASSERT_EQ(stored.size(), 2) << this->prompts->texts.join(u'\n').toStdString();
    // The scan's volume was made first.
    EXPECT_TRUE(stored.first().endsWith(QStringLiteral(" Holiday (2)")));
    EXPECT_EQ(stored.last(), QStringLiteral("%1 Holiday").arg(theirs));
    EXPECT_EQ(this->FolderVolumes(), (QStringList{stored.first().section(u' ', 0, 0), QString::number(theirs)}));
    EXPECT_EQ(this->tree->added, QStringList{QStringLiteral("Holiday (2)")});
    const COutputList* messages = this->frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    EXPECT_EQ(messages->RowText(messages->RowCount() - 1, 2),
              QStringLiteral("Another volume took the name \"Holiday\" while the scan ran; it was kept, and the scan "
                             "was stored as \"Holiday (2)\"."));
}

// A second program on the same SQLite file through a symbolic link: its start-up clean-up leaves the running
// scan alone, and the scan is stored. When another program removes a running scan's row all the same, the
// scan stops at once with that reason (no box) and leaves no rows behind.
using SQLiteScanTest = DatabaseScanTest<db_test::SQLiteBackend>;
TEST_F(SQLiteScanTest, AnotherProgramThroughALinkLeavesTheScanAloneAndARemovedRowStopsIt)
{
    const QString link = m_dir.filePath(QStringLiteral("link.db"));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("catalog.db")), link));
    const QString linked = QStringLiteral("Provider=SQLite;Data Source=%1").arg(link);
    const CCatalogItemIDList shared = Node(QStringLiteral("\\Catalogue Shared Root"));
    RunScan(shared, [&] {
        EXPECT_TRUE(frame->IsBusy());
        EXPECT_EQ(CArchiveCatalog::DiscardTemporaryDbVolumes(linked, QStringLiteral("Temporary volume")), QZ_S_OK);
    });
    EXPECT_EQ(jobEndState, QStringLiteral("Finished"));
    const QStringList stored = StoredVolumes();
    ASSERT_EQ(stored.size(), 1) << prompts->texts.join(u'\n').toStdString();
    EXPECT_TRUE(stored.first().endsWith(QStringLiteral(" Holiday")));
    const QStringList folders{stored.first().section(u' ', 0, 0)};
    EXPECT_EQ(FolderVolumes(), folders);

    RunScan(shared, [&] {
        CADODatabase other;
        ASSERT_TRUE(other.Open(linked));
        ASSERT_TRUE(other.Execute(QStringLiteral("DELETE FROM tblVolumes WHERE nVolumeType = 0"), {}));
    });
    EXPECT_EQ(jobEndState, QStringLiteral("Cannot write to the catalogue (%1): the volume's row was removed from the "
                                          "database while it was being made. The scan stopped without storing "
                                          "anything.")
                               .arg(DescribeConnectionString(m_connection)));
    EXPECT_EQ(prompts->texts, QStringList());
    EXPECT_EQ(StoredVolumes(), stored);
    EXPECT_EQ(FolderVolumes(), folders);
}

// A scan whose lock cannot be taken (on SQLite, the database file's lock file cannot be opened) does not start,
// and the message says why.
TEST_F(SQLiteScanTest, AScanWithoutItsLockSaysWhy)
{
    // A folder in the lock file's place, which outlives the test's database file: it goes with the test.
    const QString lockFile = SQLiteLockFilePath(m_dir.filePath(QStringLiteral("catalog.db")));
    ASSERT_TRUE(QFile::remove(lockFile));
    ASSERT_TRUE(QDir().mkdir(lockFile));
    const auto removeFolder = qScopeGuard([&] { QDir().rmdir(lockFile); });
    const COutputList* messages = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    const int firstRow = messages->RowCount();
    frame->CreateMediaImage(Node(QStringLiteral("\\Catalogue Shared Root")));
    EXPECT_FALSE(frame->IsBusy());
    ASSERT_EQ(messages->RowCount(), firstRow + 1);
    const QString told = messages->RowText(firstRow, 2);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Error during parsing: Cannot take the scan's lock on the database: ")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(lockFile)) << told.toStdString();
    // A catalogue opens only with its lock file.
    QDir().rmdir(lockFile);
    EXPECT_EQ(StoredVolumes(), QStringList());
}

// Scans into a PostgreSQL server of the test's own, which the test stops and starts again without disturbing
// the tests that share the suite's server.
class LostServerScanTest : public DatabaseScanTest<db_test::PostgreSQLBackend> {
protected:
    void SetUp() override
    {
        if (const QString missing = db_test::PostgreSQLBackend::Unavailable(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(RunPostgreSQLScript({QStringLiteral("start")}, &m_server));
        m_connection =
            QStringLiteral("Provider=PostgreSQL;Host=%1;Database=velkor_tests;User ID=velkor").arg(m_server);
        {
            CADODatabase database;
            ASSERT_TRUE(database.Open(m_connection)) << database.LastError().toStdString();
            ASSERT_TRUE(qzarchive::CreateCatalogSchema(&database));
        }
        EndToEndTest::SetUp();
    }
    void TearDown() override
    {
        DatabaseScanTest::TearDown();
        if (!m_server.isEmpty())
            RunPostgreSQLScript({QStringLiteral("stop"), m_server});
    }
    // The rows of the database as "id type name folders", in the order of their ids.
    QStringList VolumeRows()
    {
        CADODatabase database;
        EXPECT_TRUE(database.Open(m_connection));
        CADORecordset rows;
        EXPECT_TRUE(rows.Open(&database, QStringLiteral("SELECT v.idVolume AS id, v.nVolumeType AS type, "
                                                        "v.txtVolumeName AS name, COUNT(f.idFolder) AS folders "
                                                        "FROM tblVolumes v LEFT JOIN tblFolders f "
                                                        "ON f.idVolume = v.idVolume GROUP BY v.idVolume, "
                                                        "v.nVolumeType, v.txtVolumeName ORDER BY v.idVolume")));
        QStringList found;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            int32_t id = 0;
            int32_t type = 0;
            int32_t folders = 0;
            QString name;
            rows.GetFieldValue(QStringLiteral("id"), id);
            rows.GetFieldValue(QStringLiteral("type"), type);
            rows.GetFieldValue(QStringLiteral("name"), name);
            rows.GetFieldValue(QStringLiteral("folders"), folders);
            found.append(QStringLiteral("%1 %2 %3 %4").arg(id).arg(type).arg(name).arg(folders));
        }
        return found;
    }

    QString m_server;  // the folder of the test's own server
};

// The server stops while a scan replaces the volume of its name: the scan ends at once as a failure whose one
// message gives the driver's reason, nothing more is asked or said on Close, and the older volume stays as it
// was. The scan's rows stay in the database, out of sight, until the program's next start removes them; the
// rows of a scan that another program is still making stay.
TEST_F(LostServerScanTest, AScanWhoseServerStopsFailsAndItsRowsGoAtTheNextStart)
{
    const CCatalogItemIDList shared = Node(QStringLiteral("\\Catalogue Shared Root"));
    Scan(shared);
    const QStringList before = VolumeRows();
    ASSERT_EQ(before.size(), 1);
    ASSERT_TRUE(before.first().endsWith(QStringLiteral(" Holiday 4")));  // the root row and three folders

    const COutputList* messages = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    const int firstRow = messages->RowCount();
    // The server goes before the scan writes a folder.
    RunScan(shared, [this] {
        EXPECT_TRUE(frame->IsBusy());
        EXPECT_TRUE(RunPostgreSQLScript({QStringLiteral("pause"), m_server}));
    });

    const QString start = QStringLiteral("Cannot write to the catalogue (%1): ").arg(DescribeConnectionString(m_connection));
    const QString end = QStringLiteral(" The scan stopped without storing anything.");
    EXPECT_TRUE(jobEndState.startsWith(start) && jobEndState.endsWith(end)) << jobEndState.toStdString();
    EXPECT_GT(jobEndState.size(), start.size() + end.size());  // the driver's reason
    // The reason ends its sentence once, with the driver's stop or one added.
    const QString reason = jobEndState.chopped(end.size());
    EXPECT_TRUE(QStringLiteral(".!?").contains(reason.back())) << jobEndState.toStdString();
    EXPECT_FALSE(QStringLiteral(".!?").contains(reason.at(reason.size() - 2))) << jobEndState.toStdString();
    QStringList listed;
    for (int row = firstRow; row < messages->RowCount(); ++row)
        listed.append(messages->RowText(row, 2));
    EXPECT_TRUE(recordFieldsHidden);
    EXPECT_EQ(listed.join(u'\n').toStdString(),
              (QStringList{QStringLiteral("Start of scanning: Holiday"), jobEndState,
                           QStringLiteral("End of scanning")}
                   .join(u'\n')
                   .toStdString()));
    EXPECT_EQ(prompts->texts, QStringList());
    EXPECT_EQ(tree->added, QStringList{QStringLiteral("Holiday")});

    ASSERT_TRUE(RunPostgreSQLScript({QStringLiteral("resume"), m_server}));
    const QStringList left = VolumeRows();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left.first(), before.first());
    EXPECT_TRUE(left.last().endsWith(QStringLiteral(" 0 Temporary volume 1")));
    // Another program's scan, still making its volume.
    CArchiveCatalog other;
    CArchiveVolumeInfo info;
    const std::unique_ptr<CArchiveVolume> running = OtherProgramsScan(other, QStringLiteral("Music"), &info);
    ASSERT_NE(running, nullptr);

    StopProgram();
    StartProgram();
    app->LeftoverCleanUp().Wait();
    EXPECT_EQ(VolumeRows(), (QStringList{before.first(), QStringLiteral("%1 0 Temporary volume 2").arg(info.volumeId)}));
    EXPECT_EQ(running->Discard(), QZ_S_OK);
    EXPECT_EQ(VolumeRows(), QStringList{before.first()});
}
