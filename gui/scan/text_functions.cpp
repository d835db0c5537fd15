// Small text functions of the scan tests.
#include "gui/scan/text_functions.h"

#include "gui/core/text_util.h"
#include "platform/text.h"

#include <new>

namespace lmx {

// Trims the caller's string in place, so the caller sees the trimmed text even when the answer is
// false. The checks count UTF-16 units, and the 1-based positions 10, 15, 20 and 25 are read at
// indexes 9, 14, 19 and 24. An allocation failure answers false.
bool IsGuidString(std::string& text) noexcept {
    try {
        text = std::string(TrimBlanks(text));
        const std::u16string units = platform::Utf8ToUtf16(text);
        if (units.size() != 38 || units.front() != u'{' || units.back() != u'}')
            return false;
        for (size_t position : {10, 15, 20, 25}) {
            if (units[position - 1] != u'-')
                return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool IsNumberText(std::string_view text) noexcept {
    int32_t value = 0;
    return ParseWholeNumber(text, value);
}

std::string StripTrailingBackslash(std::string_view text) {
    if (!text.empty() && text.back() == '\\')
        text.remove_suffix(1);
    return std::string(text);
}

// For example, "a, b,,c" split by "," gives "a", "b", "" and "c". Each search resumes just past
// the previous delimiter, so overlapping occurrences are not matched twice.
std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> pieces;
    if (delimiter.empty()) {
        pieces.emplace_back(TrimBlanks(text));
        return pieces;
    }
    size_t start = 0;
    for (size_t at = text.find(delimiter); at != std::string_view::npos;
         at = text.find(delimiter, start)) {
        pieces.emplace_back(TrimBlanks(text.substr(start, at - start)));
        start = at + delimiter.size();
    }
    pieces.emplace_back(TrimBlanks(text.substr(start)));
    return pieces;
}

// A text made only of ASCII bytes takes the byte-wise path. Any other text is uppercased one
// UTF-16 unit at a time, with no step that changes the length.
std::string FoldCase(std::string_view text) {
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return UpperAscii(text);
    std::u16string units = platform::Utf8ToUtf16(text);
    for (char16_t& unit : units)
        unit = platform::UpperCaseUnit(unit);
    return platform::Utf16ToUtf8(units);
}

size_t WindowsLength(std::string_view text) {
    return platform::Utf8ToUtf16(text).size();
}

} // namespace lmx
