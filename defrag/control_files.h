// What zendrel and the GUI program exchange: the list "defrag.txt", the results
// "defragrs.txt", and the values "Stop" and "Progress" under HKCU\Software\Zendrel.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zendrel {

/// One run's protocol state, shared by the entry point, the actions and the engine.
struct ProtocolState {
    /// The target paths of "defrag.txt", in order, duplicates kept.
    std::vector<std::u16string> ListedFiles;
    /// "/m": a few messages also go to standard output.
    bool consoleMessages = false;
    /// The in-memory stop request; every pass of the engine ends at its next test of it.
    bool StopFlag = false;
};

/// Splits the bytes of "defrag.txt" into entries as the C run time's text-mode line reader
/// with a 1,024-character buffer sees them: CR LF is read as LF, a Ctrl-Z ends the text, a
/// line is taken in pieces of at most 1,023 characters, each piece is cut at its first NUL and
/// then at its last line feed, an empty piece is skipped and any other piece (blanks only too)
/// is one entry. A piece is read as UTF-8, or in the ANSI code page when it is not valid
/// UTF-8 (a list of an older writer).
std::vector<std::u16string> ParseControlFile(std::span<const uint8_t> bytes);

/// Reads "defrag.txt" at path into entries. False when the file cannot be opened (a folder,
/// a missing file).
bool ReadControlFile(const std::string& path, std::vector<std::u16string>& entries) noexcept;

/// Writes the results text into "defragrs.txt" in the current directory (line feeds become
/// CR LF, the text UTF-8), logging each step; the file is created or emptied even
/// when the text is empty.
void WriteResultsFile(std::u16string_view resultsText) noexcept;

/// Writes "Stop" as an empty string of zero bytes: clears any old stop request.
void ClearStopValue() noexcept;

/// Tests the "Stop" value: any stored data of 1 to 200 bytes is a stop request, which is
/// logged and sets StopFlag. A missing value or larger data is no request.
bool TestStopValue(ProtocolState& state) noexcept;

/// Writes "Progress" as decimal digits without a terminating zero character.
void WriteProgress(int value) noexcept;

/// With "/m": prints a message to standard output; format takes the text as its one "%s".
void ConsoleMessage(const ProtocolState& state, const char* format,
                    std::u16string_view text = {}) noexcept;

/// The 8-bit form of a wide text: characters above 255 become '?'.
std::string NarrowText(std::u16string_view text);

} // namespace zendrel
