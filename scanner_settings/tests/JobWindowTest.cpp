// The job window driven by a scan worker on its own thread, its widget-free pieces, and the Set Password dialog.
#include "SettingsFixture.h"

#include "DialogParts.h"
#include "JobProgress.h"
#include "JobWnd.h"
#include "PasswordDlg.h"
#include "qzctlgset/SettingsDialogs.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/HelpService.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// The ceiling of every wait for something the test expects: the wait ends as soon as it happens, so the ceiling
// only bounds a failing test, however busy the machine.
constexpr int kCeilingMs = 60000;

TEST(JobProgressTest, PercentAndElapsedTime)
{
    const struct {
        int32_t processed, total, percent;
    } percents[] = {{0, 0, 100}, {-1, 10, 0}, {-1, 0, 0}, {5, 10, 50}, {1, 3, 33},
                    {2, 3, 67},  {1, 200, 1}, {10, 10, 100}, {11, 10, 100}, {2147483646, 2147483647, 100}};
    for (const auto& c : percents)
        EXPECT_EQ(ComputePercent(c.processed, c.total), c.percent) << c.processed << "/" << c.total;

    EXPECT_EQ(FormatElapsed(0), "0:00:00");
    EXPECT_EQ(FormatElapsed(59999), "0:00:59");
    EXPECT_EQ(FormatElapsed(3723000), "1:02:03");
    EXPECT_EQ(FormatElapsed(int64_t(100) * 3600 * 1000), "100:00:00");
}

TEST(JobProgressTest, FitPathCutsAfterSeparators)
{
    // Every character is one pixel wide.
    const TextMeasure measure = [](const QString& text) { return int(text.size()); };
    const struct {
        const char* text;
        int width;
        const char* shown;
    } cases[] = {
        {"", 0, ""},
        {"c:\\photos\\2004", 14, "c:\\photos\\2004"},
        {"c:\\photos\\2004\\img.jpg", 16, "c:\\photos\\..."},
        {"c:\\photos\\2004\\img.jpg", 20, "c:\\photos\\2004\\..."},
        {"/media/cd/a.zip#inner/file.txt", 25, "/media/cd/a.zip#inner/..."},
        {"/media/cd/a.zip#inner/file.txt", 20, "/media/cd/a.zip#..."},
        {"averyveryverylongname", 10, "a..."},
        {"averyveryverylongname", 3, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitPath(QString::fromLatin1(c.text), c.width, measure), QString::fromLatin1(c.shown)) << c.text;

    // Only the first 519 characters are considered: the separator at 600 is never a cut point.
    const QString longPath = QString(300, u'a') + u'\\' + QString(299, u'b') + u'\\' + QStringLiteral("c");
    EXPECT_EQ(FitPath(longPath, 400, measure), QString(300, u'a') + QStringLiteral("\\..."));
}

TEST(JobProgressTest, FitPathCutsOnWholeCharacters)
{
    const TextMeasure measure = [](const QString& text) { return int(text.size()); };
    const QString emoji = QStringLiteral("\U0001F600");
    // A path that begins with a character outside the basic plane keeps both of its units.
    EXPECT_EQ(FitPath(emoji + QStringLiteral("averylongname"), 5, measure), emoji + QStringLiteral("..."));
}

class JobSettingsFileTest : public ::testing::Test {
protected:
    void Write(const QByteArray& text)
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Settings files are UTF-16LE.
        const QString unicode = QString::fromLatin1(text);
        file.write(reinterpret_cast<const char*>(unicode.utf16()), unicode.size() * 2);
    }
    QTemporaryDir m_dir;
    QString m_path = ScanningSettingsPath(m_dir.path() + "/");
};

TEST_F(JobSettingsFileTest, AutoCloseReadAndWritten)
{
    EXPECT_FALSE(LoadAutoClose(m_path));  // no file yet
    const struct {
        const char* text;
        bool autoClose;
    } files[] = {
        {"<setup><close>true</close></setup>", true},  {"<setup><close>FALSE</close></setup>", false},
        {"<setup><close>yes</close></setup>", true},   {"<setup><other>true</other></setup>", false},
        {"<options><close>true</close></options>", false}, {"<setup><close>true</close>", false},
    };
    for (const auto& f : files) {
        Write(f.text);
        EXPECT_EQ(LoadAutoClose(m_path), f.autoClose) << f.text;
    }
    for (bool value : {true, false}) {
        ASSERT_TRUE(SaveAutoClose(m_path, value));
        EXPECT_EQ(LoadAutoClose(m_path), value);
    }
    EXPECT_FALSE(SaveAutoClose(m_dir.path() + "/missing/qzScanning.xml", true));
}

