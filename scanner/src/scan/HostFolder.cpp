#include "HostFolder.h"

#include "qzshared/FileTime.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

FILETIME ToFileTime(const struct statx_timestamp& stamp)
{
    return FileTimeFromUnix(stamp.tv_sec, stamp.tv_nsec);
}

// The status of a listed entry, a symbolic link's target's: 0, or the system's error number. isLink tells
// whether the entry is a link.
int StatEntry(int folderFd, const char* name, bool knownLink, struct statx& status, bool& isLink)
{
    constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
    isLink = knownLink;
    if (!knownLink) {
        if (statx(folderFd, name, AT_SYMLINK_NOFOLLOW, kMask, &status) != 0)
            return errno;
        isLink = S_ISLNK(status.stx_mode);
        if (!isLink)
            return 0;
    }
    return statx(folderFd, name, 0, kMask, &status) == 0 ? 0 : errno;
}

// An entry that is no longer there, or a link that leads nowhere.
bool IsGone(int statusError, bool isLink)
{
    return statusError == ENOENT || statusError == ENOTDIR || (isLink && statusError == ELOOP);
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
    bool isLink = false;
    const int error = StatEntry(folderFd, item.d_name, type == DT_LNK, status, isLink);
    if (IsGone(error, isLink))
        return false;
    if (error != 0) {
        // Kept, so that the walk reports it: a folder by its type is still entered (its listing tells the rest).
        SetKind(entry, type == DT_DIR);
        entry.statusError = error;
        return true;
    }
    // A link to a folder is never entered (no loops through links).
    if (!S_ISREG(status.stx_mode) && (isLink || !S_ISDIR(status.stx_mode)))
        return false;
    SetKind(entry, S_ISDIR(status.stx_mode));
    entry.size = entry.isFolder ? 0 : status.stx_size;
    entry.modified = ToFileTime(status.stx_mtime);
    entry.created = (status.stx_mask & STATX_BTIME) ? ToFileTime(status.stx_btime) : entry.modified;
    if (!(status.stx_mode & S_IWUSR))
        entry.attributes |= kAttrReadOnly;
    return true;
}

// 0 when the folder can be opened and its first entry read; else the system's error number.
int ReadFirstEntry(const QByteArray& folder)
{
    DIR* handle = opendir(folder.constData());
    if (!handle)
        return errno;
    errno = 0;
    const int error = readdir(handle) ? 0 : errno;
    closedir(handle);
    return error;
}

bool NameBefore(const SHostEntry& a, const SHostEntry& b)
{
    const int order = a.name.compare(b.name, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.rawName < b.rawName;
}

// A name's first 16 units folded to lower case, one byte each and padded with zeros, so that comparing two keys
// as numbers orders their names as NameBefore does as far as the keys reach. Only a name whose first 16 units
// are ASCII has an exact key: the others, and names whose keys are equal, are compared whole. The keys are
// sorted instead of the entries, so that a large listing is ordered without reaching into every name's text
// at each comparison.
struct SNameKey {
    uint64_t high = 0;
    uint64_t low = 0;
    uint32_t index = 0;  // of the entry in the listing
    bool exact = false;
};

SNameKey NameKey(const QString& name, uint32_t index)
{
    constexpr qsizetype kUnits = 16;
    SNameKey key;
    key.index = index;
    for (qsizetype i = 0; i < std::min(name.size(), kUnits); ++i) {
        char16_t unit = name.at(i).unicode();
        if (unit >= 0x80)
            return key;
        if (unit >= u'A' && unit <= u'Z')
            unit += u'a' - u'A';
        (i < 8 ? key.high : key.low) |= uint64_t(unit) << (8 * (7 - i % 8));
    }
    key.exact = true;
    return key;
}

// Sorts a listing by name without regard to case, then by raw name.
void SortByName(std::vector<SHostEntry>& entries)
{
    std::vector<SNameKey> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys.push_back(NameKey(entries[i].name, uint32_t(i)));
    std::sort(keys.begin(), keys.end(), [&entries](const SNameKey& a, const SNameKey& b) {
        if (a.exact && b.exact && (a.high != b.high || a.low != b.low))
            return std::tie(a.high, a.low) < std::tie(b.high, b.low);
        return NameBefore(entries[a.index], entries[b.index]);
    });
    std::vector<SHostEntry> sorted;
    sorted.reserve(entries.size());
    for (const SNameKey& key : keys)
        sorted.push_back(std::move(entries[key.index]));
    entries.swap(sorted);
}

}  // namespace

int ListHostFolder(const QByteArray& folder, std::vector<SHostEntry>& entries, EHostListing detail, int folderFd)
{
    entries.clear();
    DIR* handle = nullptr;
    if (folderFd < 0) {
        handle = opendir(folder.constData());
    } else if (const int own = fcntl(folderFd, F_DUPFD_CLOEXEC, 0); own >= 0) {
        handle = fdopendir(own);
        if (!handle)
            close(own);
    }
    if (!handle)
        return errno;
    const int readFd = dirfd(handle);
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
        if (!ReadEntry(readFd, *item, detail, entry))
            continue;
        entry.rawName = raw;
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
    SortByName(entries);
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

QString CHostMedium::LostReason() const
{
    if (m_error != 0)
        return qt_error_string(m_error);
    struct stat status {};
    if (::stat(m_root.constData(), &status) != 0)
        return qt_error_string(errno);
    if (status.st_dev != m_device || status.st_ino != m_inode)
        return QStringLiteral("it was unmounted, moved or replaced");
    // The status may come from a cache: the root's listing makes the file system or the share answer.
    if (const int error = ReadFirstEntry(m_root); error != 0)
        return qt_error_string(error);
    return QString();
}
