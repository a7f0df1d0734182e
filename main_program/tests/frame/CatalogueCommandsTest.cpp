#include "AppFixture.h"
#include "FrameTestSupport.h"

#include "app/AppOptions.h"
#include "app/PromptBoxes.h"
#include "model/CatalogDataSource.h"
#include "ModelTestSupport.h"
#include "frame/OutputBar.h"
#include "app/ViewEventBus.h"
#include "app/commands.h"
#include "panes/CatalogTree.h"
#include "views/CatalogListModel.h"
#include "views/MultiView.h"
#include "views/MultiViewListCtrl.h"

#include "qzcatalog/ScannerRecords.h"
#include "qzshared/Path.h"
#include "qzshared/PromptService.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QDragMoveEvent>
#include <QStatusBar>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// Stands in for every view: records what the frame tells the tree and the list windows.
class EventRecorder : public CViewEventListener {
public:
    EventRecorder(CViewEventBus* bus, uint32_t kind)
        : m_bus(bus)
        , m_kind(kind)
    {
        m_bus->Register(this);
    }
    ~EventRecorder() override { m_bus->Unregister(this); }
    uint32_t GetListenerKind() const override { return m_kind; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
        QStringList names;
        for (CCatalogItemIDList* item : event->items) {
            QString name;
            uint8_t kind = 0;
            item->GetElementName(0, item->GetCount() - 1, name, &kind);
            names.append(name);
        }
        events.append({event->code, names.join(u'|'), event->parameter, event->senderKind});
        subjects.append(event->items.isEmpty() || !event->items.first() ? CCatalogItemIDList() : *event->items.first());
        return 0;
    }
    struct SRecord {
        uint16_t code;
        QString names;  // the last element of each item
        uint32_t parameter;
        uint32_t senderKind;
        bool operator==(const SRecord&) const = default;
    };
    QList<SRecord> events;
    QList<CCatalogItemIDList> subjects;  // the first item of each event

private:
    CViewEventBus* m_bus;
    uint32_t m_kind;
};

// How the scripted scanner's wizard and scan behave.
struct SScanScript {
    // Hung: the scan ignores the stop, as one stuck in a plug-in call would, until the test releases it.
    // Held: the scan runs until the test releases it, then ends normally.
    enum End { Normal, Cancelled, WaitForStop, Hung, Held };
    std::function<int32_t(CParserParam*)> wizard;  // none: the wizard leaves the action undecided
    int32_t parseResult = QZ_S_OK;
    End end = Normal;
    int wizardRuns = 0;
    bool stopAgreed = true;  // the user's answer to the job window's cancel question
    std::atomic<bool> stopAsked = false;
    std::atomic<bool> released = false;
};

// The stand-in scanner whose Find Files dialog answers from a script: each step edits the record and answers
// 0 (Start) or 1 (Cancel). Without a step left it cancels. Its wizard and scan follow a scan script: the scan's
// worker thread writes two folders into the job's volume and sends the end notices as the real scanner does.
class ScriptedFindScanner : public CScannerStandIn {
public:
    using Step = std::function<int32_t(SArchiveFindParam*)>;
    ScriptedFindScanner(std::shared_ptr<QList<Step>> script, std::shared_ptr<SScanScript> scan)
        : m_script(std::move(script))
        , m_scan(std::move(scan))
    {
    }
    ~ScriptedFindScanner() override
    {
        if (m_worker.joinable())
            m_worker.join();
    }
    int32_t SetupFind(SArchiveFindParam* find) override
    {
        return m_script->isEmpty() ? 1 : m_script->takeFirst()(find);
    }
    int32_t ParseWizard(CParserParam* job) override
    {
        ++m_scan->wizardRuns;
        return m_scan->wizard ? m_scan->wizard(job) : 0;
    }
    int32_t SetMsgParams(QObject* receiver, CParserParam*) override
    {
        m_receiver = receiver;
        return 0;
    }
    int32_t Parse(CParserParam* job) override
    {
        if (m_scan->parseResult != QZ_S_OK)
            return m_scan->parseResult;
        if (m_worker.joinable())
            m_worker.join();
        m_worker = std::thread([this, job] {
            for (const char* name : {"Music", "Video"}) {
                const CArchiveFolderItem folder = model_test::Item(QString::fromLatin1(name), 0x10);
                job->volume->CreateFolder(&folder);
            }
            while ((m_scan->end == SScanScript::WaitForStop && !m_scan->stopAsked)
                   || ((m_scan->end == SScanScript::Hung || m_scan->end == SScanScript::Held) && !m_scan->released))
                std::this_thread::yield();
            const bool normal = m_scan->end == SScanScript::Normal || m_scan->end == SScanScript::Held;
            job->action = normal ? QZ_JOB_COMMIT : QZ_JOB_CANCELLED;
            if (normal)
                QMetaObject::invokeMethod(m_receiver, "OnParsingFinished", Qt::QueuedConnection, Q_ARG(int, 1),
                                          Q_ARG(void*, job));
            QMetaObject::invokeMethod(m_receiver, "OnParsingFinished", Qt::QueuedConnection, Q_ARG(int, 0),
                                      Q_ARG(void*, job));
        });
        return QZ_S_OK;
    }
    bool StopParsing() override
    {
        m_scan->stopAsked = m_scan->stopAgreed;
        return m_scan->stopAgreed;
    }

private:
    std::shared_ptr<QList<Step>> m_script;
    std::shared_ptr<SScanScript> m_scan;
    QObject* m_receiver = nullptr;
    std::thread m_worker;
};

}  // namespace

class CatalogueCommandsTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_root = m_dir.filePath(QStringLiteral("catalogue"));
        QDir().mkpath(m_root);
        {
            CArchiveCatalog catalogue;
            ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
            ASSERT_EQ(catalogue.CreateFolder(QStringLiteral("Photos")), QZ_S_OK);
            model_test::AddVolume(catalogue, QStringLiteral("Disk"), 1, [](CArchiveVolume* volume) {
                const CArchiveFolderItem docs = model_test::Item(QStringLiteral("Docs"), 0x10);
                ASSERT_EQ(volume->CreateFolder(&docs), QZ_S_OK);
                ASSERT_EQ(volume->OpenFolder(QStringLiteral("Docs")), QZ_S_OK);
                model_test::AddFile(volume, model_test::Item(QStringLiteral("a.txt"), 0x20, 12));
            });
        }
        SAppSeams seams = Seams();
        const QString root = m_root;
        const QString connection = m_connection;
        seams.dataSourceFactory = [root, connection](QSettings& store, IIconSource* icons, const QString&,
                                                     const QString&) {
            return CreateCatalogDataSource(store, icons, root, connection);
        };
        seams.scannerFactory = [script = findScript, scan = scanScript] {
            return std::make_unique<ScriptedFindScanner>(script, scan);
        };
        seams.endProcess = [this] { ++processEnds; };
        app = Start(std::move(seams));
        app->LeftoverCleanUp().Wait();
        frame = app->MainFrame();
        CPromptService::install(frame, prompts);
        tree = std::make_unique<EventRecorder>(app->EventBus(), VIEW_KIND_CATALOG_TREE);
        lists = std::make_unique<EventRecorder>(app->EventBus(), VIEW_KIND_LIST_WINDOW);
    }
    void TearDown() override
    {
        tree.reset();
        lists.reset();
        Shutdown(app);
    }
    // The identifier of a display path below the catalogue root ("" the root itself).
    CCatalogItemIDList Node(const QString& below) { return CatalogueNode(*app, below); }
    QString DisplayPath(const QString& below)
    {
        QString path;
        app->DataSource()->GetDisplayPath(Node(QString()), 0, path);
        return path + below;
    }
    // The frame's catalogue tree: the names of a node's shown children, and the path of a node below the root.
    CCatalogTreeCtrl* Tree() const { return frame->CatalogBar()->Tree(); }
    static QString NodeName(const QTreeWidgetItem* item)
    {
        QString name;
        CCatalogTreeCtrl::ItemIdentifier(item).GetElementName(0, -1, name, nullptr);
        return name;
    }
    // The node that the tree shows at below, without reading anything.
    QTreeWidgetItem* TreeNode(const QString& below) const
    {
        QTreeWidgetItem* node = Tree()->topLevelItem(0);
        for (const QString& name : below.split(u'\\', Qt::SkipEmptyParts)) {
            QTreeWidgetItem* parent = node;
            node = nullptr;
            for (int i = 0; parent && i < parent->childCount() && !node; ++i)
                node = NodeName(parent->child(i)) == name ? parent->child(i) : nullptr;
        }
        return node;
    }
    QStringList TreeChildren(const QString& below) const
    {
        QTreeWidgetItem* node = TreeNode(below);
        QStringList names;
        for (int i = 0; node && i < node->childCount(); ++i)
            names.append(NodeName(node->child(i)));
        return names;
    }
    static QString TreePath(const QTreeWidgetItem* item)
    {
        QString path;
        for (; item && item->parent(); item = item->parent())
            path.prepend(u'\\' + NodeName(item));
        return path;
    }
    QStringList LastMessages(int count) const
    {
        COutputList* list = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
        QStringList texts;
        for (int row = std::max(0, list->RowCount() - count); row < list->RowCount(); ++row)
            texts.append(list->RowText(row, 2));
        return texts;
    }

    QString m_root;
    QString m_connection;  // the database catalogue, opened when set before SetUp
    std::unique_ptr<CCatalogApp> app;
    CMainFrame* frame = nullptr;
    std::shared_ptr<PromptRecorder> prompts = std::make_shared<PromptRecorder>();
    std::unique_ptr<EventRecorder> tree;
    std::unique_ptr<EventRecorder> lists;
    std::shared_ptr<QList<ScriptedFindScanner::Step>> findScript = std::make_shared<QList<ScriptedFindScanner::Step>>();
    std::shared_ptr<SScanScript> scanScript = std::make_shared<SScanScript>();
    int processEnds = 0;
};

