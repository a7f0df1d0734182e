// The few host file-system services a directory catalogue needs: directory listings in catalogue order, entry
// status with Windows-style attributes and FILETIMEs, and renames that never replace.
#pragma once

#include "qzshared/QzTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <fcntl.h>

namespace qzarchive {

struct HostEntry {
    bool isDirectory = false;
    bool isRegularFile = false;
    FILETIME created = 0;   // birth time where the file system has one, else the modification time
    FILETIME modified = 0;
    uint32_t attributes = 0;  // Windows attributes derived from the mode and the name
    uint64_t size = 0;
};

// Paths below are taken from the directory open at the descriptor at when they are relative (AT_FDCWD: the
// working directory).

// Status of the entry at path; false when it cannot be had. A symbolic link is not followed: it is neither a
// directory nor a regular file, so a link in a catalogue never leads outside it.
bool StatHostEntry(const QString& path, HostEntry* entry, int at = AT_FDCWD);
// The names in a directory other than "." and "..", sorted ignoring case (exact order between names that
// differ only in case); false when the directory cannot be read.
bool ListHostDirectory(const QString& directory, QStringList* names, int at = AT_FDCWD);
// True when the name ends with ".qzs" in any letter case and has something before it.
bool HasVolumeSuffix(const QString& fileName);
// Renames from to to without ever replacing: 0, 0x1005 when to exists, otherwise the system's failure
// (QzStatusFromErrno).
int32_t RenameNoReplace(const QString& from, const QString& to, bool isDirectory, int at = AT_FDCWD);

}  // namespace qzarchive
