// Catalogue search: the search record that the Find Files dialog fills, the hits the search makes, the sink that
// takes them, and the interface through which the search turns a metadata blob into text.
//
// CArchiveCatalog::Search walks a directory catalogue below a place (catalogue folders, volume files and the
// folders and files catalogued inside each volume), tests every entry against the record's criteria and hands
// each match to the sink. It keeps the user interface alive through the event pump below and stops when the
// progress object reports a cancel (0x1007) or the sink refuses a hit (0x1006).
#pragma once

#include "qzshared/QzTypes.h"
#include "qzshared/SearchExpression.h"

#include <QString>

#include <cstdint>
#include <functional>

// Criteria bits of SArchiveFindParam::criteria.
enum : uint32_t {
    QZ_FIND_TEXT = 0x01,
    QZ_FIND_DATE_RANGE = 0x02,
    QZ_FIND_NOT_OLDER = 0x04,
    QZ_FIND_SIZE = 0x08,
    QZ_FIND_ATTRIBUTES = 0x10,
};

enum QZE_FindAgeUnit : uint32_t {
    QZ_AGE_MINUTE = 0,
    QZ_AGE_HOUR = 1,
    QZ_AGE_DAY = 2,
    QZ_AGE_WEEK = 3,
    QZ_AGE_MONTH = 4,  // 30 days
    QZ_AGE_YEAR = 5,   // 365 days
};

enum QZE_FindSizeComparison : uint32_t {
    QZ_SIZE_EQUAL = 0,
    QZ_SIZE_GREATER = 1,
    QZ_SIZE_LESS = 2,
};

enum QZE_FindSizeUnit : uint32_t {
    QZ_SIZE_BYTES = 0,
    QZ_SIZE_KILOBYTES = 1,
    QZ_SIZE_MEGABYTES = 2,
};

// The field of the Find Files dialog that takes the focus when the dialog opens again after its answer was refused.
enum QZE_FindField : uint32_t {
    QZ_FIND_FIELD_NONE = 0,
    QZ_FIND_FIELD_WHERE = 1,  // "Find where:", for a place that does not exist
};

// Turns a metadata blob (an item value of type 10) into searchable text. The scanner implements it; the archive
// only calls it, so it does not depend on the scanner.
class CKelParserExternal {
public:
    virtual ~CKelParserExternal() = default;
    // The blob is bytes long and must be read within those bytes. 0 when text was made.
    virtual int32_t GetMetaDataText(const void* blob, uint32_t bytes, QString& text) = 0;

protected:
    CKelParserExternal() = default;
    CKelParserExternal(const CKelParserExternal&) = default;
    CKelParserExternal& operator=(const CKelParserExternal&) = default;
};

// The search record (what the Find Files dialog fills). Flags are nonzero for yes.
struct SArchiveFindParam {
    uint32_t criteria = 0;  // QZ_FIND_* bits
    QString findWhat;       // name pattern ("*" any run, "?" one character); empty: no name test
    QString findWhere;      // the place as the user typed it; not read by the search
    int32_t searchArchives = 0;  // also descend into folders that stand for archive files
    QString textExpression;      // the text criterion applies only when this is not empty
    uint32_t expressionType = 0;  // how the caller parsed the expression; not read by the search
    int32_t wholeWords = 0;
    int32_t caseSensitive = 0;
    int32_t searchMetadata = 0;  // also test the text of each file's metadata
    int32_t searchAliases = 0;   // not read by the search: aliases are always tried
    FILETIME firstDate = 0;      // date range, both ends included (UTC)
    FILETIME secondDate = 0;
    uint32_t ageNumber = 0;  // "not older than": taken as a signed number of units
    uint32_t ageUnit = QZ_AGE_MINUTE;
    uint32_t sizeComparison = QZ_SIZE_EQUAL;
    uint32_t sizeNumber = 0;
    uint32_t sizeUnit = QZ_SIZE_BYTES;
    uint32_t attributeMask = 0;  // Windows attribute bits that must all be set
    SSearchParameters parsedExpression;
    CKelParserExternal* metaDataParser = nullptr;  // needed when metadata is searched
    QString locationPrefix;  // put in front of every hit's location and every progress text
    QString catalogFolder;   // relative to the root, beginning and ending with "\" ("\" for the root)
    QString volumeName;      // when not empty, only this volume of the catalogue folder is searched
    QString volumeFolder;    // with a volume name: where the search starts, beginning and ending with "\"
    uint32_t wrongField = QZ_FIND_FIELD_NONE;  // not read by the search: for the dialog shown again
};

// Kinds of search hits.
enum : uint8_t {
    QZ_HIT_FOLDER = 1,  // a catalogue folder, a volume or a folder inside a volume
    QZ_HIT_FILE = 2,    // a file inside a volume
};

// Match flags of a hit.
enum : uint32_t {
    QZ_MATCH_ALIAS = 0x1,     // the name pattern matched the alias, not the name
    QZ_MATCH_TEXT = 0x2,      // the text expression matched the item's text
    QZ_MATCH_METADATA = 0x3,  // the text expression matched the item's metadata text
};

constexpr uint64_t QZ_HIT_NO_SIZE = ~uint64_t{0};

// One search hit, made on the heap by the search and owned by the sink that keeps it.
struct SArchiveSearchItem {
    QString location;  // the display path of the entry
    QString alias;     // the alias of a matched volume; empty for every other hit
    uint8_t kind = QZ_HIT_FOLDER;
    uint8_t one = 1;
    FILETIME created = 0;   // UTC
    FILETIME modified = 0;  // UTC
    uint64_t size = QZ_HIT_NO_SIZE;
    uint32_t attributes = 0;
    uint32_t matchFlags = 0;
};

// The result sink (the Search Results list). The search calls only AddItem.
class CArchiveSearchResult {
public:
    virtual ~CArchiveSearchResult() = default;
    // -1: the sink did not keep the hit (the search frees it and stops with 0x1006); any other value: the sink
    // owns the hit from now on.
    virtual int32_t AddItem(SArchiveSearchItem* item) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual int32_t GetItemCount() = 0;
    virtual void RemoveAll() = 0;

protected:
    CArchiveSearchResult() = default;
    CArchiveSearchResult(const CArchiveSearchResult&) = default;
    CArchiveSearchResult& operator=(const CArchiveSearchResult&) = default;
};

// The search lets the calling thread handle its pending events once per entry, so that the progress window stays
// alive. The default pump processes the calling thread's Qt events (at most every few milliseconds); a caller
// may put its own in place (an empty function restores the default). Set it on the thread that searches, between
// searches. Returns the pump that was in place.
using ArchiveSearchEventPump = std::function<void()>;
ArchiveSearchEventPump SetArchiveSearchEventPump(ArchiveSearchEventPump pump);
