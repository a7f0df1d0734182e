// Copies of the tables the two table editors change in place, so that a dialog that is not confirmed can put
// them back; and the small helpers for the texts of parser records.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QString>

#include <vector>

// A malloc copy of the text, zero-terminated (parser records own such blocks).
char16_t* HeapText(const QString& text);
// The zero-terminated text, or an empty string for null.
QString TextOf(const char16_t* text);
// A text of a fixed array, stopping at its terminator or its end.
template <size_t N>
QString TextOf(const char16_t (&text)[N])
{
    size_t length = 0;
    while (length < N && text[length] != 0)
        ++length;
    return QString::fromUtf16(text, qsizetype(length));
}
// Fills a fixed array with the text cut to N - 1 units, zero-filled behind it.
template <size_t N>
void FillFixedText(char16_t (&target)[N], const QString& text)
{
    const qsizetype length = std::min<qsizetype>(text.size(), qsizetype(N) - 1);
    std::fill(std::begin(target), std::end(target), char16_t(0));
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), length, target);
}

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
