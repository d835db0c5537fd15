// The tray icon, its events and menu, and the notification windows.
#include "window_fixture.h"

namespace lmx::testing {
namespace {

// Uses the window fixture as it stands; each test drives the tray through Form1 and reads the
// calls the recording view kept.
class TrayTest : public WindowTest {};

TEST_F(TrayTest, IconIsAddedOnceModifiedWhileItStandsAndRemovedAtTheEnd) {
    LoadWindow();
    // Labels before the first GotoTray change no icon: there is none.
    window_->SetWindowLabels(false);
    EXPECT_TRUE(view_.trayCalls.empty());
    window_->GotoTray();
    // The second call finds the icon already present and sends nothing, so exactly one Add is
    // recorded.
    window_->GotoTray();
    ASSERT_EQ(view_.trayCalls.size(), 1u);
    EXPECT_EQ(view_.trayCalls[0].operation, TrayOperation::Add);
    EXPECT_EQ(view_.trayCalls[0].flags, 7u);
    // The icon's first tip is the window caption, and going to the tray hides the window.
    EXPECT_EQ(view_.trayCalls[0].tip, view_.caption);
    EXPECT_FALSE(view_.visible);
    window_->TraySetIcon(TrayIconFrame::Frame2);
    // Later changes send only the flag of the part they change, never the full set used by Add.
    EXPECT_EQ(view_.trayCalls.back().flags, kTrayFlagIcon);
    EXPECT_EQ(view_.trayCalls.back().icon, TrayIconFrame::Frame2);
    window_->TrayRemove();
    // A second removal finds no icon and sends nothing, so exactly one Delete is recorded.
    window_->TrayRemove();
    EXPECT_EQ(view_.trayCalls.back().operation, TrayOperation::Delete);
    EXPECT_EQ(std::count_if(view_.trayCalls.begin(), view_.trayCalls.end(),
                            [](const auto& c) { return c.operation == TrayOperation::Delete; }),
              1);
}

TEST_F(TrayTest, TipIsCutTo63Characters) {
    // Without LoadWindow there is no icon, so one is added first; tip changes are only sent while
    // an icon exists.
    window_->TrayAdd("x");
    const std::string tip(70, 'a');
    window_->TraySetTip(tip);
    EXPECT_EQ(view_.trayCalls.back().tip, std::string(63, 'a'));
    EXPECT_EQ(view_.trayCalls.back().flags, kTrayFlagTip);
    // Characters, not bytes: 70 letters of two bytes each keep 63 letters.
    std::string wide;
    for (int i = 0; i < 70; ++i)
        wide += "\xc3\xa9";
    window_->TraySetTip(wide);
    // 63 characters of two bytes each make 126 bytes, so the cut counts characters, not bytes.
    EXPECT_EQ(view_.trayCalls.back().tip, wide.substr(0, 126));
    // A character outside the basic plane is never split.
    window_->TraySetTip(std::string(62, 'b') + "\xf0\x9f\x98\x80" + "c");
    // 62 letters plus a character that needs two UTF-16 units would reach 64 units; the limit is
    // 63, so that character and everything after it are dropped.
    EXPECT_EQ(view_.trayCalls.back().tip, std::string(62, 'b'));
}

TEST_F(TrayTest, CallbacksActOnlyWithTheIcon) {
    LoadWindow();
    window_->OnTrayCallback(kTrayDoubleClick);
    window_->OnTrayCallback(kTrayRightButtonUp);
    // While no icon exists, neither a double click nor a right click opens a menu or refreshes the
    // window.
    EXPECT_TRUE(view_.menus.empty());
    EXPECT_FALSE(RunLogHas("Refreshing from tray - 1"));

    window_->GotoTray();
    // A callback code other than the named constants adds no menu; the assertion below counts only
    // the right click's menu.
    window_->OnTrayCallback(512);
    window_->OnTrayCallback(kTrayRightButtonUp);
    ASSERT_EQ(view_.menus.size(), 1u);
    EXPECT_EQ(view_.menus[0][2], "Close program");
    window_->OnTrayCallback(kTrayDoubleClick);
    // A double click restores the window; with no resize yet there is no remembered state, and it
    // comes back maximised.
    EXPECT_TRUE(view_.visible);
    // Restored before any resize: maximised.
    EXPECT_EQ(view_.state, WindowState::Maximized);
    // The refresh logs its entry text followed by at least four further texts.
    EXPECT_EQ(RunLogFrom("Refreshing from tray - 1").size() >= 5, true);
    // With the window visible a right click opens no menu; the icon stays.
    window_->OnTrayCallback(kTrayRightButtonUp);
    EXPECT_EQ(view_.menus.size(), 1u);
    // Restoring the window leaves the tray icon in place.
    EXPECT_TRUE(window_->TrayIconPresent());
}

TEST_F(TrayTest, RestoreUsesTheRememberedState) {
    LoadWindow();
    // A resize in the normal state stores normal as the state to restore.
    window_->OnResize(); // normal
    window_->GotoTray();
    window_->OnTrayMenuItem(TrayMenuItem::mnuOpen);
    EXPECT_EQ(view_.state, WindowState::Normal);
    EXPECT_TRUE(view_.visible);
}

TEST_F(TrayTest, RepairItemStopsARunOrStartsAScan) {
    LoadWindow();
    bool stopFlag = false;
    seams_.SetOptimizerStopFlag = [&](bool stop) { stopFlag = stop; };
    // During an optimisation the repair item stops the run: the state becomes Stopping and the
    // stop flag reaches the optimizer through its seam.
    Globals().ProgramState = ProgramStateCode::OptimizationRun;
    window_->OnTrayMenuItem(TrayMenuItem::mnuRepair);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Stopping);
    EXPECT_TRUE(stopFlag);
    // While the run stops, the item neither stops again nor starts a scan.
    window_->OnTrayMenuItem(TrayMenuItem::mnuRepair);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Stopping);
    EXPECT_FALSE(RunLogHas("Form1.Check"));
    // While repairing, the item goes through the Stop link's handler, which is logged under that
    // handler's name.
    Globals().ProgramState = ProgramStateCode::Repairing;
    window_->OnTrayMenuItem(TrayMenuItem::mnuRepair);
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Stopping);
    EXPECT_TRUE(RunLogHas("lblStopCurrentAction_Click"));
}

