/*
 * Checks ParsePageAction, which splits an action: address into an upper-cased, trimmed action
 * name, the trimmed colon-separated parts and the text that follows the name. Other schemes, an
 * upper-case ACTION: prefix and a leading space are rejected. The last test carries NUL and
 * control bytes, thousands of colons and a 64 KB address through unchanged.
 */
#include "gui/window/page_action.h"

#include <gtest/gtest.h>

namespace lmx {
namespace {

TEST(ParsePageAction, TakesAddressesApart) {
    struct Case {
        std::string_view address;
        std::string_view action;
        std::vector<std::string> parts;
        std::string_view rest;
    };
    // rest is what follows the name, with one colon dropped when it comes directly after it:
    // "action:::" leaves ":", and in the ROLLBACK_RESTORE case the space before the colon keeps "
    // : 3 :" whole.
    const Case cases[] = {
        {"action:START_SCAN:", "START_SCAN", {"START_SCAN", ""}, ""},
        {"action:start_scan:", "START_SCAN", {"start_scan", ""}, ""},
        {"action:START_SCAN", "START_SCAN", {"START_SCAN"}, ""},
        {"action:", "", {""}, ""},
        {"action: ROLLBACK_RESTORE : 3 :",
         "ROLLBACK_RESTORE",
         {"ROLLBACK_RESTORE", "3", ""},
         " : 3 :"},
        {"action:TURBO:basic:On:", "TURBO", {"TURBO", "basic", "On", ""}, "basic:On:"},
        {"action:LINK_BLANK:https://example.com:8080/a?b=c:d",
         "LINK_BLANK",
         {"LINK_BLANK", "https", "//example.com", "8080/a?b=c", "d"},
         "https://example.com:8080/a?b=c:d"},
        {"action:::", "", {"", "", ""}, ":"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<PageAction> parsed = ParsePageAction(c.address);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->action, c.action);
        EXPECT_EQ(parsed->parts, c.parts);
        EXPECT_EQ(parsed->rest, c.rest);
    }
}

TEST(ParsePageAction, LeavesOtherAddressesToTheBrowser) {
    // The prefix is matched exactly, so "ACTION:" and a leading space are not actions.
    for (std::string_view address : {"", "action", "ACTION:START_SCAN:", "https://example.com/",
                                     "file:///C:/index.htm", " action:START_SCAN:"})
        EXPECT_FALSE(ParsePageAction(address).has_value()) << address;
}

TEST(ParsePageAction, CarriesAnyBytesAndLength) {
    // The 25 explicit bytes keep the NUL and the final colon; Part counts from 0 with the name as
    // part 0, and Part(9), past the end, gives "".
    const std::string control = std::string("action:KILL_PROGRAM:1\0\x01\x7f:", 25);
    const std::optional<PageAction> withControl = ParsePageAction(control);
    ASSERT_TRUE(withControl.has_value());
    EXPECT_EQ(withControl->Part(2), std::string("1\0\x01\x7f", 4));
    EXPECT_EQ(withControl->Part(9), "");

    // X followed by 20000 colons splits into X plus 20000 empty parts, 20001 in all.
    const std::string colons = "action:X" + std::string(20000, ':');
    const std::optional<PageAction> manyParts = ParsePageAction(colons);
    ASSERT_TRUE(manyParts.has_value());
    EXPECT_EQ(manyParts->parts.size(), 20001u);

    const std::string longAddress = "action:LINK_BLANK:https://h/" + std::string(65536, 'a');
    EXPECT_EQ(ParsePageAction(longAddress)->rest.size(), 65536u + 10);
}

} // namespace
} // namespace lmx
