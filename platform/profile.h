// INI files through the Windows profile functions (GetPrivateProfileString /
// WritePrivateProfileString), with their semantics on both builds.
//
// Sections and keys are found with the blanks around them removed and ASCII letters without
// regard to case (other letters are compared as they are, as Wine compares them); of
// duplicate sections or keys the first one counts. On read, blanks around the value and one
// pair of surrounding quotes (" or ') are removed. A missing file, section or key, or a line
// without "=", gives the default; a key present with an empty value gives the empty text.
// Comment lines (";") are kept on rewrite but are no keys. Files are read as the system's
// ANSI code page (Windows-1252 on the host build), or as Unicode when they start with a
// byte-order mark (UTF-16LE, UTF-16BE or UTF-8), and are written back in the encoding they
// were read in; a new file is ANSI. A write rewrites the file as Windows does: CR LF line
// ends, no blank lines, "key=value" without blanks around "=". Text is UTF-8. No function
// throws.
#pragma once
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// GetPrivateProfileString with a buffer of bufferChars UTF-16 characters (NUL included):
/// result is the text as Windows returns it, cut to bufferChars - 1; the answer is its length
/// in UTF-16 characters. A cut that halves a surrogate pair leaves U+FFFD in result. When the
/// closing quote of a quoted value is cut off, Windows drops the last character copied too.
/// A missing file or key gives defaultValue (its trailing spaces removed, then unquoted and
/// cut the same way).
uint32_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue, std::string& result,
                                 uint32_t bufferChars, const std::string& path) noexcept;

/// The names of the keys of a section, in file order (GetPrivateProfileString with no key):
/// keys with a value, comment keys (";...") left out, duplicates and the empty key included.
std::vector<std::string> GetPrivateProfileKeyNames(std::string_view section,
                                                   const std::string& path) noexcept;

/// The names of the sections of a file, in file order (GetPrivateProfileSectionNames);
/// sections without a name are not listed, duplicates are.
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path) noexcept;

/// A key of a section with its value.
struct ProfileEntry {
    std::string key;
    std::string value;
};

/// The keys of a section that have a value, with their values, in file order
/// (GetPrivateProfileSection): comment keys left out, duplicates kept as they stand, each value
/// whole with one pair of surrounding quotes removed as GetPrivateProfileString removes them.
/// For a reader of many keys of one section, which then reads the file once.
std::vector<ProfileEntry> GetPrivateProfileSectionEntries(std::string_view section,
                                                          const std::string& path) noexcept;

/// WritePrivateProfileString: writes key = value into the section, creating the file and the
/// section when missing; the value loses its leading blanks. A new key goes after the last
/// line of its section, a new section at the end of the file. No value (std::nullopt) deletes
/// the key; no key deletes the whole section; deleting from a missing file creates nothing.
/// The file is rewritten only when something changed. Answers false when the file cannot be
/// written (a missing folder, a folder in place of the file, a read-only file).
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value,
                               const std::string& path) noexcept;

} // namespace platform
