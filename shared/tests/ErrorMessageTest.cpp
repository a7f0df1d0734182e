/*
 * Tests the error-report channel, the prompt service and the help service. The ErrorChannel
 * fixture installs a receiver bound to a QObject on the test thread, and that receiver records
 * each CErrorMessage it is given. Reports are sent from the test thread and from worker threads.
 * While a worker runs, the test thread pumps Qt events so that the cross-thread delivery can run,
 * and the tests expect the sender to stay blocked until the receiver has returned. Log-only
 * records go to a separate log writer on the sending thread when one is set, and to the receiver
 * otherwise. Prompts and help requests likewise go to an installed handler, with fixed fallbacks
 * when none is installed.
 */
#include "qzshared/ErrorMessage.h"
#include "qzshared/HelpService.h"
#include "qzshared/PromptService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Whether the kernel has the thread asleep, waiting for something.
bool ThreadSleeps(pid_t thread)
{
    // Per-thread stat file under Linux's /proc. The number is a kernel thread id from gettid, not
    // a process id.
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "<id> (<name>) <state> ...": the name may hold spaces and brackets of its own.
    const QByteArray line = stat.readAll();
    // The last ')' ends the thread name even when the name holds ')' itself. The state letter sits
    // two bytes later, after ") ", so "12 (a) b) S 1" gives 'S'.
    const qsizetype nameEnd = line.lastIndexOf(')');
    // Only 'S' (interruptible sleep) counts. A running thread, a thread in uninterruptible wait,
    // or an unreadable file all give false.
    return nameEnd >= 0 && line.mid(nameEnd + 2, 1) == "S";
}

// Registers a receiver that records every report it handles; clears it at the end of the test.
class ErrorChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The receiver runs on m_context's thread, which is the test thread, so m_received is only
        // touched there.
        SetErrorMessageReceiver(&m_context, [this](const CErrorMessage& message) { m_received.push_back(message); });
    }
    // Later tests, including those without the fixture, must find no receiver installed.
    void TearDown() override { ClearErrorMessageReceiver(); }

    // Processes events on this (the receiver's) thread until the worker has finished.
    static void RunWhileProcessingEvents(const std::function<void()>& work)
    {
        // Atomic because the worker writes it while this thread polls it.
        std::atomic<bool> done = false;
        std::thread worker([&] {
            work();
            done = true;
        });
        // Each pass handles queued events for up to 5 ms. A worker blocked waiting for the
        // receiver is released only by this pumping, so a plain join would hang.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker.join();
    }

    QObject m_context;
    std::vector<CErrorMessage> m_received;
};

TEST_F(ErrorChannel, RecordFormsCarryTheirFlags)
{
    // Each send form returns 0 once a receiver has taken the record.
    ASSERT_EQ(SendErrorMessage(QStringLiteral("disk full"), QZ_MSG_ERROR, 112), 0);
    ASSERT_EQ(SendText2LogFile(QStringLiteral("note"), 7), 0);
    CErrorMessage nothing;
    ASSERT_EQ(SendErrorMessage(&nothing), 0);

    ASSERT_EQ(m_received.size(), 3u);
    EXPECT_EQ(m_received[0].type, QZ_MSG_ERROR);
    EXPECT_EQ(m_received[0].code, 112u);
    // The text form marks the record for the list and asks for it to be brought into view. The log
    // form gives an information record for the log that is not brought into view. A default record
    // ends up with no type and the list flag.
    EXPECT_EQ(m_received[0].flags, QZ_MSG_TO_LIST);
    EXPECT_EQ(m_received[0].bringIntoView, 1u);
    EXPECT_EQ(m_received[0].Text(), QStringLiteral("disk full"));

    EXPECT_EQ(m_received[1].type, QZ_MSG_INFORMATION);
    EXPECT_EQ(m_received[1].flags, QZ_MSG_TO_LOG);
    EXPECT_EQ(m_received[1].bringIntoView, 0u);

    EXPECT_EQ(m_received[2].type, QZ_MSG_NONE);
    EXPECT_EQ(m_received[2].flags, QZ_MSG_TO_LIST);
}

TEST_F(ErrorChannel, TextIsCutAt512UnitsWithoutSplittingSurrogates)
{
    const QString exact(QZ_ERROR_TEXT_MAX, u'a');
    const QString longer = exact + QStringLiteral("tail");
    // A pair whose high half is unit 512 must not be cut in two.
    const QString pairAtEdge = QString(QZ_ERROR_TEXT_MAX - 1, u'b') + QString::fromUtf8("\xF0\x9F\x92\xBF");
    SendErrorMessage(exact, QZ_MSG_WARNING, 0);
    SendErrorMessage(longer, QZ_MSG_WARNING, 0);
    SendText2LogFile(pairAtEdge, 0);

    ASSERT_EQ(m_received.size(), 3u);
    EXPECT_EQ(m_received[0].Text(), exact);
    EXPECT_EQ(m_received[1].Text(), exact);
    EXPECT_EQ(m_received[2].Text(), QString(QZ_ERROR_TEXT_MAX - 1, u'b'));
}

