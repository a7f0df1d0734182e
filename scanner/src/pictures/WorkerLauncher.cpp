#include "WorkerLauncher.h"

#include "PictureWorkerProtocol.h"
#include "StallDeadline.h"
#include "WorkerControl.h"

#include "qzcatalog/InputLimits.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace {

// How often a wait looks at the run state and at the work of the process it waits for.
constexpr int kSliceMilliseconds = 50;
// How long the parent may take to end once asked; then it is killed.
constexpr int kEndMilliseconds = 10'000;
// The status of the started child when its program cannot be executed.
constexpr int kCannotRunStatus = 127;
// In the started child, until its program runs: the descriptor on which it tells the error of an exec that failed.
constexpr int kExecErrorDescriptor = 3;

int StallMilliseconds()
{
    return int(qzInputLimits().pictureStallMilliseconds);
}

// Why a parent that did not say it was ready failed, from its wait status.
QString EndedBeforeReady(std::optional<int> status)
{
    if (status && WIFEXITED(*status))
        return QStringLiteral("it ended with status %1 before it was ready").arg(WEXITSTATUS(*status));
    if (status && WIFSIGNALED(*status))
        return QStringLiteral("it ended on signal %1 before it was ready").arg(WTERMSIG(*status));
    return QStringLiteral("it did not say it was ready");
}

void Close(int& descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

} // namespace

CWorkerLauncher::CWorkerLauncher(QString executable, std::function<bool()> cancelled)
    : m_executable(std::move(executable)), m_cancelled(std::move(cancelled))
{
}

CWorkerLauncher::~CWorkerLauncher()
{
    EndParent();
}

