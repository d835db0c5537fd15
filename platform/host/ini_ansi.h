// The ANSI code page of the host build's Windows (Windows-1252, Wine's default in our
// prefixes), for INI files that have no byte-order mark.
#pragma once

#include <string>
#include <string_view>

namespace platform::host::ini {

/// Windows-1252 bytes to UTF-16 as Windows converts them: every byte has a character (the
/// five bytes 1252 leaves undefined stand for U+0081, U+008D, U+008F, U+0090 and U+009D), so
/// nothing is lost and AnsiFromUtf16 gives the same bytes back.
std::u16string Utf16FromAnsi(std::string_view bytes);

/// UTF-16 to Windows-1252 bytes as Windows converts them with its default flags: characters
/// outside the code page take their best-fit look-alike ("Č" becomes "C", "ő" becomes "o"),
/// and the rest, each half of a surrogate pair included, becomes "?".
std::string AnsiFromUtf16(std::u16string_view text);

} // namespace platform::host::ini
