// INI files as the Windows profile functions see them: a parser and a writer over bytes, and
// the lookups and changes of GetPrivateProfileString / WritePrivateProfileString on the
// parsed file. Pure functions over memory; reading and writing the file is the caller's.
//
// The model is the one Windows keeps in memory: a list of sections, each a list of entries
// in file order. The first section holds the lines before the first section header and has
// no header of its own. A line "[name]" (the name between the first "[" and the last "]",
// blanks around it removed) starts a section; any other line that is not blank is an entry,
// split at its first "=" into key and value with the blanks around both removed; a line
// without "=" is an entry without value. Comment lines (";") are entries like any other, so a
// rewrite keeps them. Blank lines and text after a section's "]" are not kept.
//
// Text is UTF-16, as Windows holds it: names and values keep what the file holds, unpaired
// surrogates included, and a rewrite gives the same characters back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host::ini {

/// How a file's bytes are text: chosen by its byte-order mark, ANSI (Windows-1252) without one.
enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

struct Entry {
    std::u16string key;
    /// No value: a line without "=" (read as missing, kept on rewrite).
    std::optional<std::u16string> value;

    bool operator==(const Entry&) const = default;
};

struct Section {
    std::u16string name;
    /// False only for the lines before the first section header.
    bool hasHeader = true;
    std::vector<Entry> entries;

    bool operator==(const Section&) const = default;
};

struct Document {
    Encoding encoding = Encoding::kAnsi;
    /// sections[0] is the headerless section of the lines before the first header.
    std::vector<Section> sections{Section{u"", false, {}}};

    bool operator==(const Document&) const = default;
};

/// What of a file could not be read. Such parts are left out of the document, so a rewrite
/// does not hold them.
struct Damage {
    /// Lines holding a NUL character: Windows reads each name, key and value only up to it.
    size_t linesWithNul = 0;
    size_t firstLineWithNul = 0; ///< 1-based
    /// Byte sequences that are not UTF-8 in a file marked as UTF-8; each is read as U+FFFD.
    size_t invalidUtf8 = 0;
    /// A UTF-16 file of odd length: its last byte is not a whole character.
    bool oddTrailingByte = false;

    bool Any() const { return linesWithNul != 0 || invalidUtf8 != 0 || oddTrailingByte; }
    /// One line saying what was ignored, for the report.
    std::string Describe() const;
};

/// Parses a whole file. Never fails: what cannot be read is counted in damage (when given)
/// and left out. Line ends are CR LF, LF or a lone CR.
Document Parse(std::span<const uint8_t> bytes, Damage* damage = nullptr);

/// The file's bytes: the byte-order mark of its encoding, then each section's header and
/// entries ("key=value", or the key alone for an entry without value), every line ended by
/// CR LF. ANSI text takes Windows' best-fit characters where 1252 has no exact one.
std::string Serialize(const Document& document);

/// Blanks as the profile functions remove them around names and values: space, tab, CR, LF,
/// vertical tab, form feed and Ctrl-Z.
bool IsBlank(char16_t c);

/// The first section whose name equals the given one, blanks around it removed, ASCII letters
/// without regard to case (other letters are compared as they are, as Wine compares them);
/// nullptr when there is none. The name "" finds the headerless section.
const Section* FindSection(const Document& document, std::u16string_view name);

/// The first entry of the section with that key (blanks around it removed, compared as
/// section names are), with or without value; nullptr when there is none.
const Entry* FindEntry(const Section& section, std::u16string_view key);

/// What GetPrivateProfileString copies into a buffer of bufferChars characters (NUL included)
/// for a value or default: one pair of surrounding quotes (" or ') removed, then cut to
/// bufferChars - 1 characters. When the quotes are removed and the buffer holds no more than
/// the text after the opening quote, the last character copied is dropped as well (Windows
/// drops it taking it for the closing quote).
std::u16string CopyForBuffer(std::u16string_view text, uint32_t bufferChars);

/// GetPrivateProfileString for one key: the value when the file (document may be nullptr for
/// a missing file), section and key exist and the entry has a value, else the default with
/// its trailing spaces removed; either way through CopyForBuffer.
std::u16string ReadString(const Document* document, std::u16string_view section,
                          std::u16string_view key, std::u16string_view defaultValue,
                          uint32_t bufferChars);

/// The keys of the first section of that name that have a value, in file order, comment keys
/// (";...") left out; duplicates and the empty key are listed as they stand.
std::vector<std::u16string> KeyNames(const Document& document, std::u16string_view section);

/// The names of all sections with a non-empty name, in file order, duplicates included.
std::vector<std::u16string> SectionNames(const Document& document);

/// Writes key = value into the first section of that name. The value loses its leading blanks.
/// An existing key (the first one) keeps its place and spelling; a new key goes after the
/// section's last entry; a new section (its name and the key without leading blanks) goes
/// after the last section. Answers whether the document changed: writing the value a key
/// already holds (compared with regard to case) changes nothing.
bool SetValue(Document& document, std::u16string_view section, std::u16string_view key,
              std::u16string_view value);

/// Removes the first entry with that key from the first section of that name; answers
/// whether there was one.
bool DeleteKey(Document& document, std::u16string_view section, std::u16string_view key);

/// Removes the first section of that name with all its entries; answers whether there was one.
bool DeleteSection(Document& document, std::u16string_view section);

} // namespace platform::host::ini
