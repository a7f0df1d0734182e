// Starts and ends the picture workers of one scan through their parent, a process of the worker program that the
// launcher starts with the first worker and that forks each new one (WorkerParent.h). The parent and its workers
// share one standard error, a pipe the launcher reads while the scanner waits for them: nothing they write reaches
// a terminal, and what they write beyond kMaxDrainBytes between two TakeWords is left in the pipe (a worker that
// writes on then blocks on it). The parent runs in a session of its own and is killed when the thread that started
// it ends.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

class CStallDeadline;
struct SWorkerControl;

class CWorkerLauncher
{
public:
    // executable: the worker program. cancelled: whether the scan was cancelled, which ends the waits that may.
    CWorkerLauncher(QString executable, std::function<bool()> cancelled);
    // Ends the parent, which ends the workers left, and waits for it.
    ~CWorkerLauncher();
    CWorkerLauncher(const CWorkerLauncher&) = delete;
    CWorkerLauncher& operator=(const CWorkerLauncher&) = delete;

    // Asks the parent, started when none runs, for a new worker on the descriptors (the first its standard input
    // and output, the second, if any, its descriptor 3), whose address space may grow by memoryBytes and which may
    // use the processor for processorMilliseconds, without waiting for it: TakeWorker gives its pid. False when
    // the request could not be sent. One request at a time.
    bool RequestWorker(const std::vector<int>& descriptors, uint64_t memoryBytes, uint64_t processorMilliseconds);
    // The pid of the worker asked for with RequestWorker, or nothing: none asked for, the parent could not start it,
    // or the scan was cancelled while waiting (the parent is then ended, and its workers with it).
    std::optional<pid_t> TakeWorker();
    // Has the worker and every process of its process group ended, without waiting for that: for a worker whose
    // wait status nobody needs. The parent collects it, so that its pid stays taken until it ended.
    void DismissWorker(pid_t worker);
    // Ends the worker and every process of its process group: the worker's wait status, or nothing when the parent
    // could not tell it (the parent is then ended, and its workers with it).
    std::optional<int> EndWorker(pid_t worker);
    // Waits until the descriptor can be read (POLLIN) or written (POLLOUT), collecting what arrives on the standard
    // error meanwhile; false when the deadline passed first, the standard error brought kMaxDrainBytes (Flooded),
    // or the scan was cancelled and the wait may end on that. Each of these is looked at before the descriptor, so
    // that a process that sends or takes a byte at a time cannot hold a caller that waits for each byte.
    bool Wait(int descriptor, short events, CStallDeadline& deadline, bool cancellable = true);
    // Whether the last start of the parent found a program that cannot run on this system at all: the system
    // refused to execute it. A program that ran and ended before it said it was ready, whatever its status (also
    // 127, the system loader's when a library is missing), is a start that failed and may be tried again.
    bool CannotRun() const { return m_cannotRun; }
    // Why the last start of the parent failed; empty when it did not, or none was tried.
    const QString& StartFailure() const { return m_startFailure; }
    // Whether the standard error brought kMaxDrainBytes since the last TakeWords, while the parent that was then
    // started runs.
    bool Flooded() const { return m_drained >= kMaxDrainBytes; }
    // What the parent and its workers wrote to their standard error since the last time, as text (the first
    // kMaxWordBytes bytes of it, its control characters escaped: EscapeControls); the count of bytes drained starts
    // again.
    QString TakeWords();
    // Runs act while what the standard error brings is thrown away uncounted, then throws away what it holds and
    // starts the count again: act ends a flood's writer, so that the rest of the flood is neither the next
    // picture's words nor a flood that cuts short the waits of act itself.
    void DiscardWordsWhile(const std::function<void()>& act);

    static constexpr qsizetype kMaxWordBytes = 1024;
    static constexpr qsizetype kMaxDrainBytes = qsizetype(4) << 20;

private:
    bool StartParent();
    // Ends the parent: its wait status, when it ran.
    std::optional<int> EndParent();
    // Sends the message to the parent and waits for its answer.
    std::optional<SWorkerControl> Ask(const SWorkerControl& message, const std::vector<int>& descriptors,
                                      bool cancellable);
    // Waits for the parent's answer to RequestWorker's request and keeps it.
    void CollectRequested(bool cancellable);
    // Reads what the standard error holds, up to kMaxDrainBytes since the last TakeWords.
    void Drain();

    QString m_executable;
    std::function<bool()> m_cancelled;
    pid_t m_parent = 0;
    int m_parentEnd = -1;  // a pidfd of the parent, readable once it ended
    int m_control = -1;
    int m_errors = -1;
    QByteArray m_words;
    qsizetype m_drained = 0;  // the bytes read from the standard error since the last TakeWords
    bool m_discarding = false;  // within DiscardWordsWhile
    bool m_cannotRun = false;
    QString m_startFailure;
    bool m_requested = false;  // the parent's answer to RequestWorker's request has yet to be read
    std::optional<pid_t> m_requestedWorker;  // the worker RequestWorker asked for, once the parent answered
};
