#include "AppFixture.h"

#include "PaneTestSupport.h"
#include "app/AboutDlg.h"
#include "app/HelpWindow.h"
#include "app/InstanceChecker.h"
#include "app/commands.h"
#include "frame/OutputBar.h"
#include "JobWnd.h"
#include "ScopedEnvironment.h"

#include "qzshared/HelpService.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Processes events until done() holds or a ceiling passes that only a failing test reaches, however busy the
// machine.
bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

bool WaitFor(const bool& flag)
{
    return WaitUntil([&flag] { return flag; });
}

// A socket file that nobody listens on, as a killed program leaves it.
void MakeStaleSocket(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, name.constData(), name.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
}

class InstanceCheckerTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(InstanceCheckerTest, SecondInstanceAsksTheFirstToComeForward)
{
    CInstanceChecker first(QStringLiteral("instance"), m_dir.path());
    EXPECT_FALSE(first.PreviousInstanceRunning());
    QWidget window;
    EXPECT_TRUE(first.TrackFirstInstanceRunning(&window));
    window.showMinimized();
    bool activated = false;
    QObject::connect(&first, &CInstanceChecker::activationRequested, [&] { activated = true; });

    CInstanceChecker second(QStringLiteral("instance"), m_dir.path());
    EXPECT_TRUE(second.PreviousInstanceRunning());
    EXPECT_FALSE(second.TrackFirstInstanceRunning(&window));
    EXPECT_TRUE(second.ActivatePreviousInstance());
    EXPECT_TRUE(WaitFor(activated));
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(InstanceCheckerTest, EveryLineIsReadAndPeersBeyondTheLimitsAreDropped)
{
    CInstanceChecker first(QStringLiteral("instance"), m_dir.path());
    ASSERT_FALSE(first.PreviousInstanceRunning());
    int activations = 0;
    QObject::connect(&first, &CInstanceChecker::activationRequested, [&] { ++activations; });
    const auto connected = [&] {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(m_dir.filePath(QStringLiteral("instance")));
        EXPECT_TRUE(peer->waitForConnected(5000));
        return peer;
    };
    const auto dropped = [](QLocalSocket& peer) {
        return WaitUntil([&peer] { return peer.state() == QLocalSocket::UnconnectedState; });
    };

    // Idle peers up to the limit stay; one more is dropped.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < CInstanceChecker::kMaxClients; ++i)
        idle.push_back(connected());
    auto extra = connected();
    EXPECT_TRUE(dropped(*extra));
    for (const auto& peer : idle)
        EXPECT_EQ(peer->state(), QLocalSocket::ConnectedState);

    // With a place free again: two lines in one write are both read.
    idle.pop_back();
    EXPECT_TRUE(WaitUntil([&first] {  // the checker sees the peer go
        return first.findChildren<QLocalSocket*>().size() < CInstanceChecker::kMaxClients;
    }));
    auto peer = connected();
    peer->write("hello\nactivate\n");
    EXPECT_TRUE(WaitUntil([&] { return activations == 1; }));

    // A line longer than the limit is never buffered whole: its peer is dropped.
    idle.pop_back();
    auto flooder = connected();
    flooder->write(QByteArray(1024 * 1024, 'x'));
    EXPECT_TRUE(dropped(*flooder));
    EXPECT_EQ(activations, 1);
}

TEST_F(InstanceCheckerTest, AStaleSocketOrAnEndedInstanceDoesNotBlockTheStart)
{
    const QString path = m_dir.filePath(QStringLiteral("instance"));
    MakeStaleSocket(path);
    {
        CInstanceChecker first(QStringLiteral("instance"), m_dir.path());
        EXPECT_FALSE(first.PreviousInstanceRunning());
        CInstanceChecker second(QStringLiteral("instance"), m_dir.path());
        EXPECT_TRUE(second.PreviousInstanceRunning());
    }
    CInstanceChecker later(QStringLiteral("instance"), m_dir.path());
    EXPECT_FALSE(later.PreviousInstanceRunning());
}

mode_t Mode(const QString& path)
{
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Without a runtime folder the socket must still fit the 107-byte limit of socket paths, however deep the data
// folder lies.
TEST_F(InstanceCheckerTest, WithoutARuntimeFolderTheSocketLiesInAShortPrivateFolder)
{
    const QString deepDataFolder = m_dir.filePath(QString(120, u'h'));
    QString folder;
    {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
        ScopedEnvironment temp("TMPDIR", QFile::encodeName(m_dir.path()));
        folder = CInstanceChecker::DefaultFolder(deepDataFolder);
        EXPECT_TRUE(folder.startsWith(m_dir.path())) << folder.toStdString();
        EXPECT_EQ(Mode(folder), 0700u);
        // A folder that others were let into is closed again.
        QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther);
        EXPECT_EQ(CInstanceChecker::DefaultFolder(deepDataFolder), folder);
        EXPECT_EQ(Mode(folder), 0700u);
    }
    CInstanceChecker first(QStringLiteral("CInstanceChecker_MMF_Velkor 2.0"), folder);
    EXPECT_FALSE(first.PreviousInstanceRunning());
    CInstanceChecker second(QStringLiteral("CInstanceChecker_MMF_Velkor 2.0"), folder);
    EXPECT_TRUE(second.PreviousInstanceRunning());
}

TEST_F(InstanceCheckerTest, ASecondProgramEndsAtOnce)
{
    // The program looks in the same runtime folder (inherited from this test process) under its own name.
    const QString folder = CInstanceChecker::DefaultFolder(m_dir.path());
    CInstanceChecker first(QStringLiteral("CInstanceChecker_MMF_Velkor 2.0"), folder);
    ASSERT_FALSE(first.PreviousInstanceRunning());
    bool activated = false;
    QObject::connect(&first, &CInstanceChecker::activationRequested, [&] { activated = true; });

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELKOR_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_TRUE(WaitFor(activated));
    const bool ended = program.waitForFinished(60000);
    if (!ended)
        program.kill();
    EXPECT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

class HelpTest : public AppFixture {};

TEST_F(HelpTest, ContextsOpenTheirPages)
{
    CCatalogApp app(Seams());
    const struct {
        uint32_t data;
        uint32_t command;
        const char* page;
    } cases[] = {
        {108, HELP_CONTEXT, "options_application.html"}, {109, HELP_CONTEXT, "options_data_source.html"},
        {196, HELP_CONTEXT, "item_properties.html"},      {16104, HELP_CONTEXT, "customize.html"},
        {23026, HELP_CONTEXT, "find_files.html"},         {23027, HELP_CONTEXT, "extensions.html"},
        {23204, HELP_CONTEXT, "scanning_rules.html"},     {128, HELP_CONTEXT, "contents.html"},
        {4711, HELP_CONTEXT, "contents.html"},            {0x20000 | 23026, HELP_CONTEXT, "find_files.html"},
        {23019, HELP_CONTEXT, "scanning_job.html"},       {23022, HELP_CONTEXT, "media_image.html"},
        {23025, HELP_CONTEXT, "media_image.html"},        {24000, HELP_CONTEXT, "media_image.html"},
        {0, HELP_INDEX, "index.html"},                    {0, HELP_FINDER, "index.html"},
        // Rename and the properties of several items; the small dialogs of the rules and the extensions.
        {186, HELP_CONTEXT, "item_properties.html"},      {197, HELP_CONTEXT, "item_properties.html"},
        {23004, HELP_CONTEXT, "scanning_rules.html"},     {23013, HELP_CONTEXT, "scanning_rules.html"},
        {23202, HELP_CONTEXT, "extensions.html"},         {23203, HELP_CONTEXT, "extensions.html"},
    };
    for (const auto& c : cases) {
        openedPages.clear();
        EXPECT_EQ(app.WinHelp(c.data, c.command), 1) << c.data;
        EXPECT_EQ(openedPages, QStringList{QLatin1String(c.page)}) << c.data;
    }
    openedPages.clear();
    EXPECT_EQ(app.WinHelp(5, 2), 0);  // a request the bridge does not know
    EXPECT_EQ(RequestHelp(23204), 0);  // dialogs of the libraries ask through the shared service
    EXPECT_EQ(openedPages, QStringList{QStringLiteral("scanning_rules.html")});
}

TEST_F(HelpTest, F1OpensTheContents)
{
    auto app = Start();
    openedPages.clear();
    app->MainFrame()->Action(ID_HELP)->trigger();
    app->MainFrame()->Action(ID_HELP_INDEX)->trigger();
    EXPECT_EQ(openedPages, (QStringList{QStringLiteral("contents.html"), QStringLiteral("index.html")}));
    Shutdown(app);
}

// The scanning window belongs to the main window, whose Help action answers F1 too; F1 in the scanning window
// opens the scanning window's page.
TEST_F(HelpTest, F1InTheScanningWindowOpensItsPage)
{
    auto app = Start();
    CMainFrame* frame = app->MainFrame();
    frame->show();
    QZ_SHARED_PARSER state;
    CParserParam job;
    state.job = &job;
    state.dataFolder = m_dir.path() + QStringLiteral("/");
    auto* window = new CJobWnd(&state, frame);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    openedPages.clear();
    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_EQ(openedPages, QStringList{QStringLiteral("scanning_job.html")});
    delete window;
    Shutdown(app);
}

// F1 in the Output bar's lists, docked or floating, opens the page of the main window.
TEST_F(HelpTest, F1InTheOutputListsOpensTheContents)
{
    auto app = Start();
    CMainFrame* frame = app->MainFrame();
    frame->show();
    QDockWidget* dock = frame->Dock(ID_OUTPUT_BAR);
    ASSERT_NE(dock, nullptr);
    for (bool floating : {false, true}) {
        SCOPED_TRACE(floating);
        dock->setFloating(floating);
        dock->show();
        for (COutputList* list : {static_cast<COutputList*>(frame->OutputBar()->Messages()),
                                  static_cast<COutputList*>(frame->OutputBar()->SearchResults())}) {
            frame->OutputBar()->Tabs()->setCurrentWidget(list);
            QApplication::setActiveWindow(list->window());
            list->ListControl()->setFocus();
            openedPages.clear();
            QTest::keyClick(list->ListControl(), Qt::Key_F1);
            EXPECT_EQ(openedPages, QStringList{QStringLiteral("contents.html")});
        }
    }
    Shutdown(app);
}

TEST_F(HelpTest, APageThatCannotBeShownGivesAMessage)
{
    ASSERT_TRUE(QFile::remove(ProgramFolder() + QStringLiteral("/help/find_files.html")));
    pane_test::PromptScope prompts;
    CCatalogApp app(Seams());
    EXPECT_EQ(app.WinHelp(23026, HELP_CONTEXT), 0);
    ASSERT_EQ(prompts.prompts->texts.size(), 1);
    EXPECT_TRUE(prompts.prompts->texts[0].endsWith(QStringLiteral("/help/find_files.html cannot be shown.")));
    EXPECT_EQ(app.WinHelp(128, HELP_CONTEXT), 1);  // the next request is served as usual
    EXPECT_EQ(openedPages, QStringList{QStringLiteral("contents.html")});
    EXPECT_EQ(prompts.prompts->texts.size(), 1);
}

// Without a viewer of the test's, the pages show in the program's own help window, which belongs to the modal
// dialog that asked for help so that it stays usable beside it.
TEST_F(HelpTest, TheProgramsHelpWindowShowsThePages)
{
    SAppSeams seams = Seams();
    seams.helpViewer = {};
    auto app = Start(std::move(seams));
    CMainFrame* frame = app->MainFrame();
    frame->Action(ID_HELP)->trigger();
    CHelpWindow* help = frame->findChild<CHelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->Browser()->source().fileName(), QStringLiteral("contents.html"));
    EXPECT_FALSE(help->Browser()->toPlainText().isEmpty());

    {
        QDialog dialog(frame);
        QPointer<CHelpWindow> shown;
        QTimer::singleShot(0, &dialog, [&] {
            RequestHelp(23026);
            shown = dialog.findChild<CHelpWindow*>();
            dialog.reject();
        });
        dialog.exec();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown->Browser()->source().fileName(), QStringLiteral("find_files.html"));
        EXPECT_TRUE(shown->isVisible());
    }
    Shutdown(app);
}

