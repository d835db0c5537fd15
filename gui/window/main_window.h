// The main window Form1: the one object that holds the window's state and behaviour, drawn
// by a MainWindowView (win32, console, or a test's recording fake). It is the window the scan
// run and the repair see (ScanRunView), so every label, state and progress rule is written once,
// here, for every view.
//
// Its procedures live in one file per concern:
//   window_states.cpp   states, labels, progress, Stop link, load, activation, resize, position
//   tray.cpp            tray icon, tray menu, notification windows
//   page_host.cpp       page control, refresh policy, wait window, companion tool, commands
//   page_dispatch.cpp   the page actions
//   window_timers.cpp   the seven timers, telemetry question, upkeep, QueryUnload, unload
//   results_report.cpp  the results page (results_report.h)
//   program_start.cpp   the start routine (program_start.h)
//
// Events: a view calls the On* members below, on the user-interface thread, as they happen.
// Every handler catches its own failures; none throws. In detail:
// - OnLoad is run by LoadAndShow itself, right after the view made the window; views do not
//   deliver it. OnActivate is the window's activation within the program: when it is shown
//   and when it becomes active again after another window of the program (the options window,
//   a box) closed; not for every switch between programs. A view without activation delivers
//   it once after ShowWindow. OnResize after every change of size or state.
// - A close request (the close box, the system menu, the task list, Windows ending) is asked
//   with OnQueryUnload(reason): 0 the close box or system menu, 1 the program itself, 2 Windows
//   logging off or shutting down, 3 the task list. Only when it answers false does the view
//   call OnUnload. The program's own end (CloseProgram) runs both itself. After the unload the
//   logic destroys the window (view.DestroyMainWindow) and, once no notification window is
//   left, ends the message loop (view.QuitMessageLoop(0)).
// - Tray: double click and right-button-up arrive as OnTrayCallback(515) and (517); a chosen
//   tray menu item as OnTrayMenuItem.
// - The page control asks OnBeforeNavigate2 before every navigation and cancels it when the
//   answer is true; its own quit arrives as OnPageQuit.
#pragma once

#include "gui/scan/scan_view.h"
#include "gui/window/main_window_view.h"
#include "gui/window/page_action.h"
#include "gui/window/window_seams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

// The main window's timers, by the ids the view's SetTimer gets.
inline constexpr TimerId kStartupTimer = 1;
inline constexpr TimerId kRefresh1Timer = 2;
inline constexpr TimerId kRefresh2Timer = 3;
inline constexpr TimerId kScheduleTimer = 4;
inline constexpr TimerId kExtCommandTimer = 5;
inline constexpr TimerId kProgressTimer = 6;
inline constexpr TimerId kLateCloserTimer = 7;
/// Notification windows' timers: kNotificationTimers + 2 x window id (+1 for tmrClose).
inline constexpr TimerId kNotificationTimers = 1000;

inline constexpr uint32_t kStartupTimerMs = 700;
inline constexpr uint32_t kRefresh1TimerMs = 500;
inline constexpr uint32_t kRefresh2TimerMs = 2000;
inline constexpr uint32_t kScheduleTimerMs = 30000;
inline constexpr uint32_t kExtCommandTimerMs = 60000;
inline constexpr uint32_t kProgressTimerMs = 1000;
inline constexpr uint32_t kLateCloserTimerMs = 1000;
inline constexpr uint32_t kNotificationSoundMs = 500;
inline constexpr uint32_t kNotificationCloseMs = 8000;

/// The tray callback message numbers (the X coordinate of the mouse-move callback).
inline constexpr int32_t kTrayDoubleClick = 515;   ///< WM_LBUTTONDBLCLK
inline constexpr int32_t kTrayRightButtonUp = 517; ///< WM_RBUTTONUP
/// The tray tip field holds this many characters before its NUL.
inline constexpr size_t kTrayTipCharacters = 63;

/// QueryUnload's close reasons.
inline constexpr int32_t kUnloadReasonCloseBox = 0;
inline constexpr int32_t kUnloadReasonProgram = 1;
inline constexpr int32_t kUnloadReasonWindowsEnding = 2;
inline constexpr int32_t kUnloadReasonTaskList = 3;

/// The command words of the command file (the companion tool's).
inline constexpr std::string_view kCommandRefreshPages = "refresh_pages";
inline constexpr std::string_view kCommandRefreshNetwork = "refresh_network";
inline constexpr std::string_view kCommandJunkClean = "junk_clean";
inline constexpr std::string_view kCommandClose = "close";

class Form1 final : public ScanRunView {
public:
    /// A window driven by this view and these system calls; the seams are the process's.
    explicit Form1(MainWindowView& view, WindowSystem system = RealWindowSystem(),
                   WindowSeams& seams = WindowSeamsOf()) noexcept;
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    MainWindowView& view() noexcept { return view_; }
    WindowSystem& system() noexcept { return system_; }