// "Create Media Image..." over the scripted wizard and scan, into the Photos folder of the catalogue.
class MediaImageTest : public CatalogueCommandsTest {
protected:
    // The wizard's answer: the image's name and media type and the action it leaves.
    void Answer(const QString& name, int32_t mediaType, int32_t action)
    {
        scanScript->wizard = [=](CParserParam* job) {
            job->imageName = name;
            job->alias = QStringLiteral("Summer");
            job->userIndex = QString(50, u'7');
            job->ruleName = QStringLiteral("Quick");
            job->ruleText = QStringLiteral("<profile/>");
            job->mediaType = mediaType;
            job->action = action;
            // The user agreed to replace the volume of that name there is now, as the wizard asks.
            job->volume->AllowReplacing(name);
            return 0;
        };
    }
    // Runs the command and lets the end notices of a scan arrive.
    void Run()
    {
        frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
        WaitForScanEnd();
    }
    void WaitForScanEnd()
    {
        QDeadlineTimer deadline(60000);
        while (frame->IsBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
    QStringList PhotosFiles() const
    {
        return QDir(m_root + QStringLiteral("/Photos")).entryList(QDir::Files, QDir::Name);
    }
    // The temporary volume files in Photos.
    QStringList PhotosScans() const
    {
        return QDir(m_root + QStringLiteral("/Photos")).entryList({QStringLiteral("Temporary volume.*.tmp")}, QDir::Files);
    }
    bool Reported() { return LastMessages(1) == QStringList{QStringLiteral("Error during parsing")}; }
};

TEST_F(MediaImageTest, WizardEndsWithoutScanLeaveNoVolume)
{
    struct Case {
        const char* what;
        int32_t wizardResult;
        int32_t action;
        bool error;
    };
    const Case cases[] = {
        {"cancelled", 0, QZ_JOB_CANCELLED, false},
        {"undecided", 0, QZ_JOB_NOT_FINISHED, true},
        {"wizard failed", -1, QZ_JOB_SCAN, true},
    };
    for (const Case& c : cases) {
        frame->GetOutputList(OUTPUT_LIST_MESSAGES)->DeleteAllRows();
        scanScript->wizard = [&](CParserParam* job) {
            EXPECT_EQ(job->action, QZ_JOB_NOT_FINISHED);
            EXPECT_EQ(PhotosScans().size(), 1);
            job->action = c.action;
            return c.wizardResult;
        };
        Run();
        EXPECT_TRUE(PhotosFiles().isEmpty()) << c.what;
        EXPECT_EQ(Reported(), c.error) << c.what;
        EXPECT_FALSE(frame->IsBusy());
    }
    EXPECT_EQ(scanScript->wizardRuns, 3);
    EXPECT_TRUE(tree->events.isEmpty());
}

TEST_F(MediaImageTest, FinishedScanIsCommittedUnderTheImageName)
{
    QStringList played;
    frame->SetSoundPlayer([&](const QString& path) { played.append(path); });
    app->Options()->playSoundWhenFinished = true;
    app->Options()->SetSoundPath(QStringLiteral("/sounds/done.wav"));
    Answer(QStringLiteral("Holiday"), 1, QZ_JOB_SCAN);
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    EXPECT_TRUE(frame->IsBusy());
    for (int id : {ID_SCANNING_RULES, ID_EXTENSION_SETTINGS})
        EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
    Run();
    for (int id : {ID_SCANNING_RULES, ID_EXTENSION_SETTINGS})
        EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
    EXPECT_EQ(PhotosFiles(), QStringList{QStringLiteral("Holiday.qzs")});
    EXPECT_EQ(played, QStringList{QStringLiteral("/sounds/done.wav")});
    ASSERT_EQ(tree->events.size(), 1);
    EXPECT_EQ(tree->events[0], (EventRecorder::SRecord{VIEW_EVENT_VOLUME_ADDED, "Holiday", 1, VIEW_KIND_MAIN_FRAME}));

    CArchiveCatalog catalogue;
    ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
    ASSERT_EQ(catalogue.SetCurrentFolder(QStringLiteral("Photos")), QZ_S_OK);
    CArchiveVolume* volume = nullptr;
    ASSERT_EQ(catalogue.OpenVolume(QStringLiteral("Holiday"), &volume), QZ_S_OK);
    std::unique_ptr<CArchiveVolume> owned(volume);
    CArchiveVolumeInfo info;
    ASSERT_EQ(volume->ReadVolumeInfo(&info), QZ_S_OK);
    EXPECT_EQ(info.mediaType, 1u);
    EXPECT_EQ(QzFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS), QStringLiteral("Summer"));
    EXPECT_EQ(QzFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS), QString(44, u'7'));
    ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\")), QZ_S_OK);
    QString rule;
    EXPECT_EQ(volume->GetFolderPropertyString(QStringLiteral("ParseProfileName"), rule), QZ_S_OK);
    EXPECT_EQ(rule, QStringLiteral("Quick"));
    EXPECT_EQ(volume->GetFolderPropertyString(QStringLiteral("ParseProfile"), rule), QZ_S_OK);
    EXPECT_EQ(rule, QStringLiteral("<profile/>"));
}

TEST_F(MediaImageTest, CancelledOrUnstartedScanDropsTheTemporaryVolume)
{
    bool played = false;
    frame->SetSoundPlayer([&](const QString&) { played = true; });
    app->Options()->playSoundWhenFinished = true;
    app->Options()->SetSoundPath(QStringLiteral("/sounds/done.wav"));
    Answer(QStringLiteral("Holiday"), 1, QZ_JOB_SCAN);
    scanScript->end = SScanScript::Cancelled;
    Run();
    EXPECT_FALSE(played);
    EXPECT_TRUE(PhotosFiles().isEmpty());
    EXPECT_FALSE(Reported());
    // A scan that does not start sends no notice: the frame is not left busy.
    scanScript->parseResult = QZ_E_FAIL;
    Run();
    EXPECT_TRUE(PhotosFiles().isEmpty());
    EXPECT_TRUE(Reported());
    EXPECT_FALSE(frame->IsBusy());
    EXPECT_TRUE(tree->events.isEmpty());
}

TEST_F(MediaImageTest, CommitAtOnce)
{
    struct Case {
        const char* name;
        int32_t mediaType;
        QStringList files;     // in Photos afterwards
        QString lastMessage;   // empty: none
        int treeEvents;
    };
    const Case cases[] = {
        {"Audio", 1, {"Audio.qzs"}, {}, 1},
        {"Odd", 0, {"Audio.qzs", "Odd.qzs"}, "Unknown media type 0: the volume is stored as type 4", 2},
        {"Odd", 5, {"Audio.qzs", "Odd.qzs"}, {}, 3},  // the earlier "Odd" is replaced
        {"a/b", 1, {"Audio.qzs", "Odd.qzs"}, "Error during parsing", 3},
    };
    for (const Case& c : cases) {
        frame->GetOutputList(OUTPUT_LIST_MESSAGES)->DeleteAllRows();
        Answer(QString::fromLatin1(c.name), c.mediaType, QZ_JOB_COMMIT);
        frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
        EXPECT_FALSE(frame->IsBusy());
        EXPECT_EQ(PhotosFiles(), c.files) << c.name;
        EXPECT_EQ(LastMessages(1).value(0), c.lastMessage) << c.name;
        EXPECT_EQ(tree->events.size(), c.treeEvents) << c.name;
    }
    uint8_t kind = 0;
    QString name;
    tree->events.clear();
    Answer(QStringLiteral("Kind"), 7, QZ_JOB_COMMIT);
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    ASSERT_EQ(tree->events.size(), 1);
    EXPECT_EQ(tree->events[0].parameter, 0u);  // no folder in the root
    const CCatalogItemIDList added = Node(QStringLiteral("\\Photos\\Kind"));
    added.GetElementName(0, added.GetCount() - 1, name, &kind);
    EXPECT_EQ(kind, 11);
}

TEST_F(MediaImageTest, AStaleNodeRecreatesNoFolder)
{
    const CCatalogItemIDList photos = Node(QStringLiteral("\\Photos"));
    ASSERT_TRUE(QDir(m_root + QStringLiteral("/Photos")).removeRecursively());
    frame->CreateCatalogueFolder(photos);
    EXPECT_EQ(prompts->texts, QStringList{QStringLiteral("Unable to create a folder")});
    Answer(QStringLiteral("Holiday"), 1, QZ_JOB_COMMIT);
    frame->CreateMediaImage(photos);
    EXPECT_EQ(scanScript->wizardRuns, 0);
    EXPECT_TRUE(Reported());
    EXPECT_FALSE(QDir(m_root + QStringLiteral("/Photos")).exists());
    EXPECT_TRUE(tree->events.isEmpty());
}

TEST_F(MediaImageTest, TemporaryVolumesNeitherBlockNorReplaceOtherVolumes)
{
    // A committed volume that carries the temporary volume's name, and a ".tmp" left by a crash (which only the
    // next start's clean-up removes).
    {
        CArchiveCatalog catalogue;
        ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        model_test::AddVolume(catalogue, QStringLiteral("Temporary volume"), 1, [](CArchiveVolume*) {});
    }
    QFile leftover(m_root + QStringLiteral("/Temporary volume.tmp"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("left by a crash");
    leftover.close();
    Answer(QStringLiteral("Holiday"), 1, QZ_JOB_COMMIT);
    frame->CreateMediaImage(Node(QString()));
    EXPECT_EQ(scanScript->wizardRuns, 1);
    EXPECT_FALSE(Reported());
    const QStringList files = QDir(m_root).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"Disk.qzs", "Holiday.qzs", "Temporary volume.qzs", "Temporary volume.tmp"}));
    EXPECT_TRUE(leftover.open(QIODevice::ReadOnly));
    EXPECT_EQ(leftover.readAll(), QByteArray("left by a crash"));
}