// The main window: receives the end notices and notes whether the worker had ended when each arrived.
class CNoticeReceiver : public QWidget {
    Q_OBJECT
public:
    explicit CNoticeReceiver(QZ_SHARED_PARSER* state) : m_state(state) {}
    Q_INVOKABLE void OnParsingFinished(int wParam, void* job)
    {
        notices.append(wParam);
        jobs.append(job);
        if (wParam == 0)
            zeroAfterDone = m_state->doneEvent.IsSet();
    }
    QList<int> notices;
    QList<void*> jobs;
    bool zeroAfterDone = false;

private:
    QZ_SHARED_PARSER* m_state;
};

// A scan worker on its own thread: counts, then works through files until it is told to stop or is cancelled.
class CFakeWorker {
public:
    CFakeWorker(QZ_SHARED_PARSER& state, int files) : m_state(state), m_files(files) {}
    ~CFakeWorker() { Join(); }

    enum Ending { AfterFiles, AtCancel, AtRelease };
    // AtCancel: after the files it waits for a cancel or Release(); AtRelease: only for Release() (a worker
    // that does not end).
    void Start(Ending ending = AfterFiles)
    {
        m_state.doneEvent.Reset();
        m_thread = std::thread([this, ending] { Run(ending); });
    }
    void Release() { m_release = true; }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Runs on the worker thread between two files.
    std::function<void()> betweenFiles;
    std::atomic<int> filesDone{0};
    std::atomic<bool> atPauseGate{false};  // the worker waits at its pause gate

private:
    void Run(Ending ending)
    {
        IScanJobSink* sink = m_state.jobSink;
        SScanCounters counters;
        counters.counting = true;
        sink->ScanStarted(true);
        counters.totalFiles = m_files;
        sink->ScanFile(QStringLiteral("/media/cd/counted"), counters);
        counters.counting = false;
        counters.processedFiles = -1;
        sink->ScanStarted(false);
        counters.processedFiles = 0;
        sink->ScanFolder(QStringLiteral("/media/cd/"), counters);
        bool cancelled = false;
        for (int file = 0; file < m_files && !cancelled; ++file) {
            ++counters.processedFiles;
            ++counters.scannedFolders;
            sink->ScanFile(QStringLiteral("/media/cd/file%1").arg(file), counters);
            if (m_state.runState == 0) {
                atPauseGate = true;
                m_state.pauseEvent.Wait();
                atPauseGate = false;
            }
            cancelled = m_state.runState == -1;
            if (betweenFiles)
                betweenFiles();
            ++filesDone;
        }
        while (ending != AfterFiles && !m_release && (ending == AtRelease || m_state.runState != -1))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancelled = cancelled || m_state.runState == -1;
        if (!cancelled) {
            sink->ScanRefresh(QStringLiteral("/media/cd/last"), counters);
            sink->ScanFinished();
        }
        m_state.job->action = cancelled ? QZ_JOB_CANCELLED : QZ_JOB_COMMIT;
        sink->ScanEnded();
        m_state.doneEvent.Set();
    }

    QZ_SHARED_PARSER& m_state;
    int m_files;
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

class JobWindowTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        job.sourceRootPath = QStringLiteral("/media/cd/");
        state->job = &job;
        state->runState = 1;
        receiver = std::make_unique<CNoticeReceiver>(state.get());
        state->endNoticeReceiver = receiver.get();
        state->endNoticeJob = &job;
        SetErrorMessageReceiver(qApp, [this](const CErrorMessage& message) {
            reports.append(message.Text());
            if (message.flags & QZ_MSG_TO_LOG)
                logged.append(message.Text());
        });
    }
    void TearDown() override
    {
        ClearErrorMessageReceiver();
        if (state->jobWindow)
            delete state->jobWindow.data();
        SettingsTest::TearDown();
    }
    // Makes the window through the entry point, with a short close timer.
    CJobWnd* Open(bool autoClose = false)
    {
        if (autoClose) {
            EXPECT_TRUE(SaveAutoClose(ScanningSettingsPath(state->dataFolder), true));
        }
        EXPECT_EQ(qzCreateJobWindow(state.get()), 0);
        auto* window = qobject_cast<CJobWnd*>(state->jobWindow.data());
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(state->jobSink, window);
        window->setCloseInterval(5);
        return window;
    }
    // Waits until the window deleted itself, then delivers what it queued before.
    bool WaitGone()
    {
        const bool gone = QTest::qWaitFor([this] { return state->jobWindow.isNull(); }, kCeilingMs);
        QCoreApplication::sendPostedEvents();
        return gone;
    }

    CParserParam job;
    std::unique_ptr<CNoticeReceiver> receiver;
    QStringList reports;
    QStringList logged;  // the reports that go to the run log
};

