// Only Win32 calls and their translation live in platform/win32: here the shell link object.
// The link is loaded through IPersistFile and read through IShellLinkW, so texts outside the
// ANSI code page come back exactly; it is never resolved.
#include "platform/shortcut.h"

#include "platform/text.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cwchar>
#include <new>
#include <string>

namespace platform {
namespace {

/// COM for the calling thread for one read. A thread without COM gets a single-threaded
/// apartment (the shell link object's own threading model) that ends with this object; a
/// thread already in an apartment of either kind keeps it, and the object works in both.
class ComScope {
public:
    ComScope() {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        owned_ = SUCCEEDED(hr); // S_FALSE too: every successful call needs its uninitialise
        usable_ = owned_ || hr == RPC_E_CHANGED_MODE;
    }
    ~ComScope() {
        if (owned_)
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool Usable() const { return usable_; }

private:
    bool owned_ = false;
    bool usable_ = false;
};

/// Owns one interface pointer and releases it.
template <typename T> class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (p_ != nullptr)
            p_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* operator->() const { return p_; }
    void** Out() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

/// The Win32 code inside a failed HRESULT; a failure of the object itself means the file is
/// not a readable link.
Win32Error ErrorOf(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return static_cast<Win32Error>(HRESULT_CODE(hr));
    if (hr == E_OUTOFMEMORY)
        return kErrorNotEnoughMemory;
    return kErrorInvalidData;
}

/// The shell's 260-character buffers, read up to their first NUL.
constexpr int kBufferChars = MAX_PATH;

std::string Narrow(const wchar_t* text) {
    const size_t length = wcsnlen(text, kBufferChars);
    return Utf16ToUtf8(std::u16string(text, text + length));
}

Win32Error Read(const std::string& path, ShortcutInfo& info) {
    const ComScope com;
    if (!com.Usable())
        return kErrorNotSupported;
    ComRef<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.Out());
    if (FAILED(hr))
        return kErrorNotSupported;
    ComRef<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.Out());
    if (FAILED(hr))
        return kErrorNotSupported;
    const std::u16string wide16 = Utf8ToUtf16(path);
    const std::wstring wide(wide16.begin(), wide16.end());
    hr = file->Load(wide.c_str(), STGM_READ);
    if (FAILED(hr))
        return ErrorOf(hr);

    ShortcutInfo read;
    wchar_t buffer[kBufferChars];
    // Each getter writes a terminated text on success; the buffer is emptied first so that a
    // getter answering S_FALSE (no such field) reads as empty.
    const auto text = [&](HRESULT result, std::string& field) {
        if (FAILED(result))
            return false;
        buffer[kBufferChars - 1] = L'\0';
        field = Narrow(buffer);
        return true;
    };
    WIN32_FIND_DATAW found{};
    buffer[0] = L'\0';
    if (!text(link->GetPath(buffer, kBufferChars, &found, SLGP_UNCPRIORITY), read.target))
        return kErrorInvalidData;
    buffer[0] = L'\0';
    if (!text(link->GetDescription(buffer, kBufferChars), read.description))
        return kErrorInvalidData;
    buffer[0] = L'\0';
    if (!text(link->GetArguments(buffer, kBufferChars), read.arguments))
        return kErrorInvalidData;
    WORD hotKey = 0;
    if (FAILED(link->GetHotkey(&hotKey)))
        return kErrorInvalidData;
    read.hotKey = hotKey;
    int iconIndex = 0;
    buffer[0] = L'\0';
    if (!text(link->GetIconLocation(buffer, kBufferChars, &iconIndex), read.iconPath))
        return kErrorInvalidData;
    read.iconIndex = iconIndex;
    buffer[0] = L'\0';
    if (!text(link->GetWorkingDirectory(buffer, kBufferChars), read.workingFolder))
        return kErrorInvalidData;
    int showCommand = SW_SHOWNORMAL;
    if (FAILED(link->GetShowCmd(&showCommand)))
        return kErrorInvalidData;
    read.showCommand = showCommand;
    info = std::move(read);
    return kSuccess;
}

} // namespace

Win32Error ReadShortcut(const std::string& path, ShortcutInfo& info) noexcept {
    try {
        return Read(path, info);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

} // namespace platform
