#include "qzshared/DateTime.h"

#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kJulianDayOfDateZero = 2415019;  // 1899-12-30
constexpr int kSecondsPerDay = 86400;
constexpr double kHalfSecond = 1.0 / 172800.0;
constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;
// Beyond this many seconds from 1970 no time_t lies in the DATE range; checked first to keep Qt's
// millisecond arithmetic far from overflow.
constexpr time_t kTimeTLimit = 400000000000;

// Splits a DATE into calendar parts: rounded to the nearest second (half a second added away from zero), the
// whole days must lie in the DATE range.
bool SplitDate(DATE value, QDate& date, QTime& time)
{
    const double rounded = value + (value > 0 ? kHalfSecond : -kHalfSecond);
    const double days = std::trunc(rounded);
    if (!(days >= COleDateTimeEx::kMinDay && days <= COleDateTimeEx::kMaxDay))
        return false;
    const double fraction = std::fabs(rounded - days);
    const int seconds = std::min(static_cast<int>(fraction * kSecondsPerDay), kSecondsPerDay - 1);
    date = QDate::fromJulianDay(kJulianDayOfDateZero + static_cast<int64_t>(days));
    time = QTime(seconds / 3600, seconds / 60 % 60, seconds % 60);
    return true;
}

DATE MakeDate(const QDate& date, const QTime& time)
{
    const double days = static_cast<double>(date.toJulianDay() - kJulianDayOfDateZero);
    const double fraction = static_cast<double>(time.msecsSinceStartOfDay() / 1000) / kSecondsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

// The local moment of a wall-clock date and time in the system zone.
QDateTime LocalDateTime(const QDate& date, const QTime& time)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime local(date, time, zone);
    if (local.isValid())
        return local;
    // The time lies in a daylight-saving gap: read it with the offset in force before the gap.
    const QDateTime asUtc(date, time, Qt::UTC);
    const int64_t offsetBefore = zone.offsetFromUtc(asUtc.addDays(-1));
    return QDateTime::fromMSecsSinceEpoch(asUtc.toMSecsSinceEpoch() - offsetBefore * 1000, zone);
}

}  // namespace

COleDateTimeEx::COleDateTimeEx(DATE value)
    : m_dt(value)
{
}

COleDateTimeEx::COleDateTimeEx(FILETIME fileTime)
{
    SetLocal(FileTimeToDateTime(fileTime));
}

COleDateTimeEx::COleDateTimeEx(uint16_t dosDate, uint16_t dosTime)
{
    SetParts(1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F, dosTime >> 11, (dosTime >> 5) & 0x3F,
             (dosTime & 0x1F) * 2);
}

COleDateTimeEx::COleDateTimeEx(int year, int month, int day, int hour, int minute, int second)
{
    SetParts(year, month, day, hour, minute, second);
}

COleDateTimeEx::COleDateTimeEx(const QDateTime& dateTime)
{
    SetLocal(dateTime);
}

COleDateTimeEx COleDateTimeEx::FromTimeT(time_t time)
{
    COleDateTimeEx result;
    if (time < -kTimeTLimit || time > kTimeTLimit)
        result.m_status = invalid;
    else
        result.SetLocal(QDateTime::fromSecsSinceEpoch(time, Qt::UTC));
    return result;
}

void COleDateTimeEx::SetLocal(const QDateTime& moment)
{
    if (!moment.isValid()) {
        m_dt = 0;
        m_status = invalid;
        return;
    }
    const QDateTime local = moment.toTimeZone(QTimeZone::systemTimeZone());
    const QDate date = local.date();
    const QTime time = local.time();
    SetParts(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

void COleDateTimeEx::SetParts(int year, int month, int day, int hour, int minute, int second)
{
    if (year < kFirstYear || year > kLastYear || !QDate::isValid(year, month, day)
        || !QTime::isValid(hour, minute, second)) {
        m_dt = 0;
        m_status = invalid;
        return;
    }
    m_dt = MakeDate(QDate(year, month, day), QTime(hour, minute, second));
    m_status = valid;
}

QDateTime COleDateTimeEx::ToQDateTime() const
{
    QDate date;
    QTime time;
    if (m_status != valid || !SplitDate(m_dt, date, time))
        return {};
    return LocalDateTime(date, time);
}

int32_t COleDateTimeEx::GetFileTime(FILETIME* fileTime) const
{
    return DateTimeToFileTime(ToQDateTime(), fileTime) ? QZ_S_OK : QZ_E_FAIL;
}

int32_t COleDateTimeEx::GetTimeT(time_t* time) const
{
    const QDateTime local = ToQDateTime();
    if (!local.isValid())
        return QZ_E_FAIL;
    *time = static_cast<time_t>(local.toSecsSinceEpoch());
    return QZ_S_OK;
}
