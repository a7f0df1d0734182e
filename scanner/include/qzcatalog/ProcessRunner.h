// Running an outside program for a parser (external-command parsers, PDF text) under the scan's control.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>

// The arguments of a command template: the template split as a command line (quotes group, no shell), then
// every "%1" inside an argument replaced by the input name and every "%2" by the output name, so that a name
// always stays inside the argument it was put in, whatever it contains.
QStringList BuildCommandArguments(const QString& commandTemplate, const QString& input, const QString& output);

enum class QZE_ProcessResult {
    Finished,     // the program ran to its end (its exit code is not looked at)
    StartFailed,  // the program could not be started
    Cancelled,    // the run state became -1; the program was killed
    TimedOut,     // the time ran out; the program was killed
};

constexpr std::chrono::milliseconds QZ_EXTERNAL_COMMAND_TIMEOUT{300000};

// Starts the program in the calling thread with its standard streams on the null device and waits for its end,
// checking about every 100 ms whether the run state became -1 (cancelled) or the time ran out; then the program
// is killed and reaped. The program leads a process group of its own: whatever of it is still running when the
// call returns (children left in the background) is killed. runState may be null (never cancelled). exitCode,
// when given, receives the program's exit code when it finished normally, else -1.
QZE_ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                             const std::atomic<int32_t>* runState,
                             std::chrono::milliseconds timeout = QZ_EXTERNAL_COMMAND_TIMEOUT,
                             int* exitCode = nullptr);