bool CWorkerLauncher::StartParent()
{
    m_cannotRun = false;
    m_startFailure.clear();
    int control[2];
    int errors[2];
    int execError[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) {
        m_startFailure = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool piped = pipe2(errors, O_CLOEXEC) == 0;
    if (!piped || pipe2(execError, O_CLOEXEC) != 0) {
        m_startFailure = QString::fromLocal8Bit(std::strerror(errno));
        for (const int descriptor : {control[0], control[1]})
            close(descriptor);
        if (piped) {
            close(errors[0]);
            close(errors[1]);
        }
        return false;
    }
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    // Everything the child does before it runs the program is safe between fork and exec in a process of threads.
    const QByteArray program = QFile::encodeName(m_executable);
    char parentArgument[] = "--parent";
    char* const arguments[] = {const_cast<char*>(program.constData()), parentArgument, nullptr};
    // The parent resolves every symbol of its libraries at its start, so that no worker it forks resolves them
    // again at its first call of each.
    char bindNow[] = "LD_BIND_NOW=1";
    std::vector<char*> environment{bindNow};
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    environment.push_back(nullptr);
    const pid_t scanner = getpid();
    const pid_t parent = fork();
    const int forkError = errno;
    if (parent == 0) {
        // No signal blocked, as the scanner's thread may have some. Its own session: no controlling terminal,
        // and no signal to the scanner's process group reaches it. It is killed when the thread that starts it
        // ends, with the program or without it; a program that ended before the signal was set is seen by the
        // parent it then has. The error of an exec that fails goes back on a descriptor that the exec closes.
        sigset_t none;
        sigemptyset(&none);
        if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0 || dup2(control[1], STDIN_FILENO) < 0
            || dup2(errors[1], STDOUT_FILENO) < 0 || dup2(errors[1], STDERR_FILENO) < 0
            || dup2(execError[1], kExecErrorDescriptor) < 0
            || fcntl(kExecErrorDescriptor, F_SETFD, FD_CLOEXEC) != 0 || setsid() < 0
            || close_range(kExecErrorDescriptor + 1, ~0U, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0
            || getppid() != scanner)
            _exit(1);
        execve(arguments[0], arguments, environment.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t told = write(kExecErrorDescriptor, &error, sizeof error);
        _exit(kCannotRunStatus);
    }
    close(control[1]);
    close(errors[1]);
    close(execError[1]);
    m_control = control[0];
    m_errors = errors[0];
    if (parent < 0) {
        m_startFailure = QString::fromLocal8Bit(std::strerror(forkError));
        close(execError[0]);
        EndParent();
        return false;
    }
    m_parent = parent;
    m_parentEnd = int(syscall(SYS_pidfd_open, parent, 0));
    // The child's exec closes its end of the pipe, or it tells why the exec failed, at once.
    int execFailed = 0;
    ssize_t told;
    while ((told = read(execError[0], &execFailed, sizeof execFailed)) < 0 && errno == EINTR) {
    }
    close(execError[0]);
    if (told == ssize_t(sizeof execFailed)) {
        m_cannotRun = true;
        m_startFailure =
            QStringLiteral("it cannot be executed: %1").arg(QString::fromLocal8Bit(std::strerror(execFailed)));
        EndParent();
        return false;
    }
    // The parent says it is ready once it loaded what the workers need.
    SWorkerControl ready;
    std::vector<int> none;
    CStallDeadline deadline(m_parent, StallMilliseconds());
    if (Wait(m_control, POLLIN, deadline) && ReceiveControl(m_control, &ready, &none)
        && ready.kind == WorkerControl::Start && ready.pid == m_parent)
        return true;
    const std::optional<int> status = EndParent();
    m_startFailure = EndedBeforeReady(status);
    return false;
}

std::optional<int> CWorkerLauncher::EndParent()
{
    // A closed control socket ends the parent, which ends its workers first.
    Close(m_control);
    std::optional<int> status;
    if (m_parent > 0) {
        pollfd ended{m_parentEnd, POLLIN, 0};
        if (m_parentEnd < 0 || poll(&ended, 1, kEndMilliseconds) != 1)
            kill(m_parent, SIGKILL);
        int waited = 0;
        while (waitpid(m_parent, &waited, 0) < 0 && errno == EINTR) {
        }
        status = waited;
    }
    m_parent = 0;
    m_requested = false;
    m_requestedWorker.reset();
    Close(m_parentEnd);
    Drain();
    Close(m_errors);
    // A flood ends with the processes that wrote it: a new parent starts with a standard error of its own.
    m_drained = 0;
    return status;
}

std::optional<SWorkerControl> CWorkerLauncher::Ask(const SWorkerControl& message,
                                                   const std::vector<int>& descriptors, bool cancellable)
{
    // The answer to a request sent before comes first.
    if (m_requested)
        CollectRequested(cancellable);
    SWorkerControl answer;
    std::vector<int> none;
    CStallDeadline deadline(m_parent, StallMilliseconds());
    if (m_control >= 0 && SendControl(m_control, message, descriptors)
        && Wait(m_control, POLLIN, deadline, cancellable) && ReceiveControl(m_control, &answer, &none)
        && answer.kind == message.kind)
        return answer;
    // A parent that does not answer is of no further use: it is ended with its workers.
    EndParent();
    return std::nullopt;
}

bool CWorkerLauncher::RequestWorker(const std::vector<int>& descriptors, uint64_t memoryBytes,
                                   uint64_t processorMilliseconds)
{
    if (m_requested || m_requestedWorker || (m_control < 0 && !StartParent()))
        return false;
    m_requested = SendControl(m_control, {WorkerControl::Start, 0, memoryBytes, processorMilliseconds}, descriptors);
    if (!m_requested)
        EndParent();
    return m_requested;
}

void CWorkerLauncher::CollectRequested(bool cancellable)
{
    m_requested = false;
    SWorkerControl answer;
    std::vector<int> none;
    CStallDeadline deadline(m_parent, StallMilliseconds());
    if (Wait(m_control, POLLIN, deadline, cancellable) && ReceiveControl(m_control, &answer, &none)
        && answer.kind == WorkerControl::Start) {
        if (answer.pid > 0)
            m_requestedWorker = answer.pid;
        return;
    }
    EndParent();
}

std::optional<pid_t> CWorkerLauncher::TakeWorker()
{
    if (m_requested)
        CollectRequested(true);
    return std::exchange(m_requestedWorker, std::nullopt);
}

void CWorkerLauncher::DismissWorker(pid_t worker)
{
    if (m_control >= 0 && !SendControl(m_control, {WorkerControl::Dismiss, worker, 0}))
        EndParent();
}

std::optional<int> CWorkerLauncher::EndWorker(pid_t worker)
{
    const std::optional<SWorkerControl> ended = Ask({WorkerControl::End, worker, 0}, {}, false);
    if (!ended || ended->pid != worker)
        return std::nullopt;
    return int(uint32_t(ended->value));
}

bool CWorkerLauncher::Wait(int descriptor, short events, CStallDeadline& deadline, bool cancellable)
{
    // These come first, so that a caller that waits again after each byte it gets is held to them as well.
    for (;;) {
        if (Flooded() || deadline.Expired() || (cancellable && m_cancelled()))
            return false;
        pollfd ready[] = {{descriptor, events, 0}, {m_errors, POLLIN, 0}};
        const int timeout = int(std::clamp<qint64>(deadline.RemainingMilliseconds(), 1, kSliceMilliseconds));
        if (poll(ready, 2, timeout) > 0) {
            if (ready[1].revents)
                Drain();
            if (ready[0].revents)
                return true;
        }
    }
}

void CWorkerLauncher::Drain()
{
    if (m_errors < 0)
        return;
    char bytes[4096];
    ssize_t read = -1;
    while (!Flooded()
           && (read = ::read(m_errors, bytes, size_t(std::min<qsizetype>(sizeof bytes, kMaxDrainBytes - m_drained))))
                  > 0) {
        if (m_discarding)
            continue;
        m_drained += read;
        m_words.append(bytes, std::min<qsizetype>(read, kMaxWordBytes - m_words.size()));
    }
    // Once the parent and every worker are gone, nothing more can come.
    if (read == 0)
        Close(m_errors);
}

QString CWorkerLauncher::TakeWords()
{
    Drain();
    const QString words = EscapeControls(QString::fromLocal8Bit(m_words).trimmed());
    m_words.clear();
    m_drained = 0;
    return words;
}

void CWorkerLauncher::DiscardWordsWhile(const std::function<void()>& act)
{
    m_discarding = true;
    m_drained = 0;
    act();
    Drain();
    m_discarding = false;
    m_words.clear();
    m_drained = 0;
}