TEST_F(MediaImageTest, ACommitThatFailsKeepsTheOlderVolume)
{
    Answer(QStringLiteral("Odd"), 1, QZ_JOB_COMMIT);
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    ASSERT_EQ(PhotosFiles(), QStringList{QStringLiteral("Odd.qzs")});
    // The scan's file vanishes before the commit: the older volume of the image's name must stay.
    scanScript->wizard = [&](CParserParam* job) {
        job->imageName = QStringLiteral("Odd");
        job->mediaType = 1;
        job->action = QZ_JOB_COMMIT;
        for (const QString& scan : PhotosScans())
            QFile::remove(m_root + QStringLiteral("/Photos/") + scan);
        return 0;
    };
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    EXPECT_TRUE(Reported());
    EXPECT_EQ(PhotosFiles(), QStringList{QStringLiteral("Odd.qzs")});
}

// The catalogue folder of a running scan renamed, moved or deleted (here by another program on the catalogue):
// the scan's volume lands in the folder's new place and the tree hears of it there; a deleted folder's scan
// is reported by the image's name.
TEST_F(MediaImageTest, AScansFolderRenamedMovedOrDeletedDuringTheScan)
{
    CArchiveCatalog other;
    ASSERT_EQ(other.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
    ASSERT_EQ(other.CreateFolder(QStringLiteral("Archive")), QZ_S_OK);
    const auto rename = [&] {
        SArchiveFolderInfo info;
        info.SetName(QStringLiteral("Pictures"));
        return other.SetFolderInfo(QStringLiteral("\\Photos"), &info, QZ_FIELD_NAME);
    };
    const auto move = [&] {
        CArchivePathList moved;
        moved.AddPath(QZ_ARCHIVE_PATH_FOLDER, QStringLiteral("\\Photos\\"));
        const int32_t result = other.CopyItems(&other, QStringLiteral("\\Archive"), &moved, 1);
        moved.RemoveAllWithObjects();
        return result;
    };
    const auto remove = [&] { return other.DeleteFolder(QStringLiteral("\\Photos\\")); };
    struct Case {
        const char* what;
        std::function<int32_t()> change;
        const char* place;  // where the volume is afterwards; none when its folder was deleted
    };
    const Case cases[] = {
        {"renamed", rename, "Pictures"},
        {"moved", move, "Archive\\Photos"},
        {"deleted", remove, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(other.CreateFolder(QStringLiteral("Photos")), QZ_S_OK);
        frame->GetOutputList(OUTPUT_LIST_MESSAGES)->DeleteAllRows();
        tree->events.clear();
        tree->subjects.clear();
        Answer(QStringLiteral("Holiday"), 1, QZ_JOB_SCAN);
        scanScript->end = SScanScript::Held;
        scanScript->released = false;
        frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
        ASSERT_TRUE(frame->IsBusy());
        ASSERT_EQ(c.change(), QZ_S_OK);
        scanScript->released = true;
        WaitForScanEnd();
        if (!c.place) {
            EXPECT_EQ(LastMessages(1), QStringList{QStringLiteral("The volume \"Holiday\" was not stored: its catalogue "
                                                                  "folder was deleted while it was being made")});
            EXPECT_TRUE(tree->events.isEmpty());
            continue;
        }
        const QString place = QString::fromLatin1(c.place);
        EXPECT_TRUE(LastMessages(1).isEmpty());
        EXPECT_EQ(QDir(m_root + u'/' + QString(place).replace(u'\\', u'/')).entryList(QDir::Files),
                  QStringList{QStringLiteral("Holiday.qzs")});
        ASSERT_EQ(tree->subjects.size(), 1);
        QString shown;
        app->DataSource()->GetDisplayPath(tree->subjects[0], 0, shown);
        EXPECT_EQ(shown, DisplayPath(u'\\' + place + QStringLiteral("\\Holiday")));
        // The tree shows the folder in its new place, the new volume selected in it, and no node of the old name.
        EXPECT_EQ(TreePath(Tree()->currentItem()), u'\\' + place + QStringLiteral("\\Holiday"));
        EXPECT_FALSE(TreeChildren(QString()).contains(QStringLiteral("Photos")));
    }
}

// The program's own delete, cut and move of a running scan's catalogue folder, or of a folder above it, are
// refused with the scan's name before anything changes; once the scan has ended they are free again.
TEST_F(MediaImageTest, ARunningScansFolderIsNeitherDeletedNorMoved)
{
    {
        CArchiveCatalog other;
        ASSERT_EQ(other.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        ASSERT_EQ(other.CreateFolder(QStringLiteral("Other")), QZ_S_OK);
        ASSERT_EQ(other.SetCurrentFolder(QStringLiteral("\\Photos")), QZ_S_OK);
        ASSERT_EQ(other.CreateFolder(QStringLiteral("Trips")), QZ_S_OK);
    }
    Answer(QStringLiteral("Holiday"), 1, QZ_JOB_SCAN);
    scanScript->end = SScanScript::Held;
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos\\Trips")));
    ASSERT_TRUE(frame->IsBusy());
    const CCatalogItemIDList trips = Node(QStringLiteral("\\Photos\\Trips"));
    const CCatalogItemIDList photos = Node(QStringLiteral("\\Photos"));
    const CCatalogItemIDList other = Node(QStringLiteral("\\Other"));
    const auto cutInTree = [&] {
        Tree()->setCurrentItem(Tree()->FindNode(trips));
        Tree()->OnCommand(ID_EDIT_CUT);
    };
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"delete the folder", [&] { frame->DeleteItems({trips}); }},
        {"delete a folder above it with another", [&] { frame->DeleteItems({other, photos}); }},
        {"cut in the tree", cutInTree},
        {"move a folder above it", [&] { frame->PasteItems(other, {photos}, QZ_DROP_MOVE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts->texts.clear();
        tree->events.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        c.act();
        EXPECT_EQ(prompts->texts, QStringList{QStringLiteral("The folder 'Photos\\Trips' is storing the scan of "
                                                             "\"Holiday\" here; cancel the scan or wait for its end.")});
        EXPECT_TRUE(prompts->questions.isEmpty());
        EXPECT_TRUE(tree->events.isEmpty());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_EQ(QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"Other", "Photos"}));
        EXPECT_TRUE(QDir(m_root + QStringLiteral("/Photos/Trips")).exists());
    }
    scanScript->released = true;
    WaitForScanEnd();
    EXPECT_EQ(QDir(m_root + QStringLiteral("/Photos/Trips")).entryList(QDir::Files),
              QStringList{QStringLiteral("Holiday.qzs")});
    EXPECT_TRUE(frame->MayRemoveItems({photos}));
}

// Catalogue folders changed by another program: View > Refresh reads the tree below the selected node again,
// and a node whose folder is gone goes with a message naming it as soon as it is selected or refreshed.
TEST_F(CatalogueCommandsTest, TheTreeFollowsFoldersChangedOutside)
{
    for (const char* name : {"A", "B"})
        ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/Photos/") + QLatin1String(name)));
    QTreeWidgetItem* photos = Tree()->FindNode(Node(QStringLiteral("\\Photos")));
    ASSERT_NE(photos, nullptr);
    photos->setExpanded(true);
    ASSERT_EQ(TreeChildren(QStringLiteral("\\Photos")), (QStringList{"A", "B"}));
    const auto rename = [this](const char* from, const char* to) {
        return [=, this] { ASSERT_TRUE(QDir(m_root + QStringLiteral("/Photos")).rename(from, to)); };
    };
    const auto select = [this](const char* below) {
        return [=, this] { Tree()->setCurrentItem(TreeNode(QString::fromLatin1(below))); };
    };
    const auto refresh = [this] { frame->ExecuteCommand(ID_VIEW_REFRESH); };
    struct Case {
        const char* what;
        std::function<void()> before;  // the user's step before the other program acts
        std::function<void()> change;  // the other program
        std::function<void()> after;   // the user's step
        const char* gone;              // the node the message names; none: no message
        QStringList children;          // of Photos in the tree afterwards
        EventRecorder::SRecord told;   // what list windows hear of a node that is gone
    };
    // The tree tells the list windows to read the folder that is left again; the list window that shows the
    // folder takes a Refresh first, and tells every view that its folder went.
    const EventRecorder::SRecord reread{VIEW_EVENT_ITEMS_ADDED, "Photos", 0, VIEW_KIND_CATALOG_TREE};
    const EventRecorder::SRecord left{VIEW_EVENT_ITEMS_MOVED, "C", 0, VIEW_KIND_LIST_WINDOW};
    const Case cases[] = {
        {"renamed, Refresh on its parent", select("\\Photos"), rename("A", "C"), refresh, nullptr, {"B", "C"}, {}},
        {"renamed, its node selected", [] {}, rename("B", "D"), select("\\Photos\\B"), "\\Photos\\B", {"C", "D"},
         reread},
        {"deleted while selected, Refresh", select("\\Photos\\C"),
         [this] { ASSERT_TRUE(QDir(m_root + QStringLiteral("/Photos/C")).removeRecursively()); }, refresh,
         "\\Photos\\C", {"D"}, left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        c.change();
        prompts->texts.clear();
        lists->events.clear();
        c.after();
        EXPECT_EQ(prompts->texts, c.gone ? QStringList{QStringLiteral("\"%1\" is no longer in the catalogue.")
                                                           .arg(DisplayPath(QString::fromLatin1(c.gone)))}
                                         : QStringList());
        EXPECT_EQ(TreeChildren(QStringLiteral("\\Photos")), c.children);
        EXPECT_EQ(TreePath(Tree()->currentItem()), QStringLiteral("\\Photos"));
        EXPECT_EQ(lists->events.contains(reread), c.told == reread);
        EXPECT_EQ(lists->events.contains(left), c.told == left);
    }
}

TEST_F(MediaImageTest, LeftoverTemporaryVolumesAreDroppedAtTheNextStart)
{
    TearDown();
    const QStringList leftovers = {"Temporary volume.tmp", "Photos/Temporary volume.0123456789abcdef.tmp"};
    const QStringList kept = {"Photos/Other.tmp", "Disk.qzs"};
    for (const QString& name : leftovers + QStringList{kept[0]}) {
        QFile file(m_root + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SetUp();
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(m_root + u'/' + name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(m_root + u'/' + name)) << name.toStdString();
}

// Another program's start-up clean-up on the same catalogue (another machine on a shared root) leaves a
// running scan's file, and the scan commits its volume.
TEST_F(MediaImageTest, ARunningScanOutlivesAnotherProgramsCleanUp)
{
    Answer(QStringLiteral("Holiday"), 1, QZ_JOB_SCAN);
    scanScript->end = SScanScript::Held;
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    ASSERT_TRUE(frame->IsBusy());
    ASSERT_EQ(PhotosScans().size(), 1);
    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryVolumes(m_root, QStringLiteral("Temporary volume")), QZ_S_OK);
    EXPECT_EQ(PhotosScans().size(), 1);
    scanScript->released = true;
    WaitForScanEnd();
    EXPECT_EQ(PhotosFiles(), QStringList{QStringLiteral("Holiday.qzs")});
}

TEST_F(MediaImageTest, ClosingDuringAScanWaitsForItsEndOnlyWhenTheUserStopsIt)
{
    Answer(QStringLiteral("Holiday"), 1, QZ_JOB_SCAN);
    scanScript->end = SScanScript::WaitForStop;
    frame->show();
    // The user lets the scan run on: the frame neither asks whether it hangs nor closes at its end.
    scanScript->stopAgreed = false;
    frame->SetScanStopGrace(20);
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    ASSERT_TRUE(frame->IsBusy());
    EXPECT_FALSE(frame->close());
    QTest::qWait(100);
    EXPECT_TRUE(prompts->questions.isEmpty());
    scanScript->stopAsked = true;  // cancelled later in the job window
    Run();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(PhotosFiles().isEmpty());

    scanScript->stopAgreed = true;
    scanScript->stopAsked = false;
    frame->SetScanStopGrace(60000);  // the stopped scan ends long before, however busy the machine
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    ASSERT_TRUE(frame->IsBusy());
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(scanScript->stopAsked);
    EXPECT_TRUE(frame->isVisible());
    Run();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(PhotosFiles().isEmpty());
}

TEST_F(MediaImageTest, AHungScanLetsTheUserQuitAnyway)
{
    Answer(QStringLiteral("Holiday"), 1, QZ_JOB_SCAN);
    scanScript->end = SScanScript::Hung;
    frame->SetScanStopGrace(20);
    frame->show();
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    const auto waitFor = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(60000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // No keeps waiting; closing again asks again after the grace time, and yes ends the program.
    prompts->reply = PromptNo;
    EXPECT_FALSE(frame->close());
    waitFor([&] { return prompts->questions.size() == 1; });
    EXPECT_EQ(prompts->questions, QStringList{QStringLiteral("The scan does not stop.\nQuit anyway?")});
    EXPECT_TRUE(frame->isVisible());
    prompts->reply = PromptYes;
    EXPECT_FALSE(frame->close());
    waitFor([&] { return processEnds == 1; });
    EXPECT_EQ(processEnds, 1);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(QFile::exists(DataFolder() + QStringLiteral("config.xml")));
    EXPECT_TRUE(QFile::exists(m_root + QStringLiteral("/Disk.qzs")));
    EXPECT_EQ(PhotosScans().size(), 1);
    EXPECT_EQ(PhotosFiles(), PhotosScans());
    scanScript->released = true;
    waitFor([&] { return !frame->IsBusy(); });
}

TEST(NewFolderNameTest, SuffixesHaveAtLeastTwoDigits)
{
    const std::pair<int, const char*> cases[] = {
        {0, "New Folder"},      {1, "New Folder_01"},   {99, "New Folder_99"},
        {100, "New Folder_100"}, {999, "New Folder_999"},
    };
    for (const auto& [number, name] : cases)
        EXPECT_EQ(CMainFrame::NewFolderName(number), QString::fromLatin1(name));
}

TEST_F(CatalogueCommandsTest, NewFoldersTakeTheFirstFreeName)
{
    const CCatalogItemIDList photos = Node(QStringLiteral("\\Photos"));
    for (int i = 0; i < 3; ++i)
        frame->CreateCatalogueFolder(photos);
    EXPECT_TRUE(QDir(m_root + QStringLiteral("/Photos/New Folder_02")).exists());
    ASSERT_EQ(tree->events.size(), 3);
    EXPECT_EQ(tree->events[2], (EventRecorder::SRecord{VIEW_EVENT_FOLDER_CREATED, "New Folder_02", 0,
                                                        VIEW_KIND_MAIN_FRAME}));
    // Every name up to _998 taken: _999 is made; then none is left.
    for (int i = 3; i < 999; ++i)
        QDir().mkdir(m_root + QStringLiteral("/Photos/") + CMainFrame::NewFolderName(i));
    frame->CreateCatalogueFolder(photos);
    EXPECT_EQ(tree->events.last().names, QStringLiteral("New Folder_999"));
    EXPECT_TRUE(prompts->texts.isEmpty());
    frame->CreateCatalogueFolder(photos);
    EXPECT_EQ(prompts->texts, QStringList{QStringLiteral("Unable to create a folder")});
    EXPECT_EQ(prompts->icons, QList<PromptIcon>{PromptIcon::Warning});
    EXPECT_EQ(tree->events.size(), 4);
    // A node outside the catalogues does nothing.
    frame->CreateCatalogueFolder(Node(QStringLiteral("\\Disk\\Docs")));
    EXPECT_EQ(tree->events.size(), 4);
    EXPECT_EQ(prompts->texts.size(), 1);
}

TEST_F(CatalogueCommandsTest, MovingAVolumeTellsTheViewsAndAClashStopsThePaste)
{
    const CCatalogItemIDList photos = Node(QStringLiteral("\\Photos"));
    const CCatalogItemIDList disk = Node(QStringLiteral("\\Disk"));
    frame->PasteItems(photos, {disk}, 2);
    EXPECT_TRUE(QFile::exists(m_root + QStringLiteral("/Photos/Disk.qzs")));
    EXPECT_FALSE(QFile::exists(m_root + QStringLiteral("/Disk.qzs")));
    const QList<EventRecorder::SRecord> expected = {
        {VIEW_EVENT_ITEMS_MOVED, "Disk", 0, VIEW_KIND_MAIN_FRAME},
        {VIEW_EVENT_ITEMS_ADDED, "Photos", 0, VIEW_KIND_MAIN_FRAME},
    };
    EXPECT_EQ(tree->events, expected);
    EXPECT_EQ(lists->events.last(), expected.last());  // the one list window is the topmost: no code 4

    // Copying the moved volume back and then into Photos again: the second copy clashes.
    const CCatalogItemIDList moved = Node(QStringLiteral("\\Photos\\Disk"));
    frame->PasteItems(Node(QString()), {moved}, 1);
    EXPECT_TRUE(QFile::exists(m_root + QStringLiteral("/Disk.qzs")));
    tree->events.clear();
    frame->PasteItems(photos, {Node(QStringLiteral("\\Disk"))}, 1);
    EXPECT_EQ(prompts->texts, QStringList{QStringLiteral("Duplicity occured during object inserting\n\n"
                                                         "\"Disk\" is taken in %1.")
                                              .arg(DisplayPath(QStringLiteral("\\Photos")))});
    EXPECT_TRUE(tree->events.isEmpty());
}

// A volume file copied outside the program under another name still holds its first name, by which the folder
// lists it: a rename says which name it holds and which file name it lacks, and a paste beside the original names
// the name that is taken.
TEST_F(CatalogueCommandsTest, AVolumeFileCopiedOutsideTellsWhichNamesClash)
{
    ASSERT_TRUE(QFile::copy(m_root + QStringLiteral("/Disk.qzs"), m_root + QStringLiteral("/Photos/Copy.qzs")));
    const CCatalogItemIDList copy = Node(QStringLiteral("\\Photos\\Disk"));
    ASSERT_GT(copy.GetCount(), 0);
    EXPECT_EQ(app->DataSource()->RenameRefusal(copy, QStringLiteral("Other")),
              QStringLiteral("\"Disk\" cannot be renamed to \"Other\": its storage file holds the name \"Disk\", "
                             "but the file is not named \"Disk.qzs\" (it was copied or renamed outside the program). "
                             "Give the file that name again."));
    EXPECT_EQ(app->DataSource()->RenameRefusal(Node(QStringLiteral("\\Disk")), QStringLiteral("Other")), QString());

    frame->PasteItems(Node(QString()), {copy}, 1);
    EXPECT_EQ(prompts->texts, QStringList{QStringLiteral("Duplicity occured during object inserting\n\n"
                                                         "\"Disk\" is taken in %1.")
                                              .arg(DisplayPath(QString()))});
}

TEST_F(CatalogueCommandsTest, PastingAFolderInsideAVolumeFails)
{
    const QList<CCatalogItemList> selections = {
        {Node(QStringLiteral("\\Photos")), Node(QStringLiteral("\\Disk\\Docs"))},
        {Node(QStringLiteral("\\Photos"))},  // into itself: the archive refuses it
    };
    for (const CCatalogItemList& items : selections) {
        frame->PasteItems(Node(QStringLiteral("\\Photos")), items, 1);
        EXPECT_EQ(LastMessages(1), QStringList{QStringLiteral("Error during drop/paste operation")});
        frame->GetOutputList(OUTPUT_LIST_MESSAGES)->DeleteAllRows();
    }
    EXPECT_TRUE(tree->events.isEmpty());
    EXPECT_TRUE(frame->Dock(ID_OUTPUT_BAR)->isVisible());
}

TEST_F(CatalogueCommandsTest, ChosenSearchHitsAreShownInTheTree)
{
    CSearchResultList* results = frame->OutputBar()->SearchResults();
    const auto hit = [this](const QString& below, uint8_t kind) {
        auto* item = new SArchiveSearchItem;
        item->location = DisplayPath(below);
        item->kind = kind;
        return item;
    };
    SArchiveSearchItem* file = hit(QStringLiteral("\\Disk\\Docs\\a.txt"), QZ_HIT_FILE);
    SArchiveSearchItem* folder = hit(QStringLiteral("\\Disk\\Docs"), QZ_HIT_FOLDER);
    SArchiveSearchItem* gone = hit(QStringLiteral("\\Disk\\Nowhere"), QZ_HIT_FOLDER);
    for (SArchiveSearchItem* item : {file, folder, gone})
        ASSERT_EQ(results->AddItem(item), 0);
    results->Notify(QZ_OUTPUT_ACTIVATE, file);
    results->Notify(QZ_OUTPUT_CLICK, folder);  // a single click does nothing
    results->Notify(QZ_OUTPUT_ACTIVATE, folder);
    results->Notify(QZ_OUTPUT_ACTIVATE, gone);
    results->Notify(QZ_OUTPUT_ACTIVATE, nullptr);  // the status row
    frame->GetOutputList(OUTPUT_LIST_MESSAGES)->Notify(QZ_OUTPUT_ACTIVATE, file);
    const QList<EventRecorder::SRecord> expected = {
        {VIEW_EVENT_SHOW_ITEMS, "Docs|a.txt", 3, VIEW_KIND_SEARCH_RESULTS},
        {VIEW_EVENT_SHOW_ITEMS, "Docs", 3, VIEW_KIND_SEARCH_RESULTS},
    };
    EXPECT_EQ(tree->events, expected);

    // A hit whose volume was deleted since the search: the user is told, nothing is shown.
    ASSERT_TRUE(QFile::remove(m_root + QStringLiteral("/Disk.qzs")));
    results->Notify(QZ_OUTPUT_ACTIVATE, file);
    EXPECT_EQ(tree->events, expected);
    const QString gonePlace = QStringLiteral("\"%1\" is no longer in the catalogue.");
    EXPECT_EQ(prompts->texts, (QStringList{gonePlace.arg(DisplayPath(QStringLiteral("\\Disk\\Nowhere"))),
                                           gonePlace.arg(DisplayPath(QStringLiteral("\\Disk\\Docs\\a.txt")))}));
}

// Root in a list window that shows nothing ("No Data") shows the catalogue's root in it.
TEST_F(CatalogueCommandsTest, RootFillsAWindowThatShowsNothing)
{
    auto* view = new CMultiView;
    QMdiSubWindow* window = frame->MdiArea()->addSubWindow(view);
    window->show();
    frame->MdiArea()->setActiveSubWindow(window);
    ASSERT_EQ(view->windowTitle(), QStringLiteral("No Data"));
    frame->UpdateCommands();
    EXPECT_TRUE(frame->Action(ID_GO_ROOT)->isEnabled());
    frame->ExecuteCommand(ID_GO_ROOT);
    EXPECT_EQ(view->ContentType(), uint32_t(QZ_CONTENT_CATALOGUE));
    EXPECT_EQ(app->DataSource()->CompareIdentifiers(view->CurrentNode(), Node(QString())), 0);
    EXPECT_FALSE(frame->Action(ID_GO_ROOT)->isEnabled());  // already there
}

TEST_F(CatalogueCommandsTest, FindChecksThePlaceAndSearchesIntoTheResults)
{
    CSearchResultList* results = frame->OutputBar()->SearchResults();
    QTabWidget* tabs = frame->OutputBar()->Tabs();
    tabs->setCurrentWidget(frame->OutputBar()->Messages());
    const QString disk = DisplayPath(QStringLiteral("\\Disk"));
    QStringList placesShown;
    // A place that names nothing, then the dialog is cancelled: no search, the bar as it was.
    *findScript = {[&](SArchiveFindParam* find) {
        placesShown.append(find->findWhere);
        find->findWhere = QStringLiteral("\\Nowhere");
        return 0;
    }};
    frame->FindItems(app->DataSource(), Node(QStringLiteral("\\Disk")));
    EXPECT_EQ(placesShown, QStringList{disk});
    EXPECT_EQ(prompts->texts, QStringList{QStringLiteral("Invalid Path: \"\\Nowhere\"")});  // names what it refused
    EXPECT_EQ(results->RowCount(), 0);
    EXPECT_EQ(tabs->currentWidget(), frame->OutputBar()->Messages());
    // A place longer than a line is named whole; the dialog comes back at the place.
    const QString longPlace = QStringLiteral("\\") + QString(100000, u'x');
    uint32_t wrongField = QZ_FIND_FIELD_NONE;
    prompts->texts.clear();
    *findScript = {[&](SArchiveFindParam* find) {
                       find->findWhere = longPlace;
                       return 0;
                   },
                   [&](SArchiveFindParam* find) {
                       wrongField = find->wrongField;
                       return 1;
                   }};
    frame->FindItems(app->DataSource(), Node(QStringLiteral("\\Disk")));
    EXPECT_EQ(prompts->texts, QStringList{"Invalid Path: \"" + longPlace + "\""});
    EXPECT_EQ(wrongField, QZ_FIND_FIELD_WHERE);

    // Blanks around the place; the text criterion with no text is dropped; the second answer is searched.
    *findScript = {
        [&](SArchiveFindParam* find) {
            find->findWhere = QStringLiteral("  %1  ").arg(disk);
            find->findWhat = QStringLiteral("b.txt");
            return 0;
        },
    };
    frame->FindItems(app->DataSource(), Node(QStringLiteral("\\Disk")));
    EXPECT_EQ(results->GetItemCount(), 0);  // nothing of that name
    *findScript = {
        [&](SArchiveFindParam* find) {
            find->findWhere = QStringLiteral("\\Nowhere");
            return 0;
        },
        [&](SArchiveFindParam* find) {
            placesShown.append(find->findWhere);
            find->findWhere = QStringLiteral(" %1 ").arg(disk);
            find->findWhat = QStringLiteral("*.txt");
            find->criteria = QZ_FIND_TEXT;
            find->searchAliases = 0;
            return 0;
        },
    };
    frame->FindItems(app->DataSource(), Node(QString()));
    EXPECT_EQ(placesShown.last(), QStringLiteral("\\Nowhere"));  // the dialog came back with the user's values
    ASSERT_EQ(results->GetItemCount(), 1);
    EXPECT_TRUE(results->RowText(results->RowCount() - 1).endsWith(QStringLiteral("a.txt")));
    EXPECT_EQ(tabs->currentWidget(), results);
    EXPECT_TRUE(findScript->isEmpty());
}

namespace {

// With the database catalogue beside the directory catalogue: an SQLite file in a folder of its own.
class SharedCatalogueTest : public CatalogueCommandsTest {
protected:
    void SetUp() override
    {
        m_sharedFile = m_dir.filePath(QStringLiteral("shared/shared.db"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("shared")));
        m_connection = QStringLiteral("Provider=SQLite;Data Source=%1").arg(m_sharedFile);
        CatalogueCommandsTest::SetUp();
    }
    CCatalogItemIDList SharedRoot()
    {
        return Node(QStringLiteral("\\Catalogue Shared Root"));
    }
    QString m_sharedFile;
};

}  // namespace

TEST_F(SharedCatalogueTest, FindOnTheDatabaseCatalogueSaysWhyNothingIsSearched)
{
    const QString notSearchable =
        QStringLiteral("A database catalogue keeps only the folders of its volumes and cannot be searched.");
    int dialogs = 0;
    *findScript = {[&](SArchiveFindParam*) {
        ++dialogs;
        return 1;
    }};
    frame->FindItems(app->DataSource(), SharedRoot());
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(prompts->texts, QStringList{notSearchable});

    // A place typed into the dialog: the same words, and the dialog comes back.
    QString shared;
    app->DataSource()->GetDisplayPath(SharedRoot(), 0, shared);
    *findScript = {[&](SArchiveFindParam* find) {
                       find->findWhere = shared;
                       return 0;
                   },
                   [&](SArchiveFindParam*) {
                       ++dialogs;
                       return 1;
                   }};
    frame->FindItems(app->DataSource(), Node(QString()));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(prompts->texts, (QStringList{notSearchable, notSearchable}));
    EXPECT_EQ(frame->OutputBar()->SearchResults()->RowCount(), 0);
}

TEST_F(SharedCatalogueTest, RefreshOpensTheDatabaseAgainAndAFailureIsInTheListAndTheLog)
{
    ASSERT_TRUE(QDir(m_dir.filePath(QStringLiteral("shared"))).removeRecursively());
    frame->ExecuteCommand(ID_VIEW_REFRESH);
    const QString told = QStringLiteral("Unable to open the shared catalogue (SQLite file %1): ").arg(m_sharedFile);
    const QStringList last = LastMessages(1);
    ASSERT_EQ(last.size(), 1);
    EXPECT_TRUE(last.first().startsWith(told)) << last.first().toStdString();
    QFile log(app->LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral(" E       ") + told)) << lines.toStdString();

    // Once the folder is back, a refresh opens a new catalogue file there.
    QDir().mkpath(m_dir.filePath(QStringLiteral("shared")));
    const int rows = frame->GetOutputList(OUTPUT_LIST_MESSAGES)->RowCount();
    frame->ExecuteCommand(ID_VIEW_REFRESH);
    EXPECT_EQ(frame->GetOutputList(OUTPUT_LIST_MESSAGES)->RowCount(), rows);
    EXPECT_TRUE(QFile::exists(m_sharedFile));
}

namespace {

// A database catalogue whose folder is missing when the program starts.
class UnopenedSharedCatalogueTest : public CatalogueCommandsTest {
protected:
    void SetUp() override
    {
        m_sharedFile = m_dir.filePath(QStringLiteral("absent/shared.db"));
        m_connection = QStringLiteral("Provider=SQLite;Data Source=%1").arg(m_sharedFile);
        CatalogueCommandsTest::SetUp();
    }
    QString m_sharedFile;
};

}  // namespace

// After a start that could not open the database catalogue the tree has the roots of a good start, the database's
// greyed with its place and reason; a Refresh that fails again says where and why in its box, as the message list
// does; once the folder is there, Refresh opens the catalogue in the same place.
TEST_F(UnopenedSharedCatalogueTest, TheTreeKeepsBothRootsAndRefreshSaysWhereAndWhy)
{
    const QStringList roots = {QStringLiteral("Catalogue Root"), QStringLiteral("Catalogue Shared Root")};
    EXPECT_EQ(TreeChildren(QString()), roots);
    const QString place = QStringLiteral("SQLite file %1").arg(m_sharedFile);
    const QString described = QStringLiteral("Database catalogue: ") + place;
    QTreeWidgetItem* shared = TreeNode(QStringLiteral("\\Catalogue Shared Root"));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->toolTip(0).startsWith(described + QStringLiteral(" - not open: ")))
        << shared->toolTip(0).toStdString();
    EXPECT_TRUE(shared->toolTip(0).contains(QStringLiteral("unable to open database file")));
    EXPECT_NE(shared->foreground(0), TreeNode(QStringLiteral("\\Catalogue Root"))->foreground(0));

    frame->ExecuteCommand(ID_VIEW_REFRESH);
    ASSERT_EQ(prompts->texts.size(), 1);
    const QString opening =
        QStringLiteral("Can not open the database connection from specified connection string.\n\n%1: ").arg(place);
    ASSERT_TRUE(prompts->texts.first().startsWith(opening)) << prompts->texts.first().toStdString();
    const QString reason = prompts->texts.first().mid(opening.size());
    EXPECT_TRUE(reason.contains(QStringLiteral("unable to open database file")));
    EXPECT_EQ(LastMessages(1),
              QStringList{QStringLiteral("Unable to open the shared catalogue (%1): %2").arg(place, reason)});
    EXPECT_EQ(TreeChildren(QString()), roots);

    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("absent"))));
    frame->ExecuteCommand(ID_VIEW_REFRESH);
    EXPECT_EQ(prompts->texts.size(), 1);
    EXPECT_EQ(TreeChildren(QString()), roots);
    shared = TreeNode(QStringLiteral("\\Catalogue Shared Root"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->toolTip(0), described);
    EXPECT_EQ(shared->foreground(0), TreeNode(QStringLiteral("\\Catalogue Root"))->foreground(0));
}

namespace {

// The user's hands on the real main window: clicks on tree nodes and list rows, keys, and the menus opened
// from the keyboard.
class Hands {
public:
    explicit Hands(CMainFrame* frame)
        : m_frame(frame)
        , m_tree(frame->CatalogBar()->Tree())
    {
    }
    CCatalogTreeCtrl* Tree() const { return m_tree; }
    // The main window in front, as the user finds it at start: its first list window.
    CMultiView* Begin() const
    {
        m_frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_frame));
        return Window(0);
    }
    CMultiView* Window(int index) const
    {
        QMdiSubWindow* child = m_frame->MdiArea()->subWindowList().value(index);
        return child ? qobject_cast<CMultiView*>(child->widget()) : nullptr;
    }
    // The tree node at a path of node texts below the root ("" the root).
    QTreeWidgetItem* Node(const QStringList& path) const
    {
        QTreeWidgetItem* node = m_tree->topLevelItem(0);
        for (const QString& text : path) {
            QTreeWidgetItem* found = nullptr;
            for (int i = 0; node && i < node->childCount(); ++i) {
                if (node->child(i)->text(0) == text)
                    found = node->child(i);
            }
            node = found;
        }
        return node;
    }
    // The main window comes forward again after a menu closed (the offscreen platform leaves a closed menu
    // the active window).
    void Activate()
    {
        if (QApplication::activeWindow() != m_frame)
            QApplication::setActiveWindow(m_frame);
    }
    void Click(QTreeWidgetItem* node)
    {
        Activate();
        m_tree->scrollToItem(node);
        QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, m_tree->visualItemRect(node).center());
    }
    // A click (or a double click) on the row of that name in a window's Details view, after a click on the
    // window's tab when another window's tab is in front.
    void Click(CMultiView* window, const QString& name, bool twice = false)
    {
        Activate();
        QMdiArea* area = m_frame->MdiArea();
        if (!window->isVisible()) {
            auto* tabs = area->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
            const int index = int(area->subWindowList().indexOf(qobject_cast<QMdiSubWindow*>(window->parentWidget())));
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        }
        QTableView* table = window->ListCtrl()->Table();
        const QRect rect = table->visualRect(table->model()->index(int(Listed(window).indexOf(name)), 0));
        if (twice) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        } else {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        }
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        Activate();
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : m_frame, Qt::Key(key), modifiers);
    }
    // Opens a menu with Alt and its letter: the states of the commands as the open menu shows them.
    QHash<int, bool> OpenMenu(char letter)
    {
        Key(Qt::Key_A + (letter - 'A'), Qt::AltModifier);
        QHash<int, bool> states;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                states.insert(action->data().toInt(), action->isEnabled());
        }
        return states;
    }
    void CloseMenu()
    {
        while (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        if (QApplication::focusWidget() == m_frame->menuBar())
            QTest::keyClick(m_frame->menuBar(), Qt::Key_Escape);
    }
    // Chooses the open menu's first entry with Return.
    void ChooseFirst() { QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return); }
    // Walks down the open menu to the command's entry and chooses it with Return.
    void Choose(int id)
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (int step = 0; menu && step < menu->actions().size(); ++step) {
            if (menu->activeAction() && menu->activeAction()->data().toInt() == id) {
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
            QTest::keyClick(menu, Qt::Key_Down);
        }
        ADD_FAILURE() << "no enabled entry " << id;
        CloseMenu();
    }
    bool Enabled(int id)
    {
        m_frame->UpdateCommands();
        return m_frame->Action(id)->isEnabled();
    }
    static QStringList Listed(const CMultiView* window) { return ListedNames(*window); }
    static QStringList Children(const QTreeWidgetItem* node) { return ChildTexts(node); }

