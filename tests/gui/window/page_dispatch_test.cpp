// The page actions: every row of the table, names in any case, missing and bad arguments,
// unknown actions, the addresses LINK_BLANK opens, and page addresses that are no commands.
#include "window_fixture.h"

#include "../scan/scan_options_guard.h"

#include "gui/core/options.h"
#include "gui/repair/rollback.h"
#include "gui/scan/scan_run.h"
#include "gui/window/program_start.h"

namespace lmx::testing {
namespace {

// Each window seam is replaced by a lambda that appends a word to record, so the tests see which
// seams ran and in what order. The view's calls are cleared after LoadWindow, so only calls made
// by the navigations are checked.
class PageDispatchTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        seams_.RunOptimization = [this](int32_t level) {
            record.push_back("optimize " + std::to_string(level));
        };
        seams_.ShowOptionsWindow = [this] { record.push_back("options window"); };
        seams_.ClickUpdate = [this] { record.push_back("update"); };
        seams_.EnableDisableServices = [this] { record.push_back("services"); };
        seams_.OpenLink = [this](const std::string& address, bool decorate) {
            record.push_back((decorate ? "open decorated " : "open ") + address);
        };
        seams_.RemoveOldAutostart = [this] { record.push_back("old autostart"); };
        LoadWindow();
        view_.calls.clear();
    }

    /// Navigates to the address; true when the navigation was cancelled.
    bool Navigate(std::string_view address) { return window_->OnBeforeNavigate2(address); }

    // Actions leave a word such as refresh_pages in the tools folder's command file, ending in
    // CRLF.
    std::string CommandFile() const { return ReadBytes(ToolsFile("command")); }

    std::vector<std::string> record;
};

TEST_F(PageDispatchTest, ScanStartsInAnyCase) {
    for (const char* address : {"action:START_SCAN:", "action:start_scan:", "action:Start_Scan"}) {
        SCOPED_TRACE(address);
        // A busy program lets StartScan only check, so the routing shows without a scan.
        Globals().ProgramState = ProgramStateCode::Scanning;
        // The log is reset for each address, so its last two lines come from this navigation
        // alone.
        ResetRunLogState();
        // true means the navigation was cancelled: the action is handled here, not followed.
        EXPECT_TRUE(Navigate(address));
        const std::vector<std::string> log = RunLogTexts();
        ASSERT_GE(log.size(), 2u);
        // end()[-2] is the line before the last one: the dispatcher logs the invoked action, then
        // StartScan logs its check.
        EXPECT_TRUE(log.end()[-2].starts_with("invoked action: "));
        EXPECT_EQ(log.back(), "Form1.Check");
    }
}

TEST_F(PageDispatchTest, RowsOfLaterPartsDoTheirShareAndCallTheirSeams) {
    EXPECT_TRUE(Navigate("action:START_OPTIMIZE:"));
    EXPECT_TRUE(Navigate("action:click_options:"));
    EXPECT_TRUE(Navigate("action:CLICK_OPTIONS:"));
    EXPECT_TRUE(Navigate("action:CLICK_UPDATE:"));
    EXPECT_TRUE(Navigate("action:CLICK_HOME:"));
    // Five navigations record six entries; options in lower and upper case both reach the seam,
    // and CLICK_HOME opens the maker's home page with decorate set.
    EXPECT_EQ(record, (std::vector<std::string>{"optimize 0", "old autostart", "options window",
                                                "options window", "update",
                                                "open decorated " + MakerHomePageLink()}));
    // The progress panel is shown for the optimization that was started.
    EXPECT_TRUE(view_.ControlVisible(WindowControl::picProgressInfo));
    EXPECT_TRUE(RunLogHas("btnOptions_Click"));
    // Each options action waits 16 x 50 ms, so two options navigations give two waits.
    EXPECT_EQ(view_.Count("wait window 16 x 50 ms"), 2); // the options' RefreshPages
}

