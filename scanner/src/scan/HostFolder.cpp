#include "HostFolder.h"

#include "qzshared/FileTime.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

FILETIME ToFileTime(const struct statx_timestamp& stamp)
{
    return FileTimeFromUnix(stamp.tv_sec, stamp.tv_nsec);
}

// The status of a listed entry; a symbolic link is judged by its target, and a link to a folder is never
// entered (no loops through links).
bool StatEntry(int folderFd, const char* name, bool knownLink, struct statx& status)
{
    constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
    if (!knownLink) {
        if (statx(folderFd, name, AT_SYMLINK_NOFOLLOW, kMask, &status) != 0)
            return false;
        if (!S_ISLNK(status.stx_mode))
            return true;
    }
    return statx(folderFd, name, 0, kMask, &status) == 0 && S_ISREG(status.stx_mode);
}

void SetKind(SHostEntry& entry, bool isFolder)
{
    entry.isFolder = isFolder;
    entry.attributes = isFolder ? kAttrDirectory : kAttrArchive;
}

// The kind of a listed entry and, when the detail asks for it or the listing's type does not settle the kind,
// its status values. False for an entry that is left out.
bool ReadEntry(int folderFd, const dirent& item, EHostListing detail, SHostEntry& entry)
{
    const unsigned char type = item.d_type;
    if (type != DT_DIR && type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
        return false;  // FIFOs, sockets and devices
    if (detail == EHostListing::Kinds && type != DT_LNK && type != DT_UNKNOWN) {
        SetKind(entry, type == DT_DIR);
        return true;
    }
    struct statx status {};
    if (!StatEntry(folderFd, item.d_name, type == DT_LNK, status))
        return false;
    if (!S_ISDIR(status.stx_mode) && !S_ISREG(status.stx_mode))
        return false;
    SetKind(entry, S_ISDIR(status.stx_mode));
    entry.size = entry.isFolder ? 0 : status.stx_size;
    entry.modified = ToFileTime(status.stx_mtime);
    entry.created = (status.stx_mask & STATX_BTIME) ? ToFileTime(status.stx_btime) : entry.modified;
    if (!(status.stx_mode & S_IWUSR))
        entry.attributes |= kAttrReadOnly;
    return true;
}

// Errors of the device, the medium or the connection to a share: they concern every folder, not one.
bool IsMediumError(int error)
{
    switch (error) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
    case EREMOTEIO:
        return true;
    default:
        return false;
    }
}

}  // namespace

int ListHostFolder(const QByteArray& folder, std::vector<SHostEntry>& entries, EHostListing detail)
{
    entries.clear();
    DIR* handle = opendir(folder.constData());
    if (!handle)
        return errno;
    const int folderFd = dirfd(handle);
    int error = 0;
    for (;;) {
        // readdir tells its end from a failure only by errno.
        errno = 0;
        const dirent* item = readdir(handle);
        if (!item) {
            error = errno;
            break;
        }
        const QByteArray raw(item->d_name);
        if (raw == "." || raw == "..")
            continue;
        SHostEntry entry;
        if (!ReadEntry(folderFd, *item, detail, entry))
            continue;
        entry.path = folder + raw;
        entry.name = QFile::decodeName(raw);
        entry.name.replace(QLatin1Char('\\'), QChar(0xFF3C));
        if (raw.startsWith('.'))
            entry.attributes |= kAttrHidden;
        entries.push_back(std::move(entry));
    }
    closedir(handle);
    if (error != 0) {
        entries.clear();
        return error;
    }
    std::sort(entries.begin(), entries.end(), [](const SHostEntry& a, const SHostEntry& b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.path < b.path;
    });
    return 0;
}

CHostMedium::CHostMedium(const QByteArray& root) : m_root(root)
{
    struct stat status {};
    if (::stat(root.constData(), &status) != 0) {
        m_error = errno;
        return;
    }
    m_device = status.st_dev;
    m_inode = status.st_ino;
}

QString CHostMedium::LostReason(int listingError) const
{
    if (IsMediumError(listingError))
        return qt_error_string(listingError);
    if (m_error != 0)
        return qt_error_string(m_error);
    struct stat status {};
    if (::stat(m_root.constData(), &status) != 0)
        return qt_error_string(errno);
    if (status.st_dev != m_device || status.st_ino != m_inode)
        return QStringLiteral("it was unmounted, moved or replaced");
    return QString();
}