TEST_F(JobWindowTest, InitialStateOfTheWindow)
{
    CJobWnd* window = Open();
    EXPECT_EQ(window->windowTitle(), "Scanning");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), receiver.get());  // owned by the main window: it stays in front of it
    EXPECT_EQ(Child<QLabel>(*window, "idc_23014")->text(), "/media/cd/");  // the scripted shell's display name
    EXPECT_EQ(Child<QLabel>(*window, "idc_23176")->text(), "Analyzing...");
    EXPECT_EQ(Child<QLabel>(*window, "idc_23175")->text(), "0%");
    for (int id : {23171, 23152, 23153, 23172, 23063, 23132})
        EXPECT_EQ(Child<QLabel>(*window, ControlName(id))->text(), "0") << id;
    EXPECT_FALSE(Child<QWidget>(*window, "idc_23081")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*window, "idc_23132")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(*window, "idc_23173")->isChecked());
}

TEST_F(JobWindowTest, F1AsksForTheWindowsHelp)
{
    QList<uint32_t> requests;
    SetHelpHandler([&requests](uint32_t context) { requests.append(context); });
    CJobWnd* window = Open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F1);
    SetHelpHandler({});
    EXPECT_EQ(requests, QList<uint32_t>{23019});
}

// Runs a step while the cancel question is open, then answers from the script.
class CQuestionWatcher : public CScriptedPrompts {
public:
    PromptButton ask(const QString& text, const QString& caption, PromptButtons buttons, PromptIcon icon,
                     PromptButton defaultButton, QWidget* owner) override
    {
        during();
        return CScriptedPrompts::ask(text, caption, buttons, icon, defaultButton, owner);
    }
    std::function<void()> during;
};

// The window opens in front of the main window with the keyboard, so that keys and Enter reach it, not the
// catalogue behind it, and keeps it after the cancel question; at the end Close is its default button.
TEST_F(JobWindowTest, TheWindowTakesTheKeyboardAndEnterClosesItAtTheEnd)
{
    receiver->show();
    receiver->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(receiver.get()));
    CJobWnd* window = Open();
    // A tool window counts as active while its owner is: only the application's active window tells.
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, kCeilingMs));
    auto* close = Child<QPushButton>(*window, "idc_23087");
    EXPECT_EQ(QApplication::focusWidget(), close);
    EXPECT_FALSE(close->isDefault());
    // After No to the cancel question the keyboard is back here, also where the window manager gave it to the
    // main window when the box went.
    auto question = std::make_shared<CQuestionWatcher>();
    question->during = [this] {
        receiver->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == receiver.get(); }, kCeilingMs));
    };
    question->answers = {PromptNo};
    CPromptService::install(qApp, question);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(question->texts.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, kCeilingMs));
    CFakeWorker worker(*state, 3);
    worker.Start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return receiver->notices.size() == 1; }, kCeilingMs));
    worker.Join();
    EXPECT_EQ(close->text(), "Close");
    EXPECT_TRUE(close->isDefault());
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(WaitGone());
    EXPECT_EQ(question->texts.size(), 1);
    EXPECT_EQ(receiver->notices, (QList<int>{1, 0}));
}

TEST_F(JobWindowTest, NormalRunWithAutoCloseEndsWithOneThenZero)
{
    CJobWnd* window = Open(true);
    EXPECT_TRUE(Child<QCheckBox>(*window, "idc_23173")->isChecked());
    CFakeWorker worker(*state, 50);
    worker.Start();
    ASSERT_TRUE(WaitGone());
    EXPECT_EQ(receiver->notices, (QList<int>{1, 0}));
    EXPECT_EQ(receiver->jobs, (QList<void*>{&job, &job}));
    EXPECT_TRUE(receiver->zeroAfterDone);
    EXPECT_EQ(job.action, QZ_JOB_COMMIT);
    EXPECT_TRUE(prompts->texts.isEmpty());
    EXPECT_EQ(state->jobSink, nullptr);
    EXPECT_TRUE(LoadAutoClose(ScanningSettingsPath(state->dataFolder)));
}