private:
    CMainFrame* m_frame;
    CCatalogTreeCtrl* m_tree;
};

}  // namespace

// The user's road through the real main window with two list windows and the tree open (new folder, media
// image, rename, move, delete): each change shows at once in the tree and in every list window that shows its
// place, and the commands are on where they apply.
TEST_F(MediaImageTest, EveryOpenViewFollowsTheUsersRoad)
{
    Hands hands(frame);
    CMultiView* first = hands.Begin();
    ASSERT_NE(first, nullptr);
    // The window opened at start-up is the active view: the view modes are on, Up is off at the root.
    EXPECT_EQ(app->FindFirstListWindow(), first);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow(), frame->MdiArea()->subWindowList().first());
    EXPECT_TRUE(hands.Enabled(ID_VIEW_LARGE_ICONS));
    EXPECT_FALSE(hands.Enabled(ID_GO_UP));
    hands.Key(Qt::Key_N, Qt::ControlModifier);
    CMultiView* second = hands.Window(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Hands::Listed(second), Hands::Listed(first));

    // A new folder from the tree's root through the File menu opened with the keyboard.
    hands.Click(hands.Node({}));
    QHash<int, bool> menu = hands.OpenMenu('F');
    EXPECT_TRUE(menu.value(ID_CREATE_FOLDER));
    EXPECT_FALSE(menu.value(ID_ITEM_RENAME));  // the root keeps its name
    hands.ChooseFirst();
    const QString folder = QStringLiteral("New Folder");
    EXPECT_TRUE(Hands::Children(hands.Node({})).contains(folder));
    EXPECT_TRUE(Hands::Listed(first).contains(folder));
    EXPECT_TRUE(Hands::Listed(second).contains(folder));

    // Both windows go into the new folder; the tree selects it and scans a medium into it from the Tools menu.
    hands.Click(second, folder, true);
    hands.Click(first, folder, true);
    EXPECT_TRUE(hands.Enabled(ID_GO_UP));
    hands.Click(hands.Node({folder}));
    menu = hands.OpenMenu('F');
    EXPECT_TRUE(menu.value(ID_CREATE_FOLDER));
    EXPECT_TRUE(menu.value(ID_ITEM_RENAME));
    hands.CloseMenu();
    Answer(QStringLiteral("Holiday"), 4, QZ_JOB_SCAN);
    menu = hands.OpenMenu('T');
    EXPECT_TRUE(menu.value(ID_CREATE_MEDIA_IMAGE));
    hands.ChooseFirst();
    QDeadlineTimer deadline(60000);
    while (frame->IsBusy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(Hands::Children(hands.Node({folder})), QStringList{QStringLiteral("Summer [Holiday]")});
    // The topmost window shows the new volume; the other one lists it.
    EXPECT_TRUE(first->windowTitle().contains(QStringLiteral("\\Holiday #")));
    EXPECT_EQ(Hands::Listed(first), (QStringList{QStringLiteral("Music"), QStringLiteral("Video")}));
    EXPECT_EQ(Hands::Listed(second), QStringList{QStringLiteral("Holiday")});

    // F2 on the volume's row renames it, starting in its name with the name selected.
    hands.Click(second, QStringLiteral("Holiday"));
    for (int id : {ID_ITEM_RENAME, ID_EDIT_CUT, ID_EDIT_COPY, ID_ITEM_DELETE, ID_GO_UP, ID_VIEW_DETAILS})
        EXPECT_TRUE(hands.Enabled(id)) << id;
    QString selected;
    QTimer::singleShot(0, frame, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QApplication::setActiveWindow(dialog);
        auto* name = qobject_cast<QLineEdit*>(dialog->focusWidget());
        if (!name || name->objectName() != QStringLiteral("idc_1053")) {
            dialog->reject();
            return;
        }
        selected = name->selectedText();
        QTest::keyClicks(name, QStringLiteral("Trip"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    hands.Key(Qt::Key_F2);
    EXPECT_EQ(selected, QStringLiteral("Holiday"));
    EXPECT_EQ(Hands::Children(hands.Node({folder})), QStringList{QStringLiteral("Summer [Trip]")});
    EXPECT_EQ(Hands::Listed(second), QStringList{QStringLiteral("Trip")});
    EXPECT_TRUE(first->windowTitle().contains(QStringLiteral("\\Trip #")));

    // Cut in the second window, paste on the tree's root: the volume leaves the folder everywhere.
    hands.Key(Qt::Key_X, Qt::ControlModifier);
    hands.Click(first, QStringLiteral("Music"));  // the first window is the one the tree's clicks lead
    EXPECT_FALSE(hands.Enabled(ID_EDIT_PASTE));     // nothing goes into the volume the window shows
    hands.Click(hands.Node({}));
    ASSERT_TRUE(hands.Enabled(ID_EDIT_PASTE));
    hands.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(Hands::Children(hands.Node({})).contains(QStringLiteral("Summer [Trip]")));
    EXPECT_TRUE(Hands::Children(hands.Node({folder})).isEmpty());
    EXPECT_TRUE(Hands::Listed(first).contains(QStringLiteral("Trip")));
    EXPECT_TRUE(Hands::Listed(second).isEmpty());

    // Deleting the folder from the tree while both windows show it: both show its parent instead.
    hands.Click(hands.Node({folder}));
    EXPECT_TRUE(first->windowTitle().endsWith(folder));
    EXPECT_TRUE(second->windowTitle().endsWith(folder));
    EXPECT_TRUE(hands.OpenMenu('E').value(ID_ITEM_DELETE));
    hands.Choose(ID_ITEM_DELETE);
    EXPECT_FALSE(Hands::Children(hands.Node({})).contains(folder));
    for (CMultiView* window : {first, second}) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("\\Root"));
        EXPECT_FALSE(Hands::Listed(window).contains(folder));
        EXPECT_TRUE(Hands::Listed(window).contains(QStringLiteral("Trip")));
    }
}

// A scan committed under the name of a volume that the tree and list windows show replaces it there too: the
// tree holds one node of the name with the new volume's folders, a window in a folder that the new volume has
// as well lists its new contents, and one in a folder it lacks shows the volume instead.
TEST_F(MediaImageTest, AReplacedVolumeLeavesOneNodeAndNoStaleWindow)
{
    {
        CArchiveCatalog catalogue;
        ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        model_test::AddVolume(catalogue, QStringLiteral("Tape"), 1, [](CArchiveVolume* volume) {
            for (const char* name : {"Docs", "Music"}) {
                const CArchiveFolderItem folder = model_test::Item(QString::fromLatin1(name), 0x10);
                ASSERT_EQ(volume->CreateFolder(&folder), QZ_S_OK);
            }
            ASSERT_EQ(volume->OpenFolder(QStringLiteral("Music")), QZ_S_OK);
            model_test::AddFile(volume, model_test::Item(QStringLiteral("old.mp3"), 0x20, 12));
        });
    }
    CCatalogTreeCtrl* catalogueTree = frame->CatalogBar()->Tree();
    QTreeWidgetItem* root = catalogueTree->topLevelItem(0);
    root->setExpanded(false);  // read again when it opens
    root->setExpanded(true);
    QTreeWidgetItem* tape = catalogueTree->FindNode(Node(QStringLiteral("\\Tape")));
    ASSERT_NE(tape, nullptr);
    tape->setExpanded(true);
    // The window opened at start-up shows the volume and stays in front; two more show folders in it.
    QMdiSubWindow* front = frame->MdiArea()->subWindowList().first();
    const auto show = [this](CMultiView* view, const QString& below) {
        const CCatalogItemIDList node = Node(below);
        view->SetContent(QZ_CONTENT_CATALOGUE, &node, app->DataSource());
        return view;
    };
    const auto open = [&](const QString& below) {
        auto* view = new CMultiView;
        frame->MdiArea()->addSubWindow(view)->show();
        return show(view, below);
    };
    CMultiView* onTape = show(qobject_cast<CMultiView*>(front->widget()), QStringLiteral("\\Tape"));
    CMultiView* inMusic = open(QStringLiteral("\\Tape\\Music"));
    CMultiView* inDocs = open(QStringLiteral("\\Tape\\Docs"));
    frame->MdiArea()->setActiveSubWindow(front);
    ASSERT_EQ(Hands::Listed(inMusic), QStringList{QStringLiteral("old.mp3")});

    Answer(QStringLiteral("Tape"), 1, QZ_JOB_SCAN);
    frame->CreateMediaImage(Node(QString()));
    WaitForScanEnd();
    EXPECT_EQ(Hands::Children(root),
              (QStringList{QStringLiteral("Photos"), QStringLiteral("Disk"), QStringLiteral("Summer [Tape]")}));
    EXPECT_EQ(Hands::Children(tape), (QStringList{QStringLiteral("Music"), QStringLiteral("Video")}));
    EXPECT_TRUE(Hands::Listed(inMusic).isEmpty());
    EXPECT_TRUE(inMusic->windowTitle().endsWith(QStringLiteral("\\Music"))) << inMusic->windowTitle().toStdString();
    for (const CMultiView* window : {onTape, inDocs}) {
        EXPECT_EQ(Hands::Listed(window), (QStringList{QStringLiteral("Music"), QStringLiteral("Video")}));
        EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("\\Tape #"))) << window->windowTitle().toStdString();
    }
}

