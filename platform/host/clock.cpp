// Only the emulation of Windows on a Wine prefix lives in platform/host: here clocks, the
// local time, and the date and time forms of the prefix's user locale.
#include "platform/clock.h"

#include "platform/host/file_time.h"
#include "platform/host/host_paths.h"
#include "platform/registry.h"

#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A FILETIME tick is 100 ns, so one second is 10,000,000 ticks and one day is 864,000,000,000.
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = 86400 * kTicksPerSecond;
/// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 134774;

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, because it indexes the table directly.
int DaysInMonth(int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Left-pads with zeros up to `width` but never cuts: Padded(5, 2) is "05", and Padded(2024, 2)
// stays "2024".
std::string Padded(unsigned value, size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

/// The locale values read under one state of the registry. Every log line formats its time,
/// and a registry read per line was a tenth of a scan; the values are kept until the registry
/// changes (on disk or through this process).
struct LocaleValues {
    // Guards `stamp` and `values`, because log lines may format times from several threads.
    std::mutex mutex;
    // The registry state under which `values` were read. A different stamp makes every cached
    // value stale.
    host::RegistryReadStamp stamp{};
    std::vector<std::pair<std::string, std::string>> values;
};

// Allocated on first use and leaked on purpose, so that no destructor runs while late logging
// still reads it.
LocaleValues& KnownLocaleValues() {
    static LocaleValues* known = new LocaleValues; // never destroyed: logging may run at exit
    return *known;
}

/// A locale value of the prefix's user (HKCU\Control Panel\International), else the en-US one.
std::string LocaleValue(const char* name, const char* fallback) {
    LocaleValues& known = KnownLocaleValues();
    // The stamp is taken before the lookup, so a value read after a change is never matched to the
    // old state.
    const host::RegistryReadStamp before = host::CurrentRegistryReadStamp();
    {
        std::lock_guard<std::mutex> guard(known.mutex);
        if (known.stamp == before)
            for (const auto& [knownName, value] : known.values)
                if (knownName == name)
                    return value;
    }
    std::string value;
    // A value that is missing or empty falls back to the en-US default given by the caller.
    if (!host::ReadPrefixRegistryText(kHkeyCurrentUser, "Control Panel\\International", name,
                                      value) ||
        value.empty())
        value = fallback;
    // Kept only when nothing changed while it was read (the read may load a hive).
    if (host::CurrentRegistryReadStamp() == before) {
        std::lock_guard<std::mutex> guard(known.mutex);
        // The first value stored under a new stamp throws out everything kept under the old one.
        if (known.stamp != before) {
            known.values.clear();
            known.stamp = before;
        }
        known.values.emplace_back(name, value);
    }
    return value;
}

// Counts how many characters from `at` repeat picture[at]: in "yyyy" from 0 it is 4. The result is
// always at least 1.
size_t RunLength(const std::string& picture, size_t at) {
    size_t end = at;
    while (end < picture.size() && picture[end] == picture[at])
        ++end;
    return end - at;
}

/// Formats a date or time picture as GetDateFormatW / GetTimeFormatW do: runs of d, M, y, g
/// (dates) or h, H, m, s, t (times) are fields, text in single quotes is literal ('' is one
/// quote), everything else is copied.
std::string FormatPicture(const std::string& picture, const SystemTime& time, bool forDate) {
    std::string out;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        // An unterminated quote copies the rest of the picture literally.
        if (c == '\'') {
            ++i;
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
            continue;
        }
        const size_t run = RunLength(picture, i);
        bool field = true;
        if (forDate && c == 'd') {
            // d and dd give the day number; ddd gives the first three letters of the day name, and
            // four or more the whole name. An out-of-range dayOfWeek writes nothing, but its run
            // is still used up.
            if (run <= 2)
                out += Padded(time.day, run);
            else if (time.dayOfWeek < 7)
                out += run == 3 ? std::string(kDayNames[time.dayOfWeek], 3)
                                : kDayNames[time.dayOfWeek];
        } else if (forDate && c == 'M') {
            if (run <= 2)
                out += Padded(time.month, run);
            else if (time.month >= 1 && time.month <= 12)
                out += run == 3 ? std::string(kMonthNames[time.month - 1], 3)
                                : kMonthNames[time.month - 1];
        } else if (forDate && c == 'y') {
            // y and yy give the year modulo 100 ("24"), while any longer run gives at least four
            // digits ("2024").
            out += run <= 2 ? Padded(time.year % 100, run) : Padded(time.year, 4);
        } else if (forDate && c == 'g') {
            out += "A.D.";
        } else if (!forDate && (c == 'h' || c == 'H')) {
            unsigned hour = time.hour;
            if (c == 'h') {
                // The 12-hour form maps hour 0 to 12 and hour 13 to 1. A run of two or more
                // letters always pads to two digits.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += Padded(hour, run >= 2 ? 2 : 1);
        } else if (!forDate && c == 'm') {
            out += Padded(time.minute, run >= 2 ? 2 : 1);
        } else if (!forDate && c == 's') {
            out += Padded(time.second, run >= 2 ? 2 : 1);
        } else if (!forDate && c == 't') {
            const std::string designator =
                time.hour < 12 ? LocaleValue("s1159", "AM") : LocaleValue("s2359", "PM");
            // A single t gives the first letter of the designator ("P"), while tt or longer gives
            // all of it ("PM").
            out += run == 1 ? designator.substr(0, 1) : designator;
        } else {
            field = false;
        }
        // An unrecognised character is copied alone, and a d in a time picture counts as
        // unrecognised. Example: "M/d/yyyy" for 2024-03-05 gives "3/5/2024", and "h:mm:ss tt" at
        // 14:07:09 gives "2:07:09 PM".
        if (field) {
            i += run;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

SystemTime FromTm(const std::tm& tm, long nanoseconds) {
    SystemTime time;
    time.year = static_cast<uint16_t>(tm.tm_year + 1900);
    time.month = static_cast<uint16_t>(tm.tm_mon + 1);
    time.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    time.day = static_cast<uint16_t>(tm.tm_mday);
    time.hour = static_cast<uint16_t>(tm.tm_hour);
    time.minute = static_cast<uint16_t>(tm.tm_min);
    // A leap second (tm_sec 60) is held at 59, so the result stays in the 0–59 range that
    // FileTimeFromSystemTime accepts.
    time.second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    time.milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
    return time;
}

/// The current offset of local time from UTC in seconds (the time-zone bias, negated).
int64_t CurrentUtcOffsetSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    // tm_gmtoff is positive east of UTC; if the local time cannot be worked out, the offset is 0.
    return local.tm_gmtoff;
}

} // namespace

uint32_t TickCount() noexcept {
    // Keeps the low 32 bits of the millisecond count, so the value wraps about every 49.7 days
    // (2^32 ms).
    return static_cast<uint32_t>(TickCount64());
}

uint64_t TickCount64() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // CLOCK_MONOTONIC does not follow changes to the wall clock, so differences between two calls
    // hold even if the clock is set.
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

SystemTime LocalTime() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const std::time_t seconds = now.tv_sec;
    // If conversion fails, every field of the result is zero.
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    return FromTm(local, now.tv_nsec);
}

uint64_t CurrentFileTime() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Unix seconds become ticks, the nanoseconds are truncated to 100 ns, and the 1601–1970 offset
    // is added.
    return static_cast<uint64_t>(now.tv_sec) * kTicksPerSecond +
           static_cast<uint64_t>(now.tv_nsec) / 100 + host::kUnixEpochAsFileTime;
}

std::string ShortDateText(const SystemTime& time) noexcept {
    // Formatting only allocates; running out of memory gives an empty text instead of an
    // exception, as the noexcept signature needs.
    try {
        return FormatPicture(LocaleValue("sShortDate", "M/d/yyyy"), time, true);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string LongTimeText(const SystemTime& time) noexcept {
    try {
        return FormatPicture(LocaleValue("sTimeFormat", "h:mm:ss tt"), time, false);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

Win32Error SystemTimeFromFileTime(uint64_t fileTime, SystemTime& time) noexcept {
    // Values with the top bit set are refused, which also keeps the signed day count below from
    // overflowing.
    if (fileTime >= 0x8000000000000000ull)
        return kErrorInvalidParameter;
    const int64_t days = static_cast<int64_t>(fileTime / kTicksPerDay);
    uint64_t rest = fileTime % kTicksPerDay;
    int64_t year = 0;
    int month = 0;
    int day = 0;
    // The day count from 1601 is moved to a 1970 base before the calendar conversion, the reverse
    // of the shift in FileTimeFromSystemTime.
    CivilFromDays(days - kUnixEpochDays, year, month, day);
    SystemTime result;
    result.year = static_cast<uint16_t>(year);
    result.month = static_cast<uint16_t>(month);
    result.day = static_cast<uint16_t>(day);
    // Day 0 gives 1 (Monday) and day 6 gives 0 (Sunday), so 0 is Sunday, as in SYSTEMTIME.
    result.dayOfWeek = static_cast<uint16_t>((days + 1) % 7); // 1601-01-01 was a Monday
    result.hour = static_cast<uint16_t>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    result.minute = static_cast<uint16_t>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    result.second = static_cast<uint16_t>(rest / kTicksPerSecond);
    result.milliseconds = static_cast<uint16_t>(rest % kTicksPerSecond / 10000);
    time = result;
    return kSuccess;
}

Win32Error FileTimeFromSystemTime(const SystemTime& time, uint64_t& fileTime) noexcept {
    // dayOfWeek is neither checked nor used; only the calendar fields and time fields count. The
    // day is checked against the month's true length, so February 29 passes only in leap years.
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 ||
        time.day < 1 || time.day > DaysInMonth(time.year, time.month) || time.hour > 23 ||
        time.minute > 59 || time.second > 59 || time.milliseconds > 999)
        return kErrorInvalidParameter;
    const int64_t days = DaysFromCivil(time.year, time.month, time.day) + kUnixEpochDays;
    fileTime = static_cast<uint64_t>(days) * kTicksPerDay +
               ((time.hour * 60ull + time.minute) * 60 + time.second) * kTicksPerSecond +
               time.milliseconds * 10000ull;
    return kSuccess;
}

Win32Error LocalFileTimeFromUtc(uint64_t utc, uint64_t& local) noexcept {
    // Uses the offset in effect now, whatever instant is being converted.
    const int64_t offset = CurrentUtcOffsetSeconds() * static_cast<int64_t>(kTicksPerSecond);
    if (utc >= 0x8000000000000000ull)
        return kErrorInvalidParameter;
    const int64_t result = static_cast<int64_t>(utc) + offset;
    // A result before 1601 is refused instead of wrapping around as an unsigned number.
    if (result < 0)
        return kErrorInvalidParameter;
    local = static_cast<uint64_t>(result);
    return kSuccess;
}

Win32Error UtcFileTimeFromLocal(uint64_t local, uint64_t& utc) noexcept {
    // The mirror image of LocalFileTimeFromUtc: the same current offset is subtracted instead of
    // added.
    const int64_t offset = CurrentUtcOffsetSeconds() * static_cast<int64_t>(kTicksPerSecond);
    if (local >= 0x8000000000000000ull)
        return kErrorInvalidParameter;
    const int64_t result = static_cast<int64_t>(local) - offset;
    if (result < 0)
        return kErrorInvalidParameter;
    utc = static_cast<uint64_t>(result);
    return kSuccess;
}

} // namespace platform
