#include "HostFolder.h"

#include "qzshared/FileTime.h"

#include <QFile>

#include <algorithm>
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

bool StatEntry(int folderFd, const char* name, struct statx& status)
{
    constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
    if (statx(folderFd, name, AT_SYMLINK_NOFOLLOW, kMask, &status) != 0)
        return false;
    if (!S_ISLNK(status.stx_mode))
        return true;
    // Judged by the target; a link to a folder is never entered (no loops through links).
    return statx(folderFd, name, 0, kMask, &status) == 0 && S_ISREG(status.stx_mode);
}

}  // namespace

bool ListHostFolder(const QByteArray& folder, std::vector<SHostEntry>& entries)
{
    entries.clear();
    DIR* handle = opendir(folder.constData());
    if (!handle)
        return false;
    const int folderFd = dirfd(handle);
    while (const dirent* item = readdir(handle)) {
        const QByteArray raw(item->d_name);
        if (raw == "." || raw == "..")
            continue;
        struct statx status {};
        if (!StatEntry(folderFd, item->d_name, status))
            continue;
        if (!S_ISDIR(status.stx_mode) && !S_ISREG(status.stx_mode))
            continue;
        SHostEntry entry;
        entry.path = folder + raw;
        entry.name = QFile::decodeName(raw);
        entry.name.replace(QLatin1Char('\\'), QChar(0xFF3C));
        entry.isFolder = S_ISDIR(status.stx_mode);
        entry.size = entry.isFolder ? 0 : status.stx_size;
        entry.modified = ToFileTime(status.stx_mtime);
        entry.created = (status.stx_mask & STATX_BTIME) ? ToFileTime(status.stx_btime) : entry.modified;
        entry.attributes = entry.isFolder ? kAttrDirectory : kAttrArchive;
        if (!(status.stx_mode & S_IWUSR))
            entry.attributes |= kAttrReadOnly;
        if (raw.startsWith('.'))
            entry.attributes |= kAttrHidden;
        entries.push_back(std::move(entry));
    }
    closedir(handle);
    std::sort(entries.begin(), entries.end(), [](const SHostEntry& a, const SHostEntry& b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.path < b.path;
    });
    return true;
}
