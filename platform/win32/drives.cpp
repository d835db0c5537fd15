// Only Win32 calls and their translation live in platform/win32: here the device names of
// drive letters and the seek-penalty property of their volumes.
#include "platform/drives.h"

#include "platform/text.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

namespace platform {
namespace {

Win32Error LastError() {
    const DWORD error = GetLastError();
    return error == 0 ? 31 /* ERROR_GEN_FAILURE */ : static_cast<Win32Error>(error);
}

constexpr DWORD kDeviceBufferChars = 260;

} // namespace

Win32Error QueryDosDeviceTarget(const std::string& deviceName, std::string& target) noexcept {
    try {
        const std::u16string name = Utf8ToUtf16(deviceName);
        wchar_t buffer[kDeviceBufferChars] = {};
        const DWORD written = QueryDosDeviceW(reinterpret_cast<const wchar_t*>(name.c_str()),
                                              buffer, kDeviceBufferChars);
        if (written == 0)
            return LastError();
        // The answer is a list of strings; the first ends at the first NUL.
        target = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer),
                                                 wcsnlen(buffer, written)));
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error QuerySeekPenalty(char driveLetter, bool& incursSeekPenalty) noexcept {
    const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(driveLetter),
                            L':',  L'\0'};
    // No access rights: the storage properties are readable without administrator rights.
    const HANDLE volume = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return LastError();
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                    &answer, sizeof answer, &returned, nullptr);
    const Win32Error error = ok ? kSuccess : LastError();
    CloseHandle(volume);
    if (error != kSuccess)
        return error;
    if (returned < sizeof answer)
        return kErrorNotSupported;
    incursSeekPenalty = answer.IncursSeekPenalty != FALSE;
    return kSuccess;
}

} // namespace platform
