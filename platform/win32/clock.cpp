// Only Win32 calls and their translation live in platform/win32: here clocks and dates.
#include "platform/clock.h"

#include "platform/text.h"

#include <windows.h>

#include <new>

namespace platform {
namespace {

// Copied field by field with no range checks; the Win32 call that receives the result judges
// whether it is valid.
SYSTEMTIME ToNative(const SystemTime& time) {
    SYSTEMTIME native{};
    native.wYear = time.year;
    native.wMonth = time.month;
    native.wDayOfWeek = time.dayOfWeek;
    native.wDay = time.day;
    native.wHour = time.hour;
    native.wMinute = time.minute;
    native.wSecond = time.second;
    native.wMilliseconds = time.milliseconds;
    return native;
}

SystemTime FromNative(const SYSTEMTIME& native) {
    SystemTime time;
    time.year = native.wYear;
    time.month = native.wMonth;
    time.dayOfWeek = native.wDayOfWeek;
    time.day = native.wDay;
    time.hour = native.wHour;
    time.minute = native.wMinute;
    time.second = native.wSecond;
    time.milliseconds = native.wMilliseconds;
    return time;
}

// A FILETIME is the 64-bit count split into two 32-bit halves, and FromFileTime reverses the
// split. For example 0x0000000100000002 gives high 1 and low 2.
FILETIME ToFileTime(uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

uint64_t FromFileTime(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A failed call with no last error set still returns an error code, so a failure never reports 0.
Win32Error LastError() {
    const DWORD error = GetLastError();
    return error == 0 ? kErrorInvalidParameter : static_cast<Win32Error>(error);
}

// Reads wchar_t as char16_t, which holds on Windows where wchar_t is 16 bits; length excludes the
// terminator.
std::string Narrow(const wchar_t* text, int length) {
    return Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length)));
}

} // namespace

// GetTickCount counts milliseconds in 32 bits and wraps about every 49.7 days; TickCount64 does
// not wrap.
uint32_t TickCount() noexcept {
    return GetTickCount();
}

uint64_t TickCount64() noexcept {
    return GetTickCount64();
}

SystemTime LocalTime() noexcept {
    SYSTEMTIME native{};
    GetLocalTime(&native);
    return FromNative(native);
}

uint64_t CurrentFileTime() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
}

std::string ShortDateText(const SystemTime& time) noexcept {
    // The try guards the UTF-8 string allocation because the function is noexcept; out of memory
    // yields an empty string.
    try {
        const SYSTEMTIME native = ToNative(time);
        wchar_t buffer[128];
        const int length =
            GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &native, nullptr, buffer, 128);
        // The returned length counts the terminating NUL, hence length - 1. Zero, also for text
        // longer than 128 characters, gives an empty string.
        return length > 0 ? Narrow(buffer, length - 1) : std::string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string LongTimeText(const SystemTime& time) noexcept {
    try {
        const SYSTEMTIME native = ToNative(time);
        wchar_t buffer[128];
        const int length = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &native, nullptr, buffer, 128);
        // Same length rule as ShortDateText, using the user's default time format.
        return length > 0 ? Narrow(buffer, length - 1) : std::string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

Win32Error SystemTimeFromFileTime(uint64_t fileTime, SystemTime& time) noexcept {
    const FILETIME native = ToFileTime(fileTime);
    SYSTEMTIME result{};
    // The out-parameter is written only after the call succeeds, so on failure it keeps its
    // earlier value.
    if (!FileTimeToSystemTime(&native, &result))
        return LastError();
    time = FromNative(result);
    return kSuccess;
}

Win32Error FileTimeFromSystemTime(const SystemTime& time, uint64_t& fileTime) noexcept {
    const SYSTEMTIME native = ToNative(time);
    FILETIME result{};
    if (!SystemTimeToFileTime(&native, &result))
        return LastError();
    fileTime = FromFileTime(result);
    return kSuccess;
}

// FileTimeToLocalFileTime applies the current time-zone bias, whatever date the value holds.
Win32Error LocalFileTimeFromUtc(uint64_t utc, uint64_t& local) noexcept {
    const FILETIME native = ToFileTime(utc);
    FILETIME result{};
    if (!FileTimeToLocalFileTime(&native, &result))
        return LastError();
    local = FromFileTime(result);
    return kSuccess;
}

Win32Error UtcFileTimeFromLocal(uint64_t local, uint64_t& utc) noexcept {
    const FILETIME native = ToFileTime(local);
    FILETIME result{};
    if (!LocalFileTimeToFileTime(&native, &result))
        return LastError();
    utc = FromFileTime(result);
    return kSuccess;
}

} // namespace platform
