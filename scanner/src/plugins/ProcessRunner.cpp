#include "qzcatalog/ProcessRunner.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kPollMilliseconds = 100;
constexpr int32_t kCancelled = -1;

} // namespace

QStringList BuildCommandArguments(const QString& commandTemplate, const QString& input, const QString& output)
{
    QStringList arguments = QProcess::splitCommand(commandTemplate);
    for (QString& argument : arguments) {
        // Replaced in one pass, so that a "%2" inside the input name stays as it is.
        QString built;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument.at(i) == QLatin1Char('%') && i + 1 < argument.size()
                && (argument.at(i + 1) == QLatin1Char('1') || argument.at(i + 1) == QLatin1Char('2'))) {
                built += argument.at(i + 1) == QLatin1Char('1') ? input : output;
                ++i;
            } else {
                built += argument.at(i);
            }
        }
        argument = built;
    }
    return arguments;
}

QZE_ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                             const std::atomic<int32_t>* runState, std::chrono::milliseconds timeout,
                             int* exitCode)
{
    if (exitCode)
        *exitCode = -1;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The program leads a process group of its own, so that what it starts (a wrapper script's children)
    // ends with it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted())
        return QZE_ProcessResult::StartFailed;
    const auto group = pid_t(process.processId());

    QZE_ProcessResult result = QZE_ProcessResult::Finished;
    while (!process.waitForFinished(kPollMilliseconds)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (runState && runState->load() == kCancelled)
            result = QZE_ProcessResult::Cancelled;
        else if (clock.elapsed() >= timeout.count())
            result = QZE_ProcessResult::TimedOut;
        else
            continue;
        // The group is ended while its leader is not yet reaped, so that its number cannot have been reused.
        ::kill(-group, SIGKILL);
        process.kill();
        process.waitForFinished(-1);
        return result;
    }
    // What the program left running in the background ends too. Its leader is reaped by now, but the group's
    // number stays taken while any member lives; with none left the call finds no group.
    ::kill(-group, SIGKILL);
    if (exitCode && process.exitStatus() == QProcess::NormalExit)
        *exitCode = process.exitCode();
    return result;
}