// Properties (Alt+Enter) and Rename (F2) on a volume's row: Escape in an edited field closes the dialog and
// stores nothing, as Cancel does, while Enter stores the edit; the Help button and F1 open the dialog's page.
TEST_F(CatalogueCommandsTest, ItemDialogsCancelOnEscapeAndOpenTheirHelp)
{
    Hands hands(frame);
    CMultiView* window = hands.Begin();
    ASSERT_NE(window, nullptr);
    const auto edit = [](const char* field, const char* text, Qt::Key key) {
        return [=](QDialog* dialog) {
            auto* line = dialog->findChild<QLineEdit*>(QLatin1String(field));
            line->setFocus();
            line->selectAll();
            QTest::keyClicks(line, QLatin1String(text));
            QTest::keyClick(line, key);
        };
    };
    const auto press = [](Qt::Key key) {
        return [=](QDialog* dialog) { QTest::keyClick(dialog->focusWidget(), key); };
    };
    const auto help = [](QDialog* dialog) {
        QPushButton* button = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const int properties = Qt::Key_Return;
    const int rename = Qt::Key_F2;
    struct Case {
        const char* what;
        int key;  // Return with Alt opens the properties
        std::function<void(QDialog*)> step;
        bool closed;
        QString node;  // the volume's node text afterwards
        QStringList pages;
    };
    const Case cases[] = {
        {"properties, Escape in the alias", properties, edit("idc_1054", "Dropped", Qt::Key_Escape), true, "Disk", {}},
        {"properties, Enter in the alias", properties, edit("idc_1054", "Kept", Qt::Key_Return), true, "Kept [Disk]",
         {}},
        {"properties, F1", properties, press(Qt::Key_F1), false, "Kept [Disk]", {"item_properties.html"}},
        {"properties, Help", properties, help, false, "Kept [Disk]", {"item_properties.html"}},
        {"rename, Escape in the name", rename, edit("idc_1053", "Dropped", Qt::Key_Escape), true, "Kept [Disk]", {}},
        {"rename, F1", rename, press(Qt::Key_F1), false, "Kept [Disk]", {"item_properties.html"}},
        {"rename, Help", rename, help, false, "Kept [Disk]", {"item_properties.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openedPages.clear();
        hands.Click(window, QStringLiteral("Disk"));
        ASSERT_TRUE(hands.Enabled(c.key == properties ? ID_ITEM_PROPERTIES : ID_ITEM_RENAME));
        bool shown = false;
        bool closed = false;
        QTimer::singleShot(0, frame, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            QApplication::setActiveWindow(dialog);
            c.step(dialog);
            closed = !dialog->isVisible();
            if (!closed)
                dialog->reject();
        });
        hands.Key(c.key, c.key == properties ? Qt::AltModifier : Qt::NoModifier);
        EXPECT_TRUE(shown);
        EXPECT_EQ(closed, c.closed);
        EXPECT_TRUE(Hands::Children(hands.Node({})).contains(c.node));
        EXPECT_EQ(openedPages, c.pages);
    }
}

// A list window on a folder that another program deleted says so and shows the nearest place that is left,
// whether the user opens the folder's row, refreshes, or creates a folder there; the tree lets it go as well.
TEST_F(CatalogueCommandsTest, AListWindowLeavesAFolderDeletedOutside)
{
    Hands hands(frame);
    CMultiView* window = hands.Begin();
    ASSERT_NE(window, nullptr);
    const QString photos = m_root + QStringLiteral("/Photos/");
    const auto open = [&](const char* row) {
        return [&hands, window, row] { hands.Click(window, QLatin1String(row), true); };
    };
    const auto refresh = [&hands] { hands.Key(Qt::Key_F5); };
    const auto newFolder = [&hands] {
        hands.Click(hands.Window(0), QString());  // the window has the focus
        ASSERT_TRUE(hands.OpenMenu('F').value(ID_CREATE_FOLDER));
        hands.Choose(ID_CREATE_FOLDER);
    };
    struct Case {
        const char* what;
        const char* made;  // below Photos, before the window opens its folders
        QStringList into;  // the rows the window opens from the root
        const char* removed;  // below Photos, by the other program
        std::function<void()> step;
        const char* named;  // the place the message names, below the root
        QStringList listed;  // by the window afterwards, which shows Photos
    };
    const Case cases[] = {
        {"opening its row", "A/x", {"Photos"}, "A", open("A"), "\\Photos\\A", {"B"}},
        {"Refresh in it", "C", {"Photos", "C"}, "C", refresh, "\\Photos\\C", {"B"}},
        {"Create New Folder in it", "D", {"Photos", "D"}, "D", newFolder, "\\Photos\\D", {"B"}},
        {"Refresh below it", "E/F", {"Photos", "E", "F"}, "E", refresh, "\\Photos\\E\\F", {"B"}},
    };
    ASSERT_TRUE(QDir().mkpath(photos + QStringLiteral("B")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(photos + QLatin1String(c.made)));
        const CCatalogItemIDList root = Node(QString());
        window->SetContent(QZ_CONTENT_CATALOGUE, &root, app->DataSource());
        for (const QString& row : c.into)
            hands.Click(window, row, true);
        ASSERT_TRUE(window->windowTitle().endsWith(c.into.last()));
        ASSERT_TRUE(QDir(photos + QLatin1String(c.removed)).removeRecursively());
        prompts->texts.clear();
        c.step();
        EXPECT_EQ(prompts->texts, QStringList{QStringLiteral("\"%1\" is no longer in the catalogue.")
                                                  .arg(DisplayPath(QLatin1String(c.named)))});
        EXPECT_EQ(window->windowTitle(), DisplayPath(QStringLiteral("\\Photos")));
        EXPECT_EQ(Hands::Listed(window), c.listed);
        EXPECT_EQ(TreeChildren(QStringLiteral("\\Photos")), c.listed);
        EXPECT_EQ(QDir(photos).entryList(QDir::Dirs | QDir::NoDotAndDotDot), c.listed);  // no folder made anywhere
    }
}

// Windows in a folder that the user moves within the program (cut and paste here; a drop pastes the same way)
// follow it to its new place.
TEST_F(CatalogueCommandsTest, ListWindowsFollowAMovedFolder)
{
    ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/Photos/A/B")));
    ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/Archive")));
    Hands hands(frame);
    CMultiView* atRoot = hands.Begin();
    ASSERT_NE(atRoot, nullptr);
    QMdiSubWindow* front = frame->MdiArea()->subWindowList().first();
    const auto open = [&](const QString& below) {
        auto* view = new CMultiView;
        frame->MdiArea()->addSubWindow(view)->show();
        const CCatalogItemIDList node = Node(below);
        view->SetContent(QZ_CONTENT_CATALOGUE, &node, app->DataSource());
        return view;
    };
    CMultiView* inA = open(QStringLiteral("\\Photos\\A"));
    CMultiView* inB = open(QStringLiteral("\\Photos\\A\\B"));
    frame->MdiArea()->setActiveSubWindow(front);
    hands.Click(atRoot, QStringLiteral("Photos"));
    ASSERT_TRUE(hands.Enabled(ID_EDIT_CUT));
    hands.Key(Qt::Key_X, Qt::ControlModifier);
    QTreeWidgetItem* archive = Tree()->FindNode(Node(QStringLiteral("\\Archive")), true);
    ASSERT_NE(archive, nullptr);
    hands.Click(archive);
    ASSERT_TRUE(hands.Enabled(ID_EDIT_PASTE));
    hands.Key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QFileInfo(m_root + QStringLiteral("/Archive/Photos/A/B")).isDir());
    EXPECT_EQ(inA->windowTitle(), DisplayPath(QStringLiteral("\\Archive\\Photos\\A")));
    EXPECT_EQ(Hands::Listed(inA), QStringList{QStringLiteral("B")});
    EXPECT_EQ(inB->windowTitle(), DisplayPath(QStringLiteral("\\Archive\\Photos\\A\\B")));
    EXPECT_TRUE(prompts->texts.isEmpty());
}

// The message about a place the search cannot use names the place whole, however long and however made up:
// the box shows every character of it, the closing quote included, and stays on the screen (a text taller than
// half the screen scrolls); Ctrl+C copies the whole text.
TEST_F(CatalogueCommandsTest, ALongPlaceInAMessageBoxIsReadableWhole)
{
    CPromptService::install(frame, std::make_shared<CMessageBoxPrompts>(frame));
    const auto foldersOf = [](qsizetype size) {
        QString folders;
        for (int i = 0; folders.size() < size; ++i)
            folders += QStringLiteral("\\Folder_%1").arg(i, 4, 10, QLatin1Char('0'));
        return folders;
    };
    const struct {
        QString place;
        bool scrolls;
    } cases[] = {
        {foldersOf(400), false},
        {u'\\' + QString(400, u'x'), false},  // one name, nothing to break at
        {u'\\' + QStringLiteral(u"\U0001F600").repeated(200), false},  // characters of two units
        {foldersOf(6000), true},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place.left(20).toStdString());
        *findScript = {[&](SArchiveFindParam* find) {
                           find->findWhere = c.place;
                           return 0;
                       },
                       [](SArchiveFindParam*) { return 1; }};
        QString text;
        QString copied;
        QRect needed;
        QRect room;
        bool scrolls = false;
        bool onScreen = false;
        QTimer::singleShot(0, frame, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            text = label->text();
            // What shows the label: the box, or the area that scrolls it inside the box.
            const auto* scroller = qobject_cast<const QScrollArea*>(label->parentWidget()->parentWidget());
            scrolls = scroller && scroller->widget() == label;
            const QWidget* shower = scrolls ? scroller->viewport() : box;
            room = QRect(label->mapTo(shower, label->contentsRect().topLeft()), label->contentsRect().size());
            needed = label->fontMetrics().boundingRect(QRect(room.topLeft(), QSize(room.width(), 100000)),
                                                       Qt::TextWordWrap, text);
            if (scrolls)
                room.setWidth(std::min(room.width(), shower->width() - room.left()));
            else
                room &= box->rect();
            onScreen = box->screen()->availableGeometry().contains(box->frameGeometry());
            clipboard->clear();
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            copied = clipboard->text();
            box->accept();
        });
        frame->FindItems(app->DataSource(), Node(QStringLiteral("\\Disk")));
        const QString whole = "Invalid Path: \"" + c.place + "\"";
        EXPECT_EQ(text.remove(QChar(0x200B)), whole);
        EXPECT_EQ(copied, whole);
        EXPECT_EQ(scrolls, c.scrolls);
        EXPECT_TRUE(onScreen);
        EXPECT_TRUE(room.contains(needed)) << needed.width() << "x" << needed.height() << " in " << room.width()
                                           << "x" << room.height();
    }
}

