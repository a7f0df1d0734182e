// Copies of the tables the two table editors change in place, so that a dialog that is not confirmed can put
// them back.
#pragma once

#include "qzcatalog/RecordText.h"
#include "qzcatalog/ScannerRecords.h"

#include <QString>

#include <vector>

// A parser record with all fields; plug-in and external-command records get their own copies of the GUID, the
// name and the extension table, built-in records keep pointing at the scanner's tables.
QzParserInfoPtr CopyParserInfo(const QZ_PARSER_INFO& source);

struct SParserTablesCopy {
    SmallIconList smallIcons;
    std::vector<QzExtensionPtr> extensions;
    std::vector<QzParserInfoPtr> parsers;
};
SParserTablesCopy CopyParserTables(const QZ_SHARED_PARSER& state);
// Puts the copies back in this order: the small icons (overlay 1 marking disabled extensions again), the
// extension table, the parser table.
void RestoreParserTables(QZ_SHARED_PARSER& state, SParserTablesCopy copy);

// Each rule made with the new-rule defaults and then the rule copied into it.
std::vector<QzProfilePtr> CopyRules(const std::vector<QzProfilePtr>& rules);
