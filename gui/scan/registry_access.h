// The registry as the scan engine reads it: a few forgiving functions that open what they
// need, close it again and answer a neutral value (false, 0, an empty text, no list) when
// anything fails. The tests of the scan are written in terms of these answers, so each
// function states its view, access mask and buffer size; and the two naming tables of problem
// texts (root key short names, value type names).
//
// Views: "default view" functions open keys without a view flag and see what a 32-bit program
// sees (HKLM\SOFTWARE redirected to its Wow6432Node branch, the class branches likewise);
// "64-bit view" functions add KEY_WOW64_64KEY and see the native view. A finding records the
// view its entry was read in (RegistryView), so the repair acts on the entry that was judged.
//
// Names and data travel through the platform layer's wide calls as UTF-8, so a name or path
// outside the system code page is read exactly. A registry call that merely fails is no error
// and writes no log line; a caught run-time failure is logged under the function's name.
#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

/// The registry view a read used, as the access-mask flag that opens the same entry again.
enum class RegistryView : uint32_t {
    kNone = 0,                            ///< no registry read (file-system problems)
    kDefault = platform::kKeyWow64_32Key, ///< what a 32-bit program sees
    k64Bit = platform::kKeyWow64_64Key,   ///< the native view
};

/// The view flag to add to an access mask to open an entry in this view (0 for kNone).
constexpr uint32_t ViewFlag(RegistryView view) noexcept {
    return static_cast<uint32_t>(view);
}
/// The view an open key was opened in.
RegistryView ViewOfKey(const platform::RegKey& key) noexcept;
/// "default" / "64-bit" / "none", for log lines and test messages.
std::string_view ViewName(RegistryView view) noexcept;

// The views of the functions below, for callers that report what a function judged. The
// functions that take a view use it instead: the scan reads the entries of its plan in the
// native view, the 32-bit view's entries under the path where that view keeps them.
inline constexpr RegistryView kRegistryKeyExistsView = RegistryView::k64Bit;
inline constexpr RegistryView kRegistryValueExistsView = RegistryView::kDefault;
inline constexpr RegistryView kReadRegistryStringView = RegistryView::k64Bit;
inline constexpr RegistryView kGetRegistryValueTypeView = RegistryView::k64Bit;
inline constexpr RegistryView kReadRegistryMultiStringView = RegistryView::kDefault;
inline constexpr RegistryView kRegistryKeyHasSubkeysView = RegistryView::kDefault;
inline constexpr RegistryView kRegistryKeyEmptyView = RegistryView::kDefault;

/// Buffer sizes of the value reads, in bytes of the data as the program reads it.
inline constexpr uint32_t kValueBufferBytes = 1024;
inline constexpr uint32_t kMultiStringBufferBytes = 4096;

/// "HKCR", "HKCU", "HKLM", "HKU", "HKCC" for the predefined handle values; empty otherwise.
std::string_view RootKeyName(uint32_t root) noexcept;
/// "REG_NONE" ... "REG_RESOURCE_REQUIREMENTS_LIST" for the types 0 to 10; empty otherwise.
std::string_view ValueTypeName(uint32_t type) noexcept;

/// Whether the key opens with KEY_QUERY_VALUE (64-bit view).
bool RegistryKeyExists(uint32_t root, std::string_view path) noexcept;

/// Whether the value can be read into a 1024-byte buffer (KEY_ALL_ACCESS, default view): a
/// value with longer data counts as not present.
bool RegistryValueExists(uint32_t root, std::string_view path, std::string_view name,
                         RegistryView view = kRegistryValueExistsView) noexcept;

/// A value as text (KEY_ALL_ACCESS, 64-bit view, 1024-byte buffer); empty when the key or
/// value is missing, the data is longer than the buffer or empty. The type is not looked at:
/// string data comes back without its terminating NUL, any other data as its raw bytes, one
/// character per byte, without the last byte.
std::string ReadRegistryString(uint32_t root, std::string_view path,
                               std::string_view name) noexcept;

/// The value's type number (same open and buffer as ReadRegistryString); 0 when the value
/// cannot be read into the buffer.
uint32_t GetRegistryValueType(uint32_t root, std::string_view path, std::string_view name) noexcept;

/// GetRegistryValueType in another view: the view in which a caller read the value's text, so
/// the type belongs to the entry that is judged.
uint32_t GetRegistryValueTypeInView(uint32_t root, std::string_view path, std::string_view name,
                                    RegistryView view) noexcept;

/// The strings of a multi-string value (KEY_ALL_ACCESS, default view, 4096-byte buffer): the
/// data without its last byte, cut at every NUL; every piece before a NUL is an entry, empty
/// pieces included, and text after the last NUL is none. No list (not an empty list) when the
/// key or value cannot be read.
std::optional<std::vector<std::string>>
ReadRegistryMultiString(uint32_t root, std::string_view path, std::string_view name,
                        RegistryView view = kReadRegistryMultiStringView) noexcept;

/// One step of an enumeration: the call's code (0, or 259 past the last entry) and the name,
/// empty unless the code is 0.
struct RegEnumResult {
    platform::Win32Error code = platform::kErrorNoMoreItems;
    std::string name;
};

/// The subkey at index of an open key, into a buffer that holds every legal key name (255
/// characters). Callers enumerate with index 0, 1, 2, ... and stop at the first code other
/// than 0.
RegEnumResult MyRegEnumKey(const platform::RegKey& key, uint32_t index) noexcept;
/// The value at index of an open key, data not read, with a 255-character name buffer (254
/// characters and the NUL): a longer name answers 234 (ERROR_MORE_DATA), which ends the
/// caller's enumeration.
RegEnumResult MyRegEnumValue(const platform::RegKey& key, uint32_t index) noexcept;

/// Whether the key (KEY_ALL_ACCESS, default view) has at least one subkey; a key that cannot be
/// opened has none.
bool RegistryKeyHasSubkeys(uint32_t root, std::string_view path,
                           RegistryView view = kRegistryKeyHasSubkeysView) noexcept;

/// Whether the key (KEY_ALL_ACCESS, default view) holds nothing of use: no subkey (with
/// commandFlag, a subkey named exactly "command" counts only when it is not empty itself), no
/// named value, and no default value or one whose data is an empty text. A key that cannot
/// be opened is not empty. Anything the enumeration cannot name (a value name too long for
/// its buffer) and a default value too large to read count as content, so a key is never
/// called empty because of what could not be read.
bool RegistryKeyEmpty(uint32_t root, std::string_view path, bool commandFlag,
                      RegistryView view = kRegistryKeyEmptyView) noexcept;

} // namespace lmx
