// The Windows registry as the program sees it, on both builds.
//
// Error contract (once for every function here): the result is kSuccess or the Win32 error
// code Windows answers for the same call; out-parameters are left untouched when a call fails,
// except the size of RegQueryValue on kErrorMoreData, which then holds the size needed.
// No function throws. The host build refuses writes with kErrorSharingViolation while Wine's
// own server runs for the prefix (it would write its copy of the registry over ours).
//
// Text is UTF-8. Names are compared without regard to case, as Windows compares them.
// String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are stored as UTF-16LE, as Windows
// stores them; RegQueryValue and RegSetValue convert their data like the ANSI registry
// functions do with a UTF-8 code page (a terminating NUL is kept exactly when it is stored),
// while the *Raw forms move the stored bytes unchanged.
//
// Views: a 64-bit Windows keeps a 32-bit view of HKLM\SOFTWARE and of the class branches.
// An access mask without a view flag opens the "default view", which is what a 32-bit
// process sees (the 32-bit view); kKeyWow64_64Key opens the native view. A key remembers its
// view and opens its children in the same view.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Predefined root keys travel as their 32-bit handle values.
using RootKeyHandle = uint32_t;
inline constexpr RootKeyHandle kHkeyClassesRoot = 0x80000000;
inline constexpr RootKeyHandle kHkeyCurrentUser = 0x80000001;
inline constexpr RootKeyHandle kHkeyLocalMachine = 0x80000002;
inline constexpr RootKeyHandle kHkeyUsers = 0x80000003;
inline constexpr RootKeyHandle kHkeyPerformanceData = 0x80000004;
inline constexpr RootKeyHandle kHkeyCurrentConfig = 0x80000005;

// Access rights and view flags, by their Windows values.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWrite = 0x20006;
inline constexpr uint32_t kKeyAllAccess = 0xF003F;
inline constexpr uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr uint32_t kKeyWow64_32Key = 0x0200;

// Value types, by the Windows REG_* numbering.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegDwordBigEndian = 5;
inline constexpr uint32_t kRegLink = 6;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegResourceList = 8;
inline constexpr uint32_t kRegFullResourceDescriptor = 9;
inline constexpr uint32_t kRegResourceRequirementsList = 10;
inline constexpr uint32_t kRegQword = 11;

/// Windows' limit for a key name, in characters; enumeration buffers hold one more (the NUL).
inline constexpr uint32_t kMaxKeyNameChars = 255;

/// An open registry key. Owns its handle (closed by the destructor), move-only. A key made by
/// Root() stands for a predefined root and is never closed.
class RegKey {
public:
    RegKey() noexcept = default;
    ~RegKey();
    RegKey(RegKey&& other) noexcept;
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    /// The predefined root key with this handle value (in the default view).
    static RegKey Root(RootKeyHandle root) noexcept;

    bool Valid() const noexcept { return handle_ != 0; }
    /// kKeyWow64_32Key or kKeyWow64_64Key: the view this key was opened in.
    uint32_t View() const noexcept { return view_; }
    void Close() noexcept;

    /// The implementation's handle; only the platform implementation interprets it.
    uintptr_t NativeHandle() const noexcept { return handle_; }
    /// Takes ownership of an implementation handle (platform implementation only).
    void Reset(uintptr_t handle, uint32_t view, bool owned) noexcept;

private:
    uintptr_t handle_ = 0;
    uint32_t view_ = kKeyWow64_32Key;
    bool owned_ = false;
};

/// Opens an existing key below parent (RegOpenKeyExW). An empty subKey opens the parent again.
[[nodiscard]] Win32Error RegOpenKey(const RegKey& parent, std::string_view subKey, uint32_t access,
                                    RegKey& result) noexcept;
[[nodiscard]] Win32Error RegOpenKey(RootKeyHandle root, std::string_view subKey, uint32_t access,
                                    RegKey& result) noexcept;