// A volume cut and put on another volume, or inside one, is refused with what and why, naming the volume's place:
// Paste is not offered there, a drag over the volume says why in the status bar, and a drop that reaches the
// frame says it in the Output list. Nothing moves.
TEST_F(CatalogueCommandsTest, NothingIsPastedIntoAVolume)
{
    {
        CArchiveCatalog catalogue;
        ASSERT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
        ASSERT_EQ(catalogue.SetCurrentFolder(QStringLiteral("\\Photos")), QZ_S_OK);
        model_test::AddVolume(catalogue, QStringLiteral("Tape"), 4);
    }
    Hands hands(frame);
    CMultiView* window = hands.Begin();
    hands.Click(hands.Node({QStringLiteral("Photos")}));
    ASSERT_EQ(Hands::Listed(window), QStringList{QStringLiteral("Tape")});
    hands.Click(window, QStringLiteral("Tape"));
    ASSERT_TRUE(hands.Enabled(ID_EDIT_CUT));
    hands.Key(Qt::Key_X, Qt::ControlModifier);

    // Paste is offered on a volume and inside it, and refused there with the reason in the Output list.
    const QString refusal = QStringLiteral("Catalogue folders and volumes cannot be copied or moved into the volume "
                                           "\"%1\": a volume holds only the folders and files scanned from its "
                                           "medium.")
                                .arg(DisplayPath(QStringLiteral("\\Disk")));
    hands.Click(hands.Node({}));
    hands.Click(window, QStringLiteral("Disk"));
    EXPECT_TRUE(hands.Enabled(ID_EDIT_PASTE));
    hands.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(LastMessages(1), QStringList{refusal});
    hands.Click(window, QStringLiteral("Disk"), true);
    ASSERT_EQ(window->windowTitle(), DisplayPath(QStringLiteral("\\Disk")));
    EXPECT_TRUE(hands.Enabled(ID_EDIT_PASTE));
    hands.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(LastMessages(2), (QStringList{refusal, refusal}));
    const CCatalogItemIDList tape = Node(QStringLiteral("\\Photos\\Tape"));
    QTreeWidgetItem* over = hands.Node({QStringLiteral("Disk")});
    ASSERT_NE(over, nullptr);
    Tree()->scrollToItem(over);
    const QPoint point = Tree()->visualItemRect(over).center();
    std::unique_ptr<QMimeData> dragged(app->DataSource()->MakeMimeData({tape}, SClipboardHeader()));
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Tree()->viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Tree()->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
    EXPECT_EQ(frame->statusBar()->currentMessage(), refusal);

    frame->PasteItems(Node(QStringLiteral("\\Disk\\Docs")), {tape}, QZ_DROP_MOVE);
    EXPECT_EQ(LastMessages(1), QStringList{refusal});
    EXPECT_TRUE(QFile::exists(m_root + QStringLiteral("/Photos/Tape.qzs")));
    EXPECT_EQ(Hands::Listed(window), QStringList{QStringLiteral("Docs")});
    EXPECT_EQ(prompts->texts, QStringList());
}
