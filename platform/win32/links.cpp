// Only Win32 calls and their translation live in platform/win32: here reparse points.
#include "platform/links.h"

#include "platform/text.h"

#include <windows.h>

#include <new>

namespace platform {

// Reports through isLink whether path carries the reparse-point attribute, which symbolic links
// and junctions share; isLink is written only on success, and any failure comes back as the Win32
// error.
Win32Error IsLinkOrJunction(const std::string& path, bool& isLink) noexcept {
    try {
        const std::u16string wide = Utf8ToUtf16(path);
        const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str()));
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            // A zero last error becomes a fixed nonzero code, so a failed lookup never reads as
            // success.
            return error == 0 ? 31 : static_cast<Win32Error>(error);
        }
        isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