TEST_F(JobWindowTest, FinishedWindowShowsTheEndAndClosesWithoutQuestion)
{
    CJobWnd* window = Open();
    CFakeWorker worker(*state, 7);
    worker.Start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return receiver->notices.size() == 1; }, kCeilingMs));
    worker.Join();
    QTest::qWait(150);  // the last values are shown at once at the end; give late paints a chance anyway
    EXPECT_EQ(Child<QLabel>(*window, "idc_23176")->text(), "Finished");
    EXPECT_EQ(Child<QLabel>(*window, "idc_23175")->text(), "100%");
    EXPECT_EQ(Child<QLabel>(*window, "idc_23171")->text(), "7");
    EXPECT_EQ(Child<QLabel>(*window, "idc_23152")->text(), "7");
    EXPECT_EQ(Child<QLabel>(*window, "idc_23172")->text(), "7");
    EXPECT_TRUE(Child<QWidget>(*window, "idc_23081")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*window, "idc_23066")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(*window, "idc_23168")->isHidden());
    EXPECT_EQ(Child<QPushButton>(*window, "idc_23087")->text(), "Close");
    EXPECT_TRUE(window->isVisible());

    Click(*window, 23087);
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(WaitGone());
    EXPECT_TRUE(prompts->texts.isEmpty());
    EXPECT_EQ(receiver->notices, (QList<int>{1, 0}));
    EXPECT_FALSE(LoadAutoClose(ScanningSettingsPath(state->dataFolder)));
}

TEST_F(JobWindowTest, CancelConfirmedEndsWithZeroOnly)
{
    CJobWnd* window = Open();
    CFakeWorker worker(*state, 1);
    worker.Start(CFakeWorker::AtCancel);
    prompts->answers = {PromptYes};
    EXPECT_TRUE(window->close());  // the close box asks like Cancel, and learns the answer
    EXPECT_EQ(prompts->texts, QStringList{"Are you sure you want to cancel the scanning?"});
    EXPECT_EQ(state->runState, -1);
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(WaitGone());
    EXPECT_EQ(receiver->notices, QList<int>{0});
    EXPECT_TRUE(receiver->zeroAfterDone);
    EXPECT_EQ(job.action, QZ_JOB_CANCELLED);
}

// The window ends the job when the worker says it has ended, not at a look of its close timer (an hour here).
TEST_F(JobWindowTest, AClosedWindowEndsWhenTheWorkerDoes)
{
    const struct {
        const char* name;
        bool autoClose;
        CFakeWorker::Ending ending;
        PromptButton answer;  // to the cancel question, when one comes
        QList<int> notices;
    } cases[] = {
        {"cancelled", false, CFakeWorker::AtCancel, PromptYes, {0}},
        {"finished, then closed", false, CFakeWorker::AfterFiles, PromptNo, {1, 0}},
        {"closed by itself", true, CFakeWorker::AfterFiles, PromptNo, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        receiver->notices.clear();
        state->runState = 1;
        CJobWnd* window = Open(c.autoClose);
        window->setCloseInterval(3600 * 1000);
        CFakeWorker worker(*state, 3);
        prompts->answers = {c.answer};
        worker.Start(c.ending);
        if (c.ending == CFakeWorker::AtCancel) {
            ASSERT_TRUE(QTest::qWaitFor([&worker] { return worker.filesDone == 3; }, kCeilingMs));
            Click(*window, 23087);
        } else if (!c.autoClose) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return !receiver->notices.isEmpty(); }, kCeilingMs));
            worker.Join();
            Click(*window, 23087);
        }
        ASSERT_TRUE(WaitGone());
        EXPECT_EQ(receiver->notices, c.notices);
        EXPECT_TRUE(receiver->zeroAfterDone);
    }
}

TEST_F(JobWindowTest, CancelDeclinedKeepsRunningOrPaused)
{
    CJobWnd* window = Open();
    for (PromptButton answer : {PromptNo, PromptCancel}) {
        state->runState = 1;
        prompts->answers = {answer};
        Click(*window, 23087);
        EXPECT_EQ(state->runState, 1);
        EXPECT_TRUE(state->pauseEvent.IsSet());
        EXPECT_TRUE(window->isVisible());
    }
    prompts->answers = {PromptNo};
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    Click(*window, 23066);  // pause
    EXPECT_EQ(state->runState, 0);
    EXPECT_FALSE(state->pauseEvent.IsSet());
    EXPECT_EQ(Child<QPushButton>(*window, "idc_23066")->text(), "Resume");
    prompts->answers = {PromptNo};
    Click(*window, 23087);
    EXPECT_EQ(state->runState, 0);
    EXPECT_FALSE(state->pauseEvent.IsSet());
    Click(*window, 23066);  // resume
    EXPECT_EQ(state->runState, 1);
    EXPECT_TRUE(state->pauseEvent.IsSet());
    EXPECT_EQ(Child<QPushButton>(*window, "idc_23066")->text(), "Pause");
    EXPECT_TRUE(receiver->notices.isEmpty());
}