    // --- The window's life ----------------------------------------------------------------
    /// Step 33 of the start: creates the window through the view, runs the load handler and
    /// starts the timers; then either GotoTray (scheduled start) or shows the window. False
    /// when the view cannot make the window.
    bool LoadAndShow(bool scheduledStart) noexcept;
    /// Whether the window has unloaded (the program is ending or has ended).
    bool Unloaded() const noexcept { return unloaded_; }

    // --- Events from the view -------------------------------------------------------------
    void OnLoad() noexcept;
    void OnActivate() noexcept;
    /// The window's size or state changed (minimising included).
    void OnResize() noexcept;
    /// The window is asked to close; answers true to cancel the close.
    bool OnQueryUnload(int32_t reason) noexcept;
    /// The window unloads; the program ends.
    void OnUnload() noexcept;
    void OnTimer(TimerId id) noexcept;
    void OnStopLinkClick() noexcept;
    void OnCharacterPictureClick() noexcept;
    /// A tray icon callback: the mouse message number (515 double click, 517 right button up).
    void OnTrayCallback(int32_t message) noexcept;
    void OnTrayMenuItem(TrayMenuItem item) noexcept;
    /// The page control is about to navigate; answers true to cancel the navigation.
    bool OnBeforeNavigate2(std::string_view url) noexcept;
    /// The page control quit by itself.
    void OnPageQuit() noexcept;
    /// The close button of a notification window.
    void OnNotificationClose(NotificationId id) noexcept;

    // --- ScanRunView ----------------------------------------------------------------------
    void ProcessPendingEvents() override;
    void SetSearchProgressLabel(const std::string& text) override;
    void SetPhaseLabel(const std::string& text) override;
    void SetWindowLabels(bool fReloadAll) override;
    void UpdateProgressScanLabel() override;
    void SetCurrentProgressText(const std::string& text) override;
    void SetProblemsFound(int32_t count) override;
    void SetProgressMax(double maximum) override;
    void SetProgressValue(int32_t value) override;
    void RefreshList() override;
    void ShowPictureBox(std::string_view name) override;
    bool Visible() const override;
    void Focus() override;
    bool UserActivityDetected() override;
    /// The program's own notifications: topmost, auto-hide, with or without the finish sound.
    void ShowNotification(const std::string& text, bool finishSound) override;
    void ShutdownWindows(bool reboot) override;

    // --- States, labels, progress, layout (window_states.cpp) -----------------------------
    /// SetProgressbar: the bar's value when Min <= value <= Max.
    void SetProgressbar(double value) noexcept;
    /// The bar's Min, Max and Value as the window holds them.
    double ProgressMin() const noexcept { return progressMin_; }
    double ProgressMax() const noexcept { return progressMax_; }
    double ProgressValue() const noexcept { return progressValue_; }
    void PickCharacterPicture() noexcept;
    void SavePosition() noexcept;
    /// The client size by the window's state and the system metrics.
    int32_t ClientWidth() const noexcept;
    int32_t ClientHeight() const noexcept;
    void FillClientArea(WindowControl panel) noexcept;
    /// The remembered window state; -1 before the first resize.
    int32_t RememberedWindowState() const noexcept { return rememberedState_; }
    /// The DPI factor of the window (LOGPIXELSX / 96).
    double DpiFactor() const noexcept { return dpiFactor_; }
    /// Twips per pixel of the screen (1440 / LOGPIXELSX; 15 when unknown).
    double TwipsPerPixel() const noexcept;
    /// Reads the work area's size (step 11 of the start); the screen size when that fails.
    void ReadWorkArea() noexcept;
    int32_t WorkAreaWidth() const noexcept { return workAreaWidth_; }
    int32_t WorkAreaHeight() const noexcept { return workAreaHeight_; }

    // --- Tray and notifications (tray.cpp) ------------------------------------------------
    void TrayAdd(const std::string& tip) noexcept;
    void TraySetTip(const std::string& text) noexcept;
    void TraySetIcon(TrayIconFrame frame) noexcept;
    void TrayRemove() noexcept;
    bool TrayIconPresent() const noexcept { return trayIconPresent_; }
    void GotoTray() noexcept;
    void RestoreFromTray() noexcept;
    /// Sets the tray menu's captions from the language file (at load, after the options).
    void TranslateTrayMenu() noexcept;
    const TrayMenuCaptions& TrayMenu() const noexcept { return trayMenu_; }
    /// Loads the two animation frames (step 30 of the start); failures ignored.
    void LoadTrayFrames() noexcept;
    /// ShowNotification(owner, message, sound, auto-hide, topmost); 0 when suppressed.
    NotificationId ShowNotification(const std::string& message, bool sound, bool autoHide,
                                    bool topmost) noexcept;
    /// The notification windows open now.
    size_t OpenNotifications() const noexcept { return notifications_.size(); }

