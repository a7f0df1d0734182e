// The reading side of the scanner's two settings files in the data folder, and the factory rules.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QString>

#include <cstdint>

// Reads "qzExtensions.xml" into the extension table and appends its external-command parsers to the parser
// table. False when the file is missing or does not load; a file whose root is not "types" counts as loaded. A
// file that exists but cannot be read is left as it is: the state block keeps why (extensionsFileProblem), and a
// warning in the Output list and the log says so.
bool ReadExtensionsFile(QZ_SHARED_PARSER& state, const QString& path);

// The "|"-separated extension lists of the four rule filters.
struct SRuleFilterLists {
    QString text;
    QString image;
    QString multimedia;
    QString archive;
};

// Fills the factory-template table with the five factory rules and appends a copy of each to the rule table.
void SetupFactoryRules(QZ_SHARED_PARSER& state, const SRuleFilterLists& lists);

// Merges the rules of "qzRules.xml" into the rule table after the factory rules. A missing file, one that does
// not load or one whose root is not "profiles" leaves the table as it is; for one that exists but does not load,
// the state block keeps why (rulesFileProblem) and a warning in the Output list and the log says so. A rule
// without a name, or with an empty one, keeps its place under the first free "Rule %d" name. A file older than
// the version mark (QZ_RULES_FILE_VERSION) is converted once for the user: every rule takes empty files, the file
// is written back with the mark and the Output list says so; the registry then remembers it (as it does on
// reading a file of this version), and a file without the mark that an earlier program writes later is read as
// it stands. When the
// converted file cannot be written (read-only, too large for the reader, a failed write) the rules are converted
// for this run, the file is left as it was and a warning says why.
void ReadRulesFile(QZ_SHARED_PARSER& state, const QString& path, const SRuleFilterLists& lists);

// A number as the C runtime's strtol reads decimal text: leading blanks and a sign allowed, reading stops at the
// first other character, no digits give 0; clamped to the 32-bit range.
int32_t ReadSettingsNumber(const QString& text);
