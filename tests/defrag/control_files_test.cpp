// Reading "defrag.txt" as the C run time's text-mode line reader sees it.
#include "defrag/control_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zendrel {
namespace {

// Passes the string's bytes as unsigned bytes, the way the file's contents would reach the parser.
std::vector<std::u16string> Parse(const std::string& text) {
    return ParseControlFile(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Widens each byte to the character of the same number; going through uint8_t keeps a byte such as
// 0xE9 from becoming 0xFFE9.
std::u16string Wide(const std::string& text) {
    std::u16string wide;
    for (char c : text)
        wide += static_cast<char16_t>(static_cast<uint8_t>(c));
    return wide;
}

// The long line is cut at 1,023 characters: 2,500 is 1,023 + 1,023 + 454. The last case shows that
// a piece ending just at its line feed leaves no empty piece after it.
TEST(ParseControlFile, LinesAndPieces) {
    const std::string longLine(2500, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"CR LF lines", "C:\\a\r\nC:\\b\r\n", {"C:\\a", "C:\\b"}},
        {"bare LF and no final line end", "C:\\a\nC:\\b", {"C:\\a", "C:\\b"}},
        {"empty lines are dropped, blank-only lines kept", "\r\n\n  \nC:\\a\n\n", {"  ", "C:\\a"}},
        {"duplicates kept in order", "C:\\a\nC:\\b\nC:\\a\n", {"C:\\a", "C:\\b", "C:\\a"}},
        {"a lone CR stays in the entry", "C:\\a\rb\n", {"C:\\a\rb"}},
        {"Ctrl-Z ends the text",
         "C:\\a\n\x1a"
         "C:\\b\n",
         {"C:\\a"}},
        {"a NUL cuts its piece", std::string("C:\\a\0junk\nC:\\b\n", 15), {"C:\\a", "C:\\b"}},
        {"a NUL first drops the piece", std::string("\0C:\\a\nC:\\b\n", 11), {"C:\\b"}},
        {"only empty lines", "\r\n\r\n\n", {}},
        {"nothing", "", {}},
        {"long line in 1,023-character pieces",
         longLine + "\n",
         {std::string(1023, 'x'), std::string(1023, 'x'), std::string(454, 'x')}},
        {"piece that ends exactly before its line feed",
         std::string(1023, 'y') + "\nC:\\a\n",
         {std::string(1023, 'y'), "C:\\a"}},
    };
    // The expected entries go through Wide, so each test byte stands for one character.
    for (const Case& c : cases) {
        std::vector<std::u16string> expected;
        for (const std::string& e : c.entries)
            expected.push_back(Wide(e));
        EXPECT_EQ(Parse(c.text), expected) << c.what;
    }
}

// The bytes 0xFF, 0xFE and 0x01 are no UTF-8, so each becomes the character of its own number.
TEST(ParseControlFile, EveryByteIsOneCharacter) {
    const auto entries = Parse("C:\\caf\xe9\n\xff\xfe\x01\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], u"C:\\caf\u00e9");
    EXPECT_EQ(entries[1], (std::u16string{0xFF, 0xFE, 0x01}));
}

TEST(ParseControlFile, LinesAreUtf8OrElseTheAnsiCodePage) {
    // The GUI's UTF-8 list of profile folders with Czech, Polish and Hungarian letters, and a
    // line of an older writer in the ANSI code page, each read as its writer meant it.
    const auto entries = Parse("C:\\Users\\Ji\xC5\x99\xC3\xAD \xC5\x81\xC3\xB3"
                               "d\xC5\xBA "
                               "Gy\xC5\x91r\\NTUSER.DAT\r\n"
                               "C:\\Users\\Ren\xE9\\NTUSER.DAT\r\n"
                               "C:\\Windows\\system32\\config\\SYSTEM\r\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], u"C:\\Users\\Ji\u0159\u00ed \u0141\u00f3d\u017a Gy\u0151r\\NTUSER.DAT");
    EXPECT_EQ(entries[1], u"C:\\Users\\Ren\u00e9\\NTUSER.DAT");
    EXPECT_EQ(entries[2], u"C:\\Windows\\system32\\config\\SYSTEM");
}

// All 5,000 entries come back and the last one is whole, so no count limit cuts the list.
TEST(ParseControlFile, ThousandsOfLines) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "C:\\file" + std::to_string(i) + "\r\n";
    const auto entries = Parse(text);
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_EQ(entries[4999], u"C:\\file4999");
}

TEST(NarrowText, KeepsEightBitCharactersAndMarksOthers) {
    // 0xE9 fits in one byte and stays; the euro sign does not and becomes '?'.
    EXPECT_EQ(NarrowText(u"C:\\caf\u00e9\u20ac"), "C:\\caf\xe9?");
}

} // namespace
} // namespace zendrel
