#include "SearchCriteria.h"

#include "qzshared/FileTime.h"
#include "qzshared/ProgressStatus.h"

#include <QCoreApplication>

#include <chrono>
#include <ctime>
#include <utility>

namespace qzarchive {

namespace {

// Lengths of the age units in 100-nanosecond ticks: minute, hour, day, week, month of 30 days, year of 365 days.
constexpr int64_t kAgeUnitTicks[] = {
    600'000'000, 36'000'000'000, 864'000'000'000, 6'048'000'000'000, 25'920'000'000'000, 315'360'000'000'000,
};

// How often the default pump lets the thread handle its events: often enough for a responsive window, rarely
// enough that the pump costs nothing next to the walk.
constexpr auto kPumpInterval = std::chrono::milliseconds(15);

// The coarse monotonic clock: a few milliseconds of resolution are plenty for the pump's interval, and it is
// read without the cost of a precise clock read for every entry of the walk.
std::chrono::nanoseconds CoarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The pump put in place by SetArchiveSearchEventPump; empty for the default one.
ArchiveSearchEventPump& EventPump()
{
    static ArchiveSearchEventPump pump;
    return pump;
}

// Whether the pump lets events run now: a pump put in place always does, the default one every kPumpInterval.
bool TakePumpTurn()
{
    if (EventPump())
        return true;
    static thread_local std::chrono::nanoseconds last{};
    const std::chrono::nanoseconds now = CoarseNow();
    if (now - last < kPumpInterval || !QCoreApplication::instance())
        return false;
    last = now;
    return true;
}

void RunPump()
{
    if (const ArchiveSearchEventPump& pump = EventPump())
        pump();
    else
        QCoreApplication::processEvents();
}

int32_t CancelStatus(CProgressStatus* progress)
{
    return progress && progress->GetCancelStatus() ? QZ_S_SEARCH_CANCELLED : QZ_S_OK;
}

bool MatchesName(const QString& pattern, const SSearchEntry& entry, uint32_t* flags)
{
    if (pattern.isEmpty() || FilenameWildMatch(pattern, entry.name, 0) == 1)
        return true;
    if (entry.alias.isEmpty() || FilenameWildMatch(pattern, entry.alias, 0) != 1)
        return false;
    *flags |= QZ_MATCH_ALIAS;
    return true;
}

// Both ends included, whichever of the two dates is the earlier.
bool MatchesDateRange(const SArchiveFindParam& param, FILETIME modified)
{
    const bool ordered = CompareFiletimes(param.firstDate, param.secondDate) <= 0;
    const FILETIME earlier = ordered ? param.firstDate : param.secondDate;
    const FILETIME later = ordered ? param.secondDate : param.firstDate;
    return CompareFiletimes(modified, earlier) >= 0 && CompareFiletimes(modified, later) <= 0;
}

// The modified time must not be earlier than now (UTC) minus the age; the age is a signed number of units.
bool MatchesAge(const SArchiveFindParam& param, FILETIME modified)
{
    if (param.ageUnit > QZ_AGE_YEAR)
        return false;
    FILETIME now = 0;
    GetCurrentFileTime(&now);
    // 128-bit: a large age must not overflow; a reference before 1601 lets every time pass.
    const __int128 age = static_cast<__int128>(static_cast<int32_t>(param.ageNumber)) * kAgeUnitTicks[param.ageUnit];
    return static_cast<__int128>(modified) >= static_cast<__int128>(now) - age;
}

// The size in the record's unit, rounded to the nearest unit.
uint64_t SizeInUnit(uint64_t size, uint32_t unit)
{
    switch (unit) {
    case QZ_SIZE_KILOBYTES:
        return size / 1024 + (size % 1024 >= 512 ? 1 : 0);
    case QZ_SIZE_MEGABYTES:
        return size / 1048576 + (size % 1048576 >= 524288 ? 1 : 0);
    default:
        return size;
    }
}

bool MatchesSize(const SArchiveFindParam& param, const SSearchEntry& entry)
{
    if (!entry.hasSize)
        return false;
    const uint64_t size = SizeInUnit(entry.size, param.sizeUnit);
    switch (param.sizeComparison) {
    case QZ_SIZE_EQUAL:
        return size == param.sizeNumber;
    case QZ_SIZE_GREATER:
        return size > param.sizeNumber;
    case QZ_SIZE_LESS:
        return size < param.sizeNumber;
    default:
        return true;
    }
}

bool MatchesText(const SArchiveFindParam& param, const SearchTextReader& readTexts, uint32_t* flags)
{
    QString text;
    QString metaText;
    if (!readTexts(&text, &metaText))
        return false;
    // Either text may satisfy the expression, but a word that must not occur rules the item out wherever it
    // stands: otherwise an empty metadata text would let through every item whose own text holds the word.
    if (param.searchMetadata
        && (HoldsExcludedWord(text, param.parsedExpression, param.caseSensitive, param.wholeWords)
            || HoldsExcludedWord(metaText, param.parsedExpression, param.caseSensitive, param.wholeWords)))
        return false;
    bool matched = false;
    if (TextInTextSearch(text, param.parsedExpression, param.caseSensitive, param.wholeWords) == 1) {
        *flags |= QZ_MATCH_TEXT;
        matched = true;
    }
    if (param.searchMetadata
        && TextInTextSearch(metaText, param.parsedExpression, param.caseSensitive, param.wholeWords) == 1) {
        *flags |= QZ_MATCH_METADATA;
        matched = true;
    }
    return matched;
}

}  // namespace

bool MatchesSearch(const SArchiveFindParam& param, const SSearchEntry& entry, const SearchTextReader& readTexts,
                   uint32_t* matchFlags)
{
    uint32_t flags = 0;
    if (matchFlags)
        *matchFlags = 0;
    const uint32_t criteria = param.criteria;
    // The cheap tests first; the text is read only for an entry that passes all of them.
    const bool matched = MatchesName(param.findWhat, entry, &flags)
        && (!(criteria & QZ_FIND_DATE_RANGE) || MatchesDateRange(param, entry.modified))
        && (!(criteria & QZ_FIND_NOT_OLDER) || MatchesAge(param, entry.modified))
        && (!(criteria & QZ_FIND_SIZE) || MatchesSize(param, entry))
        && (!(criteria & QZ_FIND_ATTRIBUTES) || (entry.attributes & param.attributeMask) == param.attributeMask)
        && (!(criteria & QZ_FIND_TEXT) || param.textExpression.isEmpty() || MatchesText(param, readTexts, &flags));
    if (matched && matchFlags)
        *matchFlags = flags;
    return matched;
}

bool ReadNoTexts(QString* text, QString* metaText)
{
    text->clear();
    metaText->clear();
    return true;
}

int32_t PumpAndCheckCancel(CProgressStatus* progress)
{
    if (TakePumpTurn())
        RunPump();
    return CancelStatus(progress);
}

CLazyProgressText::~CLazyProgressText()
{
    Deliver();
}

void CLazyProgressText::Set(const QString& place, const QString& name)
{
    m_place = &place;
    m_name = &name;
}

void CLazyProgressText::Keep()
{
    if (!m_place)
        return;
    m_keptPlace = *m_place;
    m_keptName = *m_name;
    m_place = &m_keptPlace;
    m_name = &m_keptName;
}

int32_t CLazyProgressText::PumpAndCheckCancel()
{
    if (TakePumpTurn()) {
        Deliver();
        RunPump();
    }
    return CancelStatus(m_progress);
}

void CLazyProgressText::Deliver()
{
    if (!m_progress || !m_place)
        return;
    m_progress->SetProgressText(*m_place + *m_name);
    m_place = nullptr;
    m_name = nullptr;
}

QString JoinLocation(const QString& prefix, const QString& path)
{
    if (prefix.endsWith(u'\\') && path.startsWith(u'\\'))
        return prefix + path.mid(1);
    return prefix + path;
}

}  // namespace qzarchive

ArchiveSearchEventPump SetArchiveSearchEventPump(ArchiveSearchEventPump pump)
{
    return std::exchange(qzarchive::EventPump(), std::move(pump));
}
