// Form1's timers and lifecycle: the seven timers of the main window, the telemetry question,
// the upkeep with the daily diagnostics, the hand-over from a second instance, and how the
// window closes (to the tray) and unloads (the program ends).
#include "gui/window/main_window.h"

#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/options.h"
#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"

#include <exception>

namespace lmx {
namespace {

// Pairs a timer id with the interval handed to view_.SetTimer; kLoadTimers uses it both to start
// the timers in LoadAndShow and to stop them in StopAllTimers.
struct TimerSetting {
    TimerId id;
    uint32_t intervalMs;
};

/// The timers that run from the window's load.
constexpr TimerSetting kLoadTimers[] = {
    {kStartupTimer, kStartupTimerMs},       {kRefresh1Timer, kRefresh1TimerMs},
    {kRefresh2Timer, kRefresh2TimerMs},     {kScheduleTimer, kScheduleTimerMs},
    {kExtCommandTimer, kExtCommandTimerMs},
};

// The upkeep applies the service profiles when its counter is 0, so every 31 ticks.
constexpr int32_t kUpkeepCounterLast = 30;

// Each diagnostic command gets at most this long in ShellAndWait, so the three commands can hold
// one upkeep tick for about a minute of waiting.
constexpr uint32_t kDiagnosticsWaitMs = 20000;

} // namespace

namespace {
// One slot for the whole program: the most recently constructed Form1 takes it, and only that
// window's destructor empties it.
Form1* activeWindow = nullptr;
} // namespace

Form1::Form1(MainWindowView& view, WindowSystem system, WindowSeams& seams) noexcept
    : view_(view), system_(std::move(system)), seams_(seams) {
    // Long checks elsewhere let this window's events run.
    activeWindow = this;
    // The pump reads activeWindow on every call instead of capturing this, so once the slot is
    // cleared a late call does nothing.
    SetPendingEventsPump([] {
        if (activeWindow)
            activeWindow->view().ProcessPendingEvents();
    });
}

Form1::~Form1() {
    // Only the window still holding the slot unregisters the pump; destroying an older window
    // leaves a newer window's pump in place.
    if (activeWindow == this) {
        activeWindow = nullptr;
        SetPendingEventsPump(nullptr);
    }
}

// Returns false only when the native window cannot be made; then OnLoad and the timers never run
// and windowCreated_ stays false. OnLoad runs before any timer starts. A scheduled start goes
// straight to the tray.
bool Form1::LoadAndShow(bool scheduledStart) noexcept {
    if (!view_.CreateMainWindow())
        return false;
    windowCreated_ = true;
    OnLoad();
    for (const TimerSetting& timer : kLoadTimers)
        view_.SetTimer(timer.id, timer.intervalMs);
    if (scheduledStart)
        GotoTray();
    else
        view_.ShowWindow();
    return true;
}

void Form1::OnTimer(TimerId id) noexcept {
    switch (id) {
    case kStartupTimer:
        StartupTimer_Timer();
        break;
    case kRefresh1Timer:
        Refresh1Timer_Timer();
        break;
    case kRefresh2Timer:
        Refresh2Timer_Timer();
        break;
    case kScheduleTimer:
        ScheduleTimer_Timer();
        break;
    case kExtCommandTimer:
        ExtCommandTimer_Timer();
        break;
    case kProgressTimer:
        ProgressTimer_Timer();
        break;
    case kLateCloserTimer:
        LateCloserTimer_Timer();
        break;
    default:
        // Ids from kNotificationTimers upward belong to notification windows; any other unknown id
        // is ignored.
        if (id >= kNotificationTimers)
            NotificationTimer(id);
        break;
    }
}

void Form1::StartupTimer_Timer() noexcept {
    WriteRunLog("StartupTimer_Timer");
    // Stopped first: the question's box lets further ticks run while it waits for the answer.
    view_.KillTimer(kStartupTimer);
    try {
        myOptions& options = Options();
        // The question is asked once: asked_explicitly becomes true whatever the answer, while
        // allowed is set only on Yes. The timer is already stopped, so an exception also means no
        // retry this run.
        if (!options.telemetry_asked_explicitly().value()) {
            if (view_.ShowMessageBox(GetText(text_keys::kAllowTelemetryInquiry),
                                     Globals().ProgramName,
                                     MessageBoxButtons::YesNoDefaultNo) == MessageBoxAnswer::Yes)
                options.telemetry_allowed().value(true);
            options.telemetry_asked_explicitly().value(true);
        }
    } catch (const std::exception&) {
    }
}

void Form1::Refresh1Timer_Timer() noexcept {
    try {
        // A pending page waits until the window is visible and its file exists. It is moved out
        // and cleared before navigating, so a navigation that throws is not retried.
        if (view_.WindowVisible() && !pendingPage_.empty() && FileExists(pendingPage_)) {
            const std::string page = std::move(pendingPage_);
            pendingPage_.clear();
            if (view_.PageExists())
                view_.NavigatePage(page);
        }
        // While hidden and not Idle, each tick swaps Frame1 and Frame2, which animates the tray
        // icon.
        if (!view_.WindowVisible() && Globals().ProgramState != ProgramStateCode::Idle)
            TraySetIcon(trayFrame_ == TrayIconFrame::Frame1 ? TrayIconFrame::Frame2
                                                            : TrayIconFrame::Frame1);
    } catch (const std::exception&) {
        LogError("Refresh1Timer_Timer", OwnFailure(kFailureUnexpected));
    }
}

void Form1::Refresh2Timer_Timer() noexcept {
    try {
        EnsureBrowser(false);
        // Sticky: once a page has existed, embedded_ stays true.
        embedded_ = embedded_ || view_.PageExists();
        // The page is refreshed at most four times in the window's life, and only while it is
        // visible with picInternet shown.
        if (completeRefreshCount_ < 4 && view_.WindowVisible() &&
            view_.ControlVisible(WindowControl::picInternet) && view_.PageExists()) {
            ++completeRefreshCount_;
            view_.RefreshPage(true);
        }
        // A second instance asks for the window by writing "1" here. It is reset to "0" before
        // restoring, so each request is handled once even if RestoreFromTray throws.
        if (GetProgramSetting("command", "maximize", "0") == "1") {
            SaveProgramSetting("command", "maximize", "0");
            RestoreFromTray();
        }
    } catch (const std::exception&) {
        LogError("Refresh2Timer_Timer", OwnFailure(kFailureUnexpected));
    }
}

void Form1::ScheduleTimer_Timer() noexcept {
    try {
        if (view_.ControlVisible(WindowControl::picInternet))
            ReloadPage();
        if (seams_.RunSchedules)
            seams_.RunSchedules();
    } catch (const std::exception&) {
        LogError("Form1.ScheduleTimer", OwnFailure(kFailureUnexpected));
    }
}

void Form1::ExtCommandTimer_Timer() noexcept {
    try {
        EnsureCompanionRunning();
        if (upkeepCounter_ == 0) {
            if (seams_.EnableDisableServices)
                seams_.EnableDisableServices();
        }
        // Example: the counter goes 0, 1, …, 30; then 31 exceeds kUpkeepCounterLast and wraps to
        // 0, so the services run on one tick in every 31.
        if (++upkeepCounter_ > kUpkeepCounterLast)
            upkeepCounter_ = 0;
        // Only the day of the month is compared. The new day is stored before the diagnostics run,
        // so a slow or failing run is not repeated on the next tick.
        const int32_t today = system_.LocalTime().day;
        if (ReadSetupInt("last_benchmark_day", 0) != today) {
            WriteSetupInt("last_benchmark_day", today);
            RunDailyDiagnostics();
        }
    } catch (const std::exception&) {
        LogError("ExtCommandTimer_Timer", OwnFailure(kFailureUnexpected));
    }
}

void Form1::RunDailyDiagnostics() noexcept {
    const std::string& systemFolder = Folders().system;
    // With no system folder, no command runs and no time is logged.
    if (systemFolder.empty())
        return;
    const uint64_t start = system_.TickCount64();
    const CommandLine commands[] = {
        {systemFolder + "\\tasklist.exe", {"/svc", "/fo", "list"}},
        {systemFolder + "\\tasklist.exe", {"/v", "/fo", "list"}},
        {systemFolder + "\\systeminfo.exe", {}},
    };
    for (const CommandLine& command : commands)
        system_.ShellAndWait(command, false, kDiagnosticsWaitMs);
    // Logs the total time for all three commands, measured with the non-wrapping tick count.
    WriteTimeCommandLog(system_.TickCount64() - start);
}

void Form1::LateCloserTimer_Timer() noexcept {
    // One-shot: it is stopped before closing, so a second tick cannot fire during the unload.
    view_.KillTimer(kLateCloserTimer);
    CloseProgram();
}

void Form1::CloseProgram() noexcept {
    if (unloaded_)
        return;
    WriteRunLog("mnuClose_Click: unloading");
    // Setting this before OnQueryUnload makes that call return false, so the unload proceeds
    // instead of hiding the window in the tray.
    Globals().ClosingProgram = true;
    if (!OnQueryUnload(kUnloadReasonProgram))
        OnUnload();
}

// true cancels the unload and sends the window to the tray; false lets it proceed, when the
// program is closing or Windows is ending.
bool Form1::OnQueryUnload(int32_t reason) noexcept {
    WriteRunLog("Form1.QueryUnload.mode: " + std::to_string(reason));
    if (Globals().ClosingProgram)
        return false;
    WriteRunLog("Form1.QueryUnload.2");
    if (reason == kUnloadReasonWindowsEnding)
        return false;
    WriteRunLog("Form1.QueryUnload.3");
    GotoTray();
    WriteRunLog("Form1.QueryUnload.4");
    return true;
}

// Stops the progress and late-closer timers too, which are not in kLoadTimers; notification timers
// are left alone.
void Form1::StopAllTimers() noexcept {
    for (const TimerSetting& timer : kLoadTimers)
        view_.KillTimer(timer.id);
    view_.KillTimer(kProgressTimer);
    view_.KillTimer(kLateCloserTimer);
}

void Form1::OnUnload() noexcept {
    if (unloaded_)
        return;
    // Set first, so a re-entrant call during the steps below returns at once.
    unloaded_ = true;
    bool stepsDone = false;
    try {
        WriteRunLog("Form1.Unload.1");
        ShutdownMSIE();
        WriteRunLog("Form1.Unload.2");
        StopAllTimers();
        WriteRunLog("Form1.Unload.3");
        Globals().ProgramState = ProgramStateCode::Idle;
        if (seams_.SetOptimizerStopFlag)
            seams_.SetOptimizerStopFlag(true);
        SendToolCommand(kCommandClose);
        WriteRunLog("Form1.Unload.4");
        stepsDone = true;
    } catch (const std::exception&) {
        LogError("Form_Unload", OwnFailure(kFailureUnexpected));
    }
    // Position and tray cleanup run only if the first block finished without an exception.
    if (stepsDone) {
        try {
            SavePosition();
            TrayRemove();
            WriteRunLog("Form1.Unload.5");
            view_.SetCursor(CursorShape::Arrow);
            WriteRunLog("Form1.Unload.6");
        } catch (const std::exception&) {
        }
    }
    // The program ends whatever the handler managed.
    if (windowCreated_)
        view_.DestroyMainWindow();
    // Quits only once no notification windows remain; otherwise a later call ends the loop.
    EndWhenLastWindowClosed();
}

void Form1::EndWhenLastWindowClosed() noexcept {
    // quitSent_ makes sure the quit message is posted once.
    if (!unloaded_ || !notifications_.empty() || quitSent_)
        return;
    quitSent_ = true;
    view_.QuitMessageLoop(0);
}

} // namespace lmx
