// Text made safe for the page: every text that comes from settings, the registry, file names or
// process names goes through HtmlText before it reaches the page, so it shows as text and never
// becomes markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lmx::companion {

/// Appends the text HTML-escaped ("&", "<", ">", double and single quote as references) to
/// the page. Bytes that are not valid UTF-8 become U+FFFD and control characters (NUL
/// included) are dropped, so the page is valid UTF-8 whatever the text held.
void AppendHtmlText(std::string& page, std::string_view text);
std::string HtmlText(std::string_view text);

/// The text cut to at most maxCharacters characters (never inside a UTF-8 sequence), with
/// "..." appended when it was cut.
std::string ShortenText(std::string_view text, size_t maxCharacters);

/// Appends the text as a JSON string literal, quotes included.
void AppendJsonString(std::string& json, std::string_view text);

} // namespace lmx::companion
