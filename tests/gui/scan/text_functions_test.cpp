// The small text functions of the scan tests.
#include "gui/scan/text_functions.h"

#include <gtest/gtest.h>

namespace lmx {
namespace {

// IsGuidString takes the text by reference and trims it in place. A valid text is 38 characters
// with braces and dashes at fixed places, and the characters between them are not checked. One
// digit short, missing braces, a wrong separator or empty text all fail, and the empty text stays
// empty.
TEST(TextFunctions, IsGuidStringTrimsTheCallersText) {
    struct Case {
        std::string text;
        bool guid;
        std::string trimmed;
    };
    const Case cases[] = {
        {"{12345678-1234-1234-1234-123456789012}", true, "{12345678-1234-1234-1234-123456789012}"},
        {"  {12345678-1234-1234-1234-123456789012}\t", true,
         "{12345678-1234-1234-1234-123456789012}"},
        // Only the braces and dashes are looked at.
        {"{zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz}", true, "{zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz}"},
        {"{ΩΩΩΩΩΩΩΩ-1234-1234-1234-123456789012}", true, "{ΩΩΩΩΩΩΩΩ-1234-1234-1234-123456789012}"},
        {"{12345678-1234-1234-1234-12345678901}", false, "{12345678-1234-1234-1234-12345678901}"},
        {"12345678-1234-1234-1234-123456789012", false, "12345678-1234-1234-1234-123456789012"},
        {"{12345678_1234-1234-1234-123456789012}", false, "{12345678_1234-1234-1234-123456789012}"},
        {"(12345678-1234-1234-1234-123456789012)", false, "(12345678-1234-1234-1234-123456789012)"},
        {"", false, ""},
    };
    // Copies the case's text so each check trims its own copy.
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(IsGuidString(text), c.guid) << c.text;
        EXPECT_EQ(text, c.trimmed);
    }
}

// IsNumberText accepts surrounding spaces, a sign, the 32-bit limits and "1.5". It rejects
// 2147483648, a doubled sign and a thousands separator. StripTrailingBackslash removes one
// backslash only. SplitText trims each piece, keeps empty pieces, matches case-sensitively and
// returns the trimmed whole text for an empty separator.
TEST(TextFunctions, NumbersSplitsAndBackslashes) {
    for (const char* number : {"0", "42", " -7 ", "+3", "2147483647", "-2147483648", "1.5"})
        EXPECT_TRUE(IsNumberText(number)) << number;
    for (const char* text : {"", " ", "abc", "1a", "2147483648", "--1", "1,000", "."})
        EXPECT_FALSE(IsNumberText(text)) << text;

    EXPECT_EQ(StripTrailingBackslash("C:\\dir\\"), "C:\\dir");
    EXPECT_EQ(StripTrailingBackslash("C:\\dir\\\\"), "C:\\dir\\");
    EXPECT_EQ(StripTrailingBackslash("C:\\dir"), "C:\\dir");
    EXPECT_EQ(StripTrailingBackslash(""), "");

    using List = std::vector<std::string>;
    EXPECT_EQ(SplitText("a, b ,c", ","), (List{"a", "b", "c"}));
    EXPECT_EQ(SplitText("a,,b,", ","), (List{"a", "", "b", ""}));
    EXPECT_EQ(SplitText("", ","), (List{""}));
    EXPECT_EQ(SplitText("xAByABz", "AB"), (List{"x", "y", "z"}));
    EXPECT_EQ(SplitText("xaby", "AB"), (List{"xaby"})) << "case-sensitive";
    EXPECT_EQ(SplitText(" whole ", ""), (List{"whole"}));
}

// FoldCase makes Latin and Greek names equal regardless of case. WindowsLength counts UTF-16
// units, so an emoji counts as 2.
TEST(TextFunctions, FoldCaseAndLength) {
    EXPECT_EQ(FoldCase("Shell32.DLL"), FoldCase("shell32.dll"));
    EXPECT_EQ(FoldCase("ΑΡΧΕΙΟ.dll"), FoldCase("αρχειο.DLL"));
    EXPECT_NE(FoldCase("a.dll"), FoldCase("b.dll"));
    EXPECT_EQ(WindowsLength("abc"), 3u);
    EXPECT_EQ(WindowsLength("Ωμ"), 2u);
    EXPECT_EQ(WindowsLength("日本"), 2u);
    EXPECT_EQ(WindowsLength("😀"), 2u) << "a surrogate pair";
}

} // namespace
} // namespace lmx
