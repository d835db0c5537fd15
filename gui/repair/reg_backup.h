// The ".reg" backup of a registry key that the repair writes before it deletes anything: the
// whole key with its subkeys, in the form regedit exports and "reg import" reads ("Windows
// Registry Editor Version 5.00", UTF-16LE with a byte-order mark), read in the registry view in
// which the deletion acts.
//
// String values whose data is an ordinary text are written as "name"="text" with \ and "
// escaped; every other value (any type, any size, a text without its terminator or with line
// breaks in it) as the bytes it holds, hex(N):..., so importing the file gives back exactly the
// bytes that were there.
#pragma once

#include "gui/scan/registry_access.h"
#include "platform/errors.h"

#include <string>
#include <string_view>

namespace lmx {

/// "HKEY_LOCAL_MACHINE" ... for the predefined handle values; empty otherwise.
std::string_view RootKeyLongName(uint32_t root) noexcept;

/// The text of the backup of the key (the header line, an empty line, then the key and every
/// subkey below it, each as its bracketed path, its values and an empty line), in UTF-8.
/// A key in the 32-bit view is preceded by a comment saying so. kSuccess, or the code of the
/// open of the key itself (a subkey that cannot be read is left out).
[[nodiscard]] platform::Win32Error RegExportText(uint32_t root, std::string_view keyPath,
                                                 RegistryView view, std::string& text) noexcept;

/// Writes the backup of the key into filePath and reads it back: kSuccess only when the file
/// is complete on disk. A file that could not be completed is removed again.
[[nodiscard]] platform::Win32Error WriteRegBackup(uint32_t root, std::string_view keyPath,
                                                  RegistryView view,
                                                  const std::string& filePath) noexcept;

/// The path of the next backup file: the program's "backup" folder (created when missing),
/// then yymmdd-hhmmss-n.reg, where n counts the backups of this process from 1. A name that
/// is taken already (a file of an earlier run) moves n on, so no backup is overwritten.
std::string NextBackupFile() noexcept;

} // namespace lmx
