// Only Win32 calls and their translation live in platform/win32: here version resources.
#include "platform/version_info.h"

#include "platform/text.h"

#include <windows.h>

#include <new>
#include <vector>

namespace platform {

Win32Error GetFileFixedVersion(const std::string& path, FixedFileInfo& info) noexcept {
    try {
        const std::u16string wide16 = Utf8ToUtf16(path);
        const std::wstring wide(wide16.begin(), wide16.end());
        DWORD ignored = 0;
        // Clearing the last error first lets a size of zero that comes without an error code be
        // told apart, and that case becomes kErrorResourceTypeNotFound.
        SetLastError(0);
        const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
        if (size == 0)
            return GetLastError() != 0 ? GetLastError() : kErrorResourceTypeNotFound;
        // The block is sized from the first call so that the second call can fill it whole.
        std::vector<uint8_t> block(size);
        if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data()))
            return GetLastError() != 0 ? GetLastError() : kErrorResourceDataNotFound;
        void* value = nullptr;
        UINT length = 0;
        // The root path "\\" names the fixed-info structure inside the block; a missing or short
        // answer reads as invalid data.
        if (!VerQueryValueW(block.data(), L"\\", &value, &length) || value == nullptr ||
            length < sizeof(VS_FIXEDFILEINFO))
            return kErrorInvalidData;
        VS_FIXEDFILEINFO fixed;
        // Copied out because value points into block, which is freed when this function returns.
        memcpy(&fixed, value, sizeof fixed);
        // The fields are copied one to one in VS_FIXEDFILEINFO's order; the MS/LS pairs stay split
        // as the resource stores them.
        info =
            FixedFileInfo{fixed.dwSignature,     fixed.dwStrucVersion,     fixed.dwFileVersionMS,
                          fixed.dwFileVersionLS, fixed.dwProductVersionMS, fixed.dwProductVersionLS,
                          fixed.dwFileFlagsMask, fixed.dwFileFlags,        fixed.dwFileOS,
                          fixed.dwFileType,      fixed.dwFileSubtype,      fixed.dwFileDateMS,
                          fixed.dwFileDateLS};
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
