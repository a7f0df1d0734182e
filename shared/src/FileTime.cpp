/*
 * Converts between FILETIME tick counts, with 1970 at kEpochTicks and 10000 ticks per millisecond,
 * and Unix seconds, Qt date-times and local calendar fields. Every conversion shifts by
 * kEpochTicks. FileTimeFromUnix clamps out-of-range times to 0 and QZ_FILETIME_MAX, while the
 * other conversions reject values above QZ_FILETIME_MAX or outside kFirstMSec..kLastMSec. Times
 * before 1970 are rounded toward earlier times, not toward zero.
 */
#include "qzshared/FileTime.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr int64_t kTicksPerMSec = 10000;
constexpr int64_t kEpochTicks = static_cast<int64_t>(QZ_FILETIME_UNIX_EPOCH);
// Milliseconds since 1970 of FILETIME 0 and of QZ_FILETIME_MAX.
constexpr int64_t kFirstMSec = -kEpochTicks / kTicksPerMSec;
constexpr int64_t kLastMSec = (static_cast<int64_t>(QZ_FILETIME_MAX) - kEpochTicks) / kTicksPerMSec;

}  // namespace

void GetCurrentFileTime(FILETIME* fileTime)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *fileTime = FileTimeFromUnix(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
}

int CompareFiletimes(const FILETIME& a, const FILETIME& b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds)
{
    // File systems keep times that FILETIME cannot name (before 1601, after 30828): they are held at its ends.
    constexpr int64_t ticksPerSecond = static_cast<int64_t>(QZ_FILETIME_TICKS_PER_SECOND);
    constexpr int64_t firstSecond = -kEpochTicks / ticksPerSecond;
    constexpr int64_t lastSecond = (static_cast<int64_t>(QZ_FILETIME_MAX) - kEpochTicks) / ticksPerSecond;
    if (seconds < firstSecond)
        return 0;
    if (seconds > lastSecond)
        return QZ_FILETIME_MAX;
    // The nanoseconds below 100 are dropped: seconds 1 and nanoseconds 250 give ticksPerSecond +
    // kEpochTicks + 2.
    const uint64_t ticks = static_cast<uint64_t>(seconds * ticksPerSecond + kEpochTicks) + nanoseconds / 100;
    // Inside the last whole second the added nanosecond ticks can still pass QZ_FILETIME_MAX, so
    // the sum is clamped again.
    return std::min<uint64_t>(ticks, QZ_FILETIME_MAX);
}

QDateTime FileTimeToDateTime(FILETIME fileTime)
{
    if (fileTime > QZ_FILETIME_MAX)
        return {};
    // Rounds down, also before 1970, so that a time never moves to a later millisecond.
    const int64_t ticks = static_cast<int64_t>(fileTime) - kEpochTicks;
    // Division truncates toward zero, so a negative remainder takes one more millisecond off:
    // ticks -1 give 0 - 1 = -1 ms, not 0.
    const int64_t msecs = ticks / kTicksPerMSec - (ticks % kTicksPerMSec < 0 ? 1 : 0);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

bool FileTimeToLocal(FILETIME fileTime, QDate* date, QTime* time)
{
    if (fileTime > QZ_FILETIME_MAX)
        return false;
    constexpr int64_t ticksPerSecond = static_cast<int64_t>(QZ_FILETIME_TICKS_PER_SECOND);
    const int64_t ticks = static_cast<int64_t>(fileTime) - kEpochTicks;
    // The same floor to whole seconds as for milliseconds, so localtime_r never sees a second
    // after the file time.
    const time_t seconds = ticks / ticksPerSecond - (ticks % ticksPerSecond < 0 ? 1 : 0);
    tm parts{};
    if (!localtime_r(&seconds, &parts))
        return false;
    const QDate localDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    const QTime localTime(parts.tm_hour, parts.tm_min, std::min(parts.tm_sec, 59));  // a leap second shows as :59
    if (!localDate.isValid() || !localTime.isValid())
        return false;
    *date = localDate;
    *time = localTime;
    return true;
}

bool DateTimeToFileTime(const QDateTime& dateTime, FILETIME* fileTime)
{
    if (!dateTime.isValid())
        return false;
    const int64_t msecs = dateTime.toMSecsSinceEpoch();
    // These bounds keep the multiplication below from going under tick 0 or past QZ_FILETIME_MAX.
    if (msecs < kFirstMSec || msecs > kLastMSec)
        return false;
    *fileTime = static_cast<FILETIME>(msecs * kTicksPerMSec + kEpochTicks);
    return true;
}
