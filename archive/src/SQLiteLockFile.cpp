#include "SQLiteLockFile.h"

#include "qzarchive/ADODatabase.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every program of the machine finds the lock files here. The folder is sticky and open to all, like /tmp:
// a lock file outlives its database file, and its inode number may come back for another user's file.
const char kLockFolder[] = "/tmp/velkor-sqlite-locks";
// Past every volume id, whose scan locks take the bytes below.
constexpr off_t kHoldersByte = off_t{1} << 32;
constexpr off_t kGuardByte = kHoldersByte + 1;
constexpr std::chrono::seconds kGuardWait{5};
// A record longer than any path is not one this program wrote.
constexpr off_t kLongestRecord = 1 << 16;

QString LockFilePathOf(const struct stat& file)
{
    return QStringLiteral("%1/%2-%3")
        .arg(QLatin1String(kLockFolder))
        .arg(static_cast<quint64>(file.st_dev))
        .arg(static_cast<quint64>(file.st_ino));
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the folder, or takes the one there only when it is a real sticky folder: a symbolic link or a plain
// folder in its place, which another user may have made, could lead the lock files elsewhere or let them be
// removed under a running program.
bool MakeLockFolder()
{
    if (::mkdir(kLockFolder, 01777) == 0)
        return ::chmod(kLockFolder, 01777) == 0;  // the umask took bits away
    if (errno != EEXIST)
        return false;
    struct stat folder {};
    if (::lstat(kLockFolder, &folder) != 0)
        return false;
    if (!S_ISDIR(folder.st_mode) || (folder.st_mode & S_ISVTX) == 0) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// A lock file is a plain file of one name: this program writes into it, so a link to another file is refused.
bool IsPlainLockFile(int fd)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return false;
    if (!S_ISREG(file.st_mode) || file.st_nlink != 1) {
        errno = EMLINK;
        return false;
    }
    return true;
}

// Sets one byte's lock (F_RDLCK, F_WRLCK or F_UNLCK) without waiting for others' locks.
bool LockByte(int fd, short type, off_t offset)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Takes the guard byte, waiting at most kGuardWait for another program that holds it: a program takes it for a
// moment only, so one that keeps it (stopped, or another user's) fails the open with its reason rather than
// freezing the window that opens the catalogue.
bool LockGuard(int fd)
{
    const auto end = std::chrono::steady_clock::now() + kGuardWait;
    while (!LockByte(fd, F_WRLCK, kGuardByte)) {
        if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether another descriptor, in this program or another, holds a lock on the byte.
bool LockedByOthers(int fd, off_t offset, bool* locked)
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0)
        return false;
    *locked = range.l_type != F_UNLCK;
    return true;
}

// The journal files that SQLite makes for a name: its folder, by device and inode, and the file's name in it.
// Names with the same journal files (a symbolic link, a bind mount of the folder) may share the database.
QString JournalKey(const QString& name)
{
    const QFileInfo file(name);
    struct stat folder {};
    if (::stat(QFile::encodeName(file.path()).constData(), &folder) != 0)
        return name;
    return QStringLiteral("%1 %2 %3")
        .arg(static_cast<quint64>(folder.st_dev))
        .arg(static_cast<quint64>(folder.st_ino))
        .arg(file.fileName());
}

// The holders' record: the journal key, a line break, and the name for people.
struct SHolders {
    QString key;
    QString name;
};

bool ReadRecord(int fd, SHolders* holders)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return false;
    QByteArray bytes(static_cast<qsizetype>(std::min(file.st_size, kLongestRecord)), '\0');
    const ssize_t read = ::pread(fd, bytes.data(), bytes.size(), 0);
    if (read < 0)
        return false;
    bytes.truncate(read);
    const qsizetype split = bytes.indexOf('\n');
    holders->key = QFile::decodeName(bytes.left(split));
    holders->name = split < 0 ? QString() : QFile::decodeName(bytes.mid(split + 1));
    return true;
}

