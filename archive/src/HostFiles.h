// The few host file-system services a directory catalogue needs: directory listings in catalogue order, entry
// status with Windows-style attributes and FILETIMEs, and renames that never replace.
#pragma once

#include "qzshared/QzTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <fcntl.h>
#include <optional>

namespace qzarchive {

struct HostEntry {
    bool isDirectory = false;
    bool isRegularFile = false;
    FILETIME created = 0;   // birth time where the file system has one, else the modification time
    FILETIME modified = 0;
    uint32_t attributes = 0;  // Windows attributes derived from the mode and the name
    uint64_t size = 0;
};

// What tells a file's content apart over time without reading it: which file it is (device and inode), its
// length, and its modification and status-change times. Every write changes the times, to the granularity of
// the system's clock tick.
struct HostFileState {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    uint32_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    uint32_t changedNanoseconds = 0;
    bool operator==(const HostFileState&) const = default;
};

// Paths below are taken from the directory open at the descriptor at when they are relative (AT_FDCWD: the
// working directory).

// Status of the entry at path; false when it cannot be had. A symbolic link is not followed: it is neither a
// directory nor a regular file, so a link in a catalogue never leads outside it.
bool StatHostEntry(const QString& path, HostEntry* entry, int at = AT_FDCWD);
// The state of the regular file at path (no symbolic link followed); none when it cannot be had. A file written
// in the last seconds may be written again within the same clock tick without its state changing, so its state
// tells nothing yet: none as well.
std::optional<HostFileState> SettledFileState(const QString& path);
// The names in a directory other than "." and "..", sorted ignoring case (exact order between names that
// differ only in case); false when the directory cannot be read.
bool ListHostDirectory(const QString& directory, QStringList* names, int at = AT_FDCWD);
// True when the name ends with ".qzs" in any letter case and has something before it.
bool HasVolumeSuffix(const QString& fileName);
// Renames from to to without ever replacing: 0, 0x1005 when to exists, otherwise the system's failure
// (QzStatusFromErrno).
int32_t RenameNoReplace(const QString& from, const QString& to, bool isDirectory, int at = AT_FDCWD);

}  // namespace qzarchive
