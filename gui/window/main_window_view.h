// What a view of lmx4's main window offers: the primitive operations of its controls, the tray
// icon and menu, the notification windows, the page control, the message boxes and the few
// facts of the screen and the input devices the window logic asks for. No behaviour lives
// here: which text a label shows, when a timer runs, what a click does is Form1's (main_window.h);
// a view only draws, measures and reports.
//
// Conventions for every view:
// - Sizes and positions are pixels unless a name says otherwise. Bounds of the two panels and
//   the bottom cover are relative to the main window's client area, bounds of the progress bar
//   and the four labels relative to the progress panel, the character picture relative to the
//   client area (it stands over the bottom cover).
// - Text is UTF-8. A "||" never reaches a view; line breaks arrive as CR LF.
// - Nothing here throws. A call the view cannot carry out does nothing, answers its neutral
//   value (false, 0, an empty text) and leaves the logging to the caller, who knows why it asked.
// - Every call comes from the one user-interface thread. Events go back to Form1 (main_window.h)
//   on that thread; a view never calls Form1 from inside one of these operations except from
//   ProcessPendingEvents, ShowWindow (activation), the modal calls (ShowMessageBox, ShowWaitWindow)
//   and the page control's navigation, which deliver the events that arrive meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lmx {

/// A rectangle in pixels.
struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

/// The controls of the main window Form1 that the logic drives. Their fonts and colours are
/// fixed by the control: picProgressInfo, picBottomCover white; lblPhaseInfo Arial 15.75 black;
/// lblSearchStat Arial 14.25 bold dark red; lblSearchProgress Arial 14.25 black;
/// lblStopCurrentAction Arial 15.75 underlined blue with the hand cursor; the labels centred.
enum class WindowControl {
    picInternet,          ///< the page panel, host of the page control
    picProgressInfo,      ///< the progress panel
    progressSearch,       ///< the progress bar, in the progress panel
    lblPhaseInfo,         ///< phase text, in the progress panel
    lblSearchStat,        ///< problem count, in the progress panel
    lblSearchProgress,    ///< current item or the last finish message, in the progress panel
    lblStopCurrentAction, ///< the Stop link, in the progress panel
    picCharacter,         ///< the 100 x 100 character picture
    picBottomCover,       ///< the white band at the bottom of the client area
};

/// The window states, by the numbers setup.ini stores ("frmmain_window_state").
enum class WindowState : int32_t { Normal = 0, Minimized = 1, Maximized = 2 };

/// System metrics by their GetSystemMetrics numbers.
enum class SystemMetric : int32_t {
    CxScreen = 0,
    CyScreen = 1,
    CyCaption = 4,
    CxBorder = 5,
    CyBorder = 6,
    CxDlgFrame = 7,
    CyDlgFrame = 8,
    CxFrame = 32,
    CyFrame = 33,
    CxEdge = 45,
    CyEdge = 46,
};

enum class CursorShape { Arrow, Wait, Hand };

/// YesNoDefaultNo is a Yes/No box whose default is No: what needs the user's consent is never
/// agreed to by Enter or by the end of a script's input.
enum class MessageBoxButtons { Ok, YesNo, YesNoDefaultNo };
/// The answer of a box; a box closed without a choice answers its default (Ok, No).
enum class MessageBoxAnswer { Ok, Yes, No };

/// Shell_NotifyIcon's operations and flags, by their Windows numbers.
enum class TrayOperation : uint32_t { Add = 0, Modify = 1, Delete = 2 };
inline constexpr uint32_t kTrayFlagMessage = 1; ///< NIF_MESSAGE
inline constexpr uint32_t kTrayFlagIcon = 2;    ///< NIF_ICON
inline constexpr uint32_t kTrayFlagTip = 4;     ///< NIF_TIP
/// The tray icon's pictures: the main window's own icon and the two animation frames.
enum class TrayIconFrame { WindowIcon = 0, Frame1 = 1, Frame2 = 2 };

