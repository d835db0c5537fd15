// Conversions between the UTF-8 of the program's strings and the UTF-16 of Windows.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(TextTest, Utf8ToUtf16DecodesValidAndReplacesBrokenSequences) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain ASCII\\key", u"plain ASCII\\key"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"}, // four bytes give a surrogate pair
        {"a\x80z", u"a\uFFFDz"},               // a lone continuation byte
        {"\xC3", u"\uFFFD"},                   // cut off at the end
        {"\xE2\x82z", u"\uFFFD\uFFFDz"},       // cut off before a letter
        {"\xC0\xAF", u"\uFFFD"},               // an overlong form of '/'
        {"\xED\xA0\x80", u"\uFFFD"},           // an encoded surrogate
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(TextTest, ValidTextSurvivesTheRoundTrip) {
    const std::string text = "HKCR\\CLSID\\{0000}\\Stra\xC3\x9F"
                             "e \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    const std::string longText(5000, 'x');
    EXPECT_EQ(Utf8ToUtf16(longText).size(), longText.size());
}

} // namespace
} // namespace platform
