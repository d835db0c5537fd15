// Conversions between the program's UTF-8 text and the UTF-16 text of Windows.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// UTF-8 to UTF-16. Invalid bytes become U+FFFD, so nothing is silently dropped.
std::u16string Utf8ToUtf16(std::string_view text);

/// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

/// Bytes in the system's ANSI code page to UTF-16 (MultiByteToWideChar with CP_ACP; the host
/// build's code page is Windows-1252, Wine's default). Every byte gives a character.
std::u16string Utf16FromAnsiCodePage(std::string_view bytes);

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
/// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

/// Case-insensitive comparison as Windows compares names (registry keys, INI sections and
/// keys, file names): ASCII letters folded, other characters by their simple upper case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

/// Orders names as Windows orders them case-insensitively (by upper-cased UTF-16 units).
int CompareIgnoreCase(std::string_view a, std::string_view b);

/// The simple upper case of one UTF-16 unit, as the comparisons above fold it: ASCII, Latin-1,
/// Latin Extended-A, Greek and Cyrillic letters; every other unit stays as it is.
char16_t UpperCaseUnit(char16_t c);

} // namespace platform