/// Whether RegOpenKey of the key would succeed, without keeping a handle.
[[nodiscard]] bool RegKeyExists(RootKeyHandle root, std::string_view subKey,
                                uint32_t access) noexcept;

/// Opens or creates a key with all missing levels (RegCreateKeyExW, non-volatile).
/// created, when given, tells whether the key was new.
[[nodiscard]] Win32Error RegCreateKey(const RegKey& parent, std::string_view subKey,
                                      uint32_t access, RegKey& result,
                                      bool* created = nullptr) noexcept;
[[nodiscard]] Win32Error RegCreateKey(RootKeyHandle root, std::string_view subKey, uint32_t access,
                                      RegKey& result, bool* created = nullptr) noexcept;

/// Reads a value (RegQueryValueEx). An empty name is the key's default value.
/// type may be null. data may be null to ask only for the size. *size is the buffer size on
/// entry and the data size on return; data larger than the buffer answers kErrorMoreData with
/// the size needed. String data is converted to UTF-8 (see the file comment).
[[nodiscard]] Win32Error RegQueryValue(const RegKey& key, std::string_view name, uint32_t* type,
                                       uint8_t* data, uint32_t* size) noexcept;
/// The same, with the stored bytes unchanged (UTF-16LE for string types).
[[nodiscard]] Win32Error RegQueryValueRaw(const RegKey& key, std::string_view name, uint32_t* type,
                                          uint8_t* data, uint32_t* size) noexcept;

/// Writes a value (RegSetValueEx); string data is given in UTF-8 and stored as UTF-16LE.
[[nodiscard]] Win32Error RegSetValue(const RegKey& key, std::string_view name, uint32_t type,
                                     const uint8_t* data, uint32_t size) noexcept;
/// Writes the bytes as they are to be stored.
[[nodiscard]] Win32Error RegSetValueRaw(const RegKey& key, std::string_view name, uint32_t type,
                                        const uint8_t* data, uint32_t size) noexcept;

/// Deletes one value (RegDeleteValueW).
[[nodiscard]] Win32Error RegDeleteValue(const RegKey& key, std::string_view name) noexcept;

/// Deletes a key that has no subkeys (RegDeleteKeyExW) in the given view (0 = the view of
/// parent, which for a root is the default view; or kKeyWow64_64Key / kKeyWow64_32Key). A key
/// that still has subkeys answers what Windows answers (kErrorAccessDenied). An empty subKey
/// answers kErrorInvalidParameter (the call would delete parent itself).
[[nodiscard]] Win32Error RegDeleteKey(const RegKey& parent, std::string_view subKey,
                                      uint32_t view = 0) noexcept;
[[nodiscard]] Win32Error RegDeleteKey(RootKeyHandle root, std::string_view subKey,
                                      uint32_t view = 0) noexcept;

/// The name of the subkey at index (RegEnumKeyExW) into a buffer of nameBufferChars UTF-16
/// units including the NUL: kErrorMoreData when the name does not fit, kErrorNoMoreItems past
/// the last subkey. Subkeys and values come in the order Wine keeps them: by name, compared
/// in lower case (Windows compares subkey names in upper case and keeps values in the order
/// they were created).
[[nodiscard]] Win32Error RegEnumKey(const RegKey& key, uint32_t index, std::string& name,
                                    uint32_t nameBufferChars = kMaxKeyNameChars + 1) noexcept;

/// The name (and type) of the value at index (RegEnumValueW), data not read; the name buffer
/// as for RegEnumKey. A value is reported at its index whatever the size of its data.
[[nodiscard]] Win32Error RegEnumValue(const RegKey& key, uint32_t index, std::string& name,
                                      uint32_t* type = nullptr,
                                      uint32_t nameBufferChars = kMaxKeyNameChars + 1) noexcept;

/// Number of subkeys and values (RegQueryInfoKeyW); either pointer may be null.
[[nodiscard]] Win32Error RegQueryInfoKey(const RegKey& key, uint32_t* subKeyCount,
                                         uint32_t* valueCount) noexcept;

} // namespace platform