// The cancel question stands over the window, whichever window was active. While it is open Pause can do nothing
// and is off; after No it is back with the label it had (Pause while running, Resume when the user paused), and
// stays off when the scan stopped meanwhile.
TEST_F(JobWindowTest, TheCancelQuestionStandsOverTheWindowWithPauseOff)
{
    CJobWnd* window = Open();
    window->ScanStarted(false);
    auto* pause = Child<QPushButton>(*window, "idc_23066");
    auto question = std::make_shared<CQuestionWatcher>();
    bool offDuringTheQuestion = false;
    CPromptService::install(qApp, question);
    const struct {
        const char* name;
        bool userPaused;
        bool stopsMeanwhile;
        const char* labelAfter;
    } cases[] = {{"running", false, false, "Pause"}, {"paused", true, false, "Resume"}, {"stopped", true, true, "Resume"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.userPaused != (pause->text() == "Resume"))
            Click(*window, 23066);
        question->during = [&] {
            offDuringTheQuestion = !pause->isEnabled();
            if (c.stopsMeanwhile) {
                window->ScanStopped(QStringLiteral("Cannot read the medium."));
                QTest::qWait(20);
            }
        };
        offDuringTheQuestion = false;
        question->answers = {PromptNo};
        Click(*window, 23087);
        EXPECT_TRUE(offDuringTheQuestion);
        EXPECT_EQ(pause->isEnabled(), !c.stopsMeanwhile);
        EXPECT_EQ(pause->text(), c.labelAfter);
    }
    EXPECT_EQ(question->owners, (QList<QWidget*>{window, window, window}));
}

TEST_F(JobWindowTest, TheCancelQuestionHoldsTheWorkerUntilAnswered)
{
    CJobWnd* window = Open();
    CFakeWorker worker(*state, 300);
    worker.betweenFiles = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    auto question = std::make_shared<CQuestionWatcher>();
    int heldFrom = -1;
    question->during = [&] {
        EXPECT_EQ(state->runState, 0);
        EXPECT_FALSE(state->pauseEvent.IsSet());
        EXPECT_TRUE(QTest::qWaitFor([&] { return worker.atPauseGate.load(); }, kCeilingMs));
        heldFrom = worker.filesDone;
        QTest::qWait(100);
        EXPECT_EQ(worker.filesDone, heldFrom);
    };
    question->answers = {PromptNo};
    CPromptService::install(qApp, question);
    worker.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.filesDone > 0; }, kCeilingMs));
    Click(*window, 23087);
    EXPECT_LT(heldFrom, 300);
    // No lets it run on to its end.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !receiver->notices.isEmpty(); }, kCeilingMs));
    EXPECT_EQ(worker.filesDone, 300);
    EXPECT_EQ(receiver->notices, QList<int>{1});
}

TEST_F(JobWindowTest, TheStateLineSaysPausedWhileTheWorkerIsHeld)
{
    CJobWnd* window = Open();
    const auto stateLine = [window] { return Child<QLabel>(*window, "idc_23176")->text(); };
    // Paused in the counting pass, then in the work pass by the button and by the cancel question.
    Click(*window, 23066);
    EXPECT_EQ(stateLine(), "Paused");
    Click(*window, 23066);
    EXPECT_EQ(stateLine(), "Analyzing...");
    window->ScanStarted(false);
    QTest::qWait(20);
    EXPECT_EQ(stateLine(), "Processing...");
    auto question = std::make_shared<CQuestionWatcher>();
    QString duringTheQuestion;
    question->during = [&] { duringTheQuestion = stateLine(); };
    question->answers = {PromptNo, PromptNo, PromptNo};
    CPromptService::install(qApp, question);
    Click(*window, 23087);
    EXPECT_EQ(duringTheQuestion, "Paused");
    EXPECT_EQ(stateLine(), "Processing...");
    Click(*window, 23066);
    EXPECT_EQ(stateLine(), "Paused");
    Click(*window, 23087);  // a scan the user paused stays paused after No
    EXPECT_EQ(stateLine(), "Paused");
    Click(*window, 23066);
    EXPECT_EQ(stateLine(), "Processing...");
    // A stop that arrives while the question is open stays on the line after No.
    const QString reason = QStringLiteral("Cannot read the medium.");
    question->during = [&] {
        window->ScanStopped(reason);
        QTest::qWait(20);
    };
    Click(*window, 23087);
    EXPECT_EQ(stateLine(), reason);
}