TEST_F(TrayTest, NotificationsFollowTheSystemsState) {
    struct Case {
        int32_t state;
        bool shown;
    };
    // 1 not present, 2 busy, 3 full-screen, 4 presentation, 6 quiet time, 7 an application.
    const Case cases[] = {{kNotificationStateUnknown, true},
                          {kQunsAcceptsNotifications, true},
                          {1, false},
                          {2, false},
                          {3, false},
                          {4, false},
                          {6, false},
                          {7, false}};
    // Each case records the notification count first, so a case adds exactly one notification or
    // none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        view_.notificationState = c.state;
        const size_t before = view_.notifications.size();
        // A notification the system would not show returns id 0.
        const NotificationId id = window_->ShowNotification("Done", true, true, true);
        EXPECT_EQ(id != 0, c.shown);
        EXPECT_EQ(view_.notifications.size(), before + (c.shown ? 1 : 0));
    }
    // No case plays a sound, because sound waits for the notification's timer, which no case
    // fires.
    EXPECT_EQ(view_.CountPrefix("sound"), 0);
}

TEST_F(TrayTest, NotificationWindowIsPlacedAndLogsAMissingTitlePicture) {
    window_->ReadWorkArea();
    const NotificationId id = window_->ShowNotification("The scan starts", false, true, true);
    ASSERT_NE(id, 0u);
    const NotificationContent& content = view_.notifications[id];
    // 5025 x 3585 twips at 15 twips a pixel, 10 pixels from the work area's corner.
    EXPECT_EQ(content.bounds, (PixelRect{1920 - 335 - 10, 1040 - 239 - 10, 335, 239}));
    EXPECT_EQ(content.message, "The scan starts");
    EXPECT_EQ(content.closeCaption, "Close");
    // A missing title picture leaves the path empty and logs its expected location in the
    // languages folder.
    EXPECT_EQ(content.titlePicturePath, "");
    EXPECT_TRUE(RunLogHas("ERROR: File for picture picTitle does not exists: " +
                          InProgram("languages\\title.cze.bmp")));
    // A true fourth argument makes the notification topmost; the second one below passes false and
    // is recorded without it.
    EXPECT_TRUE(view_.Has("notification 1 topmost: The scan starts"));

    // Only the file's existence is checked; its two bytes are never parsed as a picture.
    WriteBytes(InProgram("languages\\title.cze.bmp"), "BM");
    view_.workAreaKnown = false; // the screen's size then
    window_->ReadWorkArea();
    const NotificationId second = window_->ShowNotification("x", false, true, false);
    EXPECT_EQ(view_.notifications[second].titlePicturePath, InProgram("languages\\title.cze.bmp"));
    // With no known work area the screen's height 1080 is used: 1080 - 239 - 10 = 831.
    EXPECT_EQ(view_.notifications[second].bounds.top, 1080 - 239 - 10);
    EXPECT_TRUE(view_.Has("notification 2: x"));
}