TEST_F(PageDispatchTest, EmptySeamsAreSkippedWithALogLine) {
    // With every seam empty, each action logs "<name>: not available" instead of calling an empty
    // std::function, which would throw.
    seams_ = WindowSeams{};
    for (const char* address :
         {"action:START_OPTIMIZE:", "action:CLICK_UPDATE:", "action:CLICK_HOME:",
          "action:CLICK_OPTIONS:", "action:LINK_BLANK:https://example.com/"})
        EXPECT_TRUE(Navigate(address)) << address;
    for (const char* line : {"RunOptimization: not available", "ClickUpdate: not available",
                             "OpenLink: not available", "ShowOptionsWindow: not available"})
        EXPECT_TRUE(RunLogHas(line)) << line;
    // Without the optimizer the page comes back instead of an empty progress panel.
    EXPECT_TRUE(view_.ControlVisible(WindowControl::picInternet));
    EXPECT_FALSE(view_.ControlVisible(WindowControl::picProgressInfo));
}

TEST_F(PageDispatchTest, SwitchesSetTheirOptionsAndTellTheCompanion) {
    struct Case {
        const char* address;
        // A pointer to the myOptions accessor that the address should change, so one table covers
        // all four switches.
        myBool& (myOptions::*option)() noexcept;
        bool value;
    };
    // Only "on", in any case, switches an option on: "yes" and a missing value both switch it off.
    const Case cases[] = {
        {"action:TURBO:basic:on:", &myOptions::turbo_basic, true},
        {"action:TURBO:BASIC:off:", &myOptions::turbo_basic, false},
        {"action:TURBO:Advanced:ON", &myOptions::turbo_advanced, true},
        {"action:TURBO:network:yes:", &myOptions::turbo_network, false},
        {"action:TURBO:network:On:", &myOptions::turbo_network, true},
        {"action:FIREWALL_BLOCK:on:", &myOptions::block_spy_ips, true},
        {"action:firewall_block:", &myOptions::block_spy_ips, false},
        {"action:JUNK_AUTORUN:ON:", &myOptions::junk_autorun, true},
        {"action:JUNK_AUTORUN:off:", &myOptions::junk_autorun, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_TRUE(Navigate(c.address));
        EXPECT_EQ((Options().*c.option)().value(), c.value);
        // Reading the value again after Reload shows it was stored, not only set in memory.
        Options().Reload(); // and it is stored
        EXPECT_EQ((Options().*c.option)().value(), c.value);
    }
    // TURBO: refresh, services, then the refresh word once more; an unknown profile changes
    // nothing but still refreshes.
    record.clear();
    // turbo_basic is on before the unknown profile "ultra", so still finding it on shows that
    // nothing changed.
    Options().turbo_basic().value(true);
    EXPECT_TRUE(Navigate("action:TURBO:ultra:on:"));
    EXPECT_TRUE(Options().turbo_basic().value());
    EXPECT_EQ(record, std::vector<std::string>{"services"});
    EXPECT_EQ(CommandFile(), "refresh_pages\r\n");
    // FIREWALL_BLOCK starts the companion with -w, by its full path.
    EXPECT_EQ(
        std::count(commands.begin(), commands.end(), "start " + InProgram("bandprobe.exe") + " -w"),
        2);
}

TEST_F(PageDispatchTest, JunkCleanWritesItsWordWaitsAndReloads) {
    view_.pageExists = true;
    EXPECT_TRUE(Navigate("action:JUNK_CLEAN:"));
    EXPECT_EQ(CommandFile(), "junk_clean\r\n");
    const auto wait = std::find(view_.calls.begin(), view_.calls.end(), "wait window 16 x 50 ms");
    ASSERT_NE(wait, view_.calls.end());
    // Searching for the reload from the wait's position checks that it comes after the wait.
    EXPECT_NE(std::find(wait, view_.calls.end(), "reload"), view_.calls.end());
}

TEST_F(PageDispatchTest, KillProgramAsksKillsAndRefreshes) {
    view_.pageExists = true;
    // Answers are handed to the message boxes in order; the third navigation below gets none and
    // is answered No.
    view_.answers = {MessageBoxAnswer::Yes};
    EXPECT_TRUE(Navigate("action:KILL_PROGRAM:1234:"));
    EXPECT_EQ(commands, std::vector<std::string>{"kill 1234"});
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text, "End the program?");
    EXPECT_EQ(view_.boxes[0].caption, "Lumavex");
    EXPECT_EQ(view_.boxes[0].buttons, MessageBoxButtons::YesNo);
    EXPECT_EQ(CommandFile(), "refresh_network\r\n");
    EXPECT_EQ(view_.calls.back(), "reload");
    // 1.5 s in steps of 50 ms is 30 rounds of pending events.
    EXPECT_GE(view_.pendingEventRounds, 30); // the 1.5 s wait keeps the window alive

    // A failed kill is still recorded in commands and is followed by an error box with only an OK
    // button.
    killSucceeds = false;
    view_.answers = {MessageBoxAnswer::Yes};
    EXPECT_TRUE(Navigate("action:KILL_PROGRAM:77"));
    EXPECT_EQ(view_.boxes.back().text, "Could not end it");
    EXPECT_EQ(view_.boxes.back().buttons, MessageBoxButtons::Ok);

    // No: nothing is killed.
    EXPECT_TRUE(Navigate("action:KILL_PROGRAM:5:"));
    EXPECT_EQ(commands.size(), 2u);
}

