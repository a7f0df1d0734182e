// Running external commands and naming temporary files.
#include "PictureFixtures.h"
#include "qzcatalog/KelParser.h"
#include "qzcatalog/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(ProcessRunner, NamesStayInsideTheirArguments)
{
    // The input holds spaces, both kinds of quote and a literal "%2". The expected lists keep it
    // whole and unchanged, so names are substituted only once and are never split.
    const QString input = QStringLiteral("/in/-a b \"c\" 'd' %2.txt");
    const QString output = QStringLiteral("/tmp/qzmp1f.txt");
    struct Case {
        const char* commandTemplate;
        QStringList expected;
    };
    // Quotes group words and are removed. %1 and %2 are replaced wherever they sit inside an
    // argument, %3 stays as written, and "%%1" gives a "%" followed by the input.
    const Case cases[] = {
        {"%1 %2", {input, output}},
        {"-o \"%2\" --in=%1 -x", {QStringLiteral("-o"), output, QStringLiteral("--in=") + input, QStringLiteral("-x")}},
        {"\"two words\" %1%2", {QStringLiteral("two words"), input + output}},
        {"%1", {input}},
        {"%3 %%1", {QStringLiteral("%3"), QStringLiteral("%") + input}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildCommandArguments(QString::fromLatin1(c.commandTemplate), input, output), c.expected)
            << c.commandTemplate;
}

TEST(ProcessRunner, ReportsHowTheRunEnded)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // sh -c takes the argument after the script as $0. The shell writes its pid to that file and
    // then execs sleep, so the pid in the file is the sleeping process.
    const QStringList sleeper = {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 30"), pidFile};
    // A run state of 1 lets the command run and -1 cancels it. The timed-out case passes no run
    // state at all.
    std::atomic<int32_t> running{1};
    std::atomic<int32_t> cancelled{-1};
    struct Case {
        QString program;
        QStringList arguments;
        const std::atomic<int32_t>* runState;
        std::chrono::milliseconds timeout;
        QZE_ProcessResult expected;
    };
    // A non-zero exit code still counts as Finished; only a missing program counts as StartFailed.
    const Case cases[] = {
        {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 3000000 /dev/zero; exit 3")},
         &running, 60s, QZE_ProcessResult::Finished},
        {dir.filePath(QStringLiteral("missing")), {}, &running, 60s, QZE_ProcessResult::StartFailed},
        {QStringLiteral("/bin/sh"), sleeper, &cancelled, 60s, QZE_ProcessResult::Cancelled},
        {QStringLiteral("/bin/sh"), sleeper, nullptr, 300ms, QZE_ProcessResult::TimedOut},
    };
    for (const Case& c : cases) {
        // Without this, a pid file left by the previous case would be checked again.
        QFile::remove(pidFile);
        EXPECT_EQ(RunProcess(c.program, c.arguments, c.runState, c.timeout), c.expected) << qPrintable(c.program);
        QFile pid(pidFile);
        // The file exists only for the cases whose sleeper actually started.
        if (pid.open(QIODevice::ReadOnly)) {
            // The child was killed and reaped.
            EXPECT_NE(::kill(pid.readAll().trimmed().toInt(), 0), 0);
        }
    }
}

// A wrapper script's own children end with it: on a time-out, on a cancel, and when it ends by itself and leaves
// a child running in the background.
TEST(ProcessRunner, TheCommandsChildrenEndWithIt)
{
    struct Case {
        const char* script;
        bool cancel;
        std::chrono::milliseconds timeout;
        QZE_ProcessResult expected;
    };
    // $! is the background sleep's pid. With "wait" the wrapper stays until the time-out or
    // cancel, and without it the wrapper exits at once, leaving the sleep behind.
    const Case cases[] = {
        {"sleep 30 & echo $! > \"$0\"; wait", false, 1s, QZE_ProcessResult::TimedOut},
        {"sleep 30 & echo $! > \"$0\"; wait", true, 60s, QZE_ProcessResult::Cancelled},
        {"sleep 30 & echo $! > \"$0\"", false, 60s, QZE_ProcessResult::Finished},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        const QStringList wrapper = {QStringLiteral("-c"), QString::fromLatin1(c.script), pidFile};
        std::atomic<int32_t> runState{1};
        // The cancel comes once the child is there; the time-out leaves it time to start.
        std::thread canceller([&] {
            // Polls until the wrapper has written the pid file, so the cancel cannot come before
            // the child exists.
            while (c.cancel && !QFile::exists(pidFile))
                std::this_thread::sleep_for(10ms);
            if (c.cancel)
                runState = -1;
        });
        const QZE_ProcessResult result = RunProcess(QStringLiteral("/bin/sh"), wrapper, &runState, c.timeout);
        // The thread must be joined before the next case's variables go out of scope.
        canceller.join();
        EXPECT_EQ(result, c.expected) << c.script;
        QFile file(pidFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.script;
        // This is the background sleep's pid, not the wrapper's.
        const pid_t child = file.readAll().trimmed().toInt();
        ASSERT_GT(child, 0);
        // The child must end within 60 seconds of RunProcess returning; the SIGKILL after it only
        // cleans up on failure.
        EXPECT_TRUE(ProcessEnded(child, 60s)) << c.script;
        ::kill(child, SIGKILL);
    }
}

TEST(ProcessRunner, CancelFromAnotherThreadStopsTheCommandInTheScanThread)
{
    std::atomic<int32_t> runState{1};
    std::atomic<bool> started{false};
    // Starts as Finished, so only an actual Cancelled result passes.
    QZE_ProcessResult result = QZE_ProcessResult::Finished;
    std::thread scan([&] {
        started = true;
        result = RunProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, &runState, 60s);
    });
    // Waits until the thread is running, and the sleep below gives RunProcess time to start
    // /bin/sleep before the cancel.
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(200ms);
    // The store happens on this thread while RunProcess reads runState on the scan thread.
    runState = -1;
    scan.join();
    EXPECT_EQ(result, QZE_ProcessResult::Cancelled);
}

TEST(TempFiles, GetTempNameReservesAFreshName)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // A name is the folder, "qzmp", one to four lowercase hex digits and the extension. The file
    // is created empty with mode 0600.
    const QString first = CKelParser::GetTempName(folder, QStringLiteral(".txt"));
    const QString second = CKelParser::GetTempName(folder, QStringLiteral(".txt"));
    for (const QString& name : {first, second}) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1qzmp[0-9a-f]{1,4}\\.txt$")
                                           .arg(QRegularExpression::escape(folder)))
                        .match(name)
                        .hasMatch())
            << qPrintable(name);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 0);
    }
    EXPECT_NE(first, second);
    // A folder that does not exist gives an empty string rather than a name.
    EXPECT_TRUE(CKelParser::GetTempName(folder + QStringLiteral("missing/"), QStringLiteral(".txt")).isEmpty());
}

TEST(TempFiles, GetTempNameGivesUpWhenEveryNameIsTaken)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Dangling links count as taken.
    for (int number = 0; number < 0x8000; ++number) {
        // arg(number, 0, 16) writes lowercase hex without padding, from qzmp0.t to qzmp7fff.t.
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("qzmp%1.t").arg(number, 0, 16));
        // The link points at "nowhere", so each name exists only as a link.
        ASSERT_EQ(::symlink("nowhere", name.constData()), 0);
    }
    // With all 0x8000 names taken, GetTempName returns an empty string.
    EXPECT_TRUE(CKelParser::GetTempName(folder, QStringLiteral(".t")).isEmpty());
}