TEST(ErrorMessageRecord, TextWithoutTerminatorStopsAtTheBufferEnd)
{
    CErrorMessage message;
    // With no zero unit anywhere, Text() must stop at the end of the array rather than read past
    // it.
    std::fill(std::begin(message.text), std::end(message.text), u'x');
    EXPECT_EQ(message.Text(), QString(QZ_ERROR_TEXT_MAX, u'x'));
}

TEST_F(ErrorChannel, WorkerReportReturnsAfterTheReceiverHasRun)
{
    std::atomic<bool> handled = false;
    // Replaces the fixture's recording receiver for this test and checks that delivery happens on
    // the context's thread, not on the worker.
    SetErrorMessageReceiver(&m_context, [&](const CErrorMessage& message) {
        EXPECT_EQ(QThread::currentThread(), m_context.thread());
        EXPECT_EQ(message.Text(), QStringLiteral("from worker"));
        // The sleep widens the window: a send that returned before the receiver finished would
        // read handled as false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        handled = true;
    });
    // -2 is neither result the call can give, so an unchanged value shows the call never returned.
    int32_t result = -2;
    bool handledWhenReturned = false;
    RunWhileProcessingEvents([&] {
        CErrorMessage message;
        message.type = QZ_MSG_WARNING;
        message.SetText(QStringLiteral("from worker"));
        result = SendErrorMessage(&message);
        handledWhenReturned = handled;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(handledWhenReturned);
}

TEST_F(ErrorChannel, ClearingDeliversReportsInFlightAndDropsLaterOnes)
{
    // Stays 0 until the worker has published its kernel thread id.
    std::atomic<pid_t> sender = 0;
    int32_t inFlight = -2;
    std::thread worker([&] {
        sender = gettid();
        inFlight = SendText2LogFile(QStringLiteral("in flight"), 0);
    });
    // The report is in flight once the worker sleeps, waiting for this thread to run the receiver.
    QDeadlineTimer ceiling(60000);
    // Polls until the worker is asleep, taken as blocked in the send. The 60-second ceiling keeps
    // the test from hanging if that never happens.
    while ((sender == 0 || !ThreadSleeps(sender)) && !ceiling.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This thread handles no events here: clearing must still let the waiting worker go.
    ClearErrorMessageReceiver();
    // The join returns only because clearing released the worker. One record in m_received shows
    // that the in-flight report was delivered during clearing, even though this thread pumped no
    // events.
    worker.join();
    EXPECT_EQ(inFlight, 0);
    ASSERT_EQ(m_received.size(), 1u);

    int32_t later = -2;
    RunWhileProcessingEvents([&] { later = SendText2LogFile(QStringLiteral("too late"), 0); });
    // Once cleared, a send returns -1 at once and nothing is recorded.
    EXPECT_EQ(later, -1);
    EXPECT_EQ(m_received.size(), 1u);
}

TEST_F(ErrorChannel, ReceiverMayClearItselfWhileHandlingAWorkersReport)
{
    // The worker's report is in flight until this callback returns, so clearing must not wait for it.
    SetErrorMessageReceiver(&m_context, [this](const CErrorMessage& message) {
        m_received.push_back(message);
        ClearErrorMessageReceiver();
    });
    int32_t first = -2;
    int32_t second = -2;
    RunWhileProcessingEvents([&] {
        first = SendText2LogFile(QStringLiteral("last words"), 0);
        second = SendText2LogFile(QStringLiteral("too late"), 0);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, -1);
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].Text(), QStringLiteral("last words"));
}

TEST_F(ErrorChannel, LogLinesAreWantedWhileAWriterOrAReceiverTakesThem)
{
    EXPECT_TRUE(LogLinesWanted());  // the receiver
    ClearErrorMessageReceiver();
    EXPECT_FALSE(LogLinesWanted());
    // A log writer alone also makes log lines wanted. Passing an empty function removes the
    // writer.
    SetLogLineWriter([](const CErrorMessage&) {});
    EXPECT_TRUE(LogLinesWanted());
    SetLogLineWriter({});
    EXPECT_FALSE(LogLinesWanted());
}

TEST_F(ErrorChannel, LogOnlyRecordsGoToTheLogWriterOnTheSendingThread)
{
    std::vector<std::pair<QString, std::thread::id>> written;
    std::mutex writtenMutex;
    // The writer runs on the sending thread, so its records are guarded by a mutex.
    SetLogLineWriter([&](const CErrorMessage& message) {
        std::lock_guard lock(writtenMutex);
        written.emplace_back(message.Text(), std::this_thread::get_id());
    });
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        EXPECT_EQ(SendText2LogFile(QStringLiteral("log only"), 0), 0);
    });
    worker.join();  // no event processing here: the log-only record must not need the receiver's thread
    CErrorMessage both;
    both.type = QZ_MSG_ERROR;
    // A record flagged for both list and log still goes to the receiver, not the writer. Only "log
    // only" reaches written.
    both.flags = QZ_MSG_TO_LIST | QZ_MSG_TO_LOG;
    both.SetText(QStringLiteral("both"));
    EXPECT_EQ(SendErrorMessage(&both), 0);
    EXPECT_EQ(SendErrorMessage(QStringLiteral("list"), QZ_MSG_INFORMATION, 0), 0);
    SetLogLineWriter({});
    // With the writer gone, a log-only record falls back to the receiver, which is why "after
    // clearing" is the third received text.
    EXPECT_EQ(SendText2LogFile(QStringLiteral("after clearing"), 0), 0);

    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].first, QStringLiteral("log only"));
    EXPECT_EQ(written[0].second, workerId);
    std::vector<QString> received;
    for (const CErrorMessage& message : m_received)
        received.push_back(message.Text());
    EXPECT_EQ(received, (std::vector<QString>{QStringLiteral("both"), QStringLiteral("list"),
                                              QStringLiteral("after clearing")}));
}