// The search reads the pages' text, not their markup, and lists the pages by title.
TEST(HelpSearch, FindsPagesHoldingEveryWord)
{
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, const char* html) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
    };
    write("a.html", "<html><head><title>Beta</title></head><body><p>Other <b>words</b> and "
                    "<a href=\"scanning.html\">a link</a></p></body></html>");
    write("z.html", "<html><head><title>Alpha</title></head><body><h1>Scanning</h1><p>rules and "
                    "passwords</p></body></html>");
    write("notes.txt", "scanning words");
    const struct {
        const char* query;
        QStringList titles;
    } cases[] = {
        {"scanning", {"Alpha"}},  // not the link's target of the other page, nor a file that is no page
        {"SCANNING   Passwords", {"Alpha"}},
        {"href", {}},
        {"and", {"Alpha", "Beta"}},
        {"rules link", {}},  // each word on another page
        {"  ", {}},
    };
    for (const auto& c : cases) {
        QStringList titles;
        for (const SHelpPageHit& hit : SearchHelpPages(dir.path(), QLatin1String(c.query)))
            titles.append(hit.title);
        EXPECT_EQ(titles, c.titles) << c.query;
    }
}

// Help > Search opens the program's help window with the focus in its search field; Enter lists the pages.
TEST_F(HelpTest, HelpSearchListsThePagesThatHoldTheWords)
{
    SAppSeams seams = Seams();
    seams.helpViewer = {};
    auto app = Start(std::move(seams));
    app->MainFrame()->Action(ID_HELP_FINDER)->trigger();
    CHelpWindow* help = app->MainFrame()->findChild<CHelpWindow*>();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    EXPECT_EQ(QApplication::focusWidget(), help->SearchField());
    QTest::keyClicks(help->SearchField(), QStringLiteral("connection string"));
    QTest::keyClick(help->SearchField(), Qt::Key_Return);
    EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("Options: Data Source")));
    EXPECT_TRUE(help->Browser()->toHtml().contains(QStringLiteral("options_data_source.html")));
    Shutdown(app);
}

