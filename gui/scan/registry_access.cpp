// The scan engine's registry functions over the platform layer.
#include "gui/scan/registry_access.h"

#include "gui/core/failure.h"
#include "gui/core/logs.h"

#include <new>

namespace lmx {
namespace {

using platform::RegKey;

// These are the types whose data normally ends in a NUL. TextOf uses this to decide whether the
// last byte is a terminator.
bool IsStringType(uint32_t type) {
    return type == platform::kRegSz || type == platform::kRegExpandSz ||
           type == platform::kRegMultiSz;
}

bool OpenKey(uint32_t root, std::string_view path, uint32_t access, RegistryView view,
             RegKey& key) noexcept {
    // The view's flag is OR-ed into the access mask; kNone adds 0. Only kSuccess counts as opened.
    return platform::RegOpenKey(root, path, access | ViewFlag(view), key) == platform::kSuccess;
}

/// A value read into a buffer of bufferBytes as the program reads values (string data in
/// UTF-8). Nothing when the read fails or the data does not fit.
struct ValueData {
    uint32_t type = 0;
    std::string bytes;
};

std::optional<ValueData> QueryValue(const RegKey& key, std::string_view name,
                                    uint32_t bufferBytes) {
    // The buffer is sized in advance and size goes in as its capacity. Any code other than
    // kSuccess, including the code for data too large for the buffer, answers nothing.
    ValueData value;
    value.bytes.resize(bufferBytes);
    uint32_t size = bufferBytes;
    if (platform::RegQueryValue(key, name, &value.type,
                                reinterpret_cast<uint8_t*>(value.bytes.data()),
                                &size) != platform::kSuccess)
        return std::nullopt;
    // The buffer is cut to the bytes actually written. For example, a 4-byte REG_DWORD read into
    // 1024 bytes leaves bytes.size() == 4.
    value.bytes.resize(size);
    return value;
}

/// The text of value data: string data without its terminating NUL, other data without its
/// last byte. A string stored without a terminating NUL keeps all its characters: dropping the
/// last one would turn an existing path into a missing one.
std::string TextOf(const ValueData& value) {
    if (value.bytes.empty())
        return {};
    if (IsStringType(value.type) && value.bytes.back() != '\0')
        return value.bytes;
    // REG_SZ "abc" stored as "abc\0" (4 bytes) gives "abc". A 4-byte REG_DWORD gives its first 3
    // bytes.
    return value.bytes.substr(0, value.bytes.size() - 1);
}

/// The default value of an open key as ReadRegistryString reads it; nothing when it is
/// missing, and a marker of content when its data is too large to read.
enum class DefaultValue { kEmpty, kText };

DefaultValue ReadDefaultValue(const RegKey& key) {
    ValueData value;
    value.bytes.resize(kValueBufferBytes);
    uint32_t size = kValueBufferBytes;
    const platform::Win32Error error = platform::RegQueryValue(
        key, {}, &value.type, reinterpret_cast<uint8_t*>(value.bytes.data()), &size);
    // Data too large for the buffer still proves that the default value holds something.
    if (error == platform::kErrorMoreData)
        return DefaultValue::kText;
    if (error != platform::kSuccess)
        return DefaultValue::kEmpty;
    value.bytes.resize(size);
    // A default value whose data is only a NUL (1 byte) gives an empty text, so the key still
    // counts as empty.
    return TextOf(value).empty() ? DefaultValue::kEmpty : DefaultValue::kText;
}

bool KeyEmpty(uint32_t root, std::string_view path, bool commandFlag, RegistryView view) {
    RegKey key;
    // A key that cannot be opened is reported as not empty, so it is never judged empty without
    // being looked at.
    if (!OpenKey(root, path, platform::kKeyAllAccess, view, key))
        return false;
    for (uint32_t index = 0;; ++index) {
        const RegEnumResult subkey = MyRegEnumKey(key, index);
        // A subkey name that does not fit counts as content.
        if (subkey.code == platform::kErrorMoreData)
            return false;
        if (subkey.code != platform::kSuccess)
            break;
        // The name must equal "command" exactly, letter case included. Any other subkey, or any
        // subkey at all without commandFlag, makes the key non-empty.
        if (!commandFlag || subkey.name != "command")
            return false;
        // The "command" subkey is judged with commandFlag false, so a "command" key beneath it
        // counts as content.
        if (!KeyEmpty(root, std::string(path) + "\\command", false, view))
            return false;
    }
    for (uint32_t index = 0;; ++index) {
        const RegEnumResult value = MyRegEnumValue(key, index);
        // A value whose name does not fit the buffer is still a value.
        if (value.code == platform::kErrorMoreData)
            return false;
        if (value.code != platform::kSuccess)
            break;
        // Only the unnamed default value can leave the key empty, and only when its data reads as
        // an empty text.
        if (!value.name.empty())
            return false;
        // The default value is read from this very key, in the view that is being judged.
        if (ReadDefaultValue(key) == DefaultValue::kText)
            return false;
    }
    // Both enumerations ended without finding anything of use.
    return true;
}

} // namespace

RegistryView ViewOfKey(const platform::RegKey& key) noexcept {
    // Only the 64-bit flag maps to k64Bit. Any other view a key reports, including none, answers
    // kDefault.
    return key.View() == platform::kKeyWow64_64Key ? RegistryView::k64Bit : RegistryView::kDefault;
}

std::string_view ViewName(RegistryView view) noexcept {
    switch (view) {
    case RegistryView::kDefault:
        return "default";
    case RegistryView::k64Bit:
        return "64-bit";
    case RegistryView::kNone:
        break;
    }
    return "none";
}

std::string_view RootKeyName(uint32_t root) noexcept {
    switch (root) {
    case platform::kHkeyClassesRoot:
        return "HKCR";
    case platform::kHkeyCurrentUser:
        return "HKCU";
    case platform::kHkeyLocalMachine:
        return "HKLM";
    case platform::kHkeyUsers:
        return "HKU";
    case platform::kHkeyCurrentConfig:
        return "HKCC";
    default:
        return {};
    }
}

std::string_view ValueTypeName(uint32_t type) noexcept {
    // The index equals the REG_* type number, so type 4 gives "REG_DWORD" and type 11 or above
    // gives an empty name.
    static constexpr std::string_view kNames[] = {
        "REG_NONE",
        "REG_SZ",
        "REG_EXPAND_SZ",
        "REG_BINARY",
        "REG_DWORD",
        "REG_DWORD_BIG_ENDIAN",
        "REG_LINK",
        "REG_MULTI_SZ",
        "REG_RESOURCE_LIST",
        "REG_FULL_RESOURCE_DESCRIPTOR",
        "REG_RESOURCE_REQUIREMENTS_LIST",
    };
    return type < std::size(kNames) ? kNames[type] : std::string_view{};
}

bool RegistryKeyExists(uint32_t root, std::string_view path) noexcept {
    // The view is fixed here and asks only for query access, unlike the functions below that open
    // with KEY_ALL_ACCESS.
    return platform::RegKeyExists(root, path,
                                  platform::kKeyQueryValue | ViewFlag(kRegistryKeyExistsView));
}

bool RegistryValueExists(uint32_t root, std::string_view path, std::string_view name,
                         RegistryView view) noexcept {
    try {
        RegKey key;
        // Opening needs KEY_ALL_ACCESS, so a key that can only be read counts as having no value.
        if (!OpenKey(root, path, platform::kKeyAllAccess, view, key))
            return false;
        return QueryValue(key, name, kValueBufferBytes).has_value();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string ReadRegistryString(uint32_t root, std::string_view path,
                               std::string_view name) noexcept {
    try {
        RegKey key;
        if (!OpenKey(root, path, platform::kKeyAllAccess, kReadRegistryStringView, key))
            return {};
        const std::optional<ValueData> value = QueryValue(key, name, kValueBufferBytes);
        return value ? TextOf(*value) : std::string{};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

uint32_t GetRegistryValueType(uint32_t root, std::string_view path,
                              std::string_view name) noexcept {
    return GetRegistryValueTypeInView(root, path, name, kGetRegistryValueTypeView);
}

uint32_t GetRegistryValueTypeInView(uint32_t root, std::string_view path, std::string_view name,
                                    RegistryView view) noexcept {
    try {
        RegKey key;
        if (!OpenKey(root, path, platform::kKeyAllAccess, view, key))
            return 0;
        const std::optional<ValueData> value = QueryValue(key, name, kValueBufferBytes);
        // A missing value and a readable REG_NONE value both answer 0.
        return value ? value->type : 0;
    } catch (const std::bad_alloc&) {
        LogError("GetRegistryValueType", OwnFailure(kFailureOutOfMemory));
        return 0;
    }
}

std::optional<std::vector<std::string>> ReadRegistryMultiString(uint32_t root,
                                                                std::string_view path,
                                                                std::string_view name,
                                                                RegistryView view) noexcept {
    try {
        RegKey key;
        if (!OpenKey(root, path, platform::kKeyAllAccess, view, key))
            return std::nullopt;
        const std::optional<ValueData> value = QueryValue(key, name, kMultiStringBufferBytes);
        if (!value)
            return std::nullopt;
        std::vector<std::string> strings;
        const std::string_view data = value->bytes;
        // The last byte, the list's closing NUL, is left out. "a\0b\0\0" gives "a" and "b". "a\0b"
        // without a closing NUL keeps only "a". Empty data gives an empty list, not nothing.
        const std::string_view used = data.substr(0, data.empty() ? 0 : data.size() - 1);
        size_t start = 0;
        for (size_t nul = used.find('\0'); nul != std::string_view::npos;
             nul = used.find('\0', start)) {
            strings.emplace_back(used.substr(start, nul - start));
            start = nul + 1;
        }
        return strings;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

RegEnumResult MyRegEnumKey(const platform::RegKey& key, uint32_t index) noexcept {
    try {
        RegEnumResult result;
        std::string name;
        // The buffer has room for the longest legal name plus its NUL.
        result.code = platform::RegEnumKey(key, index, name, platform::kMaxKeyNameChars + 1);
        if (result.code == platform::kSuccess)
            result.name = std::move(name);
        return result;
    } catch (const std::bad_alloc&) {
        LogError("MyRegEnumKey", OwnFailure(kFailureOutOfMemory));
        return {};
    }
}

RegEnumResult MyRegEnumValue(const platform::RegKey& key, uint32_t index) noexcept {
    try {
        RegEnumResult result;
        std::string name;
        // The data is not read (nullptr), and 255 characters is the limit for the name.
        result.code = platform::RegEnumValue(key, index, name, nullptr, 255);
        if (result.code == platform::kSuccess)
            result.name = std::move(name);
        return result;
    } catch (const std::bad_alloc&) {
        LogError("MyRegEnumValue", OwnFailure(kFailureOutOfMemory));
        return {};
    }
}

bool RegistryKeyHasSubkeys(uint32_t root, std::string_view path, RegistryView view) noexcept {
    try {
        RegKey key;
        if (!OpenKey(root, path, platform::kKeyAllAccess, view, key))
            return false;
        // Only index 0 is asked for, and kSuccess there means at least one subkey.
        return MyRegEnumKey(key, 0).code == platform::kSuccess;
    } catch (const std::bad_alloc&) {
        LogError("RegistryKeyHasSubkeys", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

bool RegistryKeyEmpty(uint32_t root, std::string_view path, bool commandFlag,
                      RegistryView view) noexcept {
    try {
        // KeyEmpty builds strings while it recurses. An allocation failure there answers false,
        // which means not empty.
        return KeyEmpty(root, path, commandFlag, view);
    } catch (const std::bad_alloc&) {
        LogError("RegistryKeyEmpty", OwnFailure(kFailureOutOfMemory));
        return false;
    }
}

} // namespace lmx
