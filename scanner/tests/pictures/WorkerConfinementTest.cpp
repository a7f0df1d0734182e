// The picture worker's confinement: what a process confined as the worker is may still do and what it may not,
// tried in a child of the test that confines itself first; and the worker program confines itself.
#include "WorkerConfinement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The number of fchmodat2 in the kernel's common table, which the system's headers do not have yet.
constexpr long kFchmodat2 = 452;

// One thing the confined child tries: the error number of its failure, or 0 when it did what it tried.
struct SAttempt
{
    const char* what;
    int expected;
    std::function<int()> attempt;
};

int ErrorOf(long result)
{
    return result < 0 ? errno : 0;
}

// Closes what an open that should have failed opened.
int Opened(int fd)
{
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

// Waits for a process that a creation that should have failed made; the copy itself leaves at once.
int Created(pid_t pid)
{
    if (pid == 0)
        _exit(0);
    if (pid < 0)
        return errno;
    waitpid(pid, nullptr, 0);
    return 0;
}

constexpr rlim_t kLockedLimit = 64 << 10;

// Runs the attempts in a child process that confines itself first: a line for each attempt whose result was not
// the expected one, then "done" when the child came to the end.
std::string TriedConfined(const std::vector<SAttempt>& attempts, const std::function<void()>& before = {})
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // A small limit on locked memory, that only a capability would let the child go beyond.
        const rlimit locked{kLockedLimit, kLockedLimit};
        setrlimit(RLIMIT_MEMLOCK, &locked);
        if (before)
            before();
        std::string why;
        std::string report = ConfinePictureWorker(&why) ? "" : "not confined: " + why + "\n";
        for (const SAttempt& attempt : attempts) {
            const int got = attempt.attempt();
            if (got != attempt.expected)
                report += std::string(attempt.what) + ": " + std::to_string(got) + ", not "
                          + std::to_string(attempt.expected) + "\n";
        }
        report += "done";
        _exit(write(channel[1], report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1);
    }
    close(channel[1]);
    QFile reading;
    reading.open(channel[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const QByteArray report = reading.readAll();
    waitpid(child, nullptr, 0);
    return report.toStdString();
}

// The value of a field of the process's status in /proc.
QByteArray StatusField(qint64 pid, const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    return QByteArray();
}

// A terminal for the attempt to type into one: the other side of a new pseudo-terminal, else standard error.
int Terminal()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return STDERR_FILENO;
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return terminal < 0 ? STDERR_FILENO : terminal;
}

// The start of a process made with clone that shares the memory of the one that made it.
int LeaveAtOnce(void*)
{
    _exit(0);
}

TEST(WorkerConfinementTest, AConfinedProcessUsesWhatItHoldsAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picturePath = dir.filePath(QStringLiteral("picture.bin"));
    {
        QFile file(picturePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("pixels") == 6);
    }
    const std::string picture = QFile::encodeName(picturePath).toStdString();
    const std::string made = QFile::encodeName(dir.filePath(QStringLiteral("made"))).toStdString();
    // What the process holds before it confines itself: the picture handed in, a pipe, a terminal.
    const int handedIn = open(picture.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handedIn, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int terminal = Terminal();
    const int priority = getpriority(PRIO_PROCESS, getpid());
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    cpu_set_t processors;
    ASSERT_EQ(sched_getaffinity(0, sizeof processors, &processors), 0);
    static char stack[64 * 1024];
    // Attempts that would change something, if they were let through, change it to what it was.
    const std::vector<SAttempt> attempts = {
        {"reading the picture handed in", 0,
         [=] {
             char bytes[6];
             return pread(handedIn, bytes, 6, 0) == 6 && std::string(bytes, 6) == "pixels" ? 0 : EIO;
         }},
        {"a thread", 0,
         [] {
             try {
                 int ran = 0;
                 std::thread([&ran] { ran = 1; }).join();
                 return ran ? 0 : EIO;
             } catch (const std::system_error& error) {
                 return error.code().value();
             }
         }},
        {"mapping memory", 0,
         [] {
             void* map = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (map == MAP_FAILED)
                 return errno;
             static_cast<char*>(map)[0] = 'P';
             return munmap(map, 1 << 20) == 0 ? 0 : errno;
         }},
        {"locking memory beyond its limit, as the administrator may", EAGAIN,
         [] {
             void* map = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_LOCKED, -1, 0);
             return map == MAP_FAILED ? errno : munmap(map, 1 << 20);
         }},
        {"a signal to itself", 0, [] { return ErrorOf(kill(getpid(), 0)); }},
        {"a signal to its thread", 0, [] { return ErrorOf(syscall(SYS_tgkill, getpid(), gettid(), 0)); }},
        {"making memory executable", EPERM,
         [] {
             void* map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             const int error = ErrorOf(mprotect(map, 4096, PROT_READ | PROT_EXEC));
             munmap(map, 4096);
             return error;
         }},
        {"opening a file by name to read", EPERM, [=] { return Opened(open(picture.c_str(), O_RDONLY)); }},
        {"opening a file by name to write", EPERM,
         [=] { return Opened(openat(AT_FDCWD, made.c_str(), O_WRONLY | O_CREAT, 0600)); }},
        {"renaming a file", EPERM, [=] { return ErrorOf(rename(picture.c_str(), made.c_str())); }},
        {"removing a file", EPERM, [=] { return ErrorOf(unlink(picture.c_str())); }},
        {"changing a file's flags through the descriptor handed in", EPERM,
         [=] {
             long flags = 0;
             return ErrorOf(ioctl(handedIn, FS_IOC_SETFLAGS, &flags));
         }},
        {"typing into a terminal", EPERM,
         [=] {
             const char c = '\n';
             return ErrorOf(ioctl(terminal, TIOCSTI, &c));
         }},
        {"a socket", EPERM, [] { return Opened(socket(AF_UNIX, SOCK_STREAM, 0)); }},
        {"starting a program", EPERM,
         [] {
             char* const arguments[] = {const_cast<char*>("true"), nullptr};
             return ErrorOf(execve("/bin/true", arguments, environ));
         }},
        {"posix_spawn of a shell", EPERM,
         [=] {
             char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("true"),
                                        nullptr};
             pid_t shell = 0;
             const int error = posix_spawn(&shell, "/bin/sh", nullptr, nullptr, arguments, environ);
             if (error == 0)
                 waitpid(shell, nullptr, 0);
             return error;
         }},
        {"fork", EPERM, [] { return Created(fork()); }},
        {"a process sharing its memory, without CLONE_THREAD", EPERM,
         [] { return Created(clone(LeaveAtOnce, stack + sizeof stack, CLONE_VM | SIGCHLD, nullptr)); }},
        {"clone3 of a process", ENOSYS,
         [] {
             clone_args args{};
             args.exit_signal = SIGCHLD;
             return Created(pid_t(syscall(SYS_clone3, &args, sizeof args)));
         }},
        {"raising its processor-time limit", EPERM,
         [] {
             const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
             return ErrorOf(setrlimit(RLIMIT_CPU, &unlimited));
         }},
        {"setting a limit of its parent", EPERM,
         [=] { return ErrorOf(prlimit(getppid(), RLIMIT_NOFILE, &files, nullptr)); }},
        {"setting the priority of its parent", EPERM,
         [=] { return ErrorOf(setpriority(PRIO_PROCESS, id_t(getppid()), priority)); }},
        {"setting the processors of its parent", EPERM,
         [=] { return ErrorOf(sched_setaffinity(getppid(), sizeof processors, &processors)); }},
        {"making its parent the owner of a pipe", EPERM,
         [=] { return ErrorOf(fcntl(pipeEnds[0], F_SETOWN, getppid())); }},
        {"giving up the signal at its parent's end", EPERM, [] { return ErrorOf(prctl(PR_SET_PDEATHSIG, 0)); }},
        {"a signal to its parent", EPERM, [] { return ErrorOf(kill(getppid(), 0)); }},
        {"a signal to its process group", EPERM, [] { return ErrorOf(kill(0, 0)); }},
        {"a signal to every process", EPERM, [] { return ErrorOf(kill(-1, 0)); }},
        {"tracing its parent", EPERM, [] { return ErrorOf(ptrace(PTRACE_SEIZE, getppid(), 0, 0)); }},
        {"reading its parent's memory", EPERM,
         [] {
             static char bytes[4];
             iovec local{bytes, sizeof bytes};
             iovec remote{bytes, sizeof bytes};
             return ErrorOf(process_vm_readv(getppid(), &local, 1, &remote, 1, 0));
         }},
        {"System V shared memory", EPERM,
         [] {
             const int segment = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
             if (segment < 0)
                 return errno;
             shmctl(segment, IPC_RMID, nullptr);
             return 0;
         }},
        {"io_uring, whose operations no filter sees", EPERM,
         [] { return Opened(int(syscall(SYS_io_uring_setup, 4, nullptr))); }},
        {"fchmodat2, newer than the system's headers", EPERM,
         [=] { return ErrorOf(syscall(kFchmodat2, AT_FDCWD, picture.c_str(), 0777, 0)); }},
    };
    // The filter compiled by the child itself, then compiled ahead by the process that forks it, as the workers'
    // parent does: the child's own pid goes into it.
    EXPECT_EQ(TriedConfined(attempts), "done");
    ASSERT_TRUE(PrepareWorkerConfinement());
    EXPECT_EQ(TriedConfined(attempts), "done");
    for (const int fd : {handedIn, pipeEnds[0], pipeEnds[1]})
        close(fd);
    if (terminal != STDERR_FILENO)
        close(terminal);
    const QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), "picture.bin");
}