// Only whole decimal numbers above zero that fit are taken: zero, signs, hex, fractions, trailing
// letters and 4294967296 (one past the largest 32-bit unsigned value) are refused, with no box and
// no kill.
TEST_F(PageDispatchTest, KillProgramIgnoresIdsThatAreNoWholeNumberAboveZero) {
    for (const char* address :
         {"action:KILL_PROGRAM:", "action:KILL_PROGRAM",
          "action:KILL_PROGRAM:0:", "action:KILL_PROGRAM:-4:", "action:KILL_PROGRAM:12abc:",
          "action:KILL_PROGRAM:1.5:", "action:KILL_PROGRAM:4294967296:",
          "action:KILL_PROGRAM:0x10:", "action:KILL_PROGRAM:+7:"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(Navigate(address));
    }
    EXPECT_TRUE(view_.boxes.empty());
    EXPECT_TRUE(commands.empty());
    // A value that is present but not a number is named in the log line.
    EXPECT_TRUE(RunLogHas("KILL_PROGRAM: no process id: 12abc"));
}

TEST_F(PageDispatchTest, RollbackRestoreAsksRestoresAndReports) {
    Roollback().Reload();
    // No set 3 in an empty store: the restore fails and no success is reported.
    view_.answers = {MessageBoxAnswer::Yes};
    EXPECT_TRUE(Navigate("action:ROLLBACK_RESTORE:3:"));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text, "Undo the repair?");
    EXPECT_EQ(view_.boxes[0].caption, "Undo");
    EXPECT_TRUE(RunLogHas("ROLLBACK_RESTORE: set not restored: 3"));
    // Even a failed restore writes refresh_pages.
    EXPECT_EQ(CommandFile(), "refresh_pages\r\n");

    // A set made by this process restores, then the finished box.
    ASSERT_TRUE(Roollback().NewSet());
    Roollback().FinishSet();
    // The new set is the last one, so its number is the count of sets; in the empty store that is
    // 1.
    const std::string number = std::to_string(Roollback().Sets().size());
    view_.answers = {MessageBoxAnswer::Yes};
    EXPECT_TRUE(Navigate("action:ROLLBACK_RESTORE:" + number + ":"));
    EXPECT_EQ(view_.boxes.back().text, "Undone");
    EXPECT_EQ(view_.boxes.back().caption, "Undo finished");

    // No, a missing number, a busy program: no restore.
    const size_t boxes = view_.boxes.size();
    EXPECT_TRUE(Navigate("action:ROLLBACK_RESTORE:1:")); // answered No
    EXPECT_TRUE(Navigate("action:ROLLBACK_RESTORE::"));
    Globals().ProgramState = ProgramStateCode::Repairing;
    EXPECT_TRUE(Navigate("action:ROLLBACK_RESTORE:1:"));
    EXPECT_EQ(view_.boxes.size(), boxes + 1);
    EXPECT_TRUE(RunLogHas("ROLLBACK_RESTORE: no set number"));
    EXPECT_TRUE(RunLogHas("ROLLBACK_RESTORE: the program is busy"));
    Roollback().Reload();
}

