// Small text functions of the scan tests. Texts are UTF-8; where a rule counts characters or
// names a character position it counts UTF-16 units, as Windows texts count them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lmx {

/// Trims blanks from the caller's text in place, then answers whether it has the form of a
/// GUID: 38 characters, "{" first, "}" last and "-" at positions 10, 15, 20 and 25 (1-based).
/// The other characters are not looked at.
bool IsGuidString(std::string& text) noexcept;

/// Whether the text converts to a 32-bit whole number (blanks around it and a sign allowed,
/// a decimal fraction rounded).
bool IsNumberText(std::string_view text) noexcept;

/// The text without one trailing "\" (when it ends with one).
std::string StripTrailingBackslash(std::string_view text);

/// The pieces between exact occurrences of the delimiter, left to right, each with blanks
/// removed at both ends; empty pieces are kept and there is always at least one piece. An
/// empty delimiter gives the whole text as one piece.
std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter);

/// The text in one letter case, as Windows folds names to compare them without regard to
/// case. Two texts that Windows takes for the same name fold to the same text.
std::string FoldCase(std::string_view text);

/// The number of UTF-16 units of a UTF-8 text (its length as Windows counts it).
size_t WindowsLength(std::string_view text);

} // namespace lmx
