// UTF-8 / UTF-16 conversion and Windows-style case-insensitive name comparison.
#include "platform/text.h"

#include <cstdint>

namespace platform {
namespace {

// The code point that stands in for every malformed sequence; IsValidUtf8 must tell it apart from
// a literal U+FFFD in the input.
constexpr char32_t kReplacement = 0xFFFD;

/// Decodes one code point at text[i] and advances i; malformed input yields U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    // The caller must keep i below text.size(), since the lead byte is read unchecked; only the
    // continuation bytes are checked against the length.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // The lead byte's high bits give the sequence length and its low bits the first payload bits.
    // minimum is the smallest value that needs that length, so the overlong C0 80 decodes to 0,
    // which is below 0x80 and is rejected.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // On a truncated sequence or a bad continuation byte only the lead byte is consumed. The
    // following bytes are then decoded again on their own.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

// Thresholds pick 1 to 4 bytes. For example U+00E9 is below 0x800 and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

char16_t UpperCaseUnit(char16_t c) {
    if (c >= u'a' && c <= u'z')
        return c - 0x20;
    if (c < 0x80)
        return c;
    // These lower-case letters sit 0x20 above their upper case, for example U+00E9 to U+00C9;
    // U+00F7 and U+03C2 are excluded.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    // For example U+0101 lies in an even-upper stretch and is odd, so it maps to U+0100. U+013A
    // lies in an odd-upper stretch and is even, so it maps to U+0139. The five excluded units are
    // left as they are.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs: upper case is even up to U+0137, odd from U+0139 to U+0148,
        // even again from U+014A.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool isLower = oddUpper ? (c % 2 == 0) : (c % 2 == 1);
        return isLower ? c - 1 : c;
    }
    return c;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    // No byte gives more than one unit (four bytes give two): the text is sized once, written
    // in place and cut to what was written.
    std::u16string out(text.size(), u'\0');
    size_t written = 0;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out[written++] = byte;
            ++i;
            continue;
        }
        const char32_t cp = DecodeUtf8(text, i);
        // A code point above the BMP becomes a surrogate pair. For example U+1F600 gives 0xF600
        // after subtracting 0x10000, so the high unit is 0xD83D and the low unit is 0xDE00.
        if (cp >= 0x10000) {
            out[written++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[written++] = static_cast<char16_t>(cp);
        }
    }
    out.resize(written);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate followed by a low one is joined and both units are consumed. Any other
        // surrogate, whether lone or out of order, becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
    // Plain ASCII is by far the common case and needs no conversion.
    size_t i = 0;
    for (; i < a.size() && i < b.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80)
            break;
        const char16_t ua = UpperCaseUnit(ca), ub = UpperCaseUnit(cb);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    // Reached when a string ends inside the ASCII prefix: with equal prefixes the shorter string
    // sorts first.
    if (i == a.size() || i == b.size())
        return a.size() == b.size() ? 0 : (i == a.size() ? -1 : 1);
    // From the first non-ASCII byte on, both remainders are compared as upper-cased UTF-16 units.
    // So a supplementary character compares by its surrogates, and malformed bytes all compare as
    // U+FFFD.
    const std::u16string wa = Utf8ToUtf16(a.substr(i)), wb = Utf8ToUtf16(b.substr(i));
    for (size_t k = 0; k < wa.size() && k < wb.size(); ++k) {
        const char16_t ua = UpperCaseUnit(wa[k]), ub = UpperCaseUnit(wb[k]);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return wa.size() == wb.size() ? 0 : (wa.size() < wb.size() ? -1 : 1);
}

bool IsValidUtf8(std::string_view bytes) {
    // DecodeUtf8 advances i by at least one byte each turn, so the loop ends; empty input is
    // valid.
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        // A replacement character is an error unless the text spells U+FFFD itself.
        if (DecodeUtf8(bytes, i) == kReplacement &&
            bytes.substr(start, i - start) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return CompareIgnoreCase(a, b) == 0;
}

} // namespace platform
