// The picture worker's confinement: what a process confined as the worker is may still do and what it may not,
// tried in a child of the test that confines itself first; and the worker programs confine themselves.
#include "WorkerConfinement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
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

// Runs the attempts in a child process that confines itself first: a line for each attempt whose result was not
// the expected one, then "done" when the child came to the end.
std::string TriedConfined(const std::vector<SAttempt>& attempts)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string report = ConfinePictureWorker() ? "" : "not confined\n";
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

class WorkerConfinementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile file(m_picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("pixels") == 6);
    }

    // The name of a file in the folder, as the system spells it.
    std::string Path(const char* name) const
    {
        return QFile::encodeName(m_dir.filePath(QLatin1String(name))).toStdString();
    }

    QTemporaryDir m_dir;
    const QString m_picture = m_dir.filePath(QStringLiteral("picture.bin"));
};

TEST_F(WorkerConfinementTest, AConfinedProcessReadsFilesButChangesNone)
{
    const std::string picture = Path("picture.bin");
    const std::string made = Path("made");
    const std::string folder = QFile::encodeName(m_dir.path()).toStdString();
    const std::vector<SAttempt> attempts = {
        {"read a file", 0,
         [=] {
             char bytes[6];
             const int fd = open(picture.c_str(), O_RDONLY);
             const bool read = fd >= 0 && ::read(fd, bytes, 6) == 6 && std::string(bytes, 6) == "pixels";
             close(fd);
             return read ? 0 : EIO;
         }},
        {"map a file, also to write on the private copy", 0,
         [=] {
             const int fd = open(picture.c_str(), O_RDONLY);
             void* map = mmap(nullptr, 6, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
             close(fd);
             if (map == MAP_FAILED)
                 return errno;
             static_cast<char*>(map)[0] = 'P';
             return munmap(map, 6) == 0 ? 0 : errno;
         }},
        {"open to create", EPERM,
         [=] { return Opened(int(syscall(SYS_open, made.c_str(), O_WRONLY | O_CREAT, 0600))); }},
        {"openat to write", EPERM, [=] { return Opened(openat(AT_FDCWD, picture.c_str(), O_WRONLY | O_APPEND)); }},
        {"openat to read and write", EPERM, [=] { return Opened(openat(AT_FDCWD, picture.c_str(), O_RDWR)); }},
        {"open to read and truncate", EPERM, [=] { return Opened(open(picture.c_str(), O_RDONLY | O_TRUNC)); }},
        {"an unnamed file in the folder", EPERM,
         [=] { return Opened(open(folder.c_str(), O_TMPFILE | O_RDWR, 0600)); }},
        {"openat2 to create", ENOSYS,
         [=] {
             open_how how{};
             how.flags = O_WRONLY | O_CREAT;
             how.mode = 0600;
             return Opened(int(syscall(SYS_openat2, AT_FDCWD, made.c_str(), &how, sizeof how)));
         }},
        {"creat", EPERM, [=] { return Opened(creat(made.c_str(), 0600)); }},
        {"truncate", EPERM, [=] { return ErrorOf(truncate(picture.c_str(), 0)); }},
        {"rename", EPERM, [=] { return ErrorOf(rename(picture.c_str(), made.c_str())); }},
        {"link", EPERM, [=] { return ErrorOf(link(picture.c_str(), made.c_str())); }},
        {"symlink", EPERM, [=] { return ErrorOf(symlink(picture.c_str(), made.c_str())); }},
        {"unlink", EPERM, [=] { return ErrorOf(unlink(picture.c_str())); }},
        {"mkdir", EPERM, [=] { return ErrorOf(mkdir(made.c_str(), 0700)); }},
        {"chmod a file opened to read", EPERM,
         [=] {
             const int fd = open(picture.c_str(), O_RDONLY);
             const int error = ErrorOf(fchmod(fd, 0777));
             close(fd);
             return error;
         }},
        {"fchmodat2, newer than the system's headers", EPERM,
         [=] { return ErrorOf(syscall(kFchmodat2, AT_FDCWD, picture.c_str(), 0777, 0)); }},
        {"io_uring, whose operations no filter sees", EPERM,
         [] { return Opened(int(syscall(SYS_io_uring_setup, 4, nullptr))); }},
    };
    EXPECT_EQ(TriedConfined(attempts), "done");
    const QStringList names = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), "picture.bin");
    QFile file(m_picture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("pixels"));
    EXPECT_EQ(file.permissions() & QFileDevice::ExeOther, 0);
}

