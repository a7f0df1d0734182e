// Names in a directory catalogue: which names may reach the file system, and how a catalogue name finds
// its directory entry (exact first, then one entry that differs only in letter case).
#pragma once

#include "HostFiles.h"

#include <QString>
#include <QStringList>

namespace qzarchive {

// A name that stays one level below its directory: not empty, ".", "..", and without "/", "\" or NUL.
bool IsPlainName(const QString& name);
// True when directory holds an entry other than skip whose name equals name ignoring case.
bool NameClashes(const QString& directory, const QString& name, const QString& skip);

using EntryFilter = bool (*)(const QString& name, const HostEntry& entry);
// The entry of directory (a host path ending in "/", taken from the directory open at at when relative) that
// name means: the exact name when it passes wanted, else the single entry that differs from it only in letter
// case and passes; empty when none or several.
QString MatchEntry(const QString& directory, const QString& name, EntryFilter wanted, int at = AT_FDCWD);
// Every entry of directory whose name equals name ignoring case and which passes wanted, in listing order.
QStringList MatchingEntries(const QString& directory, const QString& name, EntryFilter wanted, int at = AT_FDCWD);
// The regular file that a file written as fileName into directory replaces besides a file of that exact name:
// the single file whose name differs only in letter case, when there is no exact one; empty otherwise.
QString OtherCaseFile(const QString& directory, const QString& fileName, int at = AT_FDCWD);

// A new name for the file of a temporary volume named name: "<name>.<16 hex digits>.tmp", the digits drawn
// at random, so that every scan has a file of its own.
QString NewTemporaryFileName(const QString& name);
// True for the file of a temporary volume named name: "<name>.<16 hex digits>.tmp", or "<name>.tmp" as
// older versions of the program named every one of them.
bool IsTemporaryFileName(const QString& fileName, const QString& name);
// True for the free-space index of a temporary volume named name: "<name>.<16 hex digits>.QZD".
bool IsTemporaryIndexName(const QString& fileName, const QString& name);
// True for the file or the free-space index of a temporary volume of any name in folder (a host path ending in
// "/"), as scans name them: "<name>.<16 hex digits>.tmp", and "<name>.<16 hex digits>.QZD" beside such a file.
// A ".QZD" without that file is a committed volume's index (the volume may be named "Backup.3f2a9c0d1e4b5a6f").
bool IsScanFileName(const QString& folder, const QString& fileName);

}  // namespace qzarchive
