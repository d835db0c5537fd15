// The main window's states and labels, the progress bar, the Stop link, the load's layout,
// the saved position and the character picture, against the recording view.
#include "window_fixture.h"

#include "gui/scan/problem.h"

namespace lmx::testing {
namespace {

// Uses the window fixture as it stands; each test sets global state or view answers, then checks
// what the window wrote to the view, the setup file and the run log.
class WindowStatesTest : public WindowTest {};

TEST_F(WindowStatesTest, EveryStateHasItsLabelsTipAndRepairItem) {
    struct Case {
        ProgramStateCode state;
        std::string phase;
        bool countsShown;
        std::string repairItem;
    };
    // With progress 10 of 40 the scan phases read 25 %, and with optimizer position 100 of 250 the
    // optimisation reads 40 %; the remaining phases carry no number.
    const Case cases[] = {
        {ProgramStateCode::Idle, "Idle", false, "Repair problems"},
        {ProgramStateCode::Scanning, "Scanning 25 %", true, "Stop scan"},
        {ProgramStateCode::Repairing, "Repairing 25 %", true, "Stop scan"},
        {ProgramStateCode::OptimizationAnalysis, "Analysing", false, "Stop"},
        {ProgramStateCode::OptimizationRun, "Optimizing 40 %", false, "Stop"},
        {ProgramStateCode::CreatingRestorePoint, "Restore point", true, "Stop scan"},
        {ProgramStateCode::Stopping, "Stopping", false, "Stopping"},
    };
    seams_.OptimizerProgressSize = [] { return 250.0; };
    seams_.OptimizerProgressPosition = [] { return 100.0; };
    // Started in the tray, so each label update also rewrites the icon's tip, which the loop
    // checks.
    LoadWindow(true); // hidden in the tray: every call also writes the tip
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        Globals().LastFinalMessage = "Found 3";
        window_->SetProgressMax(40);
        window_->SetProgressbar(10);
        Globals().ProgramState = c.state;
        window_->SetWindowLabels(false);
        EXPECT_EQ(view_.Text(WindowControl::lblPhaseInfo), c.phase);
        // After Stopping, the counts label keeps whatever the state before it left, so it is not
        // checked there.
        if (c.state != ProgramStateCode::Stopping) { // the counts stay as the run left them
            EXPECT_EQ(view_.ControlVisible(WindowControl::lblSearchStat), c.countsShown);
        }
        // The second tray menu item is the one whose caption follows the state.
        EXPECT_EQ(window_->TrayMenu()[1], c.repairItem);
        EXPECT_EQ(view_.trayCalls.back().tip, "Lumavex: " + c.phase);
        // While a run stops, the link says so and takes no click.
        const bool stopping = c.state == ProgramStateCode::Stopping;
        EXPECT_EQ(view_.Text(WindowControl::lblStopCurrentAction), stopping ? "Stopping" : "Stop");
        EXPECT_EQ(view_.ControlEnabled(WindowControl::lblStopCurrentAction), !stopping);
        if (c.state == ProgramStateCode::Idle) {
            EXPECT_EQ(view_.Text(WindowControl::lblSearchProgress), "Found 3");
            EXPECT_EQ(view_.Text(WindowControl::lblSearchStat), "");
            EXPECT_EQ(window_->ProgressValue(), 0); // the bar goes back to Min
            // While idle the update first puts frame 1 back and then sets the tip, so frame 1 is
            // the second-to-last tray call.
            EXPECT_EQ(view_.trayCalls.end()[-2].icon, TrayIconFrame::Frame1);
        }
    }
    EXPECT_EQ(view_.caption, GetWindowTitle());
    EXPECT_TRUE(view_.caption.starts_with("Lumavex v.325 - #")) << view_.caption;
    // The caption is the program name and version text followed by exactly eight more characters.
    EXPECT_EQ(view_.caption.size(), std::string("Lumavex v.325 - #").size() + 8);
}

TEST_F(WindowStatesTest, ZeroMaximumLeavesThePhaseAndLogsTheFailure) {
    LoadWindow();
    view_.SetControlText(WindowControl::lblPhaseInfo, "before");
    // A maximum of 0 leaves no percentage to compute; the phase label keeps its old text and the
    // failure is logged.
    window_->SetProgressMax(0);
    Globals().ProgramState = ProgramStateCode::Scanning;
    window_->SetWindowLabels(false);
    EXPECT_EQ(view_.Text(WindowControl::lblPhaseInfo), "before");
    EXPECT_TRUE(RunLogTexts().back().starts_with("Error in SetWindowLabels, error "));
    // The optimizer's size 0 is no failure: its percentage is 0.
    Globals().ProgramState = ProgramStateCode::OptimizationRun;
    window_->SetWindowLabels(false);
    EXPECT_EQ(view_.Text(WindowControl::lblPhaseInfo), "Optimizing 0 %");
    // zendrel's position -1 at its end is no negative percentage.
    seams_.OptimizerProgressSize = [] { return 50.0; };
    // A negative position is shown as 0 %, not as a negative percentage.
    seams_.OptimizerProgressPosition = [] { return -1.0; };
    window_->SetWindowLabels(false);
    EXPECT_EQ(view_.Text(WindowControl::lblPhaseInfo), "Optimizing 0 %");
}

TEST_F(WindowStatesTest, ProgressBarTakesOnlyValuesInItsRange) {
    window_->SetProgressMax(10);
    // The values 0, 10 and 4 are within 0 to 10 and each is taken in turn; 11 and -1 are refused,
    // so 4, the last valid value, remains.
    for (double value : {0.0, 10.0, 4.0, 11.0, -1.0})
        window_->SetProgressbar(value);
    EXPECT_EQ(window_->ProgressValue(), 4);
    EXPECT_EQ(view_.barValue, 4);
    // RefreshList sets the bar back to 0 and logs its start as its last text.
    window_->RefreshList();
    EXPECT_EQ(view_.barValue, 0);
    EXPECT_EQ(RunLogTexts().back(), "RefreshList.Start");
}

TEST_F(WindowStatesTest, ProblemCountShowsOnlyWithProblems) {
    window_->UpdateProgressScanLabel();
    EXPECT_FALSE(view_.ControlVisible(WindowControl::lblSearchStat));
    for (const char* name : {"a", "b"}) {
        auto problem = std::make_shared<Problem>();
        problem->SetPName(name);
        ProblemCollection().Add(problem);
    }
    // The update lets pending events run exactly once, which the round count records.
    const int rounds = view_.pendingEventRounds;
    window_->UpdateProgressScanLabel();
    EXPECT_TRUE(view_.ControlVisible(WindowControl::lblSearchStat));
    EXPECT_EQ(view_.Text(WindowControl::lblSearchStat), "Problems: 2");
    EXPECT_EQ(view_.pendingEventRounds, rounds + 1);
}

TEST_F(WindowStatesTest, StopLinkStopsRunsButNotTheRestorePoint) {
    LoadWindow();
    bool stopFlag = false;
    seams_.SetOptimizerStopFlag = [&](bool stop) { stopFlag = stop; };
    for (ProgramStateCode state :
         {ProgramStateCode::Scanning, ProgramStateCode::Repairing,
          ProgramStateCode::OptimizationAnalysis, ProgramStateCode::OptimizationRun}) {
        SCOPED_TRACE(static_cast<int>(state));
        stopFlag = false;
        Globals().ProgramState = state;
        std::string captionWhileStopping;
        // The hook runs when the handler lets pending events run, so it sees the link's caption
        // before the handler returns.
        view_.onPendingEvents = [&] {
            captionWhileStopping = view_.Text(WindowControl::lblStopCurrentAction);
        };
        window_->OnStopLinkClick();
        // The program stays busy until the run has ended at its check point and set idle.
        EXPECT_EQ(captionWhileStopping, "Stopping");
        EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Stopping);
        EXPECT_TRUE(stopFlag);
        EXPECT_EQ(view_.Text(WindowControl::lblPhaseInfo), "Stopping");
        EXPECT_FALSE(view_.ControlEnabled(WindowControl::lblStopCurrentAction));
    }
    // A run already stopping, the restore point and the idle program take no click.
    for (ProgramStateCode state :
         {ProgramStateCode::Stopping, ProgramStateCode::CreatingRestorePoint,
          ProgramStateCode::Idle}) {
        Globals().ProgramState = state;
        // These states change nothing in the view, yet the click is still logged under the
        // handler's name.
        const size_t calls = view_.calls.size();
        window_->OnStopLinkClick();
        EXPECT_EQ(Globals().ProgramState, state);
        EXPECT_EQ(view_.calls.size(), calls);
        EXPECT_EQ(RunLogTexts().back(), "lblStopCurrentAction_Click");
    }
}

