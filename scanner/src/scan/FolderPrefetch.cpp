#include "FolderPrefetch.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// The lister waits while this many entries are queued (one listing of any size is always let through), so the
// memory it holds stays bounded however large the tree.
constexpr size_t kMaxEntriesAhead = 4096;
// Folders whose descriptors the lister holds at most; deeper ones are opened by their paths.
constexpr int kMaxOpenFolders = 64;

}  // namespace

CFolderPrefetch::CFolderPrefetch(const QByteArray& root, EHostListing detail, EntersFolder enters,
                                 Listings earlier)
    : m_detail(detail), m_enters(std::move(enters)), m_earlier(std::move(earlier))
{
    try {
        m_thread = std::thread([this, root] {
            ListTree(root);
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_changed.notify_all();
        });
    } catch (const std::system_error&) {
        m_done = true;  // no thread: the walk lists every folder itself
    }
}

CFolderPrefetch::~CFolderPrefetch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

int CFolderPrefetch::Take(const QByteArray& folder, std::vector<SHostEntry>& entries)
{
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_done; });
            if (m_queue.empty())
                break;
            SListing listing = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedEntries -= listing.entries.size();
            m_changed.notify_all();
            if (listing.folder == folder) {
                entries = std::move(listing.entries);
                return listing.error;
            }
        }
    }
    return ListHostFolder(folder, entries, m_detail);
}

bool CFolderPrefetch::ListTree(const QByteArray& root)
{
    // The folders being listed, from the root down, kept here rather than on the call stack: a tree of any depth
    // is listed.
    std::vector<SLevel> levels(1);
    bool listing = ListFolder(root, -1, 1, &levels.back());
    while (listing && !levels.empty()) {
        SLevel& current = levels.back();
        if (current.next == current.subFolders.size()) {
            CloseFolder(current.fd);
            levels.pop_back();
            continue;
        }
        const size_t index = current.next++;
        const QByteArray subFolder = current.folder + current.subFolders[index] + '/';
        const int subFolderFd = OpenFolder(current.fd, subFolder, current.folder.size());
        // The last sub-folder no longer needs its parent's descriptor: a chain of folders holds one at a time.
        if (index + 1 == current.subFolders.size())
            CloseFolder(std::exchange(current.fd, -1));
        const int level = current.level + 1;
        levels.emplace_back();
        listing = ListFolder(subFolder, subFolderFd, level, &levels.back());
    }
    for (const SLevel& left : levels)
        CloseFolder(left.fd);
    return listing;
}

bool CFolderPrefetch::ListFolder(const QByteArray& folder, int folderFd, int level, SLevel* into)
{
    into->folder = folder;
    into->fd = folderFd;
    into->level = level;
    SListing listing;
    listing.folder = folder;
    if (const auto earlier = m_earlier.find(folder); earlier != m_earlier.end()) {
        listing.entries = std::move(*earlier);
        m_earlier.erase(earlier);
    } else {
        listing.error = ListHostFolder(folder, listing.entries, m_detail, folderFd);
    }
    for (const SHostEntry& entry : listing.entries)
        if (entry.isFolder && m_enters(entry, level))
            into->subFolders.push_back(entry.rawName);
    return Push(std::move(listing));
}

int CFolderPrefetch::OpenFolder(int parentFd, const QByteArray& subFolder, qsizetype nameStart)
{
    if (m_openFolders >= kMaxOpenFolders)
        return -1;
    // The name without the trailing "/"; with no parent descriptor, the whole path.
    const QByteArray name = parentFd < 0 ? subFolder : subFolder.mid(nameStart, subFolder.size() - nameStart - 1);
    const int fd = openat(parentFd < 0 ? AT_FDCWD : parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        ++m_openFolders;
    return fd;
}

void CFolderPrefetch::CloseFolder(int fd)
{
    if (fd < 0)
        return;
    close(fd);
    --m_openFolders;
}

bool CFolderPrefetch::Push(SListing listing)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stop || m_queue.empty() || m_queuedEntries < kMaxEntriesAhead; });
    if (m_stop)
        return false;
    m_queuedEntries += listing.entries.size();
    m_queue.push_back(std::move(listing));
    m_changed.notify_all();
    return true;
}
