// Escaping of page and JSON text.
#include "companion/html.h"

#include <cstdint>

namespace lmx::companion {
namespace {

// The UTF-8 bytes of U+FFFD, put in place of each byte that starts no valid sequence.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// The length of the valid UTF-8 sequence at the start of text; 0 when it is not valid.
size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t first = byte(0);
    if (first < 0x80)
        return 1;
    size_t length = 0;
    uint32_t codePoint = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above, and stray continuation bytes, reach the else and
    // are invalid.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        codePoint = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        codePoint = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        codePoint = first & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. E2 82 AC builds 0x2, then 0x82, then 0x20AC, a
        // valid 3-byte character. E0 80 80 builds 0 and is rejected as overlong, and ED A0 80
        // builds 0xD800, a surrogate.
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    const bool overlong =
        (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    if (overlong || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

/// Walks the text character by character: emit(character bytes) for each valid character,
/// the replacement character for each invalid byte.
template <typename Emit> void ForEachCharacter(std::string_view text, Emit emit) {
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            emit(kReplacementCharacter);
            text.remove_prefix(1);
        } else {
            emit(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
}

bool IsDroppedControl(std::string_view character) {
    if (character.size() != 1)
        return false;
    const auto c = static_cast<uint8_t>(character[0]);
    // Tab and newline are kept, while other bytes below 0x20 and DEL are dropped; multi-byte
    // characters are never dropped here.
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

/// Whether a byte is plain ASCII text that goes to the page as it is.
bool IsPlainByte(char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte >= 0x20 && byte < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
}

} // namespace

void AppendHtmlText(std::string& page, std::string_view text) {
    while (!text.empty()) {
        // Runs of plain text are copied whole; only the rest goes character by character.
        size_t plain = 0;
        // Tab and newline are not plain bytes, so they take the slower path below and are kept
        // there.
        while (plain < text.size() && IsPlainByte(text[plain]))
            ++plain;
        page.append(text.data(), plain);
        text.remove_prefix(plain);
        if (text.empty())
            return;
        const size_t length = Utf8SequenceLength(text);
        // An invalid byte costs one U+FFFD and the scan moves on by one byte, so a lone 0xC3
        // followed by "(" becomes U+FFFD then "(".
        if (length == 0) {
            page += kReplacementCharacter;
            text.remove_prefix(1);
            continue;
        }
        const std::string_view character = text.substr(0, length);
        text.remove_prefix(length);
        if (IsDroppedControl(character))
            continue;
        if (length == 1) {
            switch (character[0]) {
            case '&':
                page += "&amp;";
                continue;
            case '<':
                page += "&lt;";
                continue;
            case '>':
                page += "&gt;";
                continue;
            case '"':
                page += "&quot;";
                continue;
            case '\'':
                page += "&#39;";
                continue;
            default:
                break;
            }
        }
        // Valid multi-byte characters and the kept tab and newline are copied unchanged.
        page += character;
    }
}

std::string HtmlText(std::string_view text) {
    std::string page;
    page.reserve(text.size());
    AppendHtmlText(page, text);
    return page;
}

// Each valid sequence or invalid byte counts as one character. For "abcdef" and 3, the cut happens
// as the fourth character starts, giving "abc...". A text of exactly maxCharacters comes back
// whole, without "...".
std::string ShortenText(std::string_view text, size_t maxCharacters) {
    size_t characters = 0;
    size_t end = 0;
    while (end < text.size()) {
        if (characters == maxCharacters)
            return std::string(text.substr(0, end)) + "...";
        const size_t length = Utf8SequenceLength(text.substr(end));
        end += length == 0 ? 1 : length;
        ++characters;
    }
    return std::string(text);
}

void AppendJsonString(std::string& json, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    json += '"';
    ForEachCharacter(text, [&](std::string_view character) {
        const auto c = static_cast<uint8_t>(character[0]);
        if (character.size() == 1 && (c < 0x20 || c == '"' || c == '\\')) {
            if (c == '"' || c == '\\') {
                json += '\\';
                json += static_cast<char>(c);
            } else {
                json += "\\u00";
                json += kHex[c >> 4];
                json += kHex[c & 0xF];
            }
            return;
        }
        json += character;
    });
    json += '"';
}

} // namespace lmx::companion
