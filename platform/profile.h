// INI files through the Windows profile functions (GetPrivateProfileString /
// WritePrivateProfileString), with their semantics on both builds.
//
// Sections and keys are found without regard to case; on read, blanks around the value and
// one pair of surrounding quotes are removed. A missing file, section or key gives the
// default; a key present with an empty value gives the empty text. Files are read as the
// system's ANSI code page, or as Unicode when they start with a UTF-16LE byte-order mark
// (and are then written back as UTF-16LE). Text is UTF-8. No function throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// GetPrivateProfileString with a buffer of bufferChars characters (NUL included): result is
/// the text as Windows returns it, cut to bufferChars - 1; the answer is its length.
/// A missing file or key gives defaultValue (cut the same way, its trailing blanks removed).
uint32_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue, std::string& result,
                                 uint32_t bufferChars, const std::string& path) noexcept;

/// The names of the keys of a section, in file order (GetPrivateProfileString with no key).
std::vector<std::string> GetPrivateProfileKeyNames(std::string_view section,
                                                   const std::string& path) noexcept;

/// The names of the sections of a file, in file order (GetPrivateProfileSectionNames).
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path) noexcept;

/// WritePrivateProfileString: writes key = value into the section, creating the file and the
/// section when missing. No value (std::nullopt) deletes the key; no key deletes the whole
/// section. Answers false when the file cannot be written.
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value,
                               const std::string& path) noexcept;

} // namespace platform
