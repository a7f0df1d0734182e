// Lists the folders of a scan's walk on a thread of its own, ahead of the walk, so that the walk (the one
// writer of the volume) does not wait for the file system's listings and status calls.
#pragma once

#include "HostFolder.h"

#include <QByteArray>
#include <QHash>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CFolderPrefetch {
public:
    // Whether the walk enters a sub-folder listed in a folder that it walks at level.
    using EntersFolder = std::function<bool(const SHostEntry& folder, int level)>;
    // Listings of folders (raw paths ending in "/") made before.
    using Listings = QHash<QByteArray, std::vector<SHostEntry>>;

    // Starts listing root (a raw path ending in "/", walked at level 1) and, depth first in listing order, every
    // sub-folder that the walk enters: the order in which the walk asks for them. A folder found in earlier is
    // not listed again: its listing there is taken.
    CFolderPrefetch(const QByteArray& root, EHostListing detail, EntersFolder enters, Listings earlier = {});
    // Stops the lister and waits for it.
    ~CFolderPrefetch();
    CFolderPrefetch(const CFolderPrefetch&) = delete;
    CFolderPrefetch& operator=(const CFolderPrefetch&) = delete;

    // The listing of folder as ListHostFolder gives it. Listings ahead of it (folders the walk did not enter)
    // are dropped; a folder the lister has not listed is listed here.
    int Take(const QByteArray& folder, std::vector<SHostEntry>& entries);

private:
    struct SListing {
        QByteArray folder;
        std::vector<SHostEntry> entries;
        int error = 0;  // ListHostFolder's answer
    };

    // A folder being listed: the names of the sub-folders the walk enters, and the next of them to list.
    struct SLevel {
        QByteArray folder;
        int fd = -1;  // a descriptor open on folder, or -1
        int level = 1;
        std::vector<QByteArray> subFolders;
        size_t next = 0;
    };

    // Lists root and its sub-folders, depth first in listing order. Each sub-folder is opened through the
    // descriptor of its parent, so that a deep path is not looked up level by level again for every folder.
    // False when the lister is to stop.
    bool ListTree(const QByteArray& root);
    // Lists folder at level (folderFd, taken over by into, is a descriptor open on it, or -1) and queues the
    // listing; into takes the names of its sub-folders. False when the lister is to stop.
    bool ListFolder(const QByteArray& folder, int folderFd, int level, SLevel* into);
    // A descriptor open on subFolder (a path ending in "/" whose name starts at nameStart) through the descriptor
    // of its parent, or by its path when the parent has none; -1 when it cannot be opened or too many are open
    // (the listing then opens it by its path and reports any failure).
    int OpenFolder(int parentFd, const QByteArray& subFolder, qsizetype nameStart);
    void CloseFolder(int fd);
    // Queues a listing once there is room; false when the lister is to stop.
    bool Push(SListing listing);

    const EHostListing m_detail;
    const EntersFolder m_enters;
    Listings m_earlier;  // the lister's own
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<SListing> m_queue;
    size_t m_queuedEntries = 0;
    int m_openFolders = 0;  // descriptors held by ListTree
    bool m_done = false;  // the lister has ended
    bool m_stop = false;
    std::thread m_thread;
};
