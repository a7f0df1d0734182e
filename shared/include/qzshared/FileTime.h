// Catalogue times are UTC FILETIMEs: 100-nanosecond ticks since 1601-01-01.
#pragma once

#include "qzshared/QzTypes.h"

#include <QDateTime>

#include <cstdint>

// Ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t QZ_FILETIME_UNIX_EPOCH = 116444736000000000ull;
constexpr uint64_t QZ_FILETIME_TICKS_PER_SECOND = 10000000ull;
// The largest FILETIME that names a time (the sign bit set is no time, as in the system conversions).
constexpr uint64_t QZ_FILETIME_MAX = 0x7FFFFFFFFFFFFFFFull;

// The current system time (UTC).
void GetCurrentFileTime(FILETIME* fileTime);
// -1 when a is earlier, 1 when later, 0 when equal (unsigned comparison).
int CompareFiletimes(const FILETIME& a, const FILETIME& b);

// Bridges to Qt's date and time (UTC, millisecond precision). A FILETIME above QZ_FILETIME_MAX gives an
// invalid QDateTime; an invalid QDateTime or one outside the FILETIME range gives false and leaves *fileTime.
// A Unix time before 1601 gives 0, one past the range QZ_FILETIME_MAX.
FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0);
QDateTime FileTimeToDateTime(FILETIME fileTime);
bool DateTimeToFileTime(const QDateTime& dateTime, FILETIME* fileTime);
// The local date and time, to the second, of a file time by the C library's zone rules (those Qt's local time
// follows here), without the re-reading of the zone that Qt makes for every conversion: a list of many rows
// converts two times a row. False, with nothing set, for a time past QZ_FILETIME_MAX or one the zone rules
// cannot convert.
bool FileTimeToLocal(FILETIME fileTime, QDate* date, QTime* time);
