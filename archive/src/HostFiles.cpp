/*
 * Reads host file-system entries for a directory catalogue through statx and the *at calls, so any
 * relative path can be taken from an open directory descriptor. Entry status becomes Windows-style
 * attributes and FILETIMEs, file state is reported only once its times have stopped changing,
 * listings come back in case-folded order, and renames never overwrite, with other calls used
 * where the file system lacks the no-replace flag.
 */
#include "HostFiles.h"

#include "qzshared/CaseFold.h"
#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzarchive {

namespace {

// Windows attribute bits built by StatHostEntry; kAttrNormal is given only when no other bit
// applies.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;

FILETIME ToFileTime(const struct statx_timestamp& stamp)
{
    return FileTimeFromUnix(stamp.tv_sec, stamp.tv_nsec);
}

// The last path component after trailing slashes are chopped: "dir/.cache//" gives ".cache", so
// such a path still counts as hidden.
QString BaseName(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// The status of the call that just failed: an existing target is a name clash, anything else carries errno.
int32_t FailureOfErrno()
{
    return errno == EEXIST ? QZ_S_NAME_EXISTS : QzStatusFromErrno(errno);
}

}  // namespace

bool StatHostEntry(const QString& path, HostEntry* entry, int at)
{
    struct statx status {};
    const int found = statx(at, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                            STATX_BASIC_STATS | STATX_BTIME, &status);
    if (found != 0)
        return false;
    entry->isDirectory = S_ISDIR(status.stx_mode);
    entry->isRegularFile = S_ISREG(status.stx_mode);
    entry->size = status.stx_size;
    entry->modified = ToFileTime(status.stx_mtime);
    entry->created = (status.stx_mask & STATX_BTIME) ? ToFileTime(status.stx_btime) : entry->modified;
    uint32_t attributes = entry->isDirectory ? kAttrDirectory : (entry->isRegularFile ? kAttrArchive : 0);
    if (!(status.stx_mode & S_IWUSR))
        attributes |= kAttrReadOnly;
    if (BaseName(path).startsWith(u'.'))
        attributes |= kAttrHidden;
    // An entry with no bit set, such as a writable symbolic link named "x", is reported as
    // kAttrNormal instead of 0.
    entry->attributes = attributes ? attributes : kAttrNormal;
    return true;
}

std::optional<HostFileState> SettledFileState(const QString& path)
{
    // Longer than any clock tick, and than the drift between a file server's clock and ours that matters.
    constexpr int64_t kSettleSeconds = 2;
    struct statx status {};
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0
        || !S_ISREG(status.stx_mode))
        return std::nullopt;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are compared: with now at 100, a file last touched at 98 is settled and one
    // touched at 99 is not.
    const int64_t latest = std::max(status.stx_mtime.tv_sec, status.stx_ctime.tv_sec);
    if (latest > int64_t{now.tv_sec} - kSettleSeconds)
        return std::nullopt;
    HostFileState state;
    // Major number in the high 32 bits and minor in the low ones, so one value names the device.
    state.device = (uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor;
    state.inode = status.stx_ino;
    state.size = status.stx_size;
    state.modifiedSeconds = status.stx_mtime.tv_sec;
    state.modifiedNanoseconds = status.stx_mtime.tv_nsec;
    state.changedSeconds = status.stx_ctime.tv_sec;
    state.changedNanoseconds = status.stx_ctime.tv_nsec;
    return state;
}

bool ListHostDirectory(const QString& directory, QStringList* names, int at)
{
    names->clear();
    const int opened = openat(at, QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fdopendir takes over the descriptor, which closedir later closes; only when fdopendir fails
    // is the descriptor closed here.
    DIR* handle = opened >= 0 ? fdopendir(opened) : nullptr;
    if (!handle) {
        if (opened >= 0)
            close(opened);
        return false;
    }
    while (const dirent* item = readdir(handle)) {
        const QString name = QFile::decodeName(item->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names->append(name);
    }
    closedir(handle);
    std::sort(names->begin(), names->end(), [](const QString& a, const QString& b) {
        // Case-folded order first; names that fold equal, such as "A" and "a", fall back to exact
        // UTF-16 order, which puts "A" first.
        const int folded = FoldCase(a).compare(FoldCase(b));
        return folded != 0 ? folded < 0 : a < b;
    });
    return true;
}

bool HasVolumeSuffix(const QString& fileName)
{
    return fileName.size() > 4 && fileName.endsWith(QLatin1String(".qzs"), Qt::CaseInsensitive);
}

int32_t RenameNoReplace(const QString& from, const QString& to, bool isDirectory, int at)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (renameat2(at, source.constData(), at, target.constData(), RENAME_NOREPLACE) == 0)
        return QZ_S_OK;
    // Only these two errors mean the flag is unsupported; EEXIST and every other failure is
    // returned as it is.
    if (errno != EINVAL && errno != ENOSYS)
        return FailureOfErrno();
    // The file system does not know the flag.
    if (!isDirectory) {
        // A hard link fails with EEXIST when the target exists, so linking then unlinking renames
        // a file without replacing.
        if (linkat(at, source.constData(), at, target.constData(), 0) != 0)
            return FailureOfErrno();
        if (unlinkat(at, source.constData(), 0) != 0) {
            const int32_t failure = FailureOfErrno();
            // Removing the new link leaves the file under its old name only, as before the call.
            unlinkat(at, target.constData(), 0);
            return failure;
        }
        return QZ_S_OK;
    }
    // Directories cannot be hard linked, so the target's existence is tested before a plain
    // rename.
    struct stat existing {};
    if (fstatat(at, target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return QZ_S_NAME_EXISTS;
    return renameat(at, source.constData(), at, target.constData()) == 0 ? QZ_S_OK : FailureOfErrno();
}

}  // namespace qzarchive
