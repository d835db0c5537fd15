// The Win32 view of lmx4's main window: the real Form1 with its panels, labels, progress bar,
// Stop link and character picture, the tray icon and its popup menu, the notification
// windows, the wait window, message boxes, and the WebBrowser control as the page. It only
// draws, measures and reports; every rule is Form1's (main_window.h), which it calls back on
// the user-interface thread as events arrive.
#pragma once

#include "gui/options/options_view.h"
#include "gui/window/main_window_view.h"
#include "gui/window/win32/browser_host.h"
#include "gui/window/win32/handles.h"

#include <deque>
#include <map>
#include <memory>
#include <string>

namespace lmx {
class Form1;
}

namespace lmx::win32 {

class NotificationWindow;

/// Where a control of the progress panel stands in the window's design: its top edge and
/// height (its left edge and width follow the panel).
struct DesignPlace {
    int top = 0;
    int height = 0;
};

class Win32MainWindowView final : public MainWindowView,
                                  public DialogViewMaker,
                                  private BrowserEvents {
public:
    explicit Win32MainWindowView(HINSTANCE instance) noexcept;
    ~Win32MainWindowView() override;
    Win32MainWindowView(const Win32MainWindowView&) = delete;
    Win32MainWindowView& operator=(const Win32MainWindowView&) = delete;

    /// Runs the message loop until QuitMessageLoop; answers its exit code.
    int RunMessageLoop() noexcept;

    // The main window
    bool CreateMainWindow() override;
    void DestroyMainWindow() override;
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void ShowWindow() override;
    void HideWindow() override;
    bool WindowVisible() const override;
    WindowState GetWindowState() const override;
    void SetWindowState(WindowState state) override;
    PixelRect WindowBounds() const override;
    void SetWindowBounds(const PixelRect& bounds) override;
    void Focus() override;
    void Repaint() override;

    // Controls
    void SetControlVisible(WindowControl control, bool visible) override;
    bool ControlVisible(WindowControl control) const override;
    void SetControlBounds(WindowControl control, const PixelRect& bounds) override;
    PixelRect ControlBounds(WindowControl control) const override;
    void SetControlText(WindowControl control, const std::string& text) override;
    void SetControlEnabled(WindowControl control, bool enabled) override;
    void SetProgressBar(double minimum, double maximum, double value) override;
    bool LoadPicture(WindowControl control, const std::string& path) override;

    // Screen, input and system
    int32_t GetSystemMetric(SystemMetric metric) const override;
    int32_t LogPixelsX() const override;
    bool WorkArea(PixelRect& area) const override;
    void SetCursor(CursorShape shape) override;
    bool CursorPosition(int32_t& x, int32_t& y) const override;
    int16_t AsyncKeyState(int32_t virtualKey) override;
    int32_t NotificationState() const override;
    bool FindTopLevelWindow(const std::string& title) const override;
    std::string ProductName() const override;
    int32_t RegisterControlsLibrary() override;
    bool ExitWindowsSession(bool reboot) override;

    // Timers and events
    void SetTimer(TimerId id, uint32_t intervalMs) override;
    void KillTimer(TimerId id) override;
    void ProcessPendingEvents() override;
    void QuitMessageLoop(int exitCode) override;

    // Boxes and the wait window
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                    MessageBoxButtons buttons) override;
    void ShowWaitWindow(int32_t maximum, uint32_t tickMs) override;

    // Tray icon and menu
    bool LoadTrayFrame(TrayIconFrame frame, const std::string& path) override;
    bool TrayIcon(TrayOperation operation, uint32_t flags, TrayIconFrame icon,
                  const std::string& tip) override;
    void ShowTrayMenu(const TrayMenuCaptions& captions) override;

    // Notification windows
    NotificationId CreateNotification(const NotificationContent& content) override;
    void ShowNotificationWindow(NotificationId id, bool topmost) override;
    void CloseNotification(NotificationId id) override;
    bool PlaySoundAsync(const std::string& path) override;

    // The page control
    bool CreatePage() override;
    bool PageExists() const override;
    void NavigatePage(const std::string& address) override;
    void RefreshPage(bool completely) override;
    void SetPageVisible(bool visible) override;
    void QuitPage() override;

    // The options windows (gui/options/win32/dialog_view.cpp)
    std::unique_ptr<DialogView> MakeDialogView(const DialogLayout& layout,
                                               DialogView* owner) override;

    /// The address the page control shows (for the tests of the real program).
    std::string PageLocation() const { return browser_.Location(); }

    /// The window procedure of every window this view makes.
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool BeforeNavigate(const std::string& address) override;
    void BrowserQuit() override;

    HWND ControlWindow(WindowControl control) const noexcept;
    HWND MakeChild(const wchar_t* windowClass, HWND parent, DWORD style, int id,
                   const DesignPlace& place = {}) noexcept;
    void MakeFonts() noexcept;
    LRESULT ColourStatic(HDC dc, HWND control) noexcept;
    void PaintPanel(HWND window) noexcept;
    bool DeliverSessionEnd(bool ending) noexcept;
    bool IsActivationEvent(HWND previous) noexcept;
    void DeliverPendingAction() noexcept;
    HICON TrayIconHandle(TrayIconFrame frame) const noexcept;
    /// The one main window, or nothing before the start made it.
    Form1* Form() const noexcept;

    HINSTANCE instance_;
    Window mainWindow_;
    /// A message-only window that holds every timer, so the notification windows' timers
    /// outlive the main window.
    Window timerWindow_;
    HWND picInternet_ = nullptr;
    HWND picProgressInfo_ = nullptr;
    HWND progressSearch_ = nullptr;
    HWND lblPhaseInfo_ = nullptr;
    HWND lblSearchStat_ = nullptr;
    HWND lblSearchProgress_ = nullptr;
    HWND lblStopCurrentAction_ = nullptr;
    HWND picCharacter_ = nullptr;
    HWND picBottomCover_ = nullptr;

    Font phaseFont_;
    Font statFont_;
    Font progressFont_;
    Font stopFont_;
    Brush white_;
    Bitmap character_;
    Icon windowIcon_;
    Icon trayFrames_[2];
    /// The window state to show a hidden window in (-1: as it is).
    int32_t pendingState_ = -1;
    bool creating_ = false;
    /// A show makes the next activation the window's activation event.
    bool activationPending_ = false;
    /// Set once the start has made Form1 (it then asks for the main window).
    bool formReady_ = false;
    bool quitPosted_ = false;
    int exitCode_ = 0;

    BrowserHost browser_;
    /// Page actions cancelled at once and performed when the control's event has returned.
    std::deque<std::string> pendingActions_;

    std::map<NotificationId, std::unique_ptr<NotificationWindow>> notifications_;
    NotificationId lastNotification_ = 0;
};

} // namespace lmx::win32
