// Only Win32 calls and their translation live in platform/win32: here the program's own path
// and the system's version.
#include "platform/system.h"

#include "platform/text.h"

#include <windows.h>

#include <new>
#include <vector>

namespace platform {

bool MachineIsThere(std::string& /*problem*/) noexcept {
    return true; // the machine is the one the program runs on
}

Win32Error GetProgramPath(std::string& path) noexcept {
    try {
        // Long paths need more than MAX_PATH; grow until the name fits.
        for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
            std::vector<wchar_t> buffer(size);
            const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
            if (length == 0)
                return GetLastError() != 0 ? GetLastError() : 31 /* ERROR_GEN_FAILURE */;
            if (length < size) {
                path = Utf16ToUtf8(
                    std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
                return kSuccess;
            }
        }
        return kErrorInsufficientBuffer;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetOsVersion(OsVersion& version) noexcept {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // GetVersionExW is deprecated because of the very behaviour the program relies on: the
    // version a program without a compatibility declaration is told.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = GetVersionExW(&info);
#pragma GCC diagnostic pop
    if (!ok)
        return GetLastError() != 0 ? GetLastError() : 31 /* ERROR_GEN_FAILURE */;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    version.platformId = info.dwPlatformId;
    return kSuccess;
}

} // namespace platform
