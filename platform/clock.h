// Clocks and dates as Windows gives them: tick counts, local time, the locale's date and time
// forms, and FILETIME conversions.
//
// FILETIME values are 64-bit counts of 100 ns since 1601-01-01. No function throws.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>

namespace platform {

/// A calendar time (SYSTEMTIME): month 1 to 12, day of week 0 (Sunday) to 6.
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

/// Milliseconds since the system started (GetTickCount): wraps to 0 after 49.7 days.
uint32_t TickCount() noexcept;
/// Milliseconds since the system started, without wrapping (GetTickCount64).
uint64_t TickCount64() noexcept;

/// The current local time (GetLocalTime).
SystemTime LocalTime() noexcept;
/// The current time as a FILETIME in UTC (GetSystemTimeAsFileTime).
uint64_t CurrentFileTime() noexcept;

/// The date in the user's short date form (GetDateFormatW, user default locale,
/// DATE_SHORTDATE), e.g. "3/5/2024" for en-US.
std::string ShortDateText(const SystemTime& time) noexcept;
/// The time in the user's long time form (GetTimeFormatW, user default locale, no flags),
/// e.g. "2:07:09 PM" for en-US.
std::string LongTimeText(const SystemTime& time) noexcept;

/// FileTimeToSystemTime: kErrorInvalidParameter for values past the year 30827.
[[nodiscard]] Win32Error SystemTimeFromFileTime(uint64_t fileTime, SystemTime& time) noexcept;
/// SystemTimeToFileTime (the day of week is ignored): kErrorInvalidParameter for a field out
/// of range.
[[nodiscard]] Win32Error FileTimeFromSystemTime(const SystemTime& time,
                                                uint64_t& fileTime) noexcept;
/// FileTimeToLocalFileTime: UTC to local time by the current time-zone bias.
[[nodiscard]] Win32Error LocalFileTimeFromUtc(uint64_t utc, uint64_t& local) noexcept;
/// LocalFileTimeToFileTime: local time to UTC by the current time-zone bias (the inverse of
/// LocalFileTimeFromUtc).
[[nodiscard]] Win32Error UtcFileTimeFromLocal(uint64_t local, uint64_t& utc) noexcept;

/// Days from 1 January 1970 to a civil date of the proleptic Gregorian calendar (plain
/// arithmetic, the same in both builds); a day past the month's end counts on into the next.
constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) noexcept {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

/// The civil date of a count of days since 1 January 1970 (the inverse of DaysFromCivil).
constexpr void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) noexcept {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = yearOfEra + era * 400 + (month <= 2);
}

} // namespace platform
