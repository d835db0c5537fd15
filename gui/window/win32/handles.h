// Owners of the Win32 and COM objects the windows of lmx4 hold: each closes or releases its
// object exactly once, in its destructor, and is move-only. Only the Win32 view includes this.
#pragma once

#include "platform/text.h"

#include <windows.h>
// After windows.h: the OLE and automation declarations it leaves out when lean.
#include <ole2.h>

#include <string>
#include <string_view>
#include <utility>

namespace lmx::win32 {

/// Owns one handle; Close(handle) frees it. Empty is nullptr.
template <class Handle, class Closer> class Owned {
public:
    Owned() noexcept = default;
    explicit Owned(Handle handle) noexcept : handle_(handle) {}
    ~Owned() { Reset(); }
    Owned(Owned&& other) noexcept : handle_(other.Take()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other)
            Reset(other.Take());
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    bool Valid() const noexcept { return handle_ != nullptr; }
    Handle Get() const noexcept { return handle_; }
    Handle Take() noexcept { return std::exchange(handle_, nullptr); }
    void Reset(Handle handle = nullptr) noexcept {
        if (handle_)
            Closer{}(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

struct GdiObjectCloser {
    void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
struct IconCloser {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
struct MenuCloser {
    void operator()(HMENU menu) const noexcept { DestroyMenu(menu); }
};
struct WindowCloser {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};

using Font = Owned<HFONT, GdiObjectCloser>;
using Bitmap = Owned<HBITMAP, GdiObjectCloser>;
using Brush = Owned<HBRUSH, GdiObjectCloser>;
using Icon = Owned<HICON, IconCloser>;
using Menu = Owned<HMENU, MenuCloser>;
/// A top-level window the program created; child windows go with their parent.
using Window = Owned<HWND, WindowCloser>;

/// A reference to a COM object, released once.
template <class T> class ComRef {
public:
    ComRef() noexcept = default;
    ~ComRef() { Reset(); }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    /// The out-parameter of a call that hands over a reference.
    T** Put() noexcept {
        Reset();
        return &object_;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    void Reset() noexcept {
        if (object_)
            std::exchange(object_, nullptr)->Release();
    }

private:
    T* object_ = nullptr;
};

/// OleInitialize for the life of the owner (the message loop's thread).
class OleSession {
public:
    OleSession() noexcept : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleSession() {
        if (ok_)
            OleUninitialize();
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    bool Ok() const noexcept { return ok_; }

private:
    bool ok_;
};

/// A BSTR owned for one call.
class Bstr {
public:
    explicit Bstr(const std::wstring& text) noexcept
        : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const noexcept { return text_; }

private:
    BSTR text_;
};

/// UTF-8 to UTF-16 and back (the program's text is UTF-8; Windows takes UTF-16).
inline std::wstring Wide(std::string_view text) {
    const std::u16string wide = platform::Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}
inline std::string Utf8(std::wstring_view text) {
    return platform::Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

} // namespace lmx::win32