// Has the system refuse capset to this process, as a sandbox around the program may.
void RefuseCapset()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_capset, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{std::size(filter), filter};
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

// A worker that cannot give up its capabilities says so, and is confined all the same.
TEST(WorkerConfinementTest, AWorkerThatKeepsItsCapabilitiesIsConfinedAllTheSame)
{
    const std::vector<SAttempt> attempts = {
        {"a socket", EPERM, [] { return Opened(socket(AF_INET, SOCK_STREAM, 0)); }},
        {"open by name", EPERM, [] { return Opened(open("/etc/passwd", O_RDONLY)); }},
    };
    EXPECT_EQ(TriedConfined(attempts, RefuseCapset),
              "not confined: cannot give up its capabilities: Operation not permitted\ndone");
}

// The soft and the hard value of a limit in /proc/<pid>/limits, one after the other.
QByteArray Limit(qint64 pid, const QByteArray& name)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).simplified();
    return QByteArray();
}

TEST(WorkerConfinementStartTest, TheWorkerIsConfinedAndHardLimitedBeforeItsFirstRequestAndEndsCleanly)
{
    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QStringLiteral(PICTURE_WORKER), {QStringLiteral("--memory-bytes"), QStringLiteral("1000000000"),
                                                  QStringLiteral("--processor-milliseconds"), QStringLiteral("60000")});
    // The ready message of a worker that confined itself is an empty one: four zero bytes.
    while (worker.bytesAvailable() < 4 && worker.waitForReadyRead(30'000)) {
    }
    ASSERT_EQ(worker.read(4), QByteArray(4, '\0'));
    EXPECT_EQ(StatusField(worker.processId(), "Seccomp"), "2");
    EXPECT_EQ(StatusField(worker.processId(), "NoNewPrivs"), "1");
    // Soft and hard values alike: the worker may not lift them, and a limit ends it without a signal it can catch.
    for (const QByteArray& name : {QByteArray("Max cpu time"), QByteArray("Max address space")}) {
        const QList<QByteArray> values = Limit(worker.processId(), name).split(' ');
        ASSERT_GE(values.size(), 2) << name.constData();
        EXPECT_NE(values[0], "unlimited") << name.constData();
        EXPECT_EQ(values[0], values[1]) << name.constData();
    }
    // Its end runs no handler that a confined process cannot run.
    worker.closeWriteChannel();
    ASSERT_TRUE(worker.waitForFinished(30'000));
    EXPECT_EQ(worker.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(worker.exitCode(), 0);
}

} // namespace
