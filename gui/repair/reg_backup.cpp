// The ".reg" backup of a key, written and read back in-process.
#include "gui/repair/reg_backup.h"

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <cstdio>
#include <new>
#include <vector>

namespace lmx {
namespace {

using platform::RegKey;
using platform::Win32Error;

// Builds the text of a regedit-style export of a registry key and writes it as a backup file.
// RegExportText opens the key in the requested view, writes the header and walks the key depth
// first through ExportKey. ExportKey reads each value with ReadValue and renders it with ValueLine
// as quoted text, a dword or a HexList. WriteRegBackup encodes that text with Utf16LeBytes, writes
// it, reads the file back and compares the two byte for byte, and it deletes the file on any
// failure or mismatch. NextBackupFile picks an unused name in the backup folder from a time stamp
// and the process-wide gBackupSequence counter.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kLineEnd = "\r\n";
// regedit breaks a hex list after the comma that takes its line to this length.
constexpr size_t kHexLineChars = 77;

// Pairs a predefined root handle value with the long name written in a key's bracketed path.
// RootKeyLongName searches kRootNames in order.
struct RootName {
    uint32_t root;
    std::string_view name;
};
constexpr RootName kRootNames[] = {
    {platform::kHkeyClassesRoot, "HKEY_CLASSES_ROOT"},
    {platform::kHkeyCurrentUser, "HKEY_CURRENT_USER"},
    {platform::kHkeyLocalMachine, "HKEY_LOCAL_MACHINE"},
    {platform::kHkeyUsers, "HKEY_USERS"},
    {platform::kHkeyCurrentConfig, "HKEY_CURRENT_CONFIG"},
};

/// A name or text between double quotes with \ and " escaped, as regedit writes them.
std::string Quoted(std::string_view text) {
    // Only backslash and double quote are escaped, and every other byte is copied unchanged. For
    // example, the name C:\x becomes "C:\\x".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

/// The text of string data when it is an ordinary text: UTF-16 code units ending with one NUL,
/// no other NUL, no line break (regedit cannot write one in quotes), and a text that converts
/// to UTF-8 and back unchanged. Anything else is written as bytes.
bool PlainText(const std::vector<uint8_t>& data, std::string& text) {
    // An odd size cannot hold whole UTF-16 code units, and a size below 2 cannot hold the
    // terminator, so both are written as bytes.
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    // Holds one unit fewer than the data, leaving out the final unit that must be the terminator.
    // Units are assembled low byte first, so the bytes 41 00 00 00 give the single unit 'A'.
    std::u16string units(data.size() / 2 - 1, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // Without the NUL terminator the value is written as bytes, so the import writes back exactly
    // the same bytes.
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0)
        return false;
    for (const char16_t unit : units) {
        if (unit == u'\0' || unit == u'\r' || unit == u'\n')
            return false;
    }
    text = platform::Utf16ToUtf8(units);
    // The round trip rejects any unit sequence that the conversion does not reproduce, so the
    // quoted form can never import as different bytes.
    return platform::Utf8ToUtf16(text) == units;
}

/// "hex:" or "hex(N):" and the bytes as two lower-case digits each, comma-separated, broken
/// into lines as regedit breaks them. lineStart is the length of the line before the prefix.
std::string HexList(uint32_t type, const std::vector<uint8_t>& data, size_t lineStart) {
    // For any type but binary, the type number is written in lower-case hex, so type 11 gives
    // "hex(b):".
    char prefix[24];
    if (type == platform::kRegBinary)
        std::snprintf(prefix, sizeof prefix, "hex:");
    else
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    std::string text = prefix;
    // line tracks the length of the current output line: the text before the prefix plus the
    // prefix.
    size_t line = lineStart + text.size();
    for (size_t i = 0; i < data.size(); ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        text += digits;
        // No comma follows the last byte, so no line break can follow it either.
        if (i + 1 == data.size())
            break;
        text.push_back(',');
        // Each byte adds two digits and a comma. After "@=hex:" the line holds 6 characters, so
        // the break comes when 6 + 3n reaches 77, after the 24th byte (line length 78).
        line += 3;
        if (line >= kHexLineChars) {
            text += "\\";
            text += kLineEnd;
            // Continuation lines are indented by two spaces, which is why line restarts at 2. Each
            // such line then breaks after 25 bytes (2 + 75 = 77).
            text += "  ";
            line = 2;
        }
    }
    return text;
}

/// One value line (without its line end).
std::string ValueLine(std::string_view name, uint32_t type, const std::vector<uint8_t>& data) {
    // The default value has an empty name and is written as @.
    std::string line = (name.empty() ? std::string("@") : Quoted(name)) + "=";
    std::string text;
    if (type == platform::kRegSz && PlainText(data, text))
        return line + Quoted(text);
    // Only a DWORD of exactly four bytes is written as dword:, and any other size falls through to
    // the hex list so its bytes are kept. The bytes are read little-endian, so 78 56 34 12 gives
    // dword:12345678.
    if (type == platform::kRegDword && data.size() == 4) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x",
                      static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                            (static_cast<uint32_t>(data[3]) << 24)));
        return line + digits;
    }
    // Passing the length of name= lets the first line of the hex list break at the same width as
    // the lines after it.
    return line + HexList(type, data, line.size());
}