/// The items of the tray menu mnuPopupMenu1, in their order.
enum class TrayMenuItem { mnuOpen = 0, mnuRepair = 1, mnuClose = 2 };
using TrayMenuCaptions = std::array<std::string, 3>;

/// What SHQueryUserNotificationState answers; kNotificationStateUnknown when the call fails.
inline constexpr int32_t kNotificationStateUnknown = -1;
inline constexpr int32_t kQunsAcceptsNotifications = 5;

/// Identifies one notification window (each ShowNotification makes its own); 0 is none.
using NotificationId = uint32_t;

/// A notification window SmallNotifyWindow as the logic fills it.
struct NotificationContent {
    std::string caption;      ///< the window's caption (not shown by a borderless window)
    std::string message;      ///< lblMessage, Arial 9.75
    std::string closeCaption; ///< btnClose
    /// The title picture picTitle (at 20, 0, 390 x 55); empty hides it.
    std::string titlePicturePath;
    PixelRect bounds; ///< the window on the screen
};

/// Identifies a timer of the main window or of a notification window.
using TimerId = uint32_t;

/// The main window as the logic drives it.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    // --- The main window ------------------------------------------------------------------
    /// Creates the main window (hidden). Every other window operation before it does nothing.
    /// False when the window cannot be made.
    virtual bool CreateMainWindow() = 0;
    /// Destroys the main window (after the unload); its timers stop with it, while the
    /// notification windows and their timers stay until they close.
    virtual void DestroyMainWindow() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual bool WindowVisible() const = 0;
    virtual WindowState GetWindowState() const = 0;
    virtual void SetWindowState(WindowState state) = 0;
    /// The outer bounds of the main window on the screen (in the normal state).
    virtual PixelRect WindowBounds() const = 0;
    virtual void SetWindowBounds(const PixelRect& bounds) = 0;
    virtual void Focus() = 0;
    virtual void Repaint() = 0;

    // --- Controls -------------------------------------------------------------------------
    virtual void SetControlVisible(WindowControl control, bool visible) = 0;
    virtual bool ControlVisible(WindowControl control) const = 0;
    virtual void SetControlBounds(WindowControl control, const PixelRect& bounds) = 0;
    virtual PixelRect ControlBounds(WindowControl control) const = 0;
    /// The caption of a label (other controls ignore it).
    virtual void SetControlText(WindowControl control, const std::string& text) = 0;
    virtual void SetControlEnabled(WindowControl control, bool enabled) = 0;
    /// progressSearch: Min, Max and Value as the logic holds them (Max need not be whole; the
    /// view rounds where its bar needs whole numbers).
    virtual void SetProgressBar(double minimum, double maximum, double value) = 0;
    /// Loads a picture file (JPEG, BMP) into a picture control; false when the file is missing
    /// or unreadable, and the control keeps its old picture.
    virtual bool LoadPicture(WindowControl control, const std::string& path) = 0;

    // --- Screen, input and system ---------------------------------------------------------
    /// GetSystemMetrics; 0 when unknown.
    virtual int32_t GetSystemMetric(SystemMetric metric) const = 0;
    /// GetDeviceCaps(LOGPIXELSX) of the window's device context; 0 when the call fails.
    virtual int32_t LogPixelsX() const = 0;
    /// SystemParametersInfo(SPI_GETWORKAREA); false when the call fails.
    virtual bool WorkArea(PixelRect& area) const = 0;
    virtual void SetCursor(CursorShape shape) = 0;
    /// GetCursorPos; false when it fails.
    virtual bool CursorPosition(int32_t& x, int32_t& y) const = 0;
    /// GetAsyncKeyState of a virtual key 0-255 (bit 0x8000 down, 0x0001 pressed since the last
    /// query); 0 when unknown.
    virtual int16_t AsyncKeyState(int32_t virtualKey) = 0;
    /// SHQueryUserNotificationState; kNotificationStateUnknown when the call fails.
    virtual int32_t NotificationState() const = 0;
    /// FindWindow(no class, title): whether a top-level window with exactly this title exists.
    virtual bool FindTopLevelWindow(const std::string& title) const = 0;
    /// The product name of the program's version resource; empty when unknown.
    virtual std::string ProductName() const = 0;
    /// DllRegisterServer of the common-controls library that provides the progress bar;
    /// its result, 0 on success; any other number when there is none to register.
    virtual int32_t RegisterControlsLibrary() = 0;
    /// ExitWindowsEx with EWX_REBOOT or EWX_SHUTDOWN (the caller has the privilege); false
    /// when refused.
    virtual bool ExitWindowsSession(bool reboot) = 0;

    // --- Timers and events ----------------------------------------------------------------
    /// Starts (or restarts) a timer; its ticks arrive as Form1::OnTimer(id) until it is killed.
    virtual void SetTimer(TimerId id, uint32_t intervalMs) = 0;
    virtual void KillTimer(TimerId id) = 0;
    /// Lets the events that are waiting run (clicks, timers, painting) and returns.
    virtual void ProcessPendingEvents() = 0;
    /// Ends the entry's message loop once the current event returns; the entry then returns
    /// exitCode. Called once, when the program ends.
    virtual void QuitMessageLoop(int exitCode) = 0;

    // --- Boxes and the wait window ---------------------------------------------------------
    /// A modal message box owned by the main window (or free-standing before it exists).
    virtual MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                            MessageBoxButtons buttons) = 0;
    /// The modal wait window WaitDialog: borderless, no taskbar entry, centred on the main
    /// window, one progress bar from 0 to maximum; every tickMs it adds 1 and it closes on the
    /// first tick that finds the bar at maximum. Returns when it has closed; events keep
    /// running meanwhile.
    virtual void ShowWaitWindow(int32_t maximum, uint32_t tickMs) = 0;

    // --- Tray icon and menu ---------------------------------------------------------------
    /// Loads an icon file as an animation frame (Frame1 or Frame2); false when it cannot be
    /// read, and the frame stays empty.
    virtual bool LoadTrayFrame(TrayIconFrame frame, const std::string& path) = 0;
    /// One Shell_NotifyIcon call for the main window's icon (uID 0, callback messages as
    /// Form1::OnTrayCallback): flags say which of icon and tip count; the tip is at most 63
    /// characters. The answer is the call's; the logic does not depend on it.
    virtual bool TrayIcon(TrayOperation operation, uint32_t flags, TrayIconFrame icon,
                          const std::string& tip) = 0;
    /// Opens the tray popup menu at the cursor with these captions; the choice arrives as
    /// Form1::OnTrayMenuItem (none when the menu is dismissed).
    virtual void ShowTrayMenu(const TrayMenuCaptions& captions) = 0;

    // --- Notification windows -------------------------------------------------------------
    /// Makes a notification window (borderless, white, not in the task bar), hidden; 0 when
    /// it cannot be made. Its close button arrives as Form1::OnNotificationClose.
    virtual NotificationId CreateNotification(const NotificationContent& content) = 0;
    /// Shows it: topmost without taking the focus (SWP_NOACTIVATE), or as a normal window
    /// owned by the main window.
    virtual void ShowNotificationWindow(NotificationId id, bool topmost) = 0;
    virtual void CloseNotification(NotificationId id) = 0;
    /// Plays a wave file asynchronously; false when it cannot be played.
    virtual bool PlaySoundAsync(const std::string& path) = 0;

    // --- The page control in picInternet --------------------------------------------------
    /// Creates the page control (an embeddable HTML view that reports navigations before they
    /// happen, through Form1::OnBeforeNavigate2, and its quit through Form1::OnPageQuit); it
    /// fills picInternet from then on. False when it cannot be created. True at once when it
    /// exists.
    virtual bool CreatePage() = 0;
    virtual bool PageExists() const = 0;
    /// Opens a page file or address.
    virtual void NavigatePage(const std::string& address) = 0;
    /// Reloads the page; completely bypasses every cache (REFRESH_COMPLETELY).
    virtual void RefreshPage(bool completely) = 0;
    virtual void SetPageVisible(bool visible) = 0;
    /// Quits and releases the page control.
    virtual void QuitPage() = 0;
};

} // namespace lmx
