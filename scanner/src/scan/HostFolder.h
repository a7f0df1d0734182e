// Listing a folder of the scanned medium with POSIX calls on raw names, so that a name that is not valid in the
// file-name encoding still opens by its listed path.
#pragma once

#include "qzshared/QzTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct SHostEntry {
    // The listed name, raw bytes: with the folder's raw path the only name by which the entry is opened. Only the
    // name is kept, so that a listing of a deep folder does not hold its path once per entry.
    QByteArray rawName;
    QString name;     // the decoded name, "\" replaced by U+FF3C (one catalogue level)
    bool isFolder = false;
    uint32_t attributes = 0;  // Windows attributes
    FILETIME created = 0;     // birth time where the file system keeps one, else the modification time
    FILETIME modified = 0;
    uint64_t size = 0;
    // 0, or the error number of the entry's status call: the kind is then the listing's entry type (a folder for
    // a folder type, else a file) and the other values are unknown.
    int statusError = 0;
};

// How much a listing tells of each entry.
enum class EHostListing {
    Kinds,  // path, name and kind from the listing's entry types; the status is asked for only where the type
            // does not settle the kind (a link, a file system that gives no types)
    Full,   // every field, from one status call per entry
};

// The folders and regular files of folder (a raw path ending in "/"), sorted by name without regard to case.
// A symbolic link is judged by its target: a regular file is listed with the target's values, anything else
// (a folder, a FIFO, a socket, a device, a broken link) is left out; so are FIFOs, sockets and devices; so is
// an entry that vanished before its status was read. An entry whose status cannot be read for another reason
// (a dead mount point, a folder that can be listed but not searched) is listed with its statusError.
// 0, or the system's error number when the folder cannot be opened or read to its end (the list is then empty).
// folderFd, when not -1, is a descriptor open on the folder (it stays open): the folder is read through it rather
// than found again by its path, which costs the system a look-up of every level of a deep path.
int ListHostFolder(const QByteArray& folder, std::vector<SHostEntry>& entries,
                   EHostListing detail = EHostListing::Full, int folderFd = -1);

// The medium a scan reads, known by its source root (a raw path) as it was when the scan started: a medium
// that is unmounted, renamed away, replaced or whose share is gone is told from a folder that cannot be read
// (a dead share mounted inside the tree is such a folder).
class CHostMedium {
public:
    explicit CHostMedium(const QByteArray& root);

    // Empty while the medium can be read; else the system's reason why it cannot: the root's status fails or
    // shows another folder than at the start, or the root can no longer be listed.
    QString LostReason() const;

private:
    QByteArray m_root;
    int m_error = 0;  // of the first look at the root
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};