TEST_F(TrayTest, SoundNeedsTheCallerAndTheOptionAndAMissingFileIsLogged) {
    struct Case {
        bool asked;
        bool option;
        bool plays;
    };
    // Sound plays only when both the caller asks for it and the option is on; each of the other
    // two cases turns one of them off.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        Globals().playSoundOnFinish = c.option;
        const NotificationId id = window_->ShowNotification("m", c.asked, true, true);
        const int sounds = view_.CountPrefix("sound");
        // The even timer of a notification, the 500 ms one, is the one that plays the sound.
        window_->OnTimer(kNotificationTimers + 2 * id);
        EXPECT_EQ(view_.CountPrefix("sound"), sounds + (c.plays ? 1 : 0));
        // After it has fired, that timer no longer runs, so the sound cannot repeat.
        EXPECT_FALSE(view_.TimerRuns(kNotificationTimers + 2 * id)); // once only
    }
    // The recording view has no sound file, so the case that plays logs this warning with the
    // expected path.
    EXPECT_TRUE(
        RunLogHas("WARNING: sound cannot be played: " + InProgram("languages\\complete.wav")));
}

TEST_F(TrayTest, NotificationsCloseAfterEightSecondsOrByTheirButton) {
    const NotificationId first = window_->ShowNotification("a", false, true, true);
    const NotificationId second = window_->ShowNotification("b", false, true, true);
    // Each notification has two timers: id × 2 + 1 closes it after 8000 ms, and id × 2 fires at
    // 500 ms.
    EXPECT_EQ(view_.timers[kNotificationTimers + 2 * first + 1], 8000u);
    EXPECT_EQ(view_.timers[kNotificationTimers + 2 * first], 500u);
    window_->OnTimer(kNotificationTimers + 2 * first + 1);
    EXPECT_FALSE(view_.notifications.count(first));
    window_->OnNotificationClose(second);
    EXPECT_TRUE(view_.notifications.empty());
    EXPECT_EQ(window_->OpenNotifications(), 0u);
    // Closing a notification in either way also stops both of its timers.
    EXPECT_TRUE(view_.timers.empty());
}

TEST_F(TrayTest, ProgramEndsWhenTheLastNotificationHasClosed) {
    LoadWindow();
    const NotificationId id = window_->ShowNotification("Finished", true, true, true);
    // The Close item unloads and destroys the window, but the open notification holds the quit
    // back, so quitCode stays at -1.
    window_->OnTrayMenuItem(TrayMenuItem::mnuClose);
    EXPECT_TRUE(window_->Unloaded());
    EXPECT_TRUE(view_.Has("destroy window"));
    EXPECT_EQ(view_.quitCode, -1);
    window_->OnTimer(kNotificationTimers + 2 * id + 1);
    // When the last notification closes on its timer, quit is posted with code 0.
    EXPECT_EQ(view_.quitCode, 0);
}

TEST_F(TrayTest, AnimationRunsWhileHiddenAndBusy) {
    LoadWindow();
    window_->GotoTray();
    window_->OnTimer(kRefresh1Timer);
    // While idle, a tick changes no frame, so only the Add call has been recorded.
    EXPECT_EQ(view_.trayCalls.size(), 1u); // idle: no frame change
    Globals().ProgramState = ProgramStateCode::Scanning;
    window_->OnTimer(kRefresh1Timer);
    window_->OnTimer(kRefresh1Timer);
    ASSERT_EQ(view_.trayCalls.size(), 3u);
    EXPECT_EQ(view_.trayCalls[1].icon, TrayIconFrame::Frame2);
    // Busy ticks alternate between the two frames, starting from frame 2.
    EXPECT_EQ(view_.trayCalls[2].icon, TrayIconFrame::Frame1);
    // Back to idle, the labels put frame 1 back and the tip reads the idle phase.
    Globals().ProgramState = ProgramStateCode::Idle;
    window_->OnTimer(kRefresh1Timer);
    window_->SetWindowLabels(false);
    EXPECT_EQ(view_.trayCalls.back().tip, "Lumavex: Idle");
}

TEST_F(TrayTest, MissingAnimationIconsLeaveTheFramesEmpty) {
    // With no icon files, no frame is loaded and the first missing file is logged.
    window_->LoadTrayFrames();
    EXPECT_TRUE(view_.loadedFrames.empty());
    EXPECT_TRUE(
        RunLogHas("WARNING: tray icon cannot be loaded: " + InProgram("languages\\anim1.ico")));
    WriteBytes(InProgram("languages\\anim2.ico"), "ICO");
    window_->LoadTrayFrames();
    // Each frame loads on its own: a missing anim1.ico leaves Frame1 empty but does not stop
    // Frame2.
    EXPECT_EQ(view_.loadedFrames, std::set<TrayIconFrame>{TrayIconFrame::Frame2});
}

} // namespace
} // namespace lmx::testing
