// What the catalogue walk and the volume walk share: the test of one entry against a search record, the
// per-entry event pump and cancel check, and how locations are joined.
#pragma once

#include "qzarchive/ArchiveSearch.h"
#include "qzshared/QzStatus.h"

#include <QString>

#include <cstdint>
#include <functional>

class CProgressStatus;

namespace qzarchive {

// One entry as the search sees it: a catalogue folder, a volume file, or an entry inside a volume.
struct SSearchEntry {
    QString name;
    QString alias;
    FILETIME modified = 0;
    bool hasSize = false;  // folders have no size
    uint64_t size = 0;
    uint32_t attributes = 0;
};

// Reads the entry's item text and metadata text; false when they cannot be read (the entry is then no match).
using SearchTextReader = std::function<bool(QString* text, QString* metaText)>;

// True when the entry passes every criterion of the record. readTexts is called only when the text criterion
// applies and every other criterion has passed. matchFlags (optional) receives QZ_MATCH_* bits.
bool MatchesSearch(const SArchiveFindParam& param, const SSearchEntry& entry, const SearchTextReader& readTexts,
                   uint32_t* matchFlags);

// Reads no text: catalogue folders, volume files and folders inside volumes are tested with empty texts.
bool ReadNoTexts(QString* text, QString* metaText);

// Lets the event pump run, then asks the progress object: 0x1007 when the user cancelled, else 0.
int32_t PumpAndCheckCancel(CProgressStatus* progress);

// The progress text of a walk through many entries, built only when the event pump is about to show it: the
// walk hands over the pieces of each entry's text, and the text of the entry set last reaches the progress
// object just before events run and when the walk ends. What the progress window shows is thus the same as
// when every entry's text is set, without building a string for every entry.
class CLazyProgressText {
public:
    explicit CLazyProgressText(CProgressStatus* progress) : m_progress(progress) {}
    ~CLazyProgressText();
    CLazyProgressText(const CLazyProgressText&) = delete;
    CLazyProgressText& operator=(const CLazyProgressText&) = delete;

    // The text place + name. Only the places of the strings are kept: they must stay alive and unchanged until
    // the next Set, or until Keep.
    void Set(const QString& place, const QString& name);
    // Takes copies of the pieces of the pending text, for when the strings are about to change or go.
    void Keep();
    // PumpAndCheckCancel that first passes the pending text on when the pump lets events run.
    int32_t PumpAndCheckCancel();

private:
    void Deliver();

    CProgressStatus* m_progress;
    const QString* m_place = nullptr;  // null: nothing pending
    const QString* m_name = nullptr;
    QString m_keptPlace;
    QString m_keptName;
};

// prefix followed by a "\"-led path, without the path's leading "\" when the prefix already ends with one.
QString JoinLocation(const QString& prefix, const QString& path);

// True when a walk result ends every level of the walk: an error, a refused hit or a cancel.
inline bool EndsSearch(int32_t result)
{
    return QZ_FAILED(result) || result == QZ_S_SEARCH_STOPPED || result == QZ_S_SEARCH_CANCELLED;
}

}  // namespace qzarchive
