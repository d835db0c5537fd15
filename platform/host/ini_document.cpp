// Only the emulation of Windows on a Wine prefix lives in platform/host: here the INI format
// of the profile functions, parsed and written in memory.
#include "platform/host/ini_document.h"

#include "platform/host/ini_ansi.h"
#include "platform/text.h"

#include <algorithm>

namespace platform::host::ini {
namespace {

constexpr char16_t kNul = 0;
constexpr char16_t kReplacement = 0xFFFD;
constexpr std::u16string_view kCrLf = u"\r\n";

// Trims from both ends every character IsBlank accepts, so Ctrl-Z (0x1A) goes as well as white
// space.
std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Trims only the front. SetValue uses it, so a value's trailing blanks are stored as given.
std::u16string_view TrimLeadingBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

/// A name, key or value of a line: blanks removed, and only the part before a NUL, which is
/// as far as Windows reads it.
std::u16string_view Component(std::u16string_view text) {
    text = TrimBlanks(text);
    if (const size_t nul = text.find(kNul); nul != std::u16string_view::npos)
        text = TrimBlanks(text.substr(0, nul));
    return text;
}

char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
}

/// Names compare as the profile functions compare them: ASCII letters without regard to
/// case, every other character as it is.
bool NamesEqual(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    }
    return true;
}

// Finds the section through the const lookup, so both lookups share one matching rule. The
// document passed in is non-const.
Section* FindSectionMutable(Document& document, std::u16string_view name) {
    return const_cast<Section*>(FindSection(document, name));
}

// A byte-order mark picks the encoding: FF FE is UTF-16LE, FE FF is UTF-16BE, EF BB BF is UTF-8.
// Without one the bytes are read as ANSI (Windows-1252). The mark itself never reaches the text.
std::u16string Decode(std::span<const uint8_t> bytes, Encoding& encoding, Damage& damage) {
    const auto startsWith = [&](std::initializer_list<uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF})) {
        encoding = bytes[0] == 0xFF ? Encoding::kUtf16Le : Encoding::kUtf16Be;
        // The count excludes the two mark bytes and drops a trailing odd byte. For example, 7
        // bytes give (7-2)/2 = 2 units, and oddTrailingByte is set.
        const size_t units = (bytes.size() - 2) / 2;
        damage.oddTrailingByte = (bytes.size() - 2) % 2 != 0;
        std::u16string text(units, u'\0');
        for (size_t i = 0; i < units; ++i) {
            const uint8_t first = bytes[2 + 2 * i];
            const uint8_t second = bytes[3 + 2 * i];
            text[i] = encoding == Encoding::kUtf16Le ? char16_t(first | (second << 8))
                                                     : char16_t((first << 8) | second);
        }
        return text;
    }
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (startsWith({0xEF, 0xBB, 0xBF})) {
        encoding = Encoding::kUtf8;
        const std::string_view body = raw.substr(3);
        std::u16string text = Utf8ToUtf16(body);
        // Invalid sequences come back as U+FFFD; the file's own U+FFFD characters do not count.
        size_t replacements =
            static_cast<size_t>(std::count(text.begin(), text.end(), kReplacement));
        // Subtracts one for each encoded U+FFFD in the body. For example, one genuine EF BF BD
        // plus one invalid byte gives 2 replacements, minus 1, so 1.
        for (size_t at = body.find("\xEF\xBF\xBD"); at != std::string_view::npos;
             at = body.find("\xEF\xBF\xBD", at + 3))
            --replacements;
        damage.invalidUtf8 = replacements;
        return text;
    }
    encoding = Encoding::kAnsi;
    return Utf16FromAnsi(raw);
}

// Blank lines and whitespace-only lines are dropped here, so Serialize never writes them back. A
// line with a NUL is still parsed, but its parts stop at the NUL.
void ParseLine(std::u16string_view line, size_t lineNumber, Document& document, Damage& damage) {
    line = TrimBlanks(line);
    if (line.empty())
        return;
    if (line.find(kNul) != std::u16string_view::npos) {
        // firstLineWithNul is set only when the counter was still 0, so it records the earliest
        // such line.
        if (damage.linesWithNul++ == 0)
            damage.firstLineWithNul = lineNumber;
    }
    // A header needs a '[' first and a ']' anywhere after it. The last ']' closes the name and
    // anything after it is discarded: u"[a]b]x" names the section u"a]b". A '[' line without ']'
    // is read as an entry.
    if (line.front() == u'[') {
        const size_t close = line.rfind(u']');
        if (close != std::u16string_view::npos) {
            document.sections.push_back(
                Section{std::u16string(Component(line.substr(1, close - 1))), true, {}});
            return;
        }
    }
    // With an '=', the key ends at the first one: u"a=b=c" gives key u"a" and value u"b=c", and
    // u"a=" gives a present but empty value. Without an '=', the line becomes a key with no value,
    // as comments like u";x" do.
    Entry entry;
    const size_t equals = line.find(u'=');
    if (equals == std::u16string_view::npos) {
        entry.key = Component(line);
        // Only a line cut at a NUL is left with nothing: there is nothing in it to keep.
        if (entry.key.empty())
            return;
    } else {
        entry.key = Component(line.substr(0, equals));
        entry.value = std::u16string(Component(line.substr(equals + 1)));
    }
    // The entry goes to the most recently parsed section, which means this relies on the document
    // already holding one before the first header.
    document.sections.back().entries.push_back(std::move(entry));
}