// No fixture, so no receiver is installed. Every form returns -1.
TEST(ErrorChannelWithoutReceiver, EveryFormReturnsMinusOne)
{
    CErrorMessage message;
    EXPECT_EQ(SendErrorMessage(&message), -1);
    EXPECT_EQ(SendErrorMessage(QStringLiteral("x"), QZ_MSG_ERROR, 1), -1);
    EXPECT_EQ(SendText2LogFile(QStringLiteral("x"), 1), -1);
}

// Records the text of every message and question it is shown, and answers each question with
// answer.
class ScriptedPrompts : public CPromptHandler {
public:
    void message(const QString& text, const QString&, PromptIcon, QWidget*) override { messages.push_back(text); }
    PromptButton ask(const QString& text, const QString&, PromptButtons, PromptIcon, PromptButton, QWidget*) override
    {
        messages.push_back(text);
        return answer;
    }
    PromptButton answer = PromptNo;
    std::vector<QString> messages;
};

TEST(PromptService, WithoutHandlerAnswersTheDefaultButton)
{
    // With no handler, ask returns the default button when one is given. Without one, the test
    // expects PromptYes for PromptYesNo and PromptRetry for PromptRetryCancel.
    EXPECT_EQ(CPromptService::ask(QStringLiteral("Replace?"), QString(), PromptYesNo), PromptYes);
    EXPECT_EQ(CPromptService::ask(QStringLiteral("Replace?"), QString(), PromptYesNo, PromptIcon::Question, PromptNo),
              PromptNo);
    EXPECT_EQ(CPromptService::ask(QStringLiteral("Go on?"), QString(), PromptRetryCancel), PromptRetry);
    CPromptService::message(QStringLiteral("only logged"), QStringLiteral("Velkor"));
}

TEST(PromptService, HandlerAnswersQuestionsFromAWorker)
{
    QObject context;
    auto handler = std::make_shared<ScriptedPrompts>();
    // The handler is tied to context's thread, so the worker's ask completes only while this
    // thread pumps events.
    CPromptService::install(&context, handler);
    std::atomic<bool> done = false;
    PromptButton answer = PromptNoButton;
    std::thread worker([&] {
        answer = CPromptService::ask(QStringLiteral("Delete?"), QStringLiteral("Velkor"), PromptYesNo);
        CPromptService::message(QStringLiteral("Deleted."), QStringLiteral("Velkor"));
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    // Uninstalled after the join so that no later test reaches a handler whose context is gone.
    CPromptService::uninstall();
    // PromptNo is the handler's scripted answer, which takes precedence over the default button
    // PromptYes.
    EXPECT_EQ(answer, PromptNo);
    EXPECT_EQ(handler->messages, (std::vector<QString>{QStringLiteral("Delete?"), QStringLiteral("Deleted.")}));
}

}  // namespace

TEST(HelpService, RequestsReachTheHandlerUntilItIsCleared)
{
    // With no help handler, RequestHelp returns -1. While a handler is set, it returns 0 and
    // passes the context id through unchanged.
    EXPECT_EQ(RequestHelp(128), -1);
    std::vector<uint32_t> contexts;
    SetHelpHandler([&](uint32_t contextId) { contexts.push_back(contextId); });
    EXPECT_EQ(RequestHelp(23026), 0);
    SetHelpHandler({});
    EXPECT_EQ(RequestHelp(128), -1);
    EXPECT_EQ(contexts, std::vector<uint32_t>{23026});
}