TEST_F(WindowStatesTest, LoadSizesAndLaysOutTheWindowByDpi) {
    // 144 logical pixels per inch against the standard 96 gives a scale of 1.5.
    view_.logPixels = 144;
    WriteSetup("frmmain_window_state", "0");
    LoadWindow();
    // 1000 x 1.5 + 2 x 3 wide; 600 x 1.5 + 100 + 23 + 2 x 3 high; centred on 1920 x 1080.
    EXPECT_EQ(view_.bounds, (PixelRect{(1920 - 1506) / 2, (1080 - 1029) / 2, 1506, 1029}));
    EXPECT_EQ(window_->ClientWidth(), 1500);
    EXPECT_EQ(window_->ClientHeight(), 1000);
    // The cover is the bottom 106 pixels of the 1000-pixel client area: 1000 - 106 = 894.
    EXPECT_EQ(view_.ControlBounds(WindowControl::picBottomCover), (PixelRect{0, 894, 1500, 106}));
    EXPECT_TRUE(view_.ControlVisible(WindowControl::picBottomCover));
    EXPECT_EQ(view_.ControlBounds(WindowControl::lblPhaseInfo).left, 50);
    // With a left margin of 50 on each side, the bar gets 1500 - 2 × 50 = 1400.
    EXPECT_EQ(view_.ControlBounds(WindowControl::progressSearch).width, 1400);
    EXPECT_EQ(view_.ControlBounds(WindowControl::picInternet), (PixelRect{0, 0, 1500, 900}));
    EXPECT_TRUE(view_.ControlVisible(WindowControl::picInternet));
    EXPECT_FALSE(view_.ControlVisible(WindowControl::picProgressInfo));
    EXPECT_EQ(window_->TrayMenu(),
              (TrayMenuCaptions{"Open window", "Repair problems", "Close program"}));
    const PixelRect picture = view_.ControlBounds(WindowControl::picCharacter);
    EXPECT_EQ(picture.top, 900);
    // The picture's left edge varies between loads, so only its range is checked.
    EXPECT_GE(picture.left, 300);
    EXPECT_LE(picture.left, 1350);
    EXPECT_EQ(RunLogTexts().front(), "Form1.Load");
    // Maximised and minimised client sizes.
    view_.state = WindowState::Maximized;
    EXPECT_EQ(window_->ClientWidth(), 1920);
    EXPECT_EQ(window_->ClientHeight(), 1020);
    view_.state = WindowState::Minimized;
    // Client size follows the window state: maximised uses 1920 x 1020, and minimised has no
    // client area.
    EXPECT_EQ(window_->ClientWidth(), 0);
}

