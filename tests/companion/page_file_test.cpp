// Putting the page in place: a reader sees the old page or the new one; a page the browser
// holds locked keeps the old one, and the log says so.
#include "companion/bandprobe.h"
#include "companion/page_file.h"
#include "tests/companion/companion_fixture.h"

#include <gtest/gtest.h>

namespace lmx::companion::testing {
namespace {

using PageFile = CompanionTest;

TEST_F(PageFile, NewPageReplacesTheOldOneWhole) {
    const std::string page = ToolsFile("index.htm");
    ASSERT_TRUE(PutFileInPlace(page, "old page"));
    ASSERT_TRUE(RenderPages());
    const std::string html = ReadBytes(page);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("</html>"), std::string::npos);
    EXPECT_EQ(ReadBytes(page + ".tmp"), "<missing>");
}

TEST_F(PageFile, ALockedPageStaysAndTheLogSaysWhy) {
    const std::string page = ToolsFile("index.htm");
    ASSERT_TRUE(PutFileInPlace(page, "old page"));
    {
        platform::File locked;
        ASSERT_EQ(platform::OpenExclusive(page, locked), platform::kSuccess);
        EXPECT_FALSE(RenderPages());
    }
    EXPECT_EQ(ReadBytes(page), "old page");
    EXPECT_EQ(ReadBytes(page + ".tmp"), "<missing>");
    const std::string log = ReadBytes(ToolsFile("bandprobe.log"));
    EXPECT_NE(log.find("cannot replace " + page + " (held open or read-only)"), std::string::npos)
        << log;
    // Once the browser lets go, the next refresh puts the page in place.
    EXPECT_TRUE(RenderPages());
    EXPECT_NE(ReadBytes(page), "old page");
}

TEST_F(PageFile, AMissingToolsFolderLosesThePageOnly) {
    Folders().programData = machine_.Folder() + "\\NoSuchFolder";
    EXPECT_FALSE(RenderPages());
    EXPECT_FALSE(PutFileInPlace("", "x"));
}

} // namespace
} // namespace lmx::companion::testing
