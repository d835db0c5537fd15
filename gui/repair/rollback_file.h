// "rollback.ini" as text: the file read whole and split into sections by the rules of the
// profile functions, and the few writes the rollback store makes (append a section, replace
// the file). Reading the whole file once keeps loading a set of many items linear and gives
// every value whatever length it has.
//
// Rules, as the profile functions apply them: section names and keys are compared with the
// blanks around them removed and ASCII letters without regard to case; of duplicate sections
// or keys the first one counts; a value loses the blanks around it and one pair of surrounding
// quotes; lines without "=" and comment lines (";") are no keys. A file that starts with a
// byte-order mark (UTF-8, UTF-16LE, UTF-16BE) is read in that encoding and converted to UTF-8;
// any other file is ANSI and its bytes are kept as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lmx {

enum class IniEncoding { kAnsi, kUtf8Bom, kUtf16Le, kUtf16Be };

/// One section: its name and its lines in file order.
class RollbackSection {
public:
    struct Entry {
        std::string key;   ///< blanks removed
        std::string value; ///< blanks and one pair of quotes removed
    };

    std::string name;
    /// The section's header line as written.
    std::string header;
    /// Every line after the header, as written (for rewriting the file).
    std::vector<std::string> lines;
    /// The lines that are keys, in order.
    std::vector<Entry> entries;

    /// The value of the first key of this name; null when missing.
    const std::string* Find(std::string_view key) const noexcept;
    /// Whether the last key of the section has this name.
    bool EndsWithKey(std::string_view key) const noexcept;

private:
    friend class RollbackDocument;
    /// Lower-cased key -> first entry of that key, for sections too long to search (the set
    /// headers of a store with thousands of sets).
    std::unordered_map<std::string, size_t> byKey_;
};

class RollbackDocument {
public:
    /// Splits file bytes into sections. Never fails: what is not a section or a key is kept
    /// as a line and otherwise ignored.
    static RollbackDocument Parse(std::span<const uint8_t> bytes);
    /// Reads and parses a file; a missing file is an empty document. False when the file
    /// exists but cannot be read.
    static bool ReadFile(const std::string& path, RollbackDocument& document) noexcept;

    IniEncoding encoding = IniEncoding::kAnsi;
    /// The file read by ReadFile (empty for parsed bytes).
    std::string path;
    /// Lines before the first section.
    std::vector<std::string> prologue;
    std::vector<RollbackSection> sections;

    /// The first section of this name; null when missing.
    const RollbackSection* Find(std::string_view name) const noexcept;
    RollbackSection* Find(std::string_view name) noexcept;

    /// The whole file in its encoding, CR LF line ends.
    std::string Serialize() const;

private:
    void Index();
    /// Lower-cased name -> first section of that name.
    std::unordered_map<std::string, size_t> byName_;
};

/// Text of the store (ASCII) in a file's encoding, ready to be appended.
std::string EncodeForFile(std::string_view text, IniEncoding encoding);
/// ASCII lower case, as section and key names are compared.
std::string AsciiLower(std::string_view text);

/// Appends bytes to a file (creating it) in one write.
bool AppendToFile(const std::string& path, std::string_view bytes) noexcept;
/// Replaces a file by new contents: written beside it as path + ".new", then put in its
/// place. A crash leaves the old file or the new one; RecoverFile finishes an interrupted
/// replacement.
bool ReplaceFile(const std::string& path, std::string_view bytes) noexcept;
/// When path is missing and path + ".new" is there (a replacement stopped after the old file
/// was removed), moves it into place; a leftover ".new" beside an existing file is deleted.
void RecoverFile(const std::string& path) noexcept;

} // namespace lmx