/// The stored bytes of a value, whatever their size.
Win32Error ReadValue(const RegKey& key, const std::string& name, uint32_t& type,
                     std::vector<uint8_t>& data) {
    // The first call offers no buffer and only learns the size, and each later call offers a
    // buffer of the size last reported. After four attempts without a fit, it gives up with
    // more-data.
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint32_t size = static_cast<uint32_t>(data.size());
        const Win32Error result = platform::RegQueryValueRaw(
            key, name, &type, data.empty() ? nullptr : data.data(), &size);
        // A success counts only when a buffer was offered or the value is empty. A success from
        // the size-only call merely reports the size needed.
        if (result == platform::kSuccess && (!data.empty() || size == 0)) {
            // Trims the buffer to the size actually written.
            data.resize(size);
            return result;
        }
        if (result != platform::kSuccess && result != platform::kErrorMoreData)
            return result;
        data.resize(size); // the size needed; it may have grown meanwhile, so ask again
    }
    return platform::kErrorMoreData;
}

/// Appends the key and everything below it.
void ExportKey(const RegKey& key, const std::string& path, std::string& text) {
    // Each key starts with its full path in brackets, then its values, then an empty line.
    text += "[" + path + "]";
    text += kLineEnd;
    std::string name;
    for (uint32_t index = 0; platform::RegEnumValue(key, index, name) == platform::kSuccess;
         ++index) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        // A value that cannot be read is left out, and the export goes on.
        if (ReadValue(key, name, type, data) != platform::kSuccess)
            continue;
        text += ValueLine(name, type, data);
        text += kLineEnd;
    }
    text += kLineEnd;
    // Subkey names are collected first, so the enumeration of this key ends before any subkey is
    // opened and walked.
    std::vector<std::string> children;
    for (uint32_t index = 0; platform::RegEnumKey(key, index, name) == platform::kSuccess; ++index)
        children.push_back(name);
    for (const std::string& child : children) {
        RegKey sub;
        // Subkeys are opened in their parent's view. A subkey that cannot be opened is left out,
        // together with everything below it.
        if (platform::RegOpenKey(key, child, platform::kKeyRead | key.View(), sub) ==
            platform::kSuccess)
            ExportKey(sub, path + "\\" + child, text);
    }
}

// Produces UTF-16LE with the byte-order mark FF FE, each code unit stored low byte first.
std::string Utf16LeBytes(const std::string& text) {
    const std::u16string units = platform::Utf8ToUtf16(text);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * units.size());
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Returns the failure of the create, or else the result of one write of all the bytes.
Win32Error WriteFileBytes(const std::string& path, const std::string& bytes) {
    platform::File file;
    Win32Error result = platform::CreateForWriting(path, file);
    if (result != platform::kSuccess)
        return result;
    result = file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Close();
    return result;
}

