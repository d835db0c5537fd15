// Conformance of the clock functions: the answers Windows gives, on both builds.
#include "platform/clock.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Builds a calendar time from its fields, with milliseconds defaulting to 0; dayOfWeek is not set.
SystemTime Make(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                uint16_t second, uint16_t milliseconds = 0) {
    SystemTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    time.milliseconds = milliseconds;
    return time;
}

TEST(ClockTest, TickCountsAdvanceAndAgree) {
    const uint64_t before = TickCount64();
    const uint32_t before32 = TickCount();
    // The 60 ms sleep is checked against 40, leaving room for the tick count's coarse steps.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const uint64_t after = TickCount64();
    const uint32_t after32 = TickCount();
    EXPECT_GE(after, before + 40) << "the clock runs";
    // The difference is taken in 32 bits, so it stays right even if the count wraps between the
    // reads.
    EXPECT_GE(uint32_t(after32 - before32), 40u);
    // The 32-bit count is the 64-bit one cut to 32 bits (read moments apart).
    EXPECT_LE(uint32_t(after32 - uint32_t(after)), 1000u);
}

TEST(ClockTest, FileTimesConvertToCalendarTimes) {
    struct Case {
        uint64_t fileTime;
        uint16_t year, month, day, dayOfWeek, hour, minute, second, milliseconds;
    };
    // dayOfWeek counts from Sunday as 0: 1601-01-01 was a Monday (1) and 1970-01-01 a Thursday
    // (4).
    const Case cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},
        {116444736000000000ull, 1970, 1, 1, 4, 0, 0, 0, 0},
        {133221024000000000ull, 2023, 3, 1, 3, 0, 0, 0, 0},
        {133541242271230000ull, 2024, 3, 5, 2, 14, 57, 7, 123},
        {2650467743999999999ull, 9999, 12, 31, 5, 23, 59, 59, 999},
    };
    for (const Case& c : cases) {
        SystemTime time;
        ASSERT_EQ(SystemTimeFromFileTime(c.fileTime, time), kSuccess) << c.fileTime;
        EXPECT_EQ(time.year, c.year) << c.fileTime;
        EXPECT_EQ(time.month, c.month) << c.fileTime;
        EXPECT_EQ(time.day, c.day) << c.fileTime;
        EXPECT_EQ(time.dayOfWeek, c.dayOfWeek) << c.fileTime;
        EXPECT_EQ(time.hour, c.hour) << c.fileTime;
        EXPECT_EQ(time.minute, c.minute) << c.fileTime;
        EXPECT_EQ(time.second, c.second) << c.fileTime;
        EXPECT_EQ(time.milliseconds, c.milliseconds) << c.fileTime;

        uint64_t back = 0;
        ASSERT_EQ(FileTimeFromSystemTime(time, back), kSuccess);
        // File times count 100 ns units, 10000 to a millisecond, so the trip back drops the rest:
        // 2650467743999999999 comes back as 2650467743999990000.
        EXPECT_EQ(back, c.fileTime - c.fileTime % 10000) << "milliseconds survive the trip";
    }

    SystemTime untouched = Make(2000, 1, 1, 0, 0, 0);
    // A file time with the top bit set is refused, and the output keeps its year 2000.
    EXPECT_EQ(SystemTimeFromFileTime(0x8000000000000000ull, untouched), kErrorInvalidParameter);
    EXPECT_EQ(untouched.year, 2000);
    uint64_t fileTime = 7;
    EXPECT_EQ(FileTimeFromSystemTime(Make(2024, 13, 1, 0, 0, 0), fileTime), kErrorInvalidParameter);
    // 29 February 2024 is a real date, so only the hour 24 makes this one invalid.
    EXPECT_EQ(FileTimeFromSystemTime(Make(2024, 2, 29, 24, 0, 0), fileTime),
              kErrorInvalidParameter);
    // Year 1600 lies before 1601, the first year a file time holds.
    EXPECT_EQ(FileTimeFromSystemTime(Make(1600, 12, 31, 0, 0, 0), fileTime),
              kErrorInvalidParameter);
    // None of the three refusals writes its output, which keeps its 7.
    EXPECT_EQ(fileTime, 7u);
}

TEST(ClockTest, LocalTimeIsTheCurrentTimeShiftedByTheTimeZone) {
    const uint64_t utc = CurrentFileTime();
    const SystemTime local = LocalTime();
    uint64_t localFileTime = 0;
    ASSERT_EQ(LocalFileTimeFromUtc(utc, localFileTime), kSuccess);
    uint64_t fromCalendar = 0;
    ASSERT_EQ(FileTimeFromSystemTime(local, fromCalendar), kSuccess);
    // Subtracts the smaller from the larger so the unsigned difference cannot wrap.
    const uint64_t difference =
        fromCalendar > localFileTime ? fromCalendar - localFileTime : localFileTime - fromCalendar;
    // 5 seconds is 5 × 10^7 units of 100 ns; the two reads differ only by the time between them.
    EXPECT_LT(difference, 5ull * 10000000) << "within five seconds";
}

TEST(ClockTest, LocalFileTimesConvertBackToUtc) {
    // 2024-03-05 14:57:07.123 and the first day of 1602: the conversion inverts the one to
    // local time.
    for (const uint64_t utc : {133541242271230000ull, 315360000000000ull}) {
        uint64_t local = 0;
        ASSERT_EQ(LocalFileTimeFromUtc(utc, local), kSuccess);
        uint64_t back = 0;
        ASSERT_EQ(UtcFileTimeFromLocal(local, back), kSuccess);
        EXPECT_EQ(back, utc);
    }
}

TEST(ClockTest, ShortDateAndLongTimeOfTheUserLocale) {
    // A machine whose user locale is the one wineboot sets up here: English (United States).
    const ScratchMachine machine;
    // The short date drops leading zeros in month and day and keeps a four-digit year.
    EXPECT_EQ(ShortDateText(Make(2024, 3, 5, 14, 7, 9)), "3/5/2024");
    EXPECT_EQ(ShortDateText(Make(1999, 12, 31, 0, 0, 0)), "12/31/1999");
    EXPECT_EQ(LongTimeText(Make(2024, 3, 5, 14, 7, 9)), "2:07:09 PM");
    // Hour 0 reads as 12 AM and noon as 12 PM; the hour has no leading zero, while minutes and
    // seconds keep two digits.
    EXPECT_EQ(LongTimeText(Make(2024, 3, 5, 0, 5, 0)), "12:05:00 AM");
    EXPECT_EQ(LongTimeText(Make(2024, 3, 5, 12, 0, 59)), "12:00:59 PM");
    EXPECT_EQ(LongTimeText(Make(2024, 3, 5, 9, 30, 0)), "9:30:00 AM");
}

} // namespace
} // namespace platform
