// Only Win32 calls and their translation live in platform/win32: here the registry functions
// of platform/registry.h on the wide (W) registry API, with UTF-8 outside, and the primitives
// of platform/registry_backend.h under the portable ones of platform/registry.cpp.
//
// Predefined keys on Win64 are the sign-extended 32-bit handle values. The default view (no
// view flag) is the 32-bit view, KEY_WOW64_32KEY; a key keeps the view it was opened in and
// opens its children in it unless the access mask names another. Values are read whole into
// memory first, so that a failing call leaves the caller's out-parameters as they were.
#include "platform/registry.h"

#include "platform/registry_backend.h"
#include "platform/text.h"

#include <windows.h>

// <windows.h> maps these names to their A/W forms; here they are the functions of
// platform/registry.h.
#undef RegOpenKey
#undef RegCreateKey
#undef RegQueryValue
#undef RegSetValue
#undef RegDeleteValue
#undef RegDeleteKey
#undef RegEnumKey
#undef RegEnumValue
#undef RegQueryInfoKey

#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace {

using detail::ViewOf;

HKEY PredefinedKey(RootKeyHandle root) {
    return reinterpret_cast<HKEY>(detail::PredefinedHandle(root));
}

HKEY KeyOf(const RegKey& key) {
    return reinterpret_cast<HKEY>(key.NativeHandle());
}

bool IsPredefined(HKEY key) {
    for (RootKeyHandle root : {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine, kHkeyUsers,
                               kHkeyPerformanceData, kHkeyCurrentConfig})
        if (key == PredefinedKey(root))
            return true;
    return false;
}

REGSAM AccessWithView(uint32_t access, uint32_t view) {
    return (access & ~(kKeyWow64_64Key | kKeyWow64_32Key)) | view;
}

std::wstring Wide(std::string_view text) {
    const std::u16string units = Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string Narrow(const wchar_t* text, size_t length) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

} // namespace

/// The whole stored value, read until it fits (it may grow between two calls).
Win32Error detail::ReadValue(const RegKey& key, std::string_view name, uint32_t& type,
                             std::vector<uint8_t>& bytes) {
    if (!key.Valid())
        return kErrorInvalidHandle;
    const std::wstring wideName = Wide(name);
    bytes.resize(256);
    for (;;) {
        DWORD size = static_cast<DWORD>(bytes.size());
        DWORD valueType = 0;
        const LONG result = RegQueryValueExW(KeyOf(key), wideName.c_str(), nullptr, &valueType,
                                             bytes.data(), &size);
        if (result == ERROR_SUCCESS) {
            bytes.resize(size);
            type = valueType;
            return kSuccess;
        }
        if (result != ERROR_MORE_DATA)
            return static_cast<Win32Error>(result);
        bytes.resize(size > bytes.size() ? size : bytes.size() * 2);
    }
}

// ---------------------------------------------------------------------------------------------
// RegKey (the rest is in platform/registry.cpp)

void RegKey::Close() noexcept {
    if (handle_ && owned_)
        ::RegCloseKey(reinterpret_cast<HKEY>(handle_));
    handle_ = 0;
    owned_ = false;
    view_ = kKeyWow64_32Key;
}

// ---------------------------------------------------------------------------------------------
// Registry functions

