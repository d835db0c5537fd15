/*
 * Checks ListPageLinks, which turns page markup into a list of link text and address pairs, and
 * ReadPageLinks, which reads a page file by its path and lists its links or logs why it cannot.
 * The parser tests cover entity decoding, tag and attribute names in any case, a declared
 * encoding, truncated and binary input, and deep nesting. The file tests use a fixture whose
 * program folder and run log live on a scratch machine, so the warnings can be read back from
 * disk.
 */
#include "gui/window/console/page_links.h"

#include "gui/core/folders.h"
#include "gui/core/logs.h"
#include "platform/files.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lmx::console {

// gtest finds this PrintTo through PageLink's namespace, so a failed comparison prints each link
// as {text -> address}.
void PrintTo(const PageLink& link, std::ostream* out) {
    *out << "{" << link.text << " -> " << link.address << "}";
}

namespace {

TEST(ListPageLinks, ListsEveryLinkInOrder) {
    // Text across lines and inner tags comes out as "Search now"; upper-case A and HREF with
    // single quotes are read; entities are decoded in both text and address; the anchor without
    // href is skipped; an empty href or empty text is still listed.
    const std::string page = R"(<!DOCTYPE html><html><head><title>t</title></head><body>
<p>Scan <a href="action:START_SCAN:">Search
   <b>now</b></a> or <A HREF='action:ROLLBACK_RESTORE:3:'>Undo &amp; restore</A>.</p>
<a name="anchor">not a link</a><a href="https://example.com/?a=1&amp;b=2">Caf&eacute; &lt;x&gt;</a>
<a href="">empty</a><a href="action:TURBO:basic:on:"></a>
</body></html>)";
    const std::vector<PageLink> expected = {
        {"Search now", "action:START_SCAN:"},
        {"Undo & restore", "action:ROLLBACK_RESTORE:3:"},
        {"Caf\xC3\xA9 <x>", "https://example.com/?a=1&b=2"},
        {"empty", ""},
        {"", "action:TURBO:basic:on:"},
    };
    EXPECT_EQ(ListPageLinks(page), expected);
}

TEST(ListPageLinks, ReadsTheEncodingThePageDeclares) {
    // "Š" in windows-1250 is 0x8A; the same page in UTF-8 needs no declaration.
    const std::string ansi = "<html><head><meta http-equiv=\"Content-Type\" "
                             "content=\"text/html; charset=windows-1250\"></head>"
                             "<body><a href=\"action:START_SCAN:\">\x8A"
                             "ance</a></body></html>";
    // The windows-1250 byte must come out as the UTF-8 pair C5 A0.
    ASSERT_EQ(ListPageLinks(ansi).size(), 1u);
    EXPECT_EQ(ListPageLinks(ansi)[0].text, "\xC5\xA0"
                                           "ance");
    // With no charset declared, bytes that are already UTF-8 pass through unchanged.
    const std::string utf8 = "<a href=\"x\">\xC5\xA0"
                             "ance</a>";
    EXPECT_EQ(ListPageLinks(utf8)[0].text, "\xC5\xA0"
                                           "ance");
}

TEST(ListPageLinks, TakesWhatAnyBytesHold) {
    const std::string whole = "<html><body><a href=\"action:START_SCAN:\">Scan</a>"
                              "<a href=\"action:JUNK_CLEAN:\">Clean</a></body></html>";
    // Cut at every length: never a failure, at most the links the page had.
    for (size_t length = 0; length <= whole.size(); ++length)
        EXPECT_LE(ListPageLinks(std::string_view(whole).substr(0, length)).size(), 2u);
    // Cut just before "Clean", the second link has its opening tag and address but no text or
    // closing tag, and it is still listed.
    EXPECT_EQ(ListPageLinks(whole.substr(0, whole.find("Clean"))).size(), 2u);

    EXPECT_TRUE(ListPageLinks("").empty());
    // The explicit length keeps the leading NUL, where the plain char* constructor would stop at
    // it.
    EXPECT_TRUE(ListPageLinks(std::string("\0\x01\xff\xfe PK\x03\x04", 10)).empty());
    EXPECT_TRUE(ListPageLinks("just some words, no markup").empty());
    // Deep nesting is walked without recursion.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    deep += "<a href=\"action:X:\">x</a>";
    // At most one link may come back; the 100000 open divs only have to be walked without failing.
    EXPECT_LE(ListPageLinks(deep).size(), 1u);
}

// Points the program folder at a scratch machine's folder and starts a fresh run log there, so
// ReadPageLinks' warnings can be read from run.log.
class ReadPageLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folders().program = machine_.Folder();
        ResetRunLogState();
        StartRunLog();
    }
    // Reads the whole log in binary, so its bytes come back as written.
    std::string RunLog() {
        std::ifstream in(std::filesystem::path(machine_.NativeFolder()) / "run.log",
                         std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    platform::ScratchMachine machine_;
};

TEST_F(ReadPageLinksTest, ReadsThePageOrLogsWhyNot) {
    const std::filesystem::path native = machine_.NativeFolder();
    { std::ofstream(native / "index.htm") << "<a href=\"action:START_SCAN:\">Scan</a>"; }
    // Files are made through NativeFolder() for std::filesystem, while ReadPageLinks is given the
    // Folder() form with a backslash.
    EXPECT_EQ(ReadPageLinks(machine_.Folder() + "\\index.htm").size(), 1u);

    EXPECT_TRUE(ReadPageLinks(machine_.Folder() + "\\missing.htm").empty());
    EXPECT_NE(RunLog().find("WARNING: page cannot be read: "), std::string::npos);

    // A directory named like a page yields no links instead of a failure.
    std::filesystem::create_directory(native / "folder.htm");
    EXPECT_TRUE(ReadPageLinks(machine_.Folder() + "\\folder.htm").empty());

    // 50 MB: refused by its size, before anything is read.
    std::filesystem::resize_file(native / "index.htm", 50u * 1024 * 1024);
    EXPECT_TRUE(ReadPageLinks(machine_.Folder() + "\\index.htm").empty());
    EXPECT_NE(RunLog().find("WARNING: page too large to list its links: "), std::string::npos);
}

} // namespace
} // namespace lmx::console
