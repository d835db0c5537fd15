// The answers of the maker's update endpoint, read as outside input: the download address of
// the updater and its length. Both parsers are pure functions over the text the endpoint sent
// (any bytes, any length), so tests and the fuzz target feed them directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

/// What the answer to "?from=program&direct=1" says.
enum class UpdateAnswerKind {
    NoConnection, ///< "0": the fetch failed (its message has been shown when asked for)
    NoUpdate,     ///< any other text that is no download address
    Download,     ///< an "https:" address that is safe to fetch
    Refused,      ///< an address that must not be fetched: "http:", blanks, control
                  ///< characters, bytes outside ASCII, no host, or longer than a URL may be
};

struct UpdateAnswer {
    UpdateAnswerKind kind = UpdateAnswerKind::NoUpdate;
    /// The answer without surrounding blanks and line ends, in lower case (the endpoint's
    /// addresses are used in lower case).
    std::string address;
};

/// The longest download address accepted (WinINet's INTERNET_MAX_URL_LENGTH).
inline constexpr size_t kMaxDownloadAddressLength = 2083;

/// Reads the answer to the update question.
UpdateAnswer ParseUpdateAnswer(std::string_view answer);

/// Reads the answer to "?from=program&filelen=1": decimal digits only, surrounding blanks and
/// line ends allowed, a value from 1 to 2147483647. Every other answer ("0", empty, "-5",
/// "1e9", a fraction, 20 digits, text) gives 0, which means "length unknown".
int32_t ParseUpdaterLength(std::string_view answer) noexcept;

} // namespace lmx
