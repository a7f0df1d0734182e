/*
 * Tests the conversions among FILETIME ticks, COleDateTimeEx day values, time_t seconds, QDateTime
 * and packed DOS date and time. The DateTimeInBerlin fixture pins the local zone to one with
 * daylight saving, so local results are fixed numbers. The cases cover both sides of each clock
 * change, dates before 1970 and before 1601, rounding to whole seconds, both ends of each range,
 * and the rule that a failed conversion returns an error and leaves its output unchanged. The
 * DateTimeParts and FileTimes tests need no zone: they check part validation, DOS packing,
 * unsigned FILETIME comparison, the current time and clamping of Unix times.
 */
#include "qzshared/DateTime.h"
#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

// Arbitrary values put in an output before a conversion that must fail; the checks then expect
// them still in place.
constexpr FILETIME kSentinel = 0x0123456789ABCDEFull;
constexpr time_t kSentinelTime = 424242;

// When DateTimeToFileTime refuses, EXPECT_TRUE reports it and the helper still returns 0.
FILETIME UtcFileTime(int year, int month, int day, int hour, int minute, int second, int msec = 0)
{
    FILETIME fileTime = 0;
    EXPECT_TRUE(DateTimeToFileTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC),
                                   &fileTime));
    return fileTime;
}

// Local time in a zone with daylight saving: UTC+1 in winter, UTC+2 in summer.
class DateTimeInBerlin : public ::testing::Test {
protected:
    // The old TZ is kept as an optional, so an unset variable can be told apart from a set one and
    // restored as unset. tzset makes the C library read the new zone before any conversion runs.
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        m_oldTz = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    // Restores the zone so that later tests see the one they started with.
    void TearDown() override
    {
        if (m_oldTz)
            setenv("TZ", m_oldTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_oldTz;
};

TEST_F(DateTimeInBerlin, FileTimeBecomesLocalTimeAndBack)
{
    struct Case {
        FILETIME utc;
        COleDateTimeEx local;
        time_t timeT;
    };
    // July is UTC+2, so 10:00 UTC is 12:00 local; January is UTC+1, so 23:30:05 UTC on the 15th is
    // 00:30:05 local on the 16th. timeT holds the same UTC moment in seconds since 1970.
    const Case cases[] = {
        {UtcFileTime(2024, 7, 1, 10, 0, 0), COleDateTimeEx(2024, 7, 1, 12, 0, 0), 1719828000},
        {UtcFileTime(2024, 1, 15, 23, 30, 5), COleDateTimeEx(2024, 1, 16, 0, 30, 5), 1705361405},
    };
    for (const Case& c : cases) {
        // Building from a FILETIME yields local time; the checks below convert back to UTC ticks
        // and to seconds, and must land on the starting values.
        const COleDateTimeEx value(c.utc);
        ASSERT_EQ(value.GetStatus(), COleDateTimeEx::valid);
        EXPECT_EQ(value.GetValue(), c.local.GetValue());
        FILETIME back = 0;
        EXPECT_EQ(value.GetFileTime(&back), QZ_S_OK);
        EXPECT_EQ(back, c.utc);
        time_t seconds = 0;
        EXPECT_EQ(value.GetTimeT(&seconds), QZ_S_OK);
        EXPECT_EQ(seconds, c.timeT);
        EXPECT_EQ(COleDateTimeEx::FromTimeT(c.timeT).GetValue(), c.local.GetValue());
    }
}

// The fast local conversion of the lists gives what Qt's local time gives, to the second: both sides of each
// daylight-saving change, before 1970, a fraction of a second before a whole one, and the ends of the range.
TEST_F(DateTimeInBerlin, FileTimeToLocalMatchesQtsLocalTime)
{
    // In 2024 Berlin's clocks change at 01:00 UTC on March 31 and on October 27, so each pair lies
    // one second apart across a change. The cases with a fraction of a second must drop it, and
    // 2300 lies far beyond 32-bit seconds.
    const FILETIME times[] = {UtcFileTime(2024, 3, 31, 0, 59, 59),  UtcFileTime(2024, 3, 31, 1, 0, 0),
                              UtcFileTime(2024, 10, 27, 0, 59, 59), UtcFileTime(2024, 10, 27, 1, 0, 0),
                              UtcFileTime(1969, 12, 31, 23, 59, 59, 500), UtcFileTime(1950, 6, 1, 12, 0, 0),
                              UtcFileTime(2024, 7, 1, 10, 0, 0, 999), UtcFileTime(2300, 1, 1, 0, 0, 0)};
    for (const FILETIME time : times) {
        const QDateTime expected = FileTimeToDateTime(time).toLocalTime();
        QDate date;
        QTime clock;
        ASSERT_TRUE(FileTimeToLocal(time, &date, &clock)) << time;
        EXPECT_EQ(date, expected.date()) << time;
        // Qt's time is cut to whole seconds before comparing: 10:00:00.999 UTC must give 12:00:00
        // local.
        EXPECT_EQ(clock, QTime(expected.time().hour(), expected.time().minute(), expected.time().second())) << time;
    }
    QDate date(2000, 1, 1);
    // One tick past QZ_FILETIME_MAX is refused, the date keeps its old value, and a null time
    // pointer is accepted.
    EXPECT_FALSE(FileTimeToLocal(QZ_FILETIME_MAX + 1, &date, nullptr));
    EXPECT_EQ(date, QDate(2000, 1, 1));
}

TEST_F(DateTimeInBerlin, FileTimeKeepsWholeSeconds)
{
    // The 999 ms are dropped, not rounded up to the next second.
    const COleDateTimeEx value(UtcFileTime(2024, 7, 1, 10, 0, 0, 999));
    FILETIME back = 0;
    ASSERT_EQ(value.GetFileTime(&back), QZ_S_OK);
    EXPECT_EQ(back, UtcFileTime(2024, 7, 1, 10, 0, 0));
}

TEST_F(DateTimeInBerlin, SkippedLocalTimeUsesTheOffsetBeforeTheGap)
{
    // 2024-03-31 02:30 does not exist in Berlin: clocks went from 02:00 CET to 03:00 CEST.
    FILETIME fileTime = 0;
    // The CET offset of +1 applies, so 02:30 local becomes 01:30 UTC.
    EXPECT_EQ(COleDateTimeEx(2024, 3, 31, 2, 30, 0).GetFileTime(&fileTime), QZ_S_OK);
    EXPECT_EQ(fileTime, UtcFileTime(2024, 3, 31, 1, 30, 0));
}

TEST_F(DateTimeInBerlin, QDateTimeBridge)
{
    // 22:15 UTC in July is 00:15 the next day in Berlin; ToQDateTime gives the same moment back,
    // shown in local time.
    const QDateTime utc(QDate(2024, 7, 1), QTime(22, 15, 0), Qt::UTC);
    const COleDateTimeEx value(utc);
    EXPECT_EQ(value.GetValue(), COleDateTimeEx(2024, 7, 2, 0, 15, 0).GetValue());
    EXPECT_EQ(value.ToQDateTime(), utc);
    EXPECT_EQ(value.ToQDateTime().time(), QTime(0, 15, 0));
    EXPECT_EQ(COleDateTimeEx(QDateTime()).GetStatus(), COleDateTimeEx::invalid);
}

TEST_F(DateTimeInBerlin, FailedConversionsLeaveTheOutputAlone)
{
    // A month of 13, one day past kMaxDay, and NaN: each conversion must return QZ_E_FAIL and
    // leave the sentinels alone.
    const COleDateTimeEx invalidParts(2024, 13, 1, 0, 0, 0);
    const COleDateTimeEx pastRange(static_cast<DATE>(COleDateTimeEx::kMaxDay + 1));
    const COleDateTimeEx notANumber(std::numeric_limits<double>::quiet_NaN());
    for (const COleDateTimeEx& value : {invalidParts, pastRange, notANumber}) {
        FILETIME fileTime = kSentinel;
        time_t seconds = kSentinelTime;
        EXPECT_EQ(value.GetFileTime(&fileTime), QZ_E_FAIL);
        EXPECT_EQ(value.GetTimeT(&seconds), QZ_E_FAIL);
        EXPECT_EQ(fileTime, kSentinel);
        EXPECT_EQ(seconds, kSentinelTime);
        EXPECT_FALSE(value.ToQDateTime().isValid());
    }

    // Before 1601 there is no FILETIME, but a C time value still exists.
    const COleDateTimeEx early(1500, 6, 1, 12, 0, 0);
    FILETIME fileTime = kSentinel;
    time_t seconds = kSentinelTime;
    EXPECT_EQ(early.GetFileTime(&fileTime), QZ_E_FAIL);
    EXPECT_EQ(fileTime, kSentinel);
    // 1500 lies before 1970, so its seconds are negative.
    EXPECT_EQ(early.GetTimeT(&seconds), QZ_S_OK);
    EXPECT_LT(seconds, 0);
}

TEST_F(DateTimeInBerlin, OutOfRangeSourcesAreInvalid)
{
    // kMaxDay ends in year 9999, so even QZ_FILETIME_MAX, in year 30828, is out of range. Tick 0,
    // in 1601, is inside it.
    EXPECT_EQ(COleDateTimeEx(FILETIME{QZ_FILETIME_MAX + 1}).GetStatus(), COleDateTimeEx::invalid);
    EXPECT_EQ(COleDateTimeEx(FILETIME{QZ_FILETIME_MAX}).GetStatus(), COleDateTimeEx::invalid);  // year 30828
    EXPECT_EQ(COleDateTimeEx(FILETIME{0}).GetStatus(), COleDateTimeEx::valid);                 // year 1601
    EXPECT_EQ(COleDateTimeEx::FromTimeT(std::numeric_limits<time_t>::max()).GetStatus(), COleDateTimeEx::invalid);
    EXPECT_EQ(COleDateTimeEx::FromTimeT(std::numeric_limits<time_t>::min()).GetStatus(), COleDateTimeEx::invalid);
}

struct SplitCase {
    DATE value;
    // The day count is the integer part and the time of day the fraction, with day 0 being
    // 1899-12-30.
    int year, month, day, hour, minute, second;  // year 0: outside the range
};

TEST_F(DateTimeInBerlin, DateSplitsRoundedToTheNearestSecond)
{
    // One second as a fraction of a day, 1/86400.
    const double second = 1.0 / 86400;
    // Rounding goes to the nearest second: 0.49 s past noon stays 12:00:00, 0.51 s gives 12:00:01.
    // Two days less 0.4 s rounds up to 1900-01-01 00:00:00. kMaxDay + 1 less 0.4 s rounds up to a
    // day past the range, so it is invalid. For -2 - 0.51 s the fraction counts forward from day
    // -2 (1899-12-28), giving 00:00:01.
    const SplitCase cases[] = {
        {0.0, 1899, 12, 30, 0, 0, 0},
        {1.5, 1899, 12, 31, 12, 0, 0},
        {-1.25, 1899, 12, 29, 6, 0, 0},          // the fraction counts forward from the day's start
        {-0.25, 1899, 12, 30, 6, 0, 0},          // the same moment as 0.25
        {36526.0, 2000, 1, 1, 0, 0, 0},
        {0.5 + 0.49 * second, 1899, 12, 30, 12, 0, 0},
        {0.5 + 0.51 * second, 1899, 12, 30, 12, 0, 1},
        {2.0 - 0.4 * second, 1900, 1, 1, 0, 0, 0},  // rounds into the next day
        {-2.0 - 0.51 * second, 1899, 12, 28, 0, 0, 1},
        {COleDateTimeEx::kMinDay, 100, 1, 1, 0, 0, 0},
        {COleDateTimeEx::kMinDay - 0.5, 100, 1, 1, 12, 0, 0},
        {COleDateTimeEx::kMaxDay + 0.5, 9999, 12, 31, 12, 0, 0},
        {COleDateTimeEx::kMaxDay + 1 - 0.4 * second, 0, 0, 0, 0, 0, 0},
        {COleDateTimeEx::kMinDay - 1, 0, 0, 0, 0, 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0, 0},
    };
    for (const SplitCase& c : cases) {
        const QDateTime local = COleDateTimeEx(c.value).ToQDateTime();
        SCOPED_TRACE(testing::Message() << "DATE " << c.value);
        if (c.year == 0) {
            EXPECT_FALSE(local.isValid());
            continue;
        }
        EXPECT_EQ(local.date(), QDate(c.year, c.month, c.day));
        EXPECT_EQ(local.time(), QTime(c.hour, c.minute, c.second));
        // Building from the expected parts must give the same moment, so splitting and building
        // agree.
        EXPECT_EQ(COleDateTimeEx(c.year, c.month, c.day, c.hour, c.minute, c.second).ToQDateTime(), local);
    }
}

TEST(DateTimeParts, InvalidPartsGiveAnInvalidValue)
{
    // Month 13 and 0, February 29 in 2023, April 31, years 99 and 10000 outside 100 to 9999, then
    // hour 24, minute 60 and second 60.
    const int cases[][6] = {
        {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0}, {2023, 2, 29, 0, 0, 0}, {2024, 4, 31, 0, 0, 0},
        {99, 12, 31, 0, 0, 0},  {10000, 1, 1, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
        {2024, 1, 1, 0, 0, 60},
    };
    for (const auto& p : cases) {
        const COleDateTimeEx value(p[0], p[1], p[2], p[3], p[4], p[5]);
        EXPECT_EQ(value.GetStatus(), COleDateTimeEx::invalid) << p[0] << '-' << p[1] << '-' << p[2];
    }
    // 2024 is a leap year, so February 29 exists.
    EXPECT_EQ(COleDateTimeEx(2024, 2, 29, 23, 59, 59).GetStatus(), COleDateTimeEx::valid);
    // 1900-01-01 is day 2 and 18:00 is 0.75 of a day, giving 2.75.
    EXPECT_EQ(COleDateTimeEx(1900, 1, 1, 18, 0, 0).GetValue(), 2.75);
    EXPECT_EQ(COleDateTimeEx(1899, 12, 29, 6, 0, 0).GetValue(), -1.25);
    EXPECT_EQ(COleDateTimeEx().GetValue(), 0.0);
    EXPECT_EQ(COleDateTimeEx().GetStatus(), COleDateTimeEx::valid);
}

TEST(DateTimeParts, DosDateAndTime)
{
    // DOS dates keep year minus 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in bits
    // 0 to 4. Times keep the hour in bits 11 to 15, the minute in bits 5 to 10 and half the
    // seconds in bits 0 to 4, so 56 s is stored as 28.
    const auto dosDate = [](int year, int month, int day) {
        return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    };
    const auto dosTime = [](int hour, int minute, int second) {
        return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    };
    const COleDateTimeEx value(dosDate(2024, 7, 1), dosTime(12, 34, 56));
    EXPECT_EQ(value.GetStatus(), COleDateTimeEx::valid);
    EXPECT_EQ(value.GetValue(), COleDateTimeEx(2024, 7, 1, 12, 34, 56).GetValue());
    // Year 2107 is 1980 + 127, the largest 7-bit year, and 58 s is the largest even second.
    EXPECT_EQ(COleDateTimeEx(dosDate(2107, 12, 31), dosTime(23, 59, 58)).GetStatus(), COleDateTimeEx::valid);

    const uint16_t badSeconds = static_cast<uint16_t>(dosTime(12, 0, 0) | 30);  // 60 seconds
    const std::pair<uint16_t, uint16_t> invalid[] = {
        {dosDate(2024, 0, 1), 0}, {dosDate(2024, 13, 1), 0}, {dosDate(2024, 7, 0), 0},
        {dosDate(2023, 2, 29), 0}, {dosDate(2024, 7, 1), dosTime(24, 0, 0)}, {dosDate(2024, 7, 1), dosTime(0, 60, 0)},
        {dosDate(2024, 7, 1), badSeconds},
    };
    for (const auto& [date, time] : invalid)
        EXPECT_EQ(COleDateTimeEx(date, time).GetStatus(), COleDateTimeEx::invalid) << date << ' ' << time;
}

TEST(FileTimes, CompareIsUnsigned)
{
    // The high value has only its top bit set, so a signed comparison would treat it as negative;
    // the results expected below require an unsigned one.
    const FILETIME high = 0x8000000000000000ull;
    const FILETIME below = 0x7FFFFFFFFFFFFFFFull;
    EXPECT_EQ(CompareFiletimes(high, below), 1);
    EXPECT_EQ(CompareFiletimes(below, high), -1);
    // 2^32 against 2^32 - 1 differs only above the low 32 bits.
    EXPECT_EQ(CompareFiletimes(0x100000000ull, 0xFFFFFFFFull), 1);
    EXPECT_EQ(CompareFiletimes(below, below), 0);
}

TEST(FileTimes, CurrentTimeIsNow)
{
    // Two clock readings bracket the call, so the file time converted to milliseconds must lie
    // between them.
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    FILETIME now = 0;
    GetCurrentFileTime(&now);
    const int64_t after = QDateTime::currentMSecsSinceEpoch();
    const int64_t nowMSecs = FileTimeToDateTime(now).toMSecsSinceEpoch();
    EXPECT_LE(before, nowMSecs);
    EXPECT_LE(nowMSecs, after);
}

TEST(FileTimes, UnixTimesOutsideTheRangeAreHeldAtItsEnds)
{
    // Seconds from 1601-01-01 to 1970-01-01. The second argument counts nanoseconds, and one tick
    // is 100 ns: 100 ns past 1970 is the epoch plus 1 tick, and 500 ns past 1601 is 5 ticks. Times
    // before 1601 clamp to 0, and the largest time clamps to QZ_FILETIME_MAX.
    const int64_t firstSecond = -11644473600;  // 1601-01-01
    EXPECT_EQ(FileTimeFromUnix(0, 100), QZ_FILETIME_UNIX_EPOCH + 1);
    EXPECT_EQ(FileTimeFromUnix(firstSecond, 500), 5u);
    EXPECT_EQ(FileTimeFromUnix(firstSecond - 1), 0u);
    EXPECT_EQ(FileTimeFromUnix(std::numeric_limits<int64_t>::min()), 0u);
    EXPECT_EQ(FileTimeFromUnix(std::numeric_limits<int64_t>::max(), 999999999), QZ_FILETIME_MAX);
}

TEST(FileTimes, QDateTimeBridgeChecksTheRange)
{
    FILETIME fileTime = kSentinel;
    // The last second of 1600, year 30829 and a null QDateTime are all refused, and none of them
    // writes the output.
    EXPECT_FALSE(DateTimeToFileTime(QDateTime(QDate(1600, 12, 31), QTime(23, 59, 59), Qt::UTC), &fileTime));
    EXPECT_FALSE(DateTimeToFileTime(QDateTime(QDate(30829, 1, 1), QTime(0, 0), Qt::UTC), &fileTime));
    EXPECT_FALSE(DateTimeToFileTime(QDateTime(), &fileTime));
    EXPECT_EQ(fileTime, kSentinel);

    EXPECT_TRUE(DateTimeToFileTime(QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC), &fileTime));
    EXPECT_EQ(fileTime, 0u);
    EXPECT_EQ(FileTimeToDateTime(0), QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(FileTimeToDateTime(QZ_FILETIME_MAX + 1).isValid());
    // Before 1970 a part of a millisecond rounds down, as it does after 1970.
    EXPECT_EQ(FileTimeToDateTime(QZ_FILETIME_UNIX_EPOCH - 1).toMSecsSinceEpoch(), -1);
    EXPECT_EQ(FileTimeToDateTime(QZ_FILETIME_UNIX_EPOCH + 1).toMSecsSinceEpoch(), 0);
}

}  // namespace