TEST_F(JobWindowTest, ACancelByTheWorkerIsNeverUndoneByTheWindow)
{
    CJobWnd* window = Open();
    state->runState = -1;
    Click(*window, 23066);  // pause
    EXPECT_EQ(state->runState, -1);
    EXPECT_TRUE(state->pauseEvent.IsSet());
    Click(*window, 23066);
    EXPECT_EQ(state->runState, -1);

    for (const int32_t before : {1, 0}) {
        SCOPED_TRACE(before);
        state->runState = before;
        // The worker cancels the scan while the question is open.
        auto question = std::make_shared<CQuestionWatcher>();
        question->during = [this] {
            state->runState = -1;
            state->pauseEvent.Set();
        };
        question->answers = {PromptNo};
        CPromptService::install(qApp, question);
        Click(*window, 23087);
        EXPECT_EQ(question->texts.size(), 1);
        EXPECT_EQ(state->runState, -1);
        EXPECT_TRUE(state->pauseEvent.IsSet());
    }
}

TEST_F(JobWindowTest, CancelWakesAPausedWorker)
{
    CJobWnd* window = Open();
    CFakeWorker worker(*state, 1000);
    std::atomic<bool> paused{false};
    worker.betweenFiles = [&] {
        if (!paused.exchange(true)) {
            QMetaObject::invokeMethod(window, [window] { Click(*window, 23066); }, Qt::BlockingQueuedConnection);
        }
    };
    worker.Start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return state->runState == 0; }, kCeilingMs));
    prompts->answers = {PromptYes};
    Click(*window, 23087);
    ASSERT_TRUE(WaitGone());
    EXPECT_EQ(receiver->notices, QList<int>{0});
    EXPECT_EQ(job.action, QZ_JOB_CANCELLED);
}

TEST_F(JobWindowTest, WorkerCancelAfterReadErrorClosesWithoutQuestion)
{
    CJobWnd* window = Open();
    CFakeWorker worker(*state, 3);
    worker.betweenFiles = [window] { window->CancelScan(); };
    worker.Start();
    ASSERT_TRUE(WaitGone());
    EXPECT_TRUE(prompts->texts.isEmpty());
    EXPECT_EQ(receiver->notices, QList<int>{0});
    EXPECT_EQ(job.action, QZ_JOB_CANCELLED);
}

TEST_F(JobWindowTest, ScanStoppedOnAFailureShowsItUntilClosed)
{
    CJobWnd* window = Open(true);  // auto-close does not take a failure out of sight
    const QString reason = QStringLiteral("Cannot write to the catalogue file '/catalogs/Disk.tmp': No space left on "
                                          "device. The scan stopped without storing anything.");
    CFakeWorker worker(*state, 3);
    worker.betweenFiles = [&] {
        if (state->runState.exchange(-1) != -1)
            window->ScanStopped(reason);
    };
    worker.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QLabel>(*window, "idc_23176")->text() == reason; }, kCeilingMs));
    worker.Join();
    QTest::qWait(50);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(Child<QWidget>(*window, "idc_23066")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(*window, "idc_23087")->text(), "Close");
    EXPECT_TRUE(receiver->notices.isEmpty());
    // The reason takes several lines: the window grows for them and the counters keep their room.
    const QWidget* summary = window->findChild<QGroupBox*>();
    EXPECT_GE(summary->height(), summary->minimumSizeHint().height());

    Click(*window, 23087);
    ASSERT_TRUE(WaitGone());
    EXPECT_TRUE(prompts->texts.isEmpty());
    EXPECT_EQ(receiver->notices, QList<int>{0});
    EXPECT_EQ(job.action, QZ_JOB_CANCELLED);
}

TEST_F(JobWindowTest, TheElapsedTimeStopsWithTheScan)
{
    // Both endings that leave the window open: the time shown stays while the window waits to be closed.
    const std::function<void(CJobWnd*)> endings[] = {
        [](CJobWnd* window) { window->ScanStopped(QStringLiteral("Cannot read the medium.")); },
        [](CJobWnd* window) { window->ScanFinished(); },
    };
    for (const auto& end : endings) {
        CJobWnd* window = Open();
        const auto elapsed = [window] { return Child<QLabel>(*window, "idc_23132")->text(); };
        window->ScanStarted(false);
        end(window);
        QTest::qWait(20);  // the end reaches the window
        const QString atTheEnd = elapsed();
        QTest::qWait(1600);  // three ticks of a running clock, past one second
        EXPECT_EQ(elapsed(), atTheEnd);
        window->resize(window->width() + 40, window->height());  // shows the members again
        QCoreApplication::processEvents();
        EXPECT_EQ(elapsed(), atTheEnd);
        state->runState = -1;
        state->doneEvent.Set();
        Click(*window, 23087);
        ASSERT_TRUE(WaitGone());
    }
}

TEST_F(JobWindowTest, SettingsThatCannotBeWrittenStillEndTheJob)
{
    CJobWnd* window = Open();
    state->dataFolder = dir.filePath("missing") + "/";
    CFakeWorker worker(*state, 2);
    worker.betweenFiles = [window] { window->CancelScan(); };
    worker.Start();
    ASSERT_TRUE(WaitGone());
    // A worker slow to end on a busy machine may be reported as well ("End of scanning").
    EXPECT_EQ(reports.count("The scanning settings could not be saved."), 1);
    EXPECT_EQ(receiver->notices, QList<int>{0});
}

