// The main window's timers with the test's clock, the hand-over from a second instance, the
// close box, the unload and the shutdown of Windows.
#include "window_fixture.h"

#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "platform/system.h"

namespace lmx::testing {
namespace {

// Adds two helpers to the window fixture: a count of exact matches among the recorded commands,
// and the expected text of the diagnostics run.
class WindowTimersTest : public WindowTest {
protected:
    // Compares whole strings, so a command that differs in case or in any argument is not counted.
    int Count(const std::string& command) const {
        return static_cast<int>(std::count(commands.begin(), commands.end(), command));
    }
    // The exact line recorded for a run of systeminfo.exe from the system folder with 20000 ms
    // given for the wait; Count looks for it verbatim.
    std::string Diagnostics() const { return "wait " + system32_ + "\\systeminfo.exe (20000 ms)"; }
};

TEST_F(WindowTimersTest, LoadStartsTheFiveTimers) {
    LoadWindow();
    // Comparing whole maps means no sixth timer may be running and each interval, in milliseconds,
    // must match.
    EXPECT_EQ(view_.timers, (std::map<TimerId, uint32_t>{{kStartupTimer, 700},
                                                         {kRefresh1Timer, 500},
                                                         {kRefresh2Timer, 2000},
                                                         {kScheduleTimer, 30000},
                                                         {kExtCommandTimer, 60000}}));
    EXPECT_TRUE(view_.visible);
}

TEST_F(WindowTimersTest, TelemetryIsAskedOnceEvenFromTheTray) {
    // Loading with true is the tray case of this test's name; the startup question is shown all
    // the same.
    LoadWindow(true);
    view_.answers = {MessageBoxAnswer::Yes};
    window_->OnTimer(kStartupTimer);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text, "Send statistics?");
    EXPECT_EQ(view_.boxes[0].buttons, MessageBoxButtons::YesNoDefaultNo);
    // The startup timer stops on its first tick, so in normal running it fires once.
    EXPECT_FALSE(view_.TimerRuns(kStartupTimer));
    // Reloading before the reads makes the checks rest on the saved options.
    Options().Reload();
    EXPECT_TRUE(Options().telemetry_allowed().value());
    EXPECT_TRUE(Options().telemetry_asked_explicitly().value());
    window_->OnTimer(kStartupTimer); // a stray tick
    // The question is already stored as asked, so no second box appears, while the run log still
    // shows that the handler ran.
    EXPECT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(RunLogTexts().back(), "StartupTimer_Timer");
}

// No answer is queued here; the stored result is telemetry off, but still marked as asked
// explicitly.
TEST_F(WindowTimersTest, TelemetryAnsweredNoIsStillAsked) {
    window_->OnTimer(kStartupTimer);
    Options().Reload();
    EXPECT_FALSE(Options().telemetry_allowed().value());
    EXPECT_TRUE(Options().telemetry_asked_explicitly().value());
}

TEST_F(WindowTimersTest, UpkeepAppliesProfilesEvery31TicksAndDiagnosticsOnceADay) {
    int services = 0;
    seams_.EnableDisableServices = [&] { ++services; };
    // Marking the companion as running keeps upkeep from starting it, so the recorded commands
    // begin with the diagnostics.
    running.insert("bandprobe.exe");
    std::vector<int> serviceTicks;
    for (int tick = 1; tick <= 63; ++tick) {
        const int before = services;
        window_->OnTimer(kExtCommandTimer);
        if (services != before)
            serviceTicks.push_back(tick);
    }
    // Profiles apply on the first tick and then every 31st: 1, 1 + 31 = 32, 32 + 31 = 63.
    EXPECT_EQ(serviceTicks, (std::vector<int>{1, 32, 63}));
    // The diagnostics ran on the first tick only, by full paths, without logging.
    EXPECT_EQ(Count(Diagnostics()), 1);
    EXPECT_EQ(commands.front(), "wait " + system32_ + "\\tasklist.exe /svc /fo list (20000 ms)");
    EXPECT_EQ(commands[1], "wait " + system32_ + "\\tasklist.exe /v /fo list (20000 ms)");
    // The day of the month from the test's clock is stored as the day the diagnostics last ran.
    EXPECT_EQ(ReadSetup("last_benchmark_day", ""), "13");
    const std::vector<std::string> timing = Lines(InProgram("time_command.log"));
    ASSERT_EQ(timing.size(), 1u);
    EXPECT_TRUE(timing[0].ends_with(";1000")) << timing[0];
    // Past midnight the first tick of the new day runs them again.
    now.day = 14;
    window_->OnTimer(kExtCommandTimer);
    // Two ticks on day 14 add only one run: the first stores 14, so the second finds the day
    // unchanged.
    window_->OnTimer(kExtCommandTimer);
    EXPECT_EQ(Count(Diagnostics()), 2);
    // A new month on the same day number does not (the day of the month is compared).
    now.month = 1;
    window_->OnTimer(kExtCommandTimer);
    EXPECT_EQ(Count(Diagnostics()), 2);
}

TEST_F(WindowTimersTest, UpkeepStartsTheCompanionWhenItIsNotRunning) {
    window_->OnTimer(kExtCommandTimer);
    EXPECT_EQ(Count("start " + InProgram("bandprobe.exe")), 1);
    running.insert("BANDPROBE.EXE"); // the recording list is exact; the real one ignores case
    running.insert("bandprobe.exe");
    // The exact lowercase entry is found, so this tick starts nothing and the count stays at one.
    window_->OnTimer(kExtCommandTimer);
    EXPECT_EQ(Count("start " + InProgram("bandprobe.exe")), 1);
}

TEST_F(WindowTimersTest, SecondInstanceHandOverBringsTheWindowBack) {
    LoadWindow(true);
    // Without a request in the settings, the tick leaves a window loaded into the tray hidden.
    window_->OnTimer(kRefresh2Timer);
    EXPECT_FALSE(view_.visible);
    SaveProgramSetting("command", "maximize", "1");
    window_->OnTimer(kRefresh2Timer);
    EXPECT_TRUE(view_.visible);
    // The tick writes the value back to 0, so each request is acted on once.
    EXPECT_EQ(GetProgramSetting("command", "maximize", ""), "0");
    EXPECT_TRUE(RunLogHas("Refreshing from tray - 5"));
}

TEST_F(WindowTimersTest, CloseBoxHidesOnlyWindowsEndingAndTheProgramItselfClose) {
    LoadWindow();
    // Both the close box and the task list cancel the unload: the method returns true, hides the
    // window and keeps the tray icon.
    for (int32_t reason : {kUnloadReasonCloseBox, kUnloadReasonTaskList}) {
        view_.visible = true;
        EXPECT_TRUE(window_->OnQueryUnload(reason));
        EXPECT_FALSE(view_.visible);
        EXPECT_TRUE(window_->TrayIconPresent());
    }
    // The close-box pass logs mode 0, so the log from mode 3 on is the task-list pass: its mode
    // line and steps 2 to 4.
    EXPECT_EQ(RunLogFrom("Form1.QueryUnload.mode: 3"),
              (std::vector<std::string>{"Form1.QueryUnload.mode: 3", "Form1.QueryUnload.2",
                                        "Form1.QueryUnload.3", "Form1.QueryUnload.4"}));
    // When Windows ends, the unload is not cancelled.
    EXPECT_FALSE(window_->OnQueryUnload(kUnloadReasonWindowsEnding));
    Globals().ClosingProgram = true;
    // Once the program is closing, even the close box lets the unload go on.
    EXPECT_FALSE(window_->OnQueryUnload(kUnloadReasonCloseBox));
    EXPECT_EQ(RunLogTexts().back(), "Form1.QueryUnload.mode: 0");
}

TEST_F(WindowTimersTest, TrayCloseUnloadsInOrderAndEndsTheProgram) {
    bool stopFlag = false;
    seams_.SetOptimizerStopFlag = [&](bool stop) { stopFlag = stop; };
    view_.pageExists = true;
    LoadWindow();
    window_->GotoTray();
    // Scanning is set so the unload can be seen to return the state to Idle.
    Globals().ProgramState = ProgramStateCode::Scanning;
    ResetRunLogState();
    window_->OnTrayMenuItem(TrayMenuItem::mnuClose);
    // The tray close logs mode 1, runs the ShutdownMSIE steps after the unload's first step, and
    // saves the position between steps 4 and 5.
    const std::vector<std::string> expected = {"mnuClose_Click: unloading",
                                               "Form1.QueryUnload.mode: 1",
                                               "Form1.Unload.1",
                                               "ShutdownMSIE.1",
                                               "ShutdownMSIE.2",
                                               "ShutdownMSIE.3",
                                               "ShutdownMSIE.4",
                                               "Form1.Unload.2",
                                               "Form1.Unload.3",
                                               "Form1.Unload.4",
                                               "Form1.SavePosition",
                                               "Form1.Unload.5",
                                               "Form1.Unload.6"};
    EXPECT_EQ(RunLogFrom("mnuClose_Click: unloading"), expected);
    EXPECT_TRUE(view_.timers.empty());
    EXPECT_EQ(Globals().ProgramState, ProgramStateCode::Idle);
    EXPECT_TRUE(stopFlag);
    EXPECT_EQ(ReadBytes(ToolsFile("command")), "close\r\n");
    EXPECT_FALSE(window_->TrayIconPresent());
    EXPECT_TRUE(view_.Has("quit page"));
    // Destroying the window is the second-to-last call, and the quit with code 0 is the last.
    EXPECT_EQ(view_.calls.end()[-2], "destroy window");
    EXPECT_EQ(view_.calls.back(), "quit 0");
    // Nothing unloads twice.
    window_->CloseProgram();
    window_->OnUnload();
    // The repeated close and unload record no second quit.
    EXPECT_EQ(view_.Count("quit 0"), 1);
}

TEST_F(WindowTimersTest, ShutdownNeedsThePrivilegeOnNt) {
    window_->ShutdownWindows(false);
    EXPECT_TRUE(view_.Has("exit windows: shutdown"));
    platform::OsVersion version;
    ASSERT_EQ(platform::GetOsVersion(version), platform::kSuccess);
    // The check below means something only on an NT platform, where the privilege is asked for.
    ASSERT_EQ(version.platformId, platform::kPlatformWin32Nt);
    WindowSystem refusing = RecordingSystem();
    refusing.EnableShutdownPrivilege = [] { return false; };
    // A second window on the same view, whose system refuses the privilege; its reboot request
    // then records no exit.
    Form1 other(view_, refusing, seams_);
    other.ShutdownWindows(true);
    EXPECT_FALSE(view_.Has("exit windows: reboot"));
}

} // namespace
} // namespace lmx::testing
