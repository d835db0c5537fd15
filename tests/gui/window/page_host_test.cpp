// The page host: creating the page control and repairing the browser, the refresh policy with
// its four complete reloads, the pending page, the page's own quit, the command file, the
// companion tool and starting commands without waiting.
#include "window_fixture.h"

namespace lmx::testing {
namespace {

// The fixture adds nothing to WindowTest, so each case below starts from the same recording view,
// fake commands and log files that WindowTest provides.
class PageHostTest : public WindowTest {};

TEST_F(PageHostTest, FirstFourVisibleTicksReloadCompletely) {
    // Window ticks that pass while the window sits in the tray create the page but do not use up
    // the complete reloads, so the first tick here gives one creation and no complete reload.
    LoadWindow(true); // in the tray: hidden ticks do not count
    window_->OnTimer(kRefresh2Timer);
    EXPECT_EQ(view_.pageCreations, 1);
    EXPECT_TRUE(view_.pageExists);
    EXPECT_EQ(view_.Count("reload completely"), 0);
    window_->RestoreFromTray();
    // Six visible ticks yield only four complete reloads: ticks 0 to 3 reload completely, and
    // ticks 4 and 5 add none because the counter has reached its limit of four.
    for (int tick = 0; tick < 6; ++tick)
        window_->OnTimer(kRefresh2Timer);
    EXPECT_EQ(view_.Count("reload completely"), 4);
    EXPECT_EQ(window_->CompleteRefreshCount(), 4);
    EXPECT_EQ(view_.pageCreations, 1); // once placed, never made again
    // The character picture's click reloads completely at any time.
    window_->OnCharacterPictureClick();
    // The click adds a fifth complete reload even though the timer's four are used up.
    EXPECT_EQ(view_.Count("reload completely"), 5);
}

TEST_F(PageHostTest, ActivationDuringARunKeepsTheProgressPanel) {
    LoadWindow();
    // While a scan runs, activation leaves the progress panel up; once the state is back to Idle,
    // the same activation puts picInternet back.
    window_->ShowPictureBox("progress");
    Globals().ProgramState = ProgramStateCode::Scanning;
    window_->OnActivate();
    EXPECT_TRUE(view_.ControlVisible(WindowControl::picProgressInfo));
    EXPECT_FALSE(view_.ControlVisible(WindowControl::picInternet));
    Globals().ProgramState = ProgramStateCode::Idle;
    window_->OnActivate();
    EXPECT_TRUE(view_.ControlVisible(WindowControl::picInternet));
    // The edge value 2 comes from RecordingView's fixed CxEdge metric, and 15 twips per pixel
    // matches 1440 twips per inch over the view's 96 logical pixels.
    EXPECT_TRUE(RunLogHas("SM_CXEDGE: 2"));
    EXPECT_TRUE(RunLogHas("Screen.TwipsPerPixelX: 15"));
}

TEST_F(PageHostTest, ScheduleTickAndLoadReloadWhenThePageShows) {
    int schedules = 0;
    seams_.RunSchedules = [&] { ++schedules; };
    // Marking the page as already existing lets the load's own plain reload reach it without a
    // creation step.
    view_.pageExists = true;
    LoadWindow();
    EXPECT_EQ(view_.Count("reload"), 1); // the load's reload
    window_->OnTimer(kScheduleTimer);
    EXPECT_EQ(view_.Count("reload"), 2);
    window_->ShowPictureBox("progress");
    window_->OnTimer(kScheduleTimer);
    // With the progress box shown, the schedule tick still runs the schedules (two in all) but
    // skips the page reload.
    EXPECT_EQ(view_.Count("reload"), 2);
    EXPECT_EQ(schedules, 2);
}

// The activation finds index.htm absent and keeps it as the pending page; a refresh-1 tick opens
// it only once the file exists and the window is visible, and then clears the pending page.
TEST_F(PageHostTest, MissingPageIsOpenedWhenItAppearsWhileVisible) {
    LoadWindow();
    window_->OnActivate();
    const std::string page = ToolsFile("index.htm");
    EXPECT_EQ(window_->PendingPage(), page);
    window_->OnTimer(kRefresh1Timer);
    EXPECT_EQ(view_.CountPrefix("navigate"), 0);
    WriteBytes(page, "<html></html>");
    window_->GotoTray();
    window_->OnTimer(kRefresh1Timer); // hidden: waits
    EXPECT_EQ(view_.CountPrefix("navigate"), 0);
    window_->RestoreFromTray();
    window_->OnTimer(kRefresh1Timer);
    EXPECT_TRUE(view_.Has("navigate " + page));
    EXPECT_EQ(window_->PendingPage(), "");
    // Now "main" opens it at once.
    window_->ShowPictureBox("main");
    // The count is two: one navigation came from the refresh tick, and one from showing "main".
    EXPECT_EQ(view_.Count("navigate " + page), 2);
}

// A page control that cannot be created makes the first activation register ten libraries by their
// full system32 path, each waited on for up to 20000 ms, and then show a single box.
TEST_F(PageHostTest, BrokenBrowserIsRepairedOnceByFullPathsThenReported) {
    view_.canCreatePage = false;
    LoadWindow();
    window_->OnActivate();
    ASSERT_EQ(commands.size(), 10u);
    EXPECT_EQ(commands[0],
              "wait " + system32_ + "\\regsvr32.exe softpub.dll /s (logged, 20000 ms)");
    EXPECT_EQ(commands[9],
              "wait " + system32_ + "\\regsvr32.exe wininet.dll /s (logged, 20000 ms)");
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text, "The page view is broken");
    // The next activation and the 2-second timer only try to create it again.
    window_->OnActivate();
    window_->OnTimer(kRefresh2Timer);
    EXPECT_EQ(commands.size(), 10u);
    EXPECT_EQ(view_.boxes.size(), 1u);
    view_.canCreatePage = true;
    window_->OnTimer(kRefresh2Timer);
    EXPECT_TRUE(view_.pageExists);
}

// While a scan runs, a failed browser still gets the ten registration commands, but no box
// interrupts the run.
TEST_F(PageHostTest, BrowserFailureWhileBusyShowsNoBox) {
    view_.canCreatePage = false;
    Globals().ProgramState = ProgramStateCode::Scanning;
    window_->EnsureBrowser(true);
    EXPECT_TRUE(view_.boxes.empty());
    EXPECT_EQ(commands.size(), 10u);
}

TEST_F(PageHostTest, PageQuitClosesTheProgramOneSecondLater) {
    LoadWindow();
    window_->OnPageQuit();
    // The page's quit only arms the late-closer timer for 1000 ms; the unload itself waits for
    // that timer's tick.
    EXPECT_EQ(view_.timers[kLateCloserTimer], 1000u);
    EXPECT_FALSE(window_->Unloaded());
    window_->OnTimer(kLateCloserTimer);
    EXPECT_TRUE(window_->Unloaded());
    EXPECT_EQ(view_.quitCode, 0);
    EXPECT_TRUE(RunLogHas("mnuClose_Click: unloading"));
}

TEST_F(PageHostTest, RefreshPagesWritesTheWordWaitsAndReloadsUnderTheWaitCursor) {
    view_.pageExists = true;
    window_->RefreshPages();
    EXPECT_EQ(ReadBytes(ToolsFile("command")), "refresh_pages\r\n");
    const std::vector<std::string> expected = {"cursor wait", "wait window 16 x 50 ms", "focus",
                                               "reload", "cursor arrow"};
    // The last five view calls show the order: wait cursor, a wait window of 16 ticks of 50 ms
    // (800 ms), focus, plain reload, and arrow cursor.
    EXPECT_EQ(std::vector<std::string>(view_.calls.end() - 5, view_.calls.end()), expected);
    // A command file that cannot be written loses the word, and the rest happens anyway.
    ASSERT_EQ(platform::DeleteOneFile(ToolsFile("command")), platform::kSuccess);
    // A folder under the command file's name makes the write fail.
    ASSERT_EQ(platform::CreateFolder(ToolsFile("command")), platform::kSuccess);
    window_->RefreshPages();
    EXPECT_EQ(view_.calls.back(), "cursor arrow");
    // Two reloads in all: one from each RefreshPages call, since no LoadWindow ran in this case.
    EXPECT_EQ(view_.Count("reload"), 2);
}

TEST_F(PageHostTest, CompanionStartsByFullPathOnlyWhenNotRunning) {
    // The first call starts the companion because its exe is not in the running set; after it is
    // added, the second call starts nothing, while RunCompanion starts it anyway with its
    // argument.
    window_->EnsureCompanionRunning();
    running.insert("bandprobe.exe");
    window_->EnsureCompanionRunning();
    window_->RunCompanion("-w");
    EXPECT_EQ(commands, (std::vector<std::string>{"start " + InProgram("bandprobe.exe"),
                                                  "start " + InProgram("bandprobe.exe") + " -w"}));
    EXPECT_TRUE(RunLogHas("ShellNoWait, running: " + InProgram("bandprobe.exe")));
    seams_.GetOsBitness = [] { return std::string("32"); };
    // A 32-bit answer from the bitness seam selects the 32-bit companion name.
    EXPECT_EQ(CompanionExeName(seams_), "bandprobe32.exe");
}

TEST_F(PageHostTest, FailedStartIsLogged) {
    startResult = platform::kErrorFileNotFound;
    window_->ShellNoWait("C:\\missing.exe");
    const std::vector<std::string> log = RunLogFrom("ShellNoWait, running: C:\\missing.exe");
    // A failed start writes three lines from the running line on: the running line, a "cannot run"
    // line, and an error line that carries the numeric code 2.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "ShellNoWait: Error - cannot run \"C:\\missing.exe\"");
    EXPECT_TRUE(log[2].starts_with("Error in ShellNoWait: C:\\missing.exe, error 2, ")) << log[2];
}

} // namespace
} // namespace lmx::testing
