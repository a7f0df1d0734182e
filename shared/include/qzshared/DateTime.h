// A local date and time kept as a DATE (days since 1899-12-30 as a double, the time of day as the fraction)
// with a status, and its conversions from and to the UTC FILETIMEs of the catalogue.
// Local time follows the time-zone rules of the system zone (Qt's, so the TZ variable is honoured).
#pragma once

#include "qzshared/QzTypes.h"

#include <QDateTime>

#include <cstdint>
#include <ctime>

// Days since 1899-12-30; for a day before it the fraction counts forward from the day's start although the
// value is negative (-1.25 is 1899-12-29 06:00).
using DATE = double;

class COleDateTimeEx {
public:
    enum DateTimeStatus : int32_t { valid = 0, invalid = 1 };

    // The smallest and largest day numbers of the DATE range, 100-01-01 and 9999-12-31.
    static constexpr int32_t kMinDay = -657434;
    static constexpr int32_t kMaxDay = 2958465;

    // Date 0 (1899-12-30 00:00), valid.
    COleDateTimeEx() = default;
    // The value as it is, valid.
    explicit COleDateTimeEx(DATE value);
    // The UTC FILETIME in local time, whole seconds; invalid when it names no time or lies outside the range.
    explicit COleDateTimeEx(FILETIME fileTime);
    // A DOS date (bits 0-4 day, 5-8 month, 9-15 years since 1980) and time (bits 0-4 seconds / 2, 5-10
    // minutes, 11-15 hours), taken as local; invalid when a field is out of range.
    COleDateTimeEx(uint16_t dosDate, uint16_t dosTime);
    // Local calendar parts; invalid (value 0) for a year outside 100 to 9999 or a part out of range.
    COleDateTimeEx(int year, int month, int day, int hour, int minute, int second);
    // The QDateTime's moment in local time, whole seconds; invalid for an invalid QDateTime.
    explicit COleDateTimeEx(const QDateTime& dateTime);
    // A C time value (seconds since 1970-01-01 UTC) in local time. A named constructor because time_t and
    // FILETIME are both 64-bit integers here and an overload would silently take one for the other.
    static COleDateTimeEx FromTimeT(time_t time);

    COleDateTimeEx(const COleDateTimeEx&) = default;
    COleDateTimeEx& operator=(const COleDateTimeEx&) = default;

    DATE GetValue() const { return m_dt; }
    DateTimeStatus GetStatus() const { return m_status; }

    // The value as a local QDateTime, rounded to the nearest second; invalid when the status is invalid or the
    // value lies outside the DATE range. A wall-clock time that a daylight-saving change skips is read with
    // the offset in force before the change (02:30 becomes 03:30 after a one-hour gap).
    QDateTime ToQDateTime() const;
    // The value taken as local time as a UTC FILETIME: 0, or 0x80004005 with *fileTime unchanged when the value
    // cannot be converted (status invalid, outside the DATE range, or before 1601).
    int32_t GetFileTime(FILETIME* fileTime) const;
    // The value taken as local time as seconds since 1970-01-01 UTC: 0, or 0x80004005 with *time unchanged.
    int32_t GetTimeT(time_t* time) const;

private:
    void SetLocal(const QDateTime& local);
    void SetParts(int year, int month, int day, int hour, int minute, int second);

    DATE m_dt = 0;
    DateTimeStatus m_status = valid;
};