TEST_F(WindowStatesTest, BadWindowStateInSetupIsLoggedAndIgnored) {
    // Out-of-range, negative, non-numeric and empty values all leave the window in the normal
    // state; the test checks the warning only for "7".
    for (const char* stored : {"7", "-3", "abc", ""}) {
        SCOPED_TRACE(stored);
        view_.state = WindowState::Normal;
        WriteSetup("frmmain_window_state", stored);
        window_->OnLoad();
        EXPECT_EQ(view_.state, WindowState::Normal);
    }
    EXPECT_TRUE(RunLogHas("WARNING: setup.ini frmmain_window_state is no window state: 7"));
    // The position keys are only written: junk there leaves the window centred.
    WriteSetup("frmmain_window_left", "abc");
    WriteSetup("frmmain_window_top", "-99999999");
    window_->OnLoad();
    // Junk positions are ignored, and the window is centred at its 96-DPI size: (1920 - 1006) / 2
    // = 457 and (1080 - 729) / 2 = 175.
    EXPECT_EQ(view_.bounds, (PixelRect{(1920 - 1006) / 2, (1080 - 729) / 2, 1006, 729}));
}

TEST_F(WindowStatesTest, PositionIsSavedInTwipsOnlyInTheNormalState) {
    LoadWindow();
    view_.bounds = {100, 50, 1006, 729};
    window_->OnResize();
    // At 15 twips a pixel, 100 pixels become 1500 and 50 become 750.
    EXPECT_EQ(ReadSetup("frmmain_window_left", ""), "1500");
    EXPECT_EQ(ReadSetup("frmmain_window_top", ""), "750");
    EXPECT_EQ(ReadSetup("frmmain_window_state", ""), "0");
    EXPECT_EQ(window_->RememberedWindowState(), 0);
    view_.state = WindowState::Maximized;
    view_.bounds = {0, 0, 1920, 1080};
    window_->OnResize();
    // In the maximised state the position keys keep their old values; only the state is written,
    // as 2.
    EXPECT_EQ(ReadSetup("frmmain_window_left", ""), "1500");
    EXPECT_EQ(ReadSetup("frmmain_window_state", ""), "2");
    EXPECT_EQ(window_->RememberedWindowState(), 2);
    // Minimising goes to the tray and keeps the remembered state.
    view_.state = WindowState::Minimized;
    // Minimising hides the window and adds the tray icon, but it does not overwrite the remembered
    // state.
    window_->OnResize();
    EXPECT_FALSE(view_.visible);
    EXPECT_TRUE(window_->TrayIconPresent());
    EXPECT_EQ(window_->RememberedWindowState(), 2);
}