// Reads in 64 KiB chunks until a read returns zero bytes (success) or fails (that failure is
// returned).
Win32Error ReadFileBytes(const std::string& path, std::string& bytes) {
    platform::File file;
    Win32Error result = platform::OpenForReading(path, file);
    if (result != platform::kSuccess)
        return result;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        uint32_t got = 0;
        result = file.Read(buffer, sizeof buffer, got);
        if (result != platform::kSuccess || got == 0)
            return result;
        bytes.append(buffer, got);
    }
}

// Shared by every call of NextBackupFile in this process. It is incremented for every name tried,
// so names already taken also move it on.
uint32_t gBackupSequence = 0;

} // namespace

// An unknown handle gives an empty view, which RegExportText turns into an invalid-parameter
// error.
std::string_view RootKeyLongName(uint32_t root) noexcept {
    for (const RootName& known : kRootNames) {
        if (known.root == root)
            return known.name;
    }
    return {};
}

Win32Error RegExportText(uint32_t root, std::string_view keyPath, RegistryView view,
                         std::string& text) noexcept {
    try {
        const std::string_view rootName = RootKeyLongName(root);
        if (rootName.empty())
            return platform::kErrorInvalidParameter;
        // Only the open of the key itself decides the result. Failures below it only shorten the
        // export.
        RegKey key;
        const Win32Error opened =
            platform::RegOpenKey(root, keyPath, platform::kKeyRead | ViewFlag(view), key);
        if (opened != platform::kSuccess)
            return opened;
        std::string result(kHeader);
        result += kLineEnd;
        result += kLineEnd;
        // The comment line is written only for RegistryView::kDefault, after the header and before
        // the first key.
        if (view == RegistryView::kDefault) {
            result += "; 32-bit registry view: import with \"reg import <file> /reg:32\"";
            result += kLineEnd;
            result += kLineEnd;
        }
        // The bracketed path uses the long root name, as in HKEY_CURRENT_USER\Software\X.
        ExportKey(key, std::string(rootName) + "\\" + std::string(keyPath), result);
        // text is assigned only on success, so a failure leaves the caller's string as it was.
        text = std::move(result);
        return platform::kSuccess;
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

Win32Error WriteRegBackup(uint32_t root, std::string_view keyPath, RegistryView view,
                          const std::string& filePath) noexcept {
    try {
        std::string text;
        Win32Error result = RegExportText(root, keyPath, view, text);
        if (result != platform::kSuccess)
            return result;
        const std::string bytes = Utf16LeBytes(text);
        result = WriteFileBytes(filePath, bytes);
        // Reading the file back and comparing it byte for byte is what lets kSuccess mean the
        // backup is complete on disk.
        std::string back;
        if (result == platform::kSuccess)
            result = ReadFileBytes(filePath, back);
        if (result == platform::kSuccess && back != bytes)
            result = platform::kErrorFileCorrupt;
        // Any failure after the create, a mismatch included, removes the file so no partial backup
        // stays. The result of the delete is ignored.
        if (result != platform::kSuccess)
            (void)platform::DeleteOneFile(filePath);
        return result;
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
}

std::string NextBackupFile() noexcept {
    try {
        // The folder path ends with a separator. It is dropped for the folder creation and kept
        // when the file name is appended.
        const std::string folder = PathOf(files::kBackupFolder);
        CreateFolderIgnoringFailure(folder.substr(0, folder.size() - 1));
        const platform::SystemTime now = platform::LocalTime();
        char stamp[32];
        // The stamp is yymmdd-hhmmss- with two digits per field, the year taken modulo 100.
        std::snprintf(stamp, sizeof stamp, "%02u%02u%02u-%02u%02u%02u-", now.year % 100u,
                      static_cast<unsigned>(now.month), static_cast<unsigned>(now.day),
                      static_cast<unsigned>(now.hour), static_cast<unsigned>(now.minute),
                      static_cast<unsigned>(now.second));
        std::string path;
        // Each candidate takes the next sequence number until a name not on disk is found.
        do {
            path = folder + stamp + std::to_string(++gBackupSequence) + ".reg";
        } while (FileExists(path));
        return path;
    } catch (const std::bad_alloc&) {
        // An empty path is what RepairProblem treats as a backup that cannot be made.
        return {};
    }
}

} // namespace lmx
