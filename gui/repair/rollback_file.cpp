// "rollback.ini" as text: reading the whole file into sections, and the store's two writes.
#include "gui/repair/rollback_file.h"

#include "gui/core/text_util.h"
#include "platform/files.h"
#include "platform/text.h"

#include <new>
#include <utility>

namespace lmx {
namespace {

// ReplaceFile writes the new contents under path plus this suffix and RecoverFile looks for the
// same name, so both must keep using this one constant.
constexpr std::string_view kNewSuffix = ".new";

// Compares byte by byte and folds only A to Z to lower case, so "pRegView" equals "PREGVIEW",
// while any byte outside ASCII letters must match exactly.
bool EqualsAscii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

/// The value as the profile functions answer it: blanks around it and one pair of
/// surrounding quotes removed.
std::string_view Unquote(std::string_view value) noexcept {
    // Quotes go only when both ends hold the same quote and at least two characters remain: `
    // "abc"  ` gives abc, but `"abc'` and a lone `"` stay as they are.
    value = TrimBlanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// Joins each pair of bytes into one unit in the given order; an odd last byte is dropped because
// the loop needs i + 1 inside the span. Example: 41 00 little-endian gives 0x0041.
std::u16string Utf16Units(std::span<const uint8_t> bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned first = bytes[i];
        const unsigned second = bytes[i + 1];
        units.push_back(
            static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    return units;
}

// The inverse of Utf16Units: each unit becomes two bytes, high byte first only for big-endian.
std::string Utf16Bytes(std::u16string_view units, bool bigEndian) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// Input shorter than the mark never matches, so a one-byte file is read as ANSI.
bool StartsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> mark) {
    if (bytes.size() < mark.size())
        return false;
    size_t i = 0;
    for (const uint8_t byte : mark)
        if (bytes[i++] != byte)
            return false;
    return true;
}

} // namespace

const std::string* RollbackSection::Find(std::string_view key) const noexcept {
    // Sections that Index gave a map (more than 32 keys) are searched through it, and smaller ones
    // linearly. Both answer the first key of a duplicated name, since try_emplace keeps the first
    // entry. Running out of memory while lower-casing answers null, as a missing key does.
    key = TrimBlanks(key);
    if (!byKey_.empty()) {
        try {
            const auto found = byKey_.find(AsciiLower(key));
            return found == byKey_.end() ? nullptr : &entries[found->second].value;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    for (const Entry& entry : entries)
        if (EqualsAscii(entry.key, key))
            return &entry.value;
    return nullptr;
}

// Only entries count, so a comment line or a line without "=" after the last key does not change
// the answer.
bool RollbackSection::EndsWithKey(std::string_view key) const noexcept {
    return !entries.empty() && EqualsAscii(entries.back().key, key);
}

RollbackDocument RollbackDocument::Parse(std::span<const uint8_t> bytes) {
    RollbackDocument document;
    std::string text;
    // The three-byte UTF-8 mark is checked first. The UTF-8 text after it and ANSI bytes are kept
    // unchanged; UTF-16 is converted to UTF-8, so every later step works on one narrow text.
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        document.encoding = IniEncoding::kUtf8Bom;
        text.assign(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3);
    } else if (StartsWith(bytes, {0xFF, 0xFE})) {
        document.encoding = IniEncoding::kUtf16Le;
        text = platform::Utf16ToUtf8(Utf16Units(bytes.subspan(2), false));
    } else if (StartsWith(bytes, {0xFE, 0xFF})) {
        document.encoding = IniEncoding::kUtf16Be;
        text = platform::Utf16ToUtf8(Utf16Units(bytes.subspan(2), true));
    } else {
        text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    RollbackSection* current = nullptr;
    size_t start = 0;
    // Splits at LF and drops one CR before it. A last line without LF is still taken, and a text
    // ending in LF adds no empty line, because the loop stops once start reaches the end.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text[end - 1] == '\r')
            --end;
        std::string line = text.substr(start, end - start);
        start = next;

        const std::string_view trimmed = TrimBlanks(line);
        // A header is a trimmed line starting with "[" that contains "]". Text after "]" is
        // ignored, so "[ sets ] x" names section "sets". A "[" without "]" falls through and is
        // treated as an ordinary line.
        if (!trimmed.empty() && trimmed.front() == '[') {
            const size_t close = trimmed.find(']');
            if (close != std::string_view::npos) {
                document.sections.emplace_back();
                current = &document.sections.back();
                current->name = std::string(TrimBlanks(trimmed.substr(1, close - 1)));
                current->header = std::move(line);
                continue;
            }
        }
        // Lines before the first header are kept in the prologue so that Serialize writes them
        // back unchanged.
        if (current == nullptr) {
            document.prologue.push_back(std::move(line));
            continue;
        }
        // The key ends at the first "=", so "a=b=c" gives key "a" and value "b=c". Every line, key
        // or not, is kept in lines so that the file can be rewritten as read.
        const size_t equals = trimmed.find('=');
        if (equals != std::string_view::npos && trimmed.front() != ';')
            current->entries.push_back({std::string(TrimBlanks(trimmed.substr(0, equals))),
                                        std::string(Unquote(trimmed.substr(equals + 1)))});
        current->lines.push_back(std::move(line));
    }
    // Builds the name and key maps only once all sections exist, since they store positions in the
    // vector.
    document.Index();
    return document;
}

bool RollbackDocument::ReadFile(const std::string& path, RollbackDocument& document) noexcept {
    try {
        platform::File file;
        const platform::Win32Error opened = platform::OpenForReading(path, file);
        // A missing file or folder is an empty document with its path set and counts as success,
        // so a first run can start a new file.
        if (opened == platform::kErrorFileNotFound || opened == platform::kErrorPathNotFound) {
            document = RollbackDocument{};
            document.path = path;
            return true;
        }
        if (opened != platform::kSuccess)
            return false;
        uint64_t size = 0;
        if (file.Size(size) != platform::kSuccess)
            return false;
        std::string bytes;
        // The size serves only as a reservation; reading goes on in 64 KiB pieces until a read
        // returns nothing. On any failure the caller's document is left untouched, since it is
        // assigned only at the end.
        bytes.reserve(static_cast<size_t>(size));
        std::string buffer(1 << 16, '\0');
        uint32_t got = 0;
        for (;;) {
            if (file.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), got) !=
                platform::kSuccess)
                return false;
            if (got == 0)
                break;
            bytes.append(buffer.data(), got);
        }
        document = Parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        document.path = path;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The first section of a name wins. Only sections with more than 32 keys get a key map, for
// example a "sets" header of nine sets with four keys each, which has 36 keys.
void RollbackDocument::Index() {
    constexpr size_t kLongSection = 32;
    byName_.clear();
    for (size_t i = 0; i < sections.size(); ++i) {
        RollbackSection& section = sections[i];
        byName_.try_emplace(AsciiLower(section.name), i);
        section.byKey_.clear();
        if (section.entries.size() > kLongSection)
            for (size_t k = 0; k < section.entries.size(); ++k)
                section.byKey_.try_emplace(AsciiLower(section.entries[k].key), k);
    }
}

// Trims and lower-cases the name the same way Index stored it.
const RollbackSection* RollbackDocument::Find(std::string_view name) const noexcept {
    try {
        const auto found = byName_.find(AsciiLower(TrimBlanks(name)));
        return found == byName_.end() ? nullptr : &sections[found->second];
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

RollbackSection* RollbackDocument::Find(std::string_view name) noexcept {
    return const_cast<RollbackSection*>(std::as_const(*this).Find(name));
}

// Every line gets CR LF, so a file read with LF line ends is written back with CR LF. For UTF-16
// the UTF-8 mark becomes U+FEFF, so the rewritten file is read again with the same encoding.
std::string RollbackDocument::Serialize() const {
    std::string text;
    for (const std::string& line : prologue)
        text.append(line).append("\r\n");
    for (const RollbackSection& section : sections) {
        text.append(section.header).append("\r\n");
        for (const std::string& line : section.lines)
            text.append(line).append("\r\n");
    }
    switch (encoding) {
    case IniEncoding::kAnsi:
        return text;
    case IniEncoding::kUtf8Bom:
        return "\xEF\xBB\xBF" + text;
    case IniEncoding::kUtf16Le:
    case IniEncoding::kUtf16Be:
        break;
    }
    return EncodeForFile("\xEF\xBB\xBF" + text, encoding); // U+FEFF first, in the file's order
}

// ANSI and UTF-8 text passes unchanged and without a mark, so appended text never puts a second
// mark in the middle of the file; UTF-16 gets units in the file's byte order.
std::string EncodeForFile(std::string_view text, IniEncoding encoding) {
    if (encoding == IniEncoding::kAnsi || encoding == IniEncoding::kUtf8Bom)
        return std::string(text);
    return Utf16Bytes(platform::Utf8ToUtf16(text), encoding == IniEncoding::kUtf16Be);
}

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool AppendToFile(const std::string& path, std::string_view bytes) noexcept {
    platform::File file;
    if (platform::OpenForAppending(path, file) != platform::kSuccess)
        return false;
    return file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == platform::kSuccess;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) noexcept {
    try {
        const std::string fresh = path + std::string(kNewSuffix);
        {
            // The file object lives only in this block, so it is closed before the old file is
            // removed and the new one moved.
            platform::File file;
            if (platform::CreateForWriting(fresh, file) != platform::kSuccess)
                return false;
            if (file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) !=
                platform::kSuccess) {
                file.Close();
                (void)platform::DeleteOneFile(fresh);
                return false;
            }
        }
        // The old file is deleted only after the new one is fully written. If the old file cannot
        // be removed, the new one is deleted and the old contents stay. A crash after this point
        // leaves only the ".new" file for RecoverFile.
        const platform::Win32Error removed = platform::DeleteOneFile(path);
        if (removed != platform::kSuccess && removed != platform::kErrorFileNotFound) {
            (void)platform::DeleteOneFile(fresh);
            return false;
        }
        return platform::MoveOneFile(fresh, path) == platform::kSuccess;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Relies on ReplaceFile's order: a ".new" beside an existing file may be partial and is deleted,
// while a ".new" alone is complete and is moved into place. With no ".new" nothing happens.
void RecoverFile(const std::string& path) noexcept {
    try {
        const std::string fresh = path + std::string(kNewSuffix);
        uint32_t attributes = 0;
        if (platform::GetAttributes(fresh, attributes) != platform::kSuccess)
            return;
        if (platform::GetAttributes(path, attributes) == platform::kSuccess)
            (void)platform::DeleteOneFile(fresh); // written only in part: the old file counts
        else
            (void)platform::MoveOneFile(fresh, path); // complete: the old one was already gone
    } catch (const std::bad_alloc&) {
    }
}

} // namespace lmx