    // --- Page host (page_host.cpp) --------------------------------------------------------
    void EnsureBrowser(bool repairAllowed) noexcept;
    void ShutdownMSIE() noexcept;
    /// Reloads the page (Refresh2 without level) when one exists.
    void ReloadPage(bool completely = false) noexcept;
    void RefreshPages() noexcept;
    void ShowWaitDialog() noexcept;
    void EnsureCompanionRunning() noexcept;
    void RunCompanion(std::string_view arguments) noexcept;
    /// Starts a command line hidden without waiting, with its run-log lines.
    void ShellNoWait(const std::string& commandLine) noexcept;
    const std::string& PendingPage() const noexcept { return pendingPage_; }
    int32_t CompleteRefreshCount() const noexcept { return completeRefreshCount_; }

    // --- Page actions (page_dispatch.cpp) -------------------------------------------------
    /// Performs one page action (the navigation is cancelled by the caller).
    void DispatchPageAction(const PageAction& action) noexcept;

    // --- Timers and lifecycle (window_timers.cpp) -----------------------------------------
    /// Does what the tray menu's close item does: the program ends.
    void CloseProgram() noexcept;
    int32_t UpkeepCounter() const noexcept { return upkeepCounter_; }

private:
    // Timer ticks.
    void StartupTimer_Timer() noexcept;
    void Refresh1Timer_Timer() noexcept;
    void Refresh2Timer_Timer() noexcept;
    void ScheduleTimer_Timer() noexcept;
    void ExtCommandTimer_Timer() noexcept;
    void ProgressTimer_Timer() noexcept;
    void LateCloserTimer_Timer() noexcept;
    void NotificationTimer(TimerId id) noexcept;
    void RunDailyDiagnostics() noexcept;
    void StopAllTimers() noexcept;
    void EndWhenLastWindowClosed() noexcept;

    // Layout.
    void LayoutPanels() noexcept;
    void PlaceCharacterPicture(double r3) noexcept;
    std::string PhaseText(bool& failed) const;

    // Page host.
    bool InitializeMSIE() noexcept;
    void OpenMainPage() noexcept;

    // Page actions.
    void WaitProcessingEvents(uint32_t milliseconds);
    void ActionKillProgram(const PageAction& action);
    void ActionRollbackRestore(const PageAction& action);
    void ActionTurbo(const PageAction& action);
    void ActionOptions();
    void ActionLinkBlank(const PageAction& action);

    struct Notification {
        NotificationId id = 0;
        bool sound = false;
        bool autoHide = true;
    };
    Notification* FindNotification(NotificationId id) noexcept;
    void CloseNotificationWindow(NotificationId id) noexcept;

    MainWindowView& view_;
    WindowSystem system_;
    WindowSeams& seams_;

    // Progress bar and labels.
    double progressMin_ = 0;
    double progressMax_ = 100;
    double progressValue_ = 0;
    std::string currentProgressText_;
    bool stopLinkDisabled_ = false; ///< the Stop link is greyed while a run stops
    int32_t problemsFound_ = 0;
    int32_t rememberedState_ = -1;
    double dpiFactor_ = 1;

    // Tray.
    bool trayIconPresent_ = false;
    TrayIconFrame trayFrame_ = TrayIconFrame::Frame1;
    TrayMenuCaptions trayMenu_;
    std::vector<Notification> notifications_;

    // Page host.
    bool embedded_ = false;
    bool placed_ = false;
    bool configured_ = false;
    std::string pendingPage_;
    int32_t completeRefreshCount_ = 0;

    int32_t workAreaWidth_ = 0;
    int32_t workAreaHeight_ = 0;
    bool browserRepairTried_ = false;

    // Lifecycle.
    int32_t upkeepCounter_ = 0;
    bool haveCursor_ = false;
    int32_t cursorX_ = 0;
    int32_t cursorY_ = 0;
    bool windowCreated_ = false;
    bool unloaded_ = false;
    bool quitSent_ = false;
};

/// GetWindowTitle: ProgramName + " v." + revision + " - #" + the last 8 characters of the
/// installation identifier.
std::string GetWindowTitle() noexcept;

/// Writes one command word into the companion tool's command file, replacing its content;
/// failures are ignored.
void SendToolCommand(std::string_view word) noexcept;

/// "bandprobe32.exe" on a 32-bit Windows, else "bandprobe.exe".
std::string CompanionExeName(const WindowSeams& seams = WindowSeamsOf()) noexcept;

} // namespace lmx
