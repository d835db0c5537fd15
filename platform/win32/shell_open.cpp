// Only Win32 calls and their translation live in platform/win32: here ShellExecuteW.
#include "platform/shell_open.h"

#include "platform/text.h"

#include <windows.h>

#include <shellapi.h>

namespace platform {

intptr_t ShellOpen(const std::string& address) noexcept {
    try {
        const std::u16string text = Utf8ToUtf16(address);
        const std::wstring wide(text.begin(), text.end());
        return reinterpret_cast<intptr_t>(
            ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    } catch (...) {
        return 8; // SE_ERR_OOM
    }
}

} // namespace platform
