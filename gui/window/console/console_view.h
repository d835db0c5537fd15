// The console window of the host build: lmx4's main window printed on a terminal, and read
// from standard input.
//
// What it prints, as a user reads it: the window's caption when it is shown, the phase and the
// last finish message, the progress of a run (on a terminal one line redrawn in place with a
// bar and the percentage; otherwise a plain line at every tenth of the way), notifications,
// message boxes and the links of the main page, numbered. Everything printed that came from
// outside (registry names, page texts) has its control characters replaced, so no text can
// steer the terminal.
//
// What it reads, one line at a time:
//   action:...             a page address, as if the page had navigated to it
//   a number               the page link of that number
//   open, repair, close    the tray menu's items
//   stop                   the Stop link of the progress panel
//   links                  lists the page's links again
// While a run lets events through (ProcessPendingEvents), the tray items and "stop" act at once
// and page addresses wait until the run has ended, as clicks on a page that the progress panel
// covers would. A message box takes the first "yes", "no" or "ok" typed, also one typed ahead
// while a run went on (an empty line is its default button: Yes or OK); other lines typed
// meanwhile wait their turn. At the end of input a box answers its default button, and the
// message loop ends the program as the tray's close item does. When the start is over and the
// program first waits for the user, it says so in one line ("(ready: ...)"). While an options
// window is open, its form reads the lines (gui/options/console/console_dialog_view.h).
//
// Facts a console has no device for are answered as a plain desktop machine would answer them:
// a 1920 x 1080 screen at 96 DPI with a task bar at the bottom, notifications accepted, no
// mouse, no sound; a typed line counts as a key pressed. The top-level window list is the host's
// stand-in (window_list.h), so a second lmx4 on the same machine finds the first.
#pragma once

#include "gui/options/options_view.h"
#include "gui/window/console/page_links.h"
#include "gui/window/main_window_view.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace lmx {
class Form1;
}

namespace lmx::console {

/// Where the console's lines come from: standard input in the program, a script in tests.
class LineSource {
public:
    enum class Wait { kLine, kTimeout, kEnd };
    virtual ~LineSource() = default;
    /// The next line, waiting at most timeoutMs (0: only what is there; negative: no limit).
    /// cut is set when the line was longer than the source keeps.
    virtual Wait Next(std::string& line, int timeoutMs, bool& cut) = 0;
};

/// Replaces control characters (C0, DEL and C1) by "?", so a text prints as plain text. CR LF
/// and LF become a line end followed by the indent.
std::string Printable(std::string_view text, std::string_view indent = {});

class ConsoleView final : public MainWindowView, public DialogViewMaker {
public:
    /// terminalColumns is the width of the terminal standard output is, 0 when it is none.
    ConsoleView(LineSource& input, std::ostream& out, int terminalColumns) noexcept;
    ~ConsoleView() override;

    /// Runs the message loop for the one main window until QuitMessageLoop, delivering input
    /// lines and timer ticks to it; answers the exit code.
    int RunMessageLoop(Form1& form) noexcept;
    /// The window events go to from now on (set by RunMessageLoop, or earlier by the entry).
    void Attach(Form1& form) noexcept { form_ = &form; }
    /// Performs one input line as typed at the top of the message loop.
    void HandleInputLine(const std::string& line, bool cut) noexcept;
    /// Performs page addresses given on the command line, in order, each after the events
    /// that are due; then the program ends (the tray's close item) and input is no longer read.
    void PerformAddressesThenClose(const std::vector<std::string>& addresses) noexcept;

    // --- MainWindowView -------------------------------------------------------------------
    bool CreateMainWindow() override;
    void DestroyMainWindow() override;
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override { return caption_; }
    void ShowWindow() override;
    void HideWindow() override;
    bool WindowVisible() const override { return visible_; }
    WindowState GetWindowState() const override { return windowState_; }
    void SetWindowState(WindowState state) override { windowState_ = state; }
    PixelRect WindowBounds() const override { return windowBounds_; }
    void SetWindowBounds(const PixelRect& bounds) override { windowBounds_ = bounds; }
    void Focus() override {}
    void Repaint() override {}

    void SetControlVisible(WindowControl control, bool visible) override;
    bool ControlVisible(WindowControl control) const override;
    void SetControlBounds(WindowControl control, const PixelRect& bounds) override;
    PixelRect ControlBounds(WindowControl control) const override;
    void SetControlText(WindowControl control, const std::string& text) override;
    void SetControlEnabled(WindowControl, bool) override {}
    void SetProgressBar(double minimum, double maximum, double value) override;
    bool LoadPicture(WindowControl control, const std::string& path) override;

    int32_t GetSystemMetric(SystemMetric metric) const override;
    int32_t LogPixelsX() const override { return 96; }
    bool WorkArea(PixelRect& area) const override;
    void SetCursor(CursorShape) override {}
    bool CursorPosition(int32_t&, int32_t&) const override { return false; }
    int16_t AsyncKeyState(int32_t virtualKey) override;
    int32_t NotificationState() const override { return kQunsAcceptsNotifications; }
    bool FindTopLevelWindow(const std::string& title) const override;
    std::string ProductName() const override { return {}; }
    int32_t RegisterControlsLibrary() override { return 1; }
    bool ExitWindowsSession(bool reboot) override;

