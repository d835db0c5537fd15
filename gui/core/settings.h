// The settings store: "setup.ini" (user settings), "data.ini" (values that survive a
// reinstall), the installer's "config.ini", the per-user program settings in the registry and
// the machine-wide installation identifier.
//
// Nothing is cached: every read goes to the store and every write goes to it at once. No
// operation reports an error: an unreadable store gives the defaults, an unwritable one loses
// the write. INI values are read with a buffer of 2048 characters, so longer values are cut
// to 2047.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

/// The registry key, below HKEY_CURRENT_USER, that holds the program settings of the
/// application lmx4: one subkey per section, string values. It is the standard per-application
/// settings area of Windows programs of lmx4's kind.
inline constexpr std::string_view kProgramSettingsKey =
    "Software\\VB and VBA Program Settings\\lmx4";

/// The section of setup.ini and data.ini.
inline constexpr std::string_view kMainSection = "Main";

/// Full paths of the two settings files.
std::string SetupFile() noexcept;
std::string PersistentDataFile() noexcept;

/// The key's text; the default when the file or key is missing; the empty text for a key
/// present with an empty value.
std::string ReadIni(std::string_view section, std::string_view key, std::string_view defaultText,
                    const std::string& path) noexcept;
/// ReadIni converted to a 32-bit whole number (a fraction rounds halves to even); the
/// default when it does not convert.
int32_t ReadIniInt(std::string_view section, std::string_view key, int32_t defaultNumber,
                   const std::string& path) noexcept;

// The Setup forms read and write section "Main"; an empty path means setup.ini.
std::string ReadSetup(std::string_view key, std::string_view defaultText,
                      const std::string& path = {}) noexcept;
/// True exactly when the stored text is "1" ("true" and "yes" are false).
bool ReadSetupBool(std::string_view key, bool defaultValue, const std::string& path = {}) noexcept;
int32_t ReadSetupInt(std::string_view key, int32_t defaultNumber,
                     const std::string& path = {}) noexcept;
void WriteSetup(std::string_view key, std::string_view text, const std::string& path = {}) noexcept;
void WriteSetupBool(std::string_view key, bool value, const std::string& path = {}) noexcept;
void WriteSetupInt(std::string_view key, int32_t value, const std::string& path = {}) noexcept;

/// A string of the per-user program settings (kProgramSettingsKey\section, value key).
std::string GetProgramSetting(std::string_view section, std::string_view key,
                              std::string_view defaultText) noexcept;
void SaveProgramSetting(std::string_view section, std::string_view key,
                        std::string_view text) noexcept;

/// Adds one to the repair counter and stores it in data.ini.
void IncrementRepairCount() noexcept;

/// Moves a key's old value from setup.ini to data.ini once: nothing happens when data.ini
/// already has the key or setup.ini says it was migrated.
void MigrateToPersistent(std::string_view key) noexcept;

/// The 28-digit installation identifier; made and stored on first use, the stored one after.
std::string GetUniqid() noexcept;

} // namespace lmx