TEST_F(JobWindowTest, PasswordQuestionBlocksTheWorkerUntilAnswered)
{
    Open();
    std::atomic<int> answers[3] = {-1, -1, -1};
    OnDialog([this](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "idd_23030");
        EXPECT_EQ(Child<QLineEdit>(dialog, "idc_23168")->text(), "/media/cd/secret.zip");
        EXPECT_TRUE(Child<QWidget>(dialog, "idc_23199")->isEnabled());
        EXPECT_FALSE(Child<QWidget>(dialog, "idc_23188")->isEnabled());
        Child<QComboBox>(dialog, "idc_23186")->setEditText("opensesame");
        return Finish(dialog, true);
    });
    OnDialog([this](QDialog& dialog) {
        Child<QCheckBox>(dialog, "idc_23199")->setChecked(true);
        return Finish(dialog, false);
    });
    state->doneEvent.Reset();
    std::thread worker([&] {
        for (auto& answer : answers)
            answer = state->jobSink->AskPassword(QStringLiteral("/media/cd/secret.zip")) ? 1 : 0;
        state->doneEvent.Set();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers[2] != -1; }, kCeilingMs));
    worker.join();
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(answers[2], 0);  // "Do not show again" holds for the rest of the scan, even after Cancel
    EXPECT_EQ(state->passwords, QStringList{"opensesame"});
}

// After the password dialog the keyboard is back where it was in the scanning window, also where the window
// manager gave it to the main window when the dialog went: the Return meant for Close never opens a volume there.
TEST_F(JobWindowTest, TheKeyboardReturnsToTheWindowAfterThePasswordDialog)
{
    receiver->show();
    receiver->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(receiver.get()));
    CJobWnd* window = Open();
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, kCeilingMs));
    auto* autoClose = Child<QCheckBox>(*window, "idc_23173");
    autoClose->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), autoClose);
    OnDialog([this](QDialog& dialog) {
        receiver->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == receiver.get(); }, kCeilingMs));
        return Finish(dialog, false);
    });
    state->doneEvent.Reset();
    std::atomic<int> answer = -1;
    std::thread worker([&] {
        answer = state->jobSink->AskPassword(QStringLiteral("/media/cd/secret.zip")) ? 1 : 0;
        state->doneEvent.Set();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer != -1; }, kCeilingMs));
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, kCeilingMs));
    EXPECT_EQ(QApplication::focusWidget(), autoClose);
}

TEST_F(JobWindowTest, WorkerThatDoesNotEndIsReportedOnceAndAwaited)
{
    CJobWnd* window = Open();
    CFakeWorker worker(*state, 1);
    worker.Start(CFakeWorker::AtRelease);
    prompts->answers = {PromptYes};
    Click(*window, 23087);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !reports.isEmpty(); }, kCeilingMs));
    QTest::qWait(100);  // many more ticks
    EXPECT_EQ(reports, QStringList{"End of scanning"});
    EXPECT_EQ(logged, reports);
    EXPECT_FALSE(state->jobWindow.isNull());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(receiver->notices.isEmpty());
    worker.Release();
    ASSERT_TRUE(WaitGone());
    EXPECT_EQ(receiver->notices, QList<int>{0});
    EXPECT_TRUE(receiver->zeroAfterDone);
    EXPECT_EQ(job.action, QZ_JOB_CANCELLED);  // the worker's own answer
}