// Only http and https, in any case, are opened, with the outer spaces trimmed and every colon
// after LINK_BLANK kept; paths, file URLs, other schemes, UNC shares and lookalike schemes are
// ignored.
TEST_F(PageDispatchTest, LinkBlankOpensOnlyWebAddressesWithEveryColon) {
    struct Case {
        std::string address;
        std::string opened; ///< empty: ignored
    };
    const Case cases[] = {
        {"action:LINK_BLANK:https://example.com:8080/a?b=c:d", "https://example.com:8080/a?b=c:d"},
        {"action:link_blank:http://example.com/x?t=1:2:3", "http://example.com/x?t=1:2:3"},
        {"action:LINK_BLANK: HTTPS://Example.com/ ", "HTTPS://Example.com/"},
        {"action:LINK_BLANK:C:\\Windows\\System32\\cmd.exe", ""},
        {"action:LINK_BLANK:file:///C:/Windows/System32/calc.exe", ""},
        {"action:LINK_BLANK:ms-settings:privacy", ""},
        {"action:LINK_BLANK:\\\\server\\share\\run.exe", ""},
        {"action:LINK_BLANK:javascript:alert(1)", ""},
        {"action:LINK_BLANK:httpx://example.com/", ""},
        {"action:LINK_BLANK:", ""},
        {"action:LINK_BLANK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        record.clear();
        EXPECT_TRUE(Navigate(c.address));
        // An ignored address calls no seam at all.
        if (c.opened.empty())
            EXPECT_TRUE(record.empty());
        else
            EXPECT_EQ(record, std::vector<std::string>{"open " + c.opened});
    }
    EXPECT_TRUE(RunLogHas("LINK_BLANK: not a web address, ignored: ms-settings:privacy"));
}

TEST_F(PageDispatchTest, OtherAddressesAreFollowedAndUnknownActionsOnlyLogged) {
    const int pictures = view_.CountPrefix("navigate");
    // Addresses that are not actions return false, so the browser follows them, and no navigate
    // call is added to the view.
    EXPECT_FALSE(Navigate("https://example.com/"));
    EXPECT_FALSE(Navigate("file:///C:/index.htm"));
    EXPECT_EQ(view_.CountPrefix("navigate"), pictures);
    EXPECT_TRUE(RunLogTexts().back().starts_with("ERROR file is missing: ")); // a new picture

    const size_t calls = view_.calls.size();
    // FORMAT_DISK has no row in the table: it is only logged as invoked, with no seam and no view
    // call.
    EXPECT_TRUE(Navigate("action:FORMAT_DISK:C:"));
    EXPECT_TRUE(RunLogHas("invoked action: FORMAT_DISK"));
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(view_.calls.size(), calls);
}

TEST_F(PageDispatchTest, BadAddressesNeverCrash) {
    using namespace std::string_literals;
    // The s suffix makes std::string literals that keep their embedded NULs; a plain literal would
    // end at the first \0.
    const std::string nulAndControls = "action:TURBO\0:\x01\x02:\r\n:"s;
    const std::string addresses[] = {
        "",
        "action:",
        "action:" + std::string(5000, ':'),
        "action:LINK_BLANK:" + std::string(65536, 'a'),
        "action:" + std::string(65536, 'x'),
        nulAndControls,
        "action:KILL_PROGRAM:\0\x7f\x7f"s,
    };
    // Return values are not checked; what matters is that nothing fails and no command, box or
    // seam call results.
    for (const std::string& address : addresses)
        window_->OnBeforeNavigate2(address);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(view_.boxes.empty());
    EXPECT_TRUE(record.empty());
}

TEST_F(PageDispatchTest, ScanFromThePageRunsThroughTheWindowsSteps) {
    OptionsGuard options;
    // With every scan option off, the scan run through the window's steps finds nothing, so
    // results.htm reports 0 problems.
    OptionsGuard::SetAll(false);
    ConnectScanSteps(*window_);
    EXPECT_TRUE(Navigate("action:START_SCAN:"));
    // The steps are emptied once the scan returns, so none still refers to this test's window.
    ScanRunSeams() = ScanRunSteps{};
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    EXPECT_TRUE(ReadBytes(InProgram("results.htm")).find("<h2>0 problems on ") !=
                std::string::npos);
    EXPECT_EQ(ReadBytes(ToolsFile("command")), "refresh_pages\r\n");
    EXPECT_TRUE(view_.Has("wait window 16 x 50 ms"));
    EXPECT_TRUE(view_.Has("focus")); // the visible window gets the focus, no notification
    EXPECT_TRUE(view_.notifications.empty());
    EXPECT_TRUE(view_.ControlVisible(WindowControl::picInternet));
}

} // namespace
} // namespace lmx::testing
