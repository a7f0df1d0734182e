/*
 * Holds a directory open by descriptor and does its file operations relative to it (renameat,
 * unlinkat, statx), so they still reach the folder after it is renamed or moved. CurrentPath reads
 * the folder's place back through /proc/self/fd, and WasDeleted tells a removed folder from one
 * merely named like one. Sync fsyncs the directory itself. Every operation uses m_fd, so Open must
 * have succeeded first; with m_fd at -1 the system calls fail.
 */
#include "HeldFolder.h"

#include "HostFiles.h"
#include "qzshared/QzStatus.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzarchive {

CHeldFolder::~CHeldFolder()
{
    Close();
}

bool CHeldFolder::Open(const QString& hostPath)
{
    // Reopening first releases any folder already held.
    Close();
    // Read access, not a path-only descriptor: the folder must be synced through it.
    m_fd = open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_fd >= 0;
}

void CHeldFolder::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    // Reset so a second Close or the destructor does not close the number again.
    m_fd = -1;
}

QByteArray CHeldFolder::LinkText() const
{
    // The kernel keeps the descriptor's place up to date across renames and moves.
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fd);
    const ssize_t length = m_fd >= 0 ? readlink(link.constData(), target, sizeof target) : -1;
    // A length equal to the buffer size may be truncated, and a target not starting with "/" is
    // not a path; both give empty.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target) || target[0] != '/')
        return {};
    return QByteArray(target, length);
}

QString CHeldFolder::CurrentPath() const
{
    const QByteArray text = LinkText();
    // A deleted folder has no current path, even though the link text still names one.
    if (text.isEmpty() || WasDeleted())
        return {};
    const QString path = QFile::decodeName(text);
    // The trailing "/" lets a file name be appended directly.
    return path.endsWith(u'/') ? path : path + u'/';
}

bool CHeldFolder::WasDeleted() const
{
    struct stat held {};
    // A closed descriptor or failed fstat reports not deleted.
    if (m_fd < 0 || fstat(m_fd, &held) != 0)
        return false;
    if (held.st_nlink == 0)
        return true;
    // Not every file system counts a removed directory's links down to 0; the kernel then ends its place with
    // " (deleted)". A folder's own name may end so as well: then the place still leads to the folder.
    const QByteArray place = LinkText();
    struct stat named {};
    // A folder really named "x (deleted)" is found by stat on the text with the same device and
    // inode, so it counts as present.
    return place.endsWith(" (deleted)")
        && !(stat(place.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino);
}

bool CHeldFolder::Rename(const QString& from, const QString& to) const
{
    // Both names are relative to the held folder, and an existing target is replaced.
    return renameat(m_fd, QFile::encodeName(from).constData(), m_fd, QFile::encodeName(to).constData()) == 0;
}

bool CHeldFolder::RenameNoReplace(const QString& from, const QString& to) const
{
    const int32_t renamed = qzarchive::RenameNoReplace(from, to, false, m_fd);
    // Setting errno lets callers read EEXIST as after a failed system call.
    if (renamed == QZ_S_NAME_EXISTS)
        errno = EEXIST;
    return renamed == QZ_S_OK;
}

bool SFileIdentity::IsSameFile(const SFileIdentity& other) const
{
    // Device, inode and whether birth time is known must agree before anything else is compared.
    if (device != other.device || inode != other.inode || bornKnown != other.bornKnown)
        return false;
    if (bornKnown)
        return bornSeconds == other.bornSeconds && bornNanoseconds == other.bornNanoseconds;
    // Without birth time, size, change time and storedName must all agree.
    return size == other.size && changedSeconds == other.changedSeconds
        && changedNanoseconds == other.changedNanoseconds && storedName == other.storedName;
}

std::optional<SFileIdentity> CHeldFolder::Identity(const QString& name) const
{
    struct statx status {};
    // AT_SYMLINK_NOFOLLOW describes a symbolic link itself rather than its target.
    if (statx(m_fd, QFile::encodeName(name).constData(), AT_SYMLINK_NOFOLLOW,
              STATX_INO | STATX_SIZE | STATX_CTIME | STATX_BTIME, &status)
        != 0)
        return std::nullopt;
    SFileIdentity identity;
    // Major in the high 32 bits, minor in the low: device 8:1 becomes 0x800000001.
    identity.device = (uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor;
    identity.inode = status.stx_ino;
    // The file system may not report birth time; the returned mask tells.
    identity.bornKnown = (status.stx_mask & STATX_BTIME) != 0;
    if (identity.bornKnown) {
        identity.bornSeconds = status.stx_btime.tv_sec;
        identity.bornNanoseconds = status.stx_btime.tv_nsec;
    }
    identity.size = status.stx_size;
    identity.changedSeconds = status.stx_ctime.tv_sec;
    identity.changedNanoseconds = status.stx_ctime.tv_nsec;
    return identity;
}

bool CHeldFolder::Remove(const QString& name) const
{
    // Flag 0 removes only non-directories.
    return unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0;
}

bool CHeldFolder::Sync() const
{
    // Makes renames and removals inside the folder durable.
    return fsync(m_fd) == 0;
}

}  // namespace qzarchive
