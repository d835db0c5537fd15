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

} // namespace platform