Win32Error RegOpenKey(const RegKey& parent, std::string_view subKey, uint32_t access,
                      RegKey& result) noexcept {
    try {
        if (!parent.Valid())
            return kErrorInvalidHandle;
        const uint32_t view = ViewOf(access, parent.View());
        HKEY opened = nullptr;
        const LONG error = RegOpenKeyExW(KeyOf(parent), Wide(subKey).c_str(), 0,
                                         AccessWithView(access, view), &opened);
        if (error != ERROR_SUCCESS)
            return static_cast<Win32Error>(error);
        // An empty path may hand back the predefined key itself, which is never closed.
        result.Reset(reinterpret_cast<uintptr_t>(opened), view, !IsPredefined(opened));
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

bool RegKeyExists(RootKeyHandle root, std::string_view subKey, uint32_t access) noexcept {
    RegKey key;
    return RegOpenKey(root, subKey, access, key) == kSuccess;
}

Win32Error RegCreateKey(const RegKey& parent, std::string_view subKey, uint32_t access,
                        RegKey& result, bool* created) noexcept {
    try {
        if (!parent.Valid())
            return kErrorInvalidHandle;
        const uint32_t view = ViewOf(access, parent.View());
        HKEY opened = nullptr;
        DWORD disposition = 0;
        const LONG error = RegCreateKeyExW(KeyOf(parent), Wide(subKey).c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, AccessWithView(access, view),
                                           nullptr, &opened, &disposition);
        if (error != ERROR_SUCCESS)
            return static_cast<Win32Error>(error);
        result.Reset(reinterpret_cast<uintptr_t>(opened), view, !IsPredefined(opened));
        if (created)
            *created = disposition == REG_CREATED_NEW_KEY;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegSetValueRaw(const RegKey& key, std::string_view name, uint32_t type,
                          const uint8_t* data, uint32_t size) noexcept {
    try {
        if (!key.Valid())
            return kErrorInvalidHandle;
        if (!data && size)
            return kErrorInvalidParameter;
        // RegSetValueExW adds a NUL to string data when the unit just past the data is one
        // ("the caller forgot to count it"). The bytes are stored exactly as given, so they
        // travel between guard units that are never NUL.
        constexpr size_t kGuard = 2;
        std::vector<uint8_t> guarded(kGuard + size + kGuard + 1, 0xFF);
        if (size)
            std::memcpy(guarded.data() + kGuard, data, size);
        return static_cast<Win32Error>(
            RegSetValueExW(KeyOf(key), Wide(name).c_str(), 0, type, guarded.data() + kGuard, size));
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegDeleteValue(const RegKey& key, std::string_view name) noexcept {
    try {
        if (!key.Valid())
            return kErrorInvalidHandle;
        return static_cast<Win32Error>(RegDeleteValueW(KeyOf(key), Wide(name).c_str()));
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegDeleteKey(const RegKey& parent, std::string_view subKey, uint32_t view) noexcept {
    try {
        if (!parent.Valid())
            return kErrorInvalidHandle;
        // An empty name would delete the parent itself.
        if (subKey.empty())
            return kErrorInvalidParameter;
        return static_cast<Win32Error>(
            RegDeleteKeyExW(KeyOf(parent), Wide(subKey).c_str(), ViewOf(view, parent.View()), 0));
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegEnumKey(const RegKey& key, uint32_t index, std::string& name,
                      uint32_t nameBufferChars) noexcept {
    try {
        if (!key.Valid())
            return kErrorInvalidHandle;
        std::vector<wchar_t> buffer(nameBufferChars ? nameBufferChars : 1);
        DWORD length = nameBufferChars;
        const LONG error = RegEnumKeyExW(KeyOf(key), index, buffer.data(), &length, nullptr,
                                         nullptr, nullptr, nullptr);
        if (error != ERROR_SUCCESS)
            return static_cast<Win32Error>(error);
        name = Narrow(buffer.data(), length);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegEnumValue(const RegKey& key, uint32_t index, std::string& name, uint32_t* type,
                        uint32_t nameBufferChars) noexcept {
    try {
        if (!key.Valid())
            return kErrorInvalidHandle;
        std::vector<wchar_t> buffer(nameBufferChars ? nameBufferChars : 1);
        DWORD length = nameBufferChars;
        DWORD valueType = 0;
        const LONG error = RegEnumValueW(KeyOf(key), index, buffer.data(), &length, nullptr,
                                         &valueType, nullptr, nullptr);
        if (error != ERROR_SUCCESS)
            return static_cast<Win32Error>(error);
        name = Narrow(buffer.data(), length);
        if (type)
            *type = valueType;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error RegQueryInfoKey(const RegKey& key, uint32_t* subKeyCount,
                           uint32_t* valueCount) noexcept {
    if (!key.Valid())
        return kErrorInvalidHandle;
    DWORD keys = 0, values = 0;
    const LONG error = RegQueryInfoKeyW(KeyOf(key), nullptr, nullptr, nullptr, &keys, nullptr,
                                        nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS)
        return static_cast<Win32Error>(error);
    if (subKeyCount)
        *subKeyCount = keys;
    if (valueCount)
        *valueCount = values;
    return kSuccess;
}

} // namespace platform