bool WriteRecord(int fd, const SHolders& holders)
{
    const QByteArray bytes = QFile::encodeName(holders.key) + '\n' + QFile::encodeName(holders.name);
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, bytes.constData(), bytes.size(), 0) == bytes.size();
}

}  // namespace

QString SQLiteLockFilePath(const QString& database)
{
    struct stat file {};
    if (::stat(QFile::encodeName(database).constData(), &file) != 0)
        return {};
    return LockFilePathOf(file);
}

namespace qzarchive {

int OpenSQLiteLockFile(const QString& database, QString* path, QString* reason)
{
    struct stat file {};
    if (::stat(QFile::encodeName(database).constData(), &file) != 0) {
        *reason = QStringLiteral("Cannot read the SQLite file '%1': %2.").arg(database, ErrorText(errno));
        return -1;
    }
    *path = LockFilePathOf(file);
    const QByteArray name = QFile::encodeName(*path);
    int fd = -1;
    if (MakeLockFolder()) {
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0)
            ::fchmod(fd, 0666);  // the umask took bits away
        else if (errno == EEXIST)
            fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 && !IsPlainLockFile(fd)) {
            const int error = errno;
            ::close(fd);
            fd = -1;
            errno = error;
        }
    }
    if (fd < 0)
        *reason = QStringLiteral("Cannot open the lock file '%1' of the SQLite file '%2': %3.")
                      .arg(*path, database, ErrorText(errno));
    return fd;
}

}  // namespace qzarchive

CSQLiteHold::~CSQLiteHold()
{
    ::close(m_fd);
}

std::shared_ptr<CSQLiteHold> CSQLiteHold::Take(const QString& database, QString* reason)
{
    // The file is made here so that it has an identity before SQLite opens it. Nothing of this program can
    // have opened a file that did not exist a moment ago, so closing it drops none of SQLite's locks.
    const int made = ::open(QFile::encodeName(database).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made >= 0)
        ::close(made);
    else if (errno != EEXIST)
        return nullptr;  // SQLite cannot make it either, and tells why
    QString path;
    const int fd = qzarchive::OpenSQLiteLockFile(database, &path, reason);
    if (fd < 0)
        return nullptr;
    // From here a failure closes the descriptor, which ends its locks.
    std::shared_ptr<CSQLiteHold> hold(new CSQLiteHold(fd));
    const QString canonical = QFileInfo(database).canonicalFilePath();
    const QString name = canonical.isEmpty() ? database : canonical;
    const SHolders mine{JournalKey(name), name};
    const auto failed = [&](const char* step) {
        *reason = QStringLiteral("Cannot %1 the lock file '%2' of the SQLite file '%3': %4.")
                      .arg(QLatin1String(step), path, name, ErrorText(errno));
        return nullptr;
    };

    if (!LockGuard(fd)) {
        if (errno != EAGAIN && errno != EACCES)
            return failed("lock");
        *reason = QStringLiteral("Cannot open the SQLite file '%1': another program has held its lock file '%2' "
                                 "for more than %3 seconds.")
                      .arg(name, path)
                      .arg(kGuardWait.count());
        return nullptr;
    }
    bool held = false;
    if (!LockedByOthers(fd, kHoldersByte, &held))
        return failed("read the locks of");
    if (held) {
        SHolders holders;
        if (!ReadRecord(fd, &holders))
            return failed("read");
        if (holders.key != mine.key) {
            *reason = QStringLiteral("The SQLite file '%1' is open as '%2', another name of the same file (a hard "
                                     "link, or the file reached through another folder): each name would get a "
                                     "journal of its own and the file would be damaged. Open it as '%2', or first "
                                     "close the program that has it open.")
                          .arg(name, holders.name);
            return nullptr;
        }
    } else if (!WriteRecord(fd, mine)) {
        return failed("write");
    }
    if (!LockByte(fd, F_RDLCK, kHoldersByte) || !LockByte(fd, F_UNLCK, kGuardByte))
        return failed("lock");
    return hold;
}