void AppendEncoded(std::string& out, std::u16string_view text, Encoding encoding) {
    switch (encoding) {
    case Encoding::kAnsi:
        out += AnsiFromUtf16(text);
        break;
    case Encoding::kUtf8:
        out += Utf16ToUtf8(text);
        break;
    case Encoding::kUtf16Le:
    // Each unit is written as two bytes in the chosen order. For example, U+20AC is AC 20
    // little-endian and 20 AC big-endian. Surrogates pass through unit by unit.
    case Encoding::kUtf16Be: {
        const bool little = encoding == Encoding::kUtf16Le;
        size_t at = out.size();
        out.resize(at + 2 * text.size());
        for (const char16_t c : text) {
            out[at++] = static_cast<char>(little ? c & 0xFF : c >> 8);
            out[at++] = static_cast<char>(little ? c >> 8 : c & 0xFF);
        }
        break;
    }
    }
}

} // namespace

// 0x1A, the Ctrl-Z end-of-file mark, counts as a blank alongside the ASCII white space characters.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' ||
           c == 0x1A;
}

// Joins one clause per kind of damage with "; ". The result is empty when nothing was found, so
// callers can test it for emptiness.
std::string Damage::Describe() const {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (linesWithNul != 0) {
        add(std::to_string(linesWithNul) + (linesWithNul == 1 ? " line holds" : " lines hold") +
            " a NUL character (first at line " + std::to_string(firstLineWithNul) +
            "): the text after it is ignored");
    }
    if (invalidUtf8 != 0) {
        add(std::to_string(invalidUtf8) +
            (invalidUtf8 == 1 ? " byte sequence is" : " byte sequences are") +
            " not UTF-8 and read as U+FFFD");
    }
    if (oddTrailingByte)
        add("the last byte is not a whole UTF-16 character and is ignored");
    return text;
}