TEST_F(WindowStatesTest, CharacterPictureIsOneOfSixAndAMissingOneIsLogged) {
    window_->PickCharacterPicture();
    const std::string line = RunLogTexts().back();
    // A missing picture logs the path it tried in the languages folder and shows nothing.
    EXPECT_TRUE(line.starts_with("ERROR file is missing: " + InProgram("languages\\char"))) << line;
    EXPECT_TRUE(view_.pictures.empty());
    for (int n = 1; n <= 6; ++n)
        WriteBytes(InProgram("languages\\char" + std::to_string(n) + ".jpg"), "JFIF");
    std::set<std::string> seen;
    // If all six files are present, the chance that 200 random picks miss any one of them is about
    // 6 × (5/6)^200, below 10^-15.
    for (int i = 0; i < 200; ++i) {
        window_->PickCharacterPicture();
        seen.insert(view_.pictures[WindowControl::picCharacter]);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_TRUE(seen.count(InProgram("languages\\char1.jpg")));
}

TEST_F(WindowStatesTest, UserActivityIsAMovedCursorOrAKey) {
    // No cursor position has been stored before the first query, so it always counts as activity.
    EXPECT_TRUE(window_->UserActivityDetected()); // the first position is new
    EXPECT_FALSE(window_->UserActivityDetected());
    view_.cursorX = 5;
    EXPECT_TRUE(window_->UserActivityDetected());
    EXPECT_FALSE(window_->UserActivityDetected());
    // Key state bit 0 means pressed since the last query, and bit 15 means held down; either one
    // counts as activity.
    view_.keys[0x41] = 1; // pressed since the last query
    EXPECT_TRUE(window_->UserActivityDetected());
    EXPECT_FALSE(window_->UserActivityDetected());
    view_.keys[0x10] = static_cast<int16_t>(0x8000); // held down
    EXPECT_TRUE(window_->UserActivityDetected());
}

TEST_F(WindowStatesTest, ProgressTimerCopiesTheTextOnlyWhileRepairing) {
    // The text is stored at once, but only the progress timer copies it to the label, and only
    // while repairing.
    window_->SetCurrentProgressText("Repairing HKCU\\Software\\X");
    Globals().ProgramState = ProgramStateCode::Scanning;
    window_->OnTimer(kProgressTimer);
    EXPECT_EQ(view_.Text(WindowControl::lblSearchProgress), "");
    Globals().ProgramState = ProgramStateCode::Repairing;
    window_->OnTimer(kProgressTimer);
    EXPECT_EQ(view_.Text(WindowControl::lblSearchProgress), "Repairing HKCU\\Software\\X");
}

} // namespace
} // namespace lmx::testing