TEST_F(WorkerConfinementTest, AConfinedProcessStartsNoProgramAndNoProcessButThreads)
{
    const std::string made = Path("made-by-a-shell");
    const std::vector<SAttempt> attempts = {
        {"execve", EPERM,
         [] {
             char* const arguments[] = {const_cast<char*>("true"), nullptr};
             return ErrorOf(execve("/bin/true", arguments, environ));
         }},
        {"posix_spawn of a shell", EPERM,
         [=] {
             const std::string command = "touch '" + made + "'";
             char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                        const_cast<char*>(command.c_str()), nullptr};
             pid_t shell = 0;
             const int error = posix_spawn(&shell, "/bin/sh", nullptr, nullptr, arguments, environ);
             if (error == 0)
                 waitpid(shell, nullptr, 0);
             return error;
         }},
        {"fork", EPERM, [] { return Created(fork()); }},
        {"clone3 of a process", ENOSYS,
         [] {
             clone_args args{};
             args.exit_signal = SIGCHLD;
             return Created(pid_t(syscall(SYS_clone3, &args, sizeof args)));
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
    };
    EXPECT_EQ(TriedConfined(attempts), "done");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(made)));
}

TEST_F(WorkerConfinementTest, AConfinedProcessHasNoSocketAndLeavesOtherProcessesAlone)
{
    std::vector<SAttempt> attempts = {
        {"an internet socket", EPERM, [] { return Opened(socket(AF_INET, SOCK_STREAM, 0)); }},
        {"a local socket", EPERM, [] { return Opened(socket(AF_UNIX, SOCK_STREAM, 0)); }},
        {"a socket pair", EPERM,
         [] {
             int pair[2];
             if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
                 return errno;
             close(pair[0]);
             close(pair[1]);
             return 0;
         }},
        {"a signal to itself", 0, [] { return ErrorOf(kill(getpid(), 0)); }},
        {"a signal to its parent", EPERM, [] { return ErrorOf(kill(getppid(), 0)); }},
        {"a signal to its process group", EPERM, [] { return ErrorOf(kill(0, 0)); }},
        {"a signal to every process", EPERM, [] { return ErrorOf(kill(-1, 0)); }},
        {"reading its parent's memory", EPERM,
         [] {
             static char bytes[4];
             iovec local{bytes, sizeof bytes};
             iovec remote{bytes, sizeof bytes};
             return ErrorOf(process_vm_readv(getppid(), &local, 1, &remote, 1, 0));
         }},
        {"writing its parent's memory through ptrace", EPERM,
         [] { return ErrorOf(ptrace(PTRACE_POKEDATA, getppid(), nullptr, nullptr)); }},
    };
    // Builds with the leak checker let the worker attach, which the checker needs at its end.
    if (!kConfinementLetsTheLeakCheckerTrace)
        attempts.push_back(
            {"attaching to its parent", EPERM, [] { return ErrorOf(ptrace(PTRACE_ATTACH, getppid(), 0, 0)); }});
    EXPECT_EQ(TriedConfined(attempts), "done");
}

TEST(WorkerConfinementStartTest, TheWorkerIsConfinedBeforeItsFirstRequestAndEndsCleanly)
{
    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QStringLiteral(PICTURE_WORKER), {});
    // The ready message is an empty one: four zero bytes.
    while (worker.bytesAvailable() < 4 && worker.waitForReadyRead(30'000)) {
    }
    ASSERT_EQ(worker.read(4), QByteArray(4, '\0'));
    EXPECT_EQ(StatusField(worker.processId(), "Seccomp"), "2");
    EXPECT_EQ(StatusField(worker.processId(), "NoNewPrivs"), "1");
    // Ending, the leak checker of sanitizer builds stops the confined process's threads and finds nothing.
    worker.closeWriteChannel();
    ASSERT_TRUE(worker.waitForFinished(30'000));
    EXPECT_EQ(worker.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(worker.exitCode(), 0);
}

} // namespace