Document Parse(std::span<const uint8_t> bytes, Damage* damage) {
    Damage found;
    Document document;
    const std::u16string text = Decode(bytes, document.encoding, found);
    const std::u16string_view view(text);
    size_t lineNumber = 0;
    size_t start = 0;
    // A line ends at CR, at LF, or at a CRLF pair taken as one break. "\r\r\n" is therefore two
    // breaks with an empty line between. Line numbers start at 1 and count the empty lines too.
    while (start < view.size()) {
        size_t end = start;
        while (end < view.size() && view[end] != u'\r' && view[end] != u'\n')
            ++end;
        ParseLine(view.substr(start, end - start), ++lineNumber, document, found);
        if (end + 1 < view.size() && view[end] == u'\r' && view[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    // Damage is collected locally either way; a null pointer only skips handing it back.
    if (damage != nullptr)
        *damage = found;
    return document;
}

std::string Serialize(const Document& document) {
    std::u16string text;
    size_t length = 0;
    for (const Section& section : document.sections) {
        // Reserves 4 per section for the brackets and CRLF, even for a headerless section. Each
        // entry adds the key, 1 for '=' when a value is present, and 2 for CRLF.
        length += section.name.size() + 4;
        for (const Entry& entry : section.entries)
            length += entry.key.size() + (entry.value ? entry.value->size() + 1 : 0) + 2;
    }
    text.reserve(length);
    for (const Section& section : document.sections) {
        // The headerless section writes only its entries. Lines always end in CRLF, whatever the
        // file used before.
        if (section.hasHeader) {
            text += u'[';
            text += section.name;
            text += u']';
            text += kCrLf;
        }
        for (const Entry& entry : section.entries) {
            text += entry.key;
            if (entry.value) {
                text += u'=';
                text += *entry.value;
            }
            text += kCrLf;
        }
    }
    std::string out;
    // The mark written matches the one Decode recognises, so a serialized document parses back in
    // the same encoding.
    switch (document.encoding) {
    case Encoding::kAnsi:
        break;
    case Encoding::kUtf8:
        out = "\xEF\xBB\xBF";
        break;
    case Encoding::kUtf16Le:
        out = "\xFF\xFE";
        break;
    case Encoding::kUtf16Be:
        out = "\xFE\xFF";
        break;
    }
    AppendEncoded(out, text, document.encoding);
    // ANSI text that begins like a byte-order mark ("ÿþ", "þÿ", "ï»¿") would be read back as
    // Unicode; a blank line in front keeps it ANSI and changes nothing else.
    if (document.encoding == Encoding::kAnsi &&
        (out.starts_with("\xFF\xFE") || out.starts_with("\xFE\xFF") ||
         out.starts_with("\xEF\xBB\xBF")))
        out.insert(0, "\r\n");
    return out;
}

// Returns the first match only, so with duplicate sections the later ones are never reached. The
// name is trimmed as Component trims stored names, and an empty name finds a section with an empty
// name, such as the headerless one.
const Section* FindSection(const Document& document, std::u16string_view name) {
    name = TrimBlanks(name);
    for (const Section& section : document.sections) {
        if (NamesEqual(section.name, name))
            return &section;
    }
    return nullptr;
}

// Like FindSection, this returns the first entry whose trimmed key matches, ignoring ASCII case.
const Entry* FindEntry(const Section& section, std::u16string_view key) {
    key = TrimBlanks(key);
    for (const Entry& entry : section.entries) {
        if (NamesEqual(entry.key, key))
            return &entry;
    }
    return nullptr;
}

// bufferChars counts room for a terminator, so at most bufferChars-1 characters are copied, and 0
// gives nothing. Matching outer quotes lose the opening one, and the closing one goes only while
// the buffer is at least the remaining length. For example, u"\"abc\"" with 10 gives u"abc".
std::u16string CopyForBuffer(std::u16string_view text, uint32_t bufferChars) {
    if (bufferChars == 0)
        return {};
    bool quoted = false;
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
        text.back() == text.front()) {
        quoted = true;
        text.remove_prefix(1);
    }
    std::u16string copied(text.substr(0, bufferChars - 1));
    if (quoted && bufferChars >= text.size() && !copied.empty())
        copied.pop_back();
    return copied;
}

std::u16string ReadString(const Document* document, std::u16string_view section,
                          std::u16string_view key, std::u16string_view defaultValue,
                          uint32_t bufferChars) {
    // A missing document, section or key falls back to the default. So does a key-only line, which
    // has no value.
    if (document != nullptr) {
        if (const Section* found = FindSection(*document, section)) {
            const Entry* entry = FindEntry(*found, key);
            if (entry != nullptr && entry->value)
                return CopyForBuffer(*entry->value, bufferChars);
        }
    }
    // Trailing spaces (spaces only) go, but never the first character.
    while (defaultValue.size() > 1 && defaultValue.back() == u' ')
        defaultValue.remove_suffix(1);
    return CopyForBuffer(defaultValue, bufferChars);
}

std::vector<std::u16string> KeyNames(const Document& document, std::u16string_view section) {
    std::vector<std::u16string> names;
    if (const Section* found = FindSection(document, section)) {
        for (const Entry& entry : found->entries) {
            // Lists only entries that have a value and whose key does not start with ';'. An empty
            // key from a u"=v" line is listed, and duplicate keys appear each time.
            if (entry.value && (entry.key.empty() || entry.key.front() != u';'))
                names.push_back(entry.key);
        }
    }
    return names;
}

std::vector<std::u16string> SectionNames(const Document& document) {
    std::vector<std::u16string> names;
    for (const Section& section : document.sections) {
        // Skips sections with an empty name, such as the headerless one.
        if (!section.name.empty())
            names.push_back(section.name);
    }
    return names;
}

// Returns whether the document changed. The value keeps its trailing blanks. A missing section is
// appended with the new entry, and a missing key is appended to its section.
bool SetValue(Document& document, std::u16string_view section, std::u16string_view key,
              std::u16string_view value) {
    const std::u16string newValue(TrimLeadingBlanks(value));
    Section* found = FindSectionMutable(document, section);
    if (found == nullptr) {
        Section created{std::u16string(TrimLeadingBlanks(section)), true, {}};
        created.entries.push_back(Entry{std::u16string(TrimLeadingBlanks(key)), newValue});
        if (created.name.empty()) {
            // Only when the headerless section was deleted: it comes back first.
            created.hasHeader = false;
            document.sections.insert(document.sections.begin(), std::move(created));
        } else {
            document.sections.push_back(std::move(created));
        }
        return true;
    }
    if (Entry* entry = const_cast<Entry*>(FindEntry(*found, key))) {
        // A key-only entry has no value, so it never equals newValue and always receives one.
        if (entry->value == newValue)
            return false;
        entry->value = newValue;
        return true;
    }
    found->entries.push_back(Entry{std::u16string(TrimLeadingBlanks(key)), newValue});
    return true;
}

// Removes only the first entry that matches; a duplicate key further down stays.
bool DeleteKey(Document& document, std::u16string_view section, std::u16string_view key) {
    Section* found = FindSectionMutable(document, section);
    if (found == nullptr)
        return false;
    const Entry* entry = FindEntry(*found, key);
    if (entry == nullptr)
        return false;
    found->entries.erase(found->entries.begin() + (entry - found->entries.data()));
    return true;
}

// Removes the first matching section with all its entries. An empty name removes the headerless
// section, which SetValue recreates at the front.
bool DeleteSection(Document& document, std::u16string_view section) {
    const Section* found = FindSection(document, section);
    if (found == nullptr)
        return false;
    document.sections.erase(document.sections.begin() + (found - document.sections.data()));
    return true;
}

} // namespace platform::host::ini
