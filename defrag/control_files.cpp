// The control files and registry values zendrel shares with the GUI program.
#include "defrag/control_files.h"

#include "defrag/log.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <cstdio>
#include <string>

namespace zendrel {
namespace {

// Every registry exchange of this file goes through this subkey of HKEY_CURRENT_USER, opened by
// OpenZendrelKey.
constexpr std::string_view kZendrelKey = "Software\\Zendrel";
// One character less than the reader's 1,024-character buffer, whose last place holds the
// terminating NUL.
constexpr size_t kLinePieceChars = 1023;
// Data larger than this does not fit the query buffer, so the query fails and TestStopValue reads
// it as no request.
constexpr uint32_t kStopBufferBytes = 200;
constexpr uint8_t kCtrlZ = 0x1A;

/// The bytes as the text-mode reader delivers them: CR LF becomes LF, Ctrl-Z is the end.
std::string TextModeBytes(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    // A CR is dropped only when an LF follows it, and a lone CR stays in the text: the bytes
    // "a\r\nb" give "a\nb".
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == kCtrlZ)
            break;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += static_cast<char>(bytes[i]);
    }
    return text;
}

void AddEntry(std::string_view piece, std::vector<std::u16string>& entries) {
    // The reader's buffer is a C string: it ends at the first NUL.
    if (const size_t nul = piece.find('\0'); nul != std::string_view::npos)
        piece = piece.substr(0, nul);
    // A piece ends in its line feed unless it was cut at 1,023 characters or is the end of the
    // text; cutting at the last line feed removes that one terminator.
    if (const size_t lineFeed = piece.rfind('\n'); lineFeed != std::string_view::npos)
        piece = piece.substr(0, lineFeed);
    if (piece.empty())
        return;
    // The GUI writes UTF-8; a line that is no UTF-8 comes from an older writer, which wrote
    // the ANSI code page. ASCII reads the same either way.
    entries.push_back(platform::IsValidUtf8(piece) ? platform::Utf8ToUtf16(piece)
                                                   : platform::Utf16FromAnsiCodePage(piece));
}

platform::Win32Error OpenZendrelKey(uint32_t access, platform::RegKey& key) {
    return platform::RegCreateKey(platform::kHkeyCurrentUser, kZendrelKey, access, key);
}

} // namespace

std::vector<std::u16string> ParseControlFile(std::span<const uint8_t> bytes) {
    const std::string text = TextModeBytes(bytes);
    std::vector<std::u16string> entries;
    size_t start = 0;
    while (start < text.size()) {
        // One read: up to and including the next line feed, at most 1,023 characters.
        size_t end = text.find('\n', start);
        end = (end == std::string::npos) ? text.size() : end + 1;
        // Example: a 2,000-character line with its LF gives a piece of 1,023 characters, then one
        // of 978 whose LF is cut, so two entries of 1,023 and 977 characters.
        end = std::min(end, start + kLinePieceChars);
        AddEntry(std::string_view(text).substr(start, end - start), entries);
        start = end;
    }
    return entries;
}

bool ReadControlFile(const std::string& path, std::vector<std::u16string>& entries) noexcept {
    platform::File file;
    if (platform::OpenForReading(path, file) != platform::kSuccess)
        return false;
    std::vector<uint8_t> bytes;
    // The file is read in 64 KiB blocks until a read returns zero bytes; a failed read also
    // answers false and leaves entries untouched.
    uint8_t buffer[65536];
    for (;;) {
        uint32_t got = 0;
        if (file.Read(buffer, sizeof buffer, got) != platform::kSuccess)
            return false;
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    entries = ParseControlFile(bytes);
    return true;
}

std::string NarrowText(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text)
        narrow += c <= 0xFF ? static_cast<char>(c) : '?';
    return narrow;
}

void ConsoleMessage(const ProtocolState& state, const char* format,
                    std::u16string_view text) noexcept {
    if (!state.consoleMessages)
        return;
    // The flush puts the message out at once, before the run goes on.
    std::printf(format, NarrowText(text).c_str());
    std::fflush(stdout);
}

void WriteResultsFile(std::u16string_view resultsText) noexcept {
    WriteLogLine("Start writing results file...");
    const std::string directory = CurrentDirectory();
    WriteLogLine(" after GCD, result (long) is:");
    WriteLogLine(directory);
    const std::string path = FileInFolder(directory, "defragrs.txt");
    WriteLogLine(" GCD with filename is:");
    WriteLogLine(path);
    WriteLogLine(" attempt to open output file");
    platform::File file;
    if (platform::CreateForWriting(path, file) == platform::kSuccess) {
        WriteLogLine(" output file opened");
        std::string bytes;
        // Each LF gets a CR in front of it after the conversion to UTF-8, and the bytes go out in
        // one write.
        for (char c : platform::Utf16ToUtf8(resultsText)) {
            if (c == '\n')
                bytes += '\r';
            bytes += c;
        }
        (void)file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        WriteLogLine(" output string written");
        file.Close();
        WriteLogLine(" output file closed");
    }
    // This end line is logged whether or not the file could be created.
    WriteLogLine("...end writing results file");
}

void ClearStopValue() noexcept {
    // Zero bytes of data make TestStopValue see size 0, which it reads as no request, so the
    // cleared value never stops a run.
    platform::RegKey key;
    if (OpenZendrelKey(platform::kKeyAllAccess, key) != platform::kSuccess)
        return;
    (void)platform::RegSetValueRaw(key, "Stop", platform::kRegSz, nullptr, 0);
}

bool TestStopValue(ProtocolState& state) noexcept {
    platform::RegKey key;
    if (OpenZendrelKey(platform::kKeyRead, key) != platform::kSuccess)
        return false;
    uint8_t data[kStopBufferBytes];
    uint32_t size = sizeof data;
    uint32_t type = 0;
    // The type of the value is not looked at: any data of 1 to 200 bytes counts as a request.
    if (platform::RegQueryValueRaw(key, "Stop", &type, data, &size) != platform::kSuccess ||
        size == 0)
        return false;
    WriteLogLine("testStopvalue TRUE - FORCED BREAK");
    // Setting StopFlag hands the request to the in-memory test that the engine passes make.
    state.StopFlag = true;
    return true;
}

void WriteProgress(int value) noexcept {
    platform::RegKey key;
    if (OpenZendrelKey(platform::kKeyAllAccess, key) != platform::kSuccess)
        return;
    // Example: 42 is written as the two bytes "42"; a negative value keeps its minus sign.
    const std::string digits = std::to_string(value);
    (void)platform::RegSetValue(key, "Progress", platform::kRegSz,
                                reinterpret_cast<const uint8_t*>(digits.data()),
                                static_cast<uint32_t>(digits.size()));
}

} // namespace zendrel
