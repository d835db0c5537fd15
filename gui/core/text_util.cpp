// Small text helpers shared by the core services.
#include "gui/core/text_util.h"

#include <charconv>
#include <limits>

namespace lmx {

std::string_view TrimBlanks(std::string_view text) noexcept {
    // Only spaces and tabs count as blanks, so line breaks stay. The result views the caller's
    // text and must not outlive it.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool ParseDecimalInteger(std::string_view text, int64_t& number) noexcept {
    text = TrimBlanks(text);
    // from_chars takes a minus sign but not a plus, so one leading plus is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Text left after the digits, or a value past the 64-bit range, fails the whole parse; number
    // is written only on success.
    if (error != std::errc{} || end != text.data() + text.size())
        return false;
    number = parsed;
    return true;
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    // Only ASCII letters change; every other byte, including those of UTF-8 sequences, passes
    // unchanged.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool ParseWholeNumber(std::string_view text, int32_t& value) noexcept {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // A lone sign or point is refused. ".5" and "5." are accepted, as 0 and 5.
    if (whole.empty() && fraction.empty())
        return false;
    // Magnitudes are summed in 64 bits; anything past the 32-bit range is refused early.
    int64_t magnitude = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        // Stopping just past 2^32 keeps a long digit string from overflowing the 64-bit sum; the
        // exact 32-bit limits are checked after rounding.
        if (magnitude > int64_t{1} << 32)
            return false;
    }
    for (char c : fraction) {
        if (c < '0' || c > '9')
            return false;
    }
    // Rounding: above one half rounds up, exactly one half goes to the even neighbour.
    if (!fraction.empty() && fraction.front() >= '5') {
        const bool exactlyHalf =
            fraction.front() == '5' && fraction.find_first_not_of('0', 1) == std::string_view::npos;
        if (!exactlyHalf || magnitude % 2 == 1)
            ++magnitude;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // Both limits can be reached: "-2147483648" is accepted and "2147483648" is refused. value is
    // written only when the parse succeeds.
    if (signedValue < std::numeric_limits<int32_t>::min() ||
        signedValue > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty pattern would match at every position without advancing, so the text comes back
    // unchanged.
    if (from.empty())
        return text;
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again: ReplaceAll("aa", "a", "aa") gives "aaaa".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace lmx
