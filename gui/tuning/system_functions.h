// System functions of lmx4: a file's version text, and plain registry text values read,
// written and deleted in the registry's default view (the 32-bit view of a 32-bit program on
// 64-bit Windows).
//
// Every function catches its own failures and answers its neutral value (an empty text, a
// Win32 code); none shows anything.
#pragma once

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/version_info.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

/// The version text of a file's version resource, empty when the file has none: major, ".",
/// minor as two digits at least, ".", then the revision as four digits at least when the
/// build is 0 or less, else the build as four digits at least, "." and the revision as two
/// digits at least; every part read as a signed 16-bit number. 6.1.7601.17514 gives
/// "6.01.7601.17514", 5.82.0.0 gives "5.82.0000".
std::string FileVersionNo(const std::string& path) noexcept;

/// The version text of a fixed file information (the text FileVersionNo answers).
std::string FormatFileVersion(const platform::FixedFileInfo& info);

/// The text of a registry value (read into 1024 bytes): its bytes without the terminating
/// NUL; empty when the key or value is missing, the value is empty or longer, or on any
/// failure. A value of another type answers its bytes less the last one (a REG_DWORD its
/// first three bytes).
std::string ReadRegString(platform::RootKeyHandle root, std::string_view keyPath,
                          std::string_view valueName) noexcept;

/// Writes a REG_SZ value, creating the key when needed. Failures are ignored.
void WriteRegString(platform::RootKeyHandle root, std::string_view keyPath,
                    std::string_view valueName, std::string_view text) noexcept;

/// Deletes a value; answers 0 or the Win32 code of the failed opening or deletion. With
/// refuseDefaultValue, an empty value name (the key's default value) is refused with
/// kErrorInvalidParameter and the run-log line "Error: DeleteRegistryValue (" + key path +
/// "): valuename is empty".
platform::Win32Error registryDeleteValue(platform::RootKeyHandle root, std::string_view keyPath,
                                         std::string_view valueName,
                                         bool refuseDefaultValue) noexcept;

} // namespace lmx
