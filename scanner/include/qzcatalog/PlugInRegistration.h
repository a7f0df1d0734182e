// Registering the plug-in parser libraries of the plug-in folder into the state block, and unloading the
// libraries that a scan loaded.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QString>

// Appends one plug-in record per library of the folder that registers, and after it one parser record per
// parser that the library provides (kind plug-in, its own parser number, the plug-in's index). Libraries are
// taken in name order and each is unloaded right after its registration. A library that cannot be loaded,
// lacks GetPlugInInfo, refuses or throws is written to the log file and skipped; a parser that is refused, throws or hands over a record
// without GUID or name, with a negative extension count or with a count but no table is dropped. The host
// terminates the fixed texts of every record it keeps and ignores category bits above the alias bit.
void RegisterPlugIns(QZ_SHARED_PARSER& state, const QString& plugInFolder);

// Unloads every plug-in library that the parser sessions of a scan loaded (the end of a scan).
void UnloadPlugIns(QZ_SHARED_PARSER& state);