// The help window and a window manager's frame around it lie on the screen, also when the window's owner stands
// in the screen's corner.
TEST_F(HelpTest, TheHelpWindowFitsTheScreen)
{
    SAppSeams seams = Seams();
    seams.helpViewer = {};
    auto app = Start(std::move(seams));
    CMainFrame* frame = app->MainFrame();
    const QRect available = frame->screen()->availableGeometry();
    frame->showNormal();
    frame->setGeometry(QRect(available.bottomRight() - QPoint(300, 200), QSize(300, 200)));
    frame->Action(ID_HELP)->trigger();
    CHelpWindow* help = frame->findChild<CHelpWindow*>();
    ASSERT_NE(help, nullptr);
    const QSize typicalFrame(10, 44);  // a title bar and thin borders
    const QRect outer(help->pos(), help->size() + typicalFrame);
    EXPECT_TRUE(available.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                           << outer.height();
    // As near to its owner as the screen lets it be: in the same corner.
    EXPECT_GE(outer.right(), available.right() - 16);
    EXPECT_GE(outer.bottom(), available.bottom() - 16);
    EXPECT_GE(help->height(), 400);  // still a useful size
    Shutdown(app);
}

TEST(AboutDlg, VersionLinksAndWarning)
{
    EXPECT_EQ(CAboutDlg::VersionText(), QStringLiteral("2.0 (Build 1043 )"));
    CAboutDlg about;
    EXPECT_EQ(about.objectName(), QStringLiteral("idd_100"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Velkor"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("idc_1002"))->text(), QStringLiteral("2.0 (Build 1043 )"));
    auto* mail = about.findChild<QLabel*>(QStringLiteral("idc_1000"));
    auto* web = about.findChild<QLabel*>(QStringLiteral("idc_1001"));
    ASSERT_TRUE(mail && web);
    EXPECT_EQ(mail->toolTip(), QStringLiteral("Send mail to Harrowen"));
    EXPECT_TRUE(mail->text().contains(QStringLiteral("mailto:support@harrowen.example")));
    EXPECT_EQ(web->toolTip(), QStringLiteral("Open Harrowen www pages"));
    auto* warning = about.findChild<QPlainTextEdit*>(QStringLiteral("idc_1048"));
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isReadOnly());
    EXPECT_FALSE(warning->toPlainText().isEmpty());
}
