// The main page as HTML: every command link parses through lmx4's own parser to the action and
// arguments meant, and no text from outside becomes markup.
#include "companion/html.h"
#include "companion/main_page.h"
#include "tests/companion/page_sample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lmx::companion::testing {
namespace {

/// The href values of a page this renderer wrote (double-quoted, escaped).
std::vector<std::string> Hrefs(const std::string& page) {
    std::vector<std::string> hrefs;
    for (size_t at = page.find("href=\""); at != std::string::npos;
         at = page.find("href=\"", at + 1)) {
        // 6 is the length of href=" and the value runs to the next double quote. This relies on
        // escaping: a raw quote inside a value would cut it short.
        const size_t start = at + 6;
        hrefs.push_back(page.substr(start, page.find('"', start) - start));
    }
    return hrefs;
}

// The links are compared in order, so their count and order on the page must both match
// SampleLinks.
TEST(MainPage, EveryCommandLinkParsesToItsActionThroughTheDispatchParser) {
    std::vector<ExpectedLink> links;
    for (const std::string& href : Hrefs(RenderMainPage(SamplePageData())))
        links.push_back(LinkOf(href));
    EXPECT_EQ(links, SampleLinks());
}

TEST(MainPage, TextsFromOutsideStayText) {
    const std::string page = RenderMainPage(SamplePageData());
    // The page's only elements are its own: no script, no image, no bold from the data.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // Each hostile text must appear in the page in exactly the form HtmlText gives it.
    for (const std::string& text : kHostileTexts)
        EXPECT_NE(page.find(HtmlText(text)), std::string::npos) << text;
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The quoting rule in one line: a double quote becomes &quot;, & becomes &amp; and ' becomes
    // &#39;.
    EXPECT_NE(page.find("&quot;quoted&quot; &amp; &#39;single&#39;"), std::string::npos);
}

TEST(MainPage, EscapingKeepsThePageValidUtf8) {
    struct Case {
        std::string text;
        std::string html;
    };
    // NUL and bell are dropped, while tab and newline stay. Each byte that is not part of valid
    // UTF-8 becomes EF BF BD: the lone cp1252 byte gives one, the three-byte surrogate three, and
    // the cut two-byte start two.
    const Case cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {std::string("nul\0inside", 10), "nulinside"},
        {"tab\tand\nline", "tab\tand\nline"},
        {"bell\x07", "bell"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},               // été
        {"cp1252 \xE9t\xE9", "cp1252 \xEF\xBF\xBDt\xEF\xBF\xBD"}, // not UTF-8
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                 // beyond the BMP
        {"cut \xE6\x97", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlText(c.text), c.html) << c.text;
}

// The limit counts characters, not bytes. Three two-byte characters cut to 2 keep 4 bytes plus
// "...", and 1 MiB of 'x' cut to 120 gives 120 + 3 = 123 bytes; text within the limit gets no
// "...".
TEST(MainPage, ShortenedTextsNeverEndInsideACharacter) {
    EXPECT_EQ(ShortenText("abcdef", 3), "abc...");
    EXPECT_EQ(ShortenText("abc", 3), "abc");
    EXPECT_EQ(ShortenText("\xC5\xBD\xC5\xBD\xC5\xBD", 2), "\xC5\xBD\xC5\xBD...");
    EXPECT_EQ(ShortenText(std::string(1 << 20, 'x'), 120).size(), 123u);
}

TEST(MainPage, StatesShowWhatTheDataSays) {
    MainPageData data = SamplePageData();
    // The texts are swapped for markers, so the checks see which text each state chose.
    data.texts = {{"page_optimize_status4", "BADLY"},
                  {"page_firewall_active", "BLOCKED-NOW"},
                  {"page_firewall_unavailable", "NO-FIREWALL"},
                  {"page_speed_not_measured", "NOT-MEASURED"},
                  {"page_rollback_more", "%1 MORE"},
                  {"page_optimize_unfinished", "NOT-FINISHED"}};
    data.optimization = OptimizationStatus::kBad;
    // 5000 fills the %1 of page_rollback_more, giving "5000 MORE".
    data.rollbackSetsNotShown = 5000;
    std::string page = RenderMainPage(data);
    EXPECT_NE(page.find("BADLY"), std::string::npos);
    EXPECT_EQ(page.find("NOT-FINISHED"), std::string::npos);
    EXPECT_NE(page.find("5000 MORE"), std::string::npos);
    EXPECT_NE(page.find("NOT-MEASURED"), std::string::npos);
    // An unavailable firewall is never called a block.
    EXPECT_NE(page.find("NO-FIREWALL"), std::string::npos);
    EXPECT_EQ(page.find("BLOCKED-NOW"), std::string::npos);

    // A blocked firewall switches to the active text, and setting a speed replaces the
    // not-measured text.
    data.firewall = FirewallOutcome::kBlocked;
    data.internetSpeedMbps = 12.5;
    page = RenderMainPage(data);
    EXPECT_NE(page.find("BLOCKED-NOW"), std::string::npos);
    EXPECT_NE(page.find("12.5 Mbit/s"), std::string::npos);
    EXPECT_EQ(page.find("NOT-MEASURED"), std::string::npos);

    // A defragmentation that was stopped shows as not finished.
    data.optimizationUnfinished = true;
    page = RenderMainPage(data);
    EXPECT_NE(page.find("NOT-FINISHED"), std::string::npos);
}

TEST(MainPage, LocalizedTextsAreEscapedAndFilled) {
    MainPageData data = SamplePageData();
    data.texts = {{"page_scan_total", "Repairs <since> %1 & %2 %"}};
    data.totalRepairsSince = "<1/2/2024>";
    const std::string page = RenderMainPage(data);
    // %1 is filled with totalRepairsSince, which is escaped like the template. %2 has no value and
    // becomes empty, which leaves the double space, and the lone % stays as it is.
    EXPECT_NE(page.find("Repairs &lt;since&gt; &lt;1/2/2024&gt; &amp;  %"), std::string::npos);
}

} // namespace
} // namespace lmx::companion::testing
