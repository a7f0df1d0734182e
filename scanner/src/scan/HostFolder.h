// Listing a folder of the scanned medium with POSIX calls on raw names, so that a name that is not valid in the
// file-name encoding still opens by its listed path.
#pragma once

#include "qzshared/QzTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct SHostEntry {
    QByteArray path;  // the listed path, raw bytes: the only name by which the entry is opened
    QString name;     // the decoded name, "\" replaced by U+FF3C (one catalogue level)
    bool isFolder = false;
    uint32_t attributes = 0;  // Windows attributes
    FILETIME created = 0;     // birth time where the file system keeps one, else the modification time
    FILETIME modified = 0;
    uint64_t size = 0;
};

// How much a listing tells of each entry.
enum class EHostListing {
    Kinds,  // path, name and kind from the listing's entry types; the status is asked for only where the type
            // does not settle the kind (a link, a file system that gives no types)
    Full,   // every field, from one status call per entry
};

// The folders and regular files of folder (a raw path ending in "/"), sorted by name without regard to case.
// A symbolic link is judged by its target: a regular file is listed with the target's values, anything else
// (a folder, a FIFO, a socket, a device, a broken link) is left out; so are FIFOs, sockets and devices.
// False when the folder cannot be opened (the list is then empty).
bool ListHostFolder(const QByteArray& folder, std::vector<SHostEntry>& entries,
                    EHostListing detail = EHostListing::Full);
