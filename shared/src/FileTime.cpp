#include "qzshared/FileTime.h"

#include <ctime>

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
    return static_cast<FILETIME>(seconds * static_cast<int64_t>(QZ_FILETIME_TICKS_PER_SECOND)
                                 + static_cast<int64_t>(QZ_FILETIME_UNIX_EPOCH) + nanoseconds / 100);
}

QDateTime FileTimeToDateTime(FILETIME fileTime)
{
    const int64_t sinceEpoch = static_cast<int64_t>(fileTime - QZ_FILETIME_UNIX_EPOCH);
    return QDateTime::fromMSecsSinceEpoch(sinceEpoch / 10000, Qt::UTC);
}

bool DateTimeToFileTime(const QDateTime& dateTime, FILETIME* fileTime)
{
    if (!dateTime.isValid())
        return false;
    *fileTime = static_cast<FILETIME>(dateTime.toMSecsSinceEpoch() * 10000 + static_cast<int64_t>(QZ_FILETIME_UNIX_EPOCH));
    return true;
}