    void SetTimer(TimerId id, uint32_t intervalMs) override;
    void KillTimer(TimerId id) override;
    void ProcessPendingEvents() override;
    void QuitMessageLoop(int exitCode) override;

    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                    MessageBoxButtons buttons) override;
    void ShowWaitWindow(int32_t maximum, uint32_t tickMs) override;

    bool LoadTrayFrame(TrayIconFrame frame, const std::string& path) override;
    bool TrayIcon(TrayOperation operation, uint32_t flags, TrayIconFrame icon,
                  const std::string& tip) override;
    void ShowTrayMenu(const TrayMenuCaptions& captions) override;

    NotificationId CreateNotification(const NotificationContent& content) override;
    void ShowNotificationWindow(NotificationId id, bool topmost) override;
    void CloseNotification(NotificationId id) override;
    bool PlaySoundAsync(const std::string&) override { return false; }

    bool CreatePage() override;
    bool PageExists() const override { return pageExists_; }
    void NavigatePage(const std::string& address) override;
    void RefreshPage(bool completely) override;
    void SetPageVisible(bool visible) override { pageVisible_ = visible; }
    void QuitPage() override;

    /// The options windows as numbered forms (gui/options/console/console_dialog_view.h).
    std::unique_ptr<DialogView> MakeDialogView(const DialogLayout& layout,
                                               DialogView* owner) override;

    /// The page links listed last (for tests).
    const std::vector<PageLink>& Links() const noexcept { return links_; }
    bool Quit() const noexcept { return quit_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Control {
        bool visible = false;
        PixelRect bounds;
        std::string text;
    };
    struct Timer {
        uint32_t intervalMs = 0;
        Clock::time_point due;
        bool running = false;
    };
    /// A window event the view delivers when events run.
    struct Event {
        enum class Kind { kActivate, kNotificationClosed } kind;
        NotificationId id = 0;
    };

    Control& At(WindowControl control) { return controls_[static_cast<size_t>(control)]; }
    const Control& At(WindowControl control) const {
        return controls_[static_cast<size_t>(control)];
    }
    /// Prints a whole line, ending a progress line first.
    void PrintLine(const std::string& text);
    void EndProgressLine();
    void ShowProgress(bool force);
    int32_t Percent() const;

    /// Delivers the queued window events and the timers that are due; with nested, only what
    /// may run inside a run (input lines: tray items and "stop"; page addresses wait).
    void RunEvents(bool nested);
    void FireDueTimers();
    /// Milliseconds until the next timer is due; -1 when none runs.
    int MillisecondsToNextTimer() const;
    /// Reads what input is there (waiting at most timeoutMs) and performs it.
    void ReadInput(int timeoutMs, bool nested);
    void PerformLine(const std::string& line, bool nested);
    void Navigate(const std::string& address);
    void ListLinks(const std::vector<PageLink>& links, bool evenWhenUnchanged);
    void PrintHelp();

    LineSource& input_;
    std::ostream& out_;
    const int columns_;
    Form1* form_ = nullptr;

    bool created_ = false;
    std::string caption_;
    bool visible_ = false;
    bool trayAnnounced_ = false; ///< "in the tray" was printed since the window was last shown
    WindowState windowState_ = WindowState::Normal;
    PixelRect windowBounds_{0, 0, 1006, 729};
    std::array<Control, 9> controls_{};
    double progressMin_ = 0;
    double progressMax_ = 100;
    double progressValue_ = 0;
    std::string printedPhase_;
    std::string printedFinish_;

    bool progressShown_ = false;     ///< the progress panel is up
    bool progressLineOpen_ = false;  ///< a terminal progress line waits for its end
    std::string lastProgressPhase_;  ///< the phase of the last plain line, without digits
    int32_t lastProgressTenth_ = -1; ///< the tenth of the way it showed
    std::string lastProgressLine_;   ///< the last plain line
    std::string phaseBeforeRun_;     ///< the phase when the panel came up
    bool waitingForPhase_ = false;   ///< the panel still shows phaseBeforeRun_
    Clock::time_point lastDraw_{};

    std::map<TimerId, Timer> timers_;
    std::deque<Event> events_;
    std::deque<std::string> waitingLines_; ///< page lines typed while a run went on
    bool inputEnded_ = false;
    bool performingArguments_ = false; ///< page addresses of the command line are performed
    bool endHandled_ = false;
    bool linesTyped_ = false;
    bool promptShown_ = false;
    bool quit_ = false;
    int exitCode_ = 0;

    NotificationId nextNotification_ = 1;
    std::map<NotificationId, std::string> notifications_;
    bool trayIcon_ = false;

    bool pageExists_ = false;
    bool pageVisible_ = false;
    std::string pageAddress_;
    std::vector<PageLink> links_;
    bool linksListed_ = false;
};

} // namespace lmx::console
