// Create Media Image from end to end: the real wizard driven by a timer robot, the real scanner and job window
// scanning a generated folder into a directory catalogue, then the new volume found by a search.
#include "AppFixture.h"

#include "model/CatalogDataSource.h"
#include "panes/CatalogTree.h"
#include "JobWnd.h"
#include "views/CatalogListModel.h"
#include "app/KelParserFacade.h"
#include "views/MultiView.h"
#include "views/MultiViewListCtrl.h"
#include "frame/OutputBar.h"
#include "frame/OutputList.h"
#include "app/ViewEventBus.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveSearch.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

const QString kCancelQuestion = QStringLiteral("Are you sure you want to cancel the scanning?");

// Answers the message boxes instead of showing them: the cancel question after a while (the user reads it),
// the overwrite question with yes, the others with their default.
class SilentPrompts : public CPromptHandler {
public:
    void message(const QString& text, const QString&, PromptIcon) override { texts.append(text); }
    PromptButton ask(const QString& text, const QString&, PromptButtons, PromptIcon, PromptButton answer) override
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

// Records what the frame tells the catalogue tree.
class TreeRecorder : public CViewEventListener {
public:
    explicit TreeRecorder(CViewEventBus* bus) : m_bus(bus) { m_bus->Register(this); }
    ~TreeRecorder() override { m_bus->Unregister(this); }
    uint32_t GetListenerKind() const override { return VIEW_KIND_CATALOG_TREE; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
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

        SAppSeams seams = Seams();
        const QString root = m_root;
        seams.dataSourceFactory = [root](QSettings& store, IIconSource* icons, const QString&, const QString&) {
            return CreateCatalogDataSource(store, icons, root, QString());
        };
        seams.scannerFactory = [] { return std::make_unique<FindScriptedScanner>(); };
        app = Start(std::move(seams));
        frame = app->MainFrame();
        CPromptService::install(frame, prompts);
        tree = std::make_unique<TreeRecorder>(app->EventBus());
    }
    void TearDown() override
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
            if (auto* button = Control<QPushButton>(job, 23087); button && button->text() == QStringLiteral("Close")) {
                jobEndState = Control<QLabel>(job, 23176)->text();
                button->click();
            }
        }
    }

    QString m_root;
    QString m_source;
    std::unique_ptr<CCatalogApp> app;
    CMainFrame* frame = nullptr;
    std::shared_ptr<SilentPrompts> prompts = std::make_shared<SilentPrompts>();
    std::unique_ptr<TreeRecorder> tree;
    bool wizardDone = false;
    bool jobWindowSeen = false;
    QString jobEndState;  // the job window's state line when it offered Close
    int jobCloseInterval = 20;  // ms between the job window's looks at the worker while it closes
};

TEST_F(EndToEndTest, ScannedFolderBecomesASearchableVolume)
{
    QTimer robot;
    robot.setInterval(20);
    QObject::connect(&robot, &QTimer::timeout, [this] { RobotTick(); });
    robot.start();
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
    robot.setInterval(20);
    QObject::connect(&robot, &QTimer::timeout, [this] { RobotTick(); });
    robot.start();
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
        QDeadlineTimer deadline(60000);
        while (frame->IsBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
    robot.setInterval(20);
    QObject::connect(&robot, &QTimer::timeout, [this] { RobotTick(); });
    robot.start();
    frame->CreateMediaImage(Node(QStringLiteral("\\Photos")));
    ASSERT_TRUE(frame->IsBusy());
    // The scan waits for its first message to be shown: the folder goes before the scan can end.
    ASSERT_TRUE(QDir(m_root + QStringLiteral("/Photos")).removeRecursively());
    QDeadlineTimer deadline(60000);
    while (frame->IsBusy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
