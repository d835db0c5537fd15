// Wine's registry file format (system.reg, user.reg, userdef.reg): parsing and writing as pure
// functions over text, so that tests and the fuzzer feed memory.
//
// A file is a header ("WINE REGISTRY Version 2", ";; All keys relative to ...", "#arch=...")
// followed by key sections:
//
//     [Software\\Classes\\.txt] 1797110355      key path relative to the file's root, Unix seconds
//     #time=1dd8a7e70eb591c                       last write as a FILETIME, in hex
//     #class="..."                                class name (optional)
//     #link                                       the key is a symbolic link (optional)
//     @="default value"                           values: str, str(2), str(7), dword, hex, hex(n)
//     "Name"=hex(7):41,00,00,00,\                 long hex data continues on the next line
//       00,00
//
// The writer produces exactly what Wine writes for the same keys, with one deliberate
// difference: a string value whose data does not end in a NUL is written in hex form, because
// Wine reads every string form back with a NUL added and the bytes would change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

struct WineRegValue {
    std::u16string name; ///< Empty for the key's default value.
    uint32_t type = 0;
    std::vector<uint8_t> data; ///< As stored: UTF-16LE for the string types.
};

struct WineRegKey {
    std::u16string path;   ///< Components joined by '\', relative to the file's root.
    uint64_t modified = 0; ///< Last write time, FILETIME units (100 ns since 1601).
    std::optional<std::u16string> className;
    bool isLink = false;
    std::vector<WineRegValue> values; ///< In file order (a name given twice is kept twice).
};

struct WineRegFile {
    /// The lines before the first key as read (without trailing empty lines); empty when the
    /// file did not start with the signature, so that a writer puts a proper header in place.
    std::vector<std::string> header;
    std::vector<WineRegKey> keys; ///< In file order.
};

/// A line that could not be read and was skipped.
struct WineRegProblem {
    size_t line = 0; ///< 1-based.
    std::string reason;
};

inline constexpr std::string_view kWineRegistrySignature = "WINE REGISTRY Version 2";

/// The deepest key Windows allows, in levels below the root; deeper keys are not read.
inline constexpr long kMaxKeyDepth = 512;

/// What a reader of a registry file is handed, in file order, as it goes. Every view lives only
/// until the next call, so that reading copies nothing it does not have to.
class WineRegSink {
public:
    /// A key section begins: its path (components joined by '\', empty ones dropped) and the
    /// time of its key line (0 when it has none). The section ends where the next one begins
    /// or the text ends.
    virtual void BeginKey(std::u16string_view path, uint64_t modified) = 0;
    /// A "#time=" line of the current section.
    virtual void KeyTime(uint64_t modified) = 0;
    /// A "#class=" line of the current section.
    virtual void KeyClass(std::u16string_view className) = 0;
    /// A "#link" line of the current section.
    virtual void KeyLink() = 0;
    /// A value of the current section, as stored (UTF-16LE for the string types).
    virtual void Value(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) = 0;

protected:
    ~WineRegSink() = default;
};

/// A registry file's text handed over in pieces, so that a large file is read without holding
/// all of it. Every piece but the last ends with a line break that a line beginning with '['
/// follows (a key line, never a continuation line), so no value is split between pieces.
class WineRegTextSource {
public:
    /// The next piece (valid until the next call); false at the end of the text.
    virtual bool NextPiece(std::string_view& piece) = 0;

protected:
    ~WineRegTextSource() = default;
};

/// Reads a registry file into a sink and answers its header (see WineRegFile::header). Never
/// fails: whatever can be read is handed over, every line that cannot be read is skipped and,
/// when problems is given, listed there.
std::vector<std::string> ReadWineRegistry(std::string_view text, WineRegSink& sink,
                                          std::vector<WineRegProblem>* problems);
/// The same, reading the text piece by piece.
std::vector<std::string> ReadWineRegistry(WineRegTextSource& source, WineRegSink& sink,
                                          std::vector<WineRegProblem>* problems);

/// Reads a registry file into one structure (ReadWineRegistry with a sink that keeps all).
WineRegFile ParseWineRegistry(std::string_view text, std::vector<WineRegProblem>* problems);

/// The whole file as Wine writes it (keys in the given order, each written in full).
std::string WriteWineRegistry(const WineRegFile& file);

// Building blocks of the writer, also used to write a registry tree without copying it.

/// Appends the escaped form of one key name component (backslash, '[' and ']' escaped).
void AppendEscapedKeyName(std::string& out, std::u16string_view name);
/// Appends a key section: "\n[path] seconds\n#time=...\n" and the #class and #link lines.
/// escapedPath is the key path already escaped, components joined by "\\\\".
/// className: the key's class, when it has one.
void AppendKeyHeader(std::string& out, std::string_view escapedPath, uint64_t modified,
                     std::optional<std::u16string_view> className, bool isLink);
/// Appends one value line (with its continuation lines) as Wine writes it.
void AppendValue(std::string& out, std::u16string_view name, uint32_t type,
                 std::span<const uint8_t> data);
/// The header lines Wine writes for a file whose keys are relative to rootPath (for example
/// "REGISTRY\\Machine", one backslash between components).
std::vector<std::string> DefaultWineRegistryHeader(std::u16string_view rootPath);

/// Unix seconds <-> FILETIME.
uint64_t FileTimeFromUnixSeconds(int64_t seconds);
int64_t UnixSecondsFromFileTime(uint64_t fileTime);

} // namespace platform::host