TEST_F(JobWindowTest, FinishedDuringTheCancelQuestion)
{
    // Yes discards the scan although the worker finished while the question was open, and says so (the worker
    // could not); no keeps it.
    const struct {
        PromptButton answer;
        QList<int> notices;
        int32_t action;
        QStringList reports;
    } cases[] = {{PromptNo, {1, 0}, QZ_JOB_COMMIT, {}},
                 {PromptYes, {0}, QZ_JOB_CANCELLED, {QzScanCancelledText()}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        receiver->notices.clear();
        reports.clear();
        logged.clear();
        CJobWnd* window = Open(true);
        auto question = std::make_shared<CQuestionWatcher>();
        CFakeWorker worker(*state, 1);
        question->during = [&worker, this] {
            worker.Release();
            EXPECT_TRUE(QTest::qWaitFor([this] { return state->doneEvent.IsSet(); }, kCeilingMs));
            QTest::qWait(20);  // the worker's end reaches the window
        };
        question->answers = {c.answer};
        CPromptService::install(qApp, question);
        state->runState = 1;
        worker.Start(CFakeWorker::AtRelease);
        ASSERT_TRUE(QTest::qWaitFor([&worker] { return worker.filesDone == 1; }, kCeilingMs));
        Click(*window, 23087);
        ASSERT_TRUE(WaitGone());
        worker.Join();
        EXPECT_EQ(receiver->notices, c.notices);
        EXPECT_TRUE(receiver->zeroAfterDone);
        EXPECT_EQ(job.action, c.action);
        EXPECT_EQ(question->texts.size(), 1);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(logged, c.reports);
    }
}

TEST_F(JobWindowTest, ASlowFileShowsItsPathWhileTheTimeGoesOn)
{
    CJobWnd* window = Open();
    SScanCounters counters;
    counters.totalFiles = 2;
    counters.processedFiles = 1;
    // The worker starts on a file that takes long: nothing more comes from it for a while.
    window->ScanStarted(false);
    window->ScanFile(QStringLiteral("/media/cd/big.gif"), counters);
    const auto shown = [window](int id) { return Child<QLabel>(*window, ControlName(id))->text(); };
    // Ticks that come late on a busy machine may pass a second over: any time past the start will do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(23132) != "0" && shown(23132) != "0:00:00"; }, kCeilingMs))
        << shown(23132).toStdString();
    EXPECT_EQ(shown(23168), "/media/cd/big.gif");
    EXPECT_EQ(shown(23152), "1");
}

class PasswordDlgTest : public SettingsTest {};

TEST_F(PasswordDlgTest, HelpOnlyOutsideAScan)
{
    QList<uint32_t> requests;
    SetHelpHandler([&requests](uint32_t context) { requests.append(context); });
    for (bool scanMode : {true, false}) {
        CPasswordDlg dialog(state.get(), scanMode, QString());
        Click(dialog, 9);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_F1);
    }
    SetHelpHandler({});
    EXPECT_EQ(requests, (QList<uint32_t>{23030, 23030}));
}

// A scan asks only when every listed password failed on the file: a question with a list says they were wrong.
TEST_F(PasswordDlgTest, AScanQuestionSaysTheListedPasswordsWereWrong)
{
    const struct {
        bool scanMode;
        QStringList passwords;
        bool told;
    } cases[] = {
        {true, {}, false},
        {true, {"typed last time"}, true},
        {false, {"kept"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passwords.size() + (c.scanMode ? 10 : 0));
        state->passwords = c.passwords;
        CPasswordDlg dialog(state.get(), c.scanMode, "/media/a.zip#s.txt");
        EXPECT_EQ(!Child<QLabel>(dialog, "idc_wrong_password")->isHidden(), c.told);
    }
}

TEST_F(PasswordDlgTest, EditsTheListOutsideAScan)
{
    state->passwords = {"one", "Two"};
    CPasswordDlg dialog(state.get(), false, QString());
    EXPECT_FALSE(Child<QWidget>(dialog, "idc_23199")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(dialog, "idc_23168")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(dialog, "idc_23191")->isEnabled());
    auto* combo = Child<QComboBox>(dialog, "idc_23186");
    ASSERT_EQ(combo->count(), 2);

    // Exact, case-sensitive duplicates are not added; the existing item is selected.
    for (const char* typed : {"two", "Two", "", "one"}) {
        combo->setEditText(QString::fromLatin1(typed));
        Click(dialog, 23189);
    }
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), 0);
    combo->setEditText(QString(600, u'x'));
    Click(dialog, 23189);
    EXPECT_EQ(combo->itemText(3), QString(499, u'x'));

    combo->setCurrentIndex(1);
    Click(dialog, 23188);  // removes "Two"
    combo->setCurrentIndex(-1);
    combo->setEditText("typed");
    Click(dialog, 23188);  // no selection: clears the typed text
    EXPECT_EQ(combo->currentText(), "");
    EXPECT_EQ(combo->count(), 3);

    combo->setEditText("kept without Add");
    dialog.accept();
    EXPECT_EQ(state->passwords, (QStringList{"one", "two", QString(499, u'x'), "kept without Add"}));
}

TEST_F(PasswordDlgTest, CancelAndRemoveAllLeaveTheListOrEmptyIt)
{
    state->passwords = {"one"};
    {
        CPasswordDlg dialog(state.get(), false, QString());
        Click(dialog, 23187);
        dialog.reject();
    }
    EXPECT_EQ(state->passwords, QStringList{"one"});
    CPasswordDlg dialog(state.get(), false, QString());
    Click(dialog, 23187);
    dialog.accept();
    EXPECT_TRUE(state->passwords.isEmpty());
}

}  // namespace

#include "JobWindowTest.moc"
