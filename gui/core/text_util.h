// Small text helpers shared by the core services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

/// The text without blanks (spaces and tabs) at its start and end.
std::string_view TrimBlanks(std::string_view text) noexcept;

/// Converts a decimal text to a 32-bit whole number: an optional sign, digits, and an optional
/// fraction after ".", which rounds to the nearest whole number with halves going to the even
/// neighbour. Blanks around the number are allowed. False (value untouched) for an empty text,
/// anything else, or a number outside the 32-bit range.
bool ParseWholeNumber(std::string_view text, int32_t& value) noexcept;

/// A decimal whole number of 64 bits: blanks around it, an optional sign, then digits only.
/// False (number untouched) for anything else.
bool ParseDecimalInteger(std::string_view text, int64_t& number) noexcept;

/// The text with the letters a to z in upper case; every other byte as it is.
std::string UpperAscii(std::string_view text);

/// The text with the letters A to Z in lower case; every other byte as it is.
std::string LowerAscii(std::string_view text);

/// Replaces every occurrence of `from` in `text` by `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

} // namespace lmx
