// The registry functions of platform/registry.h that are the same on both builds: RegKey's
// ownership, the root-handle forms, the size rules of RegQueryValue and the UTF-8 conversion
// of string data, on top of the primitives of platform/registry_backend.h.
#include "platform/registry.h"

#include "platform/registry_backend.h"
#include "platform/text.h"

#include <cstring>
#include <new>

namespace platform {
namespace {

// The three types whose stored data is UTF-16LE text; only these are converted to and from UTF-8,
// and every other type passes through as raw bytes.
bool IsStringType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Writes each unit low byte first, so u'é' (0x00E9) becomes E9 00 and the output is always twice
// as long as the input.
std::vector<uint8_t> BytesOf(std::u16string_view units) {
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

/// Hands value data to the caller with the size rules of RegQueryValueEx.
Win32Error Deliver(uint32_t valueType, const uint8_t* bytes, size_t count, uint32_t* type,
                   uint8_t* data, uint32_t* size) {
    // With no size pointer there is nowhere to report a length, so a data buffer is refused;
    // without one, only the type is answered.
    if (!size) {
        if (data)
            return kErrorInvalidParameter;
        if (type)
            *type = valueType;
        return kSuccess;
    }
    // The overflow check applies only when a buffer is given. A null data pointer is a size query
    // that succeeds with *size set to count. Example: 10 bytes into an 8-byte buffer gives
    // kErrorMoreData with *size 10 and data untouched.
    if (data && count > *size) {
        *size = static_cast<uint32_t>(count);
        return kErrorMoreData;
    }
    // Skipping the copy for zero bytes keeps memcpy away from a possibly null source of an empty
    // value.
    if (data && count)
        std::memcpy(data, bytes, count);
    *size = static_cast<uint32_t>(count);
    if (type)
        *type = valueType;
    return kSuccess;
}

/// RegQueryValue (toUtf8) and RegQueryValueRaw.
Win32Error QueryValue(const RegKey& key, std::string_view name, bool toUtf8, uint32_t* type,
                      uint8_t* data, uint32_t* size) noexcept {
    // Both the backend read and the UTF-8 conversion may allocate, so std::bad_alloc becomes
    // kErrorNotEnoughMemory to keep the noexcept contract.
    try {
        uint32_t valueType = 0;
        std::vector<uint8_t> bytes;
        if (Win32Error error = detail::ReadValue(key, name, valueType, bytes))
            return error;
        if (!toUtf8 || !IsStringType(valueType))
            return Deliver(valueType, bytes.data(), bytes.size(), type, data, size);
        // As the ANSI functions do with a UTF-8 code page: every stored unit converted, a NUL
        // only when one is stored.
        const std::string text = Utf16ToUtf8(detail::UnitsOf(bytes.data(), bytes.size()));
        // The size reported and checked is the UTF-8 length, not the stored one. Example: stored
        // "é" plus NUL is 4 bytes, but it is delivered as C3 A9 00, which is 3 bytes.
        return Deliver(valueType, reinterpret_cast<const uint8_t*>(text.data()), text.size(), type,
                       data, size);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace

namespace detail {

// When both view flags are set, 64 wins: access 0x0300 gives kKeyWow64_64Key.
uint32_t ViewOf(uint32_t access, uint32_t fallback) noexcept {
    if (access & kKeyWow64_64Key)
        return kKeyWow64_64Key;
    if (access & kKeyWow64_32Key)
        return kKeyWow64_32Key;
    return fallback;
}

// size / 2 drops an odd trailing byte, so 5 bytes give 2 units.
std::u16string UnitsOf(const uint8_t* bytes, size_t size) {
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return units;
}

} // namespace detail

// ---------------------------------------------------------------------------------------------
// RegKey (Close is each build's own)

RegKey::~RegKey() {
    Close();
}

// The moved-from key loses its handle and ownership, so its destructor closes nothing.
RegKey::RegKey(RegKey&& other) noexcept
    : handle_(other.handle_), view_(other.view_), owned_(other.owned_) {
    other.handle_ = 0;
    other.owned_ = false;
}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    // Without the self-check, Close would release the handle and then copy the closed handle back.
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        view_ = other.view_;
        owned_ = other.owned_;
        other.handle_ = 0;
        other.owned_ = false;
    }
    return *this;
}

// The key is not owned, so a predefined root is never closed. It starts in the 32-bit view, which
// is the default view.
RegKey RegKey::Root(RootKeyHandle root) noexcept {
    RegKey key;
    key.Reset(detail::PredefinedHandle(root), kKeyWow64_32Key, false);
    return key;
}

// Closing first releases any handle this key held, so a RegKey can be reused as an out-parameter
// without leaking.
void RegKey::Reset(uintptr_t handle, uint32_t view, bool owned) noexcept {
    Close();
    handle_ = handle;
    view_ = view;
    owned_ = owned;
}

// ---------------------------------------------------------------------------------------------
// Registry functions

Win32Error RegOpenKey(RootKeyHandle root, std::string_view subKey, uint32_t access,
                      RegKey& result) noexcept {
    // The temporary root key lives only for this call.
    return RegOpenKey(RegKey::Root(root), subKey, access, result);
}

Win32Error RegCreateKey(RootKeyHandle root, std::string_view subKey, uint32_t access,
                        RegKey& result, bool* created) noexcept {
    return RegCreateKey(RegKey::Root(root), subKey, access, result, created);
}

Win32Error RegDeleteKey(RootKeyHandle root, std::string_view subKey, uint32_t view) noexcept {
    return RegDeleteKey(RegKey::Root(root), subKey, view);
}

Win32Error RegQueryValueRaw(const RegKey& key, std::string_view name, uint32_t* type, uint8_t* data,
                            uint32_t* size) noexcept {
    return QueryValue(key, name, false, type, data, size);
}

Win32Error RegQueryValue(const RegKey& key, std::string_view name, uint32_t* type, uint8_t* data,
                         uint32_t* size) noexcept {
    return QueryValue(key, name, true, type, data, size);
}

Win32Error RegSetValue(const RegKey& key, std::string_view name, uint32_t type, const uint8_t* data,
                       uint32_t size) noexcept {
    try {
        // A null buffer is accepted only with size 0, which writes an empty value.
        if (!data && size)
            return kErrorInvalidParameter;
        if (!IsStringType(type))
            return RegSetValueRaw(key, name, type, data, size);
        // A NUL in the given bytes is converted like any character, so it is stored only when the
        // caller passes it. Example: "ab\0" with size 3 becomes 6 bytes.
        const std::vector<uint8_t> bytes =
            BytesOf(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
        return RegSetValueRaw(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
