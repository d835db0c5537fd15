// The results page: the head once, one section per scan, every text escaped.
#include "window_fixture.h"

#include "gui/scan/problem.h"
#include "gui/window/results_report.h"
#include "platform/clock.h"

namespace lmx::testing {
namespace {

// Helpers over the window fixture that fill the problem collection and read back the page
// SaveResults writes.
class ResultsReportTest : public WindowTest {
protected:
    // Each call appends one problem; the fixture clears the collection before and after each test,
    // so every test starts from zero problems.
    void AddProblem(const std::string& name, const std::string& description) {
        auto problem = std::make_shared<Problem>();
        problem->SetPName(name);
        problem->pDescription = description;
        ProblemCollection().Add(problem);
    }
    // Read as raw bytes so that CRLF line ends, numeric references and any non-ASCII byte are
    // compared exactly.
    std::string Page() const { return ReadBytes(InProgram("results.htm")); }
    // Built from the platform clock rather than the fixture's scripted one; the expectations
    // compare it with the date in the page's headings.
    static std::string Today() { return platform::ShortDateText(platform::LocalTime()); }
};

// With no page yet, the title text gets the program name for %1, and its one non-ASCII letter, ý
// (code point 253), is written as &#253;.
TEST_F(ResultsReportTest, FirstScanWithoutProblemsWritesTheHeadAndAnEmptySection) {
    SaveResults();
    const std::string expected =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><html><head><title>"
        "V&#253;sledky Lumavex</title></head><body>\r\n"
        "<h1>V&#253;sledky Lumavex</h1>\r\n"
        "\r\n"
        "<h2>0 problems on " +
        Today() + "</h2>\r\n<hr />\r\n";
    // A blank line separates the h1 from the count heading, and the section ends with a rule even
    // when it lists no problem.
    EXPECT_EQ(Page(), expected);
    EXPECT_EQ(RunLogTexts().back(), "SaveResults");
}

TEST_F(ResultsReportTest, LaterScansAppendSectionsAfterAnEarlierPage) {
    // A page of an earlier version, with its own bytes, stays as it is.
    const std::string earlier = "<html><body>\r\n<h1>Star\xe9</h1>\r\n";
    // An existing file is only appended to: its raw non-ASCII byte stays as it is and no second
    // head is written.
    WriteBytes(InProgram("results.htm"), earlier);
    AddProblem("Run entry", "Missing program C:\\a.exe");
    AddProblem("Font", "Missing font");
    SaveResults();
    const std::string page = Page();
    ASSERT_TRUE(page.starts_with(earlier + "<h2>2 problems on "));
    EXPECT_EQ(page.find("<!DOCTYPE"), std::string::npos);
    const std::vector<std::string> lines = Lines(InProgram("results.htm"));
    // The two earlier lines plus the count heading and its rule make 4; each problem adds 6: <p>,
    // the bold line, the description, </p>, a rule and a blank line.
    ASSERT_EQ(lines.size(), 4u + 2 * 6);
    EXPECT_EQ(lines[3], "<hr />");
    EXPECT_EQ(lines[4], "<p>");
    EXPECT_TRUE(lines[5].starts_with("<strong>" + Today() + " ")) << lines[5];
    EXPECT_TRUE(lines[5].ends_with(": : Run entry</strong><br />")) << lines[5];
    EXPECT_EQ(lines[6], "Missing program C:\\a.exe");
    EXPECT_EQ(lines[7], "</p>");
    EXPECT_EQ(lines[8], "<hr />");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[12], "Missing font");
}

TEST_F(ResultsReportTest, HostileAndForeignNamesStayText) {
    // The literal "&amp;" in the name is escaped again, giving "&amp;amp;", because escaping does
    // not recognise existing references.
    AddProblem("<script>alert(\"x\")</script>&amp;",
               "Key \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
    SaveResults();
    const std::string page = Page();
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;amp;</strong>"),
              std::string::npos);
    // Each multi-byte UTF-8 character becomes one decimal reference, and the four-byte one stays a
    // single reference, not a surrogate pair.
    EXPECT_NE(page.find("Key &#26085;&#26412; &#128512;\r\n"), std::string::npos);
    for (char c : page)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST_F(ResultsReportTest, EscapesEveryMarkupCharacterAndBadBytes) {
    const struct {
        std::string text;
        std::string page;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"\xc3\xa9\xe2\x82\xac", "&#233;&#8364;"},
        {"\xff\xc3", "&#65533;&#65533;"},
        {"\xe2\x82", "&#65533;&#65533;"},
        {"", ""},
    };
    // Each invalid byte becomes its own &#65533;: 0xff is never valid UTF-8, a lead byte at the
    // end has no continuation, and a cut-short three-byte sequence gives two references, not one.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeForPage(c.text), c.page) << c.text;
}

// A folder at the page's path makes the write fail; SaveResults logs the error and returns
// normally.
TEST_F(ResultsReportTest, UnwritablePageIsLoggedAndTheScanGoesOn) {
    ASSERT_EQ(platform::CreateFolder(InProgram("results.htm")), platform::kSuccess);
    AddProblem("a", "b");
    SaveResults();
    EXPECT_TRUE(RunLogTexts().back().starts_with("Error in SaveResults, error "))
        << RunLogTexts().back();
}

TEST_F(ResultsReportTest, FillsTheScansResultsStep) {
    ScanRunSteps steps;
    UseResultsInScan(steps);
    ASSERT_TRUE(steps.SaveResults);
    steps.SaveResults();
    EXPECT_TRUE(Page().starts_with("<!DOCTYPE"));
}

} // namespace
} // namespace lmx::testing
