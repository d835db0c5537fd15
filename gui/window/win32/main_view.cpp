// The main window Form1 and its controls, the timers, the message routing and the facts of
// the screen and the system. The tray, the boxes, the notification windows and the page
// control have files of their own (view_tray.cpp, view_dialogs.cpp, notification_window.cpp,
// view_page.cpp).
#include "gui/window/win32/main_view.h"

#include "gui/window/main_window.h"
#include "gui/window/program_start.h"
#include "gui/window/win32/notification_window.h"
#include "gui/window/win32/pictures.h"
#include "gui/window/win32/view_messages.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

namespace lmx::win32 {
namespace {

// ColourStatic draws the search statistics label dark red and the enabled stop link blue. White is
// the background of every label and of the white_ brush.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kDarkRed = RGB(0xC0, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 0xFF);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

// The style has no WS_THICKFRAME, so the border cannot be dragged to resize the window, although
// it can still be maximized. WS_CLIPCHILDREN keeps the main window's painting off its panels.
constexpr DWORD kMainStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
// Labels are centred, and SS_NOPREFIX shows "&" as itself instead of underlining the next
// character.
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX;

// The progress panel's design.
constexpr DesignPlace kPhaseInfoPlace{110, 36};
// MakeChild reads a DesignPlace as a top and a height inside picProgressInfo; for example, the
// stop link sits at y 324 and is 34 pixels high.
constexpr DesignPlace kProgressPlace{160, 26};
constexpr DesignPlace kSearchStatPlace{204, 30};
constexpr DesignPlace kSearchProgressPlace{244, 64};
constexpr DesignPlace kStopLinkPlace{324, 34};
// Every placed label starts at x 50 and is 900 wide. A place with a height of 0 or less gets left
// 0 and width 0 instead.
constexpr int kDesignLeft = 50;
constexpr int kDesignWidth = 900;

// The negative height from FontHeight asks for the character height, not the cell height.
Font MakeFont(double points, bool bold, bool underline) noexcept {
    return Font(CreateFontW(FontHeight(points), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                            underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial"));
}

// One structure registers four classes that all share ViewWindowProc. The main class gets the
// program icon; panels and notifications get no icon and a white background; the message-only
// timer class gets no background. Only the last registration decides the result, and a class that
// already exists counts as success.
bool RegisterClasses(HINSTANCE instance, HICON icon) noexcept {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = ViewWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.hIcon = icon;
    windowClass.lpszClassName = kMainWindowClass;
    RegisterClassExW(&windowClass);
    windowClass.hIcon = nullptr;
    windowClass.lpszClassName = kPanelClass;
    RegisterClassExW(&windowClass);
    windowClass.lpszClassName = kNotificationClass;
    RegisterClassExW(&windowClass);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszClassName = kTimerClass;
    return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// RECT holds edges while PixelRect holds a size: {10, 20, 110, 70} becomes left 10, top 20, width
// 100, height 50.
PixelRect ToPixelRect(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

} // namespace

// Points become pixels at the screen's vertical DPI, 72 points to the inch. For example, 15.75 pt
// at 96 dpi is 21, giving -21, and at 120 dpi 26.25 rounds to 26. Without a screen DC, or with a
// DPI of 0 or less, 96 is used.
int FontHeight(double points) noexcept {
    HDC screen = GetDC(nullptr);
    const int perInch = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return -static_cast<int>(std::lround(points * (perInch > 0 ? perInch : 96) / 72.0));
}

// WM_NCCREATE carries the create parameter (this, passed by each CreateWindowExW of the view) and
// stores it in GWLP_USERDATA. Messages that arrive before it find no view and go to
// DefWindowProcW.
LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<Win32MainWindowView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view)
        return DefWindowProcW(window, message, wParam, lParam);
    return view->HandleMessage(window, message, wParam, lParam);
}

// The view is also the BrowserEvents of its own page host.
Win32MainWindowView::Win32MainWindowView(HINSTANCE instance) noexcept
    : instance_(instance), browser_(*this) {
    // Icon resource 1 is loaded at the default size; without it, the stock application icon is
    // registered for the main class.
    windowIcon_.Reset(static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)));
    RegisterClasses(instance,
                    windowIcon_.Valid() ? windowIcon_.Get() : LoadIconW(nullptr, IDI_APPLICATION));
    // The progress bar's class must exist before CreateMainWindow makes progressSearch_.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // HWND_MESSAGE makes a message-only window that is never shown. Passing this routes its
    // WM_TIMER to HandleMessage, and the program's timers live on this window instead of on the
    // main window.
    timerWindow_.Reset(
        CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this));
    white_.Reset(CreateSolidBrush(kWhite));
}

// The page control is shut down while its host window still exists, and the notification windows
// go before the main window. The timer window goes last.
Win32MainWindowView::~Win32MainWindowView() {
    browser_.Shutdown();
    notifications_.clear();
    mainWindow_.Reset();
    timerWindow_.Reset();
}

Form1* Win32MainWindowView::Form() const noexcept {
    // The main window and its timers exist only once the start made Form1.
    return formReady_ ? &MainWindow() : nullptr;
}

// GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop. A code given to
// QuitMessageLoop wins; otherwise the code is the wParam of the last message read.
int Win32MainWindowView::RunMessageLoop() noexcept {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quitPosted_ ? exitCode_ : static_cast<int>(message.wParam);
}

// --- The main window -------------------------------------------------------------------------

bool Win32MainWindowView::CreateMainWindow() {
    if (mainWindow_.Valid())
        return true;
    // formReady_ is set before the window exists, so messages during creation already find Form1.
    // creating_ keeps the main window's own handlers off until the children and fonts exist.
    formReady_ = true;
    creating_ = true;
    // The window is 800 by 600 at the default position and is created without WS_VISIBLE, so it
    // stays hidden until ShowWindow.
    mainWindow_.Reset(CreateWindowExW(0, kMainWindowClass, L"", kMainStyle, CW_USEDEFAULT,
                                      CW_USEDEFAULT, 800, 600, nullptr, nullptr, instance_, this));
    // mainWindow_ stays invalid, so a later call tries again.
    if (!mainWindow_.Valid()) {
        creating_ = false;
        return false;
    }
    // The fonts must exist before the labels are given them below.
    MakeFonts();
    const HWND main = mainWindow_.Get();
    constexpr DWORD panel = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    // picInternet hosts the page control, while picProgressInfo starts hidden and holds the
    // progress bar and the four labels. Only the stop link's id is compared in WM_COMMAND.
    picInternet_ = MakeChild(kPanelClass, main, panel | WS_VISIBLE, 0);
    picProgressInfo_ = MakeChild(kPanelClass, main, panel, 0);
    picBottomCover_ = MakeChild(kPanelClass, main, panel | WS_VISIBLE, 0);
    picCharacter_ = MakeChild(kPanelClass, main, WS_CHILD | WS_VISIBLE, kIdCharacter);
    progressSearch_ =
        MakeChild(PROGRESS_CLASSW, picProgressInfo_, WS_CHILD | WS_VISIBLE, 0, kProgressPlace);
    lblPhaseInfo_ = MakeChild(L"STATIC", picProgressInfo_, kLabelStyle, 0, kPhaseInfoPlace);
    lblSearchStat_ = MakeChild(L"STATIC", picProgressInfo_, kLabelStyle, 0, kSearchStatPlace);
    lblSearchProgress_ =
        MakeChild(L"STATIC", picProgressInfo_, kLabelStyle, 0, kSearchProgressPlace);
    // SS_NOTIFY makes the static control send STN_CLICKED, which HandleMessage turns into
    // OnStopLinkClick.
    lblStopCurrentAction_ = MakeChild(L"STATIC", picProgressInfo_, kLabelStyle | SS_NOTIFY,
                                      kIdStopLink, kStopLinkPlace);
    // The picture stands over the bottom cover.
    SetWindowPos(picCharacter_, HWND_TOP, 0, 0, 100, 100, SWP_NOACTIVATE);
    // WM_SETFONT with FALSE does not redraw now. The labels only borrow the fonts, which the view
    // keeps in its Font members for as long as the labels exist.
    const std::pair<HWND, HFONT> fonts[] = {{lblPhaseInfo_, phaseFont_.Get()},
                                            {lblSearchStat_, statFont_.Get()},
                                            {lblSearchProgress_, progressFont_.Get()},
                                            {lblStopCurrentAction_, stopFont_.Get()}};
    for (auto [label, font] : fonts)
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    creating_ = false;
    // Success needs the browser panel, the progress panel, the progress bar and the stop link; a
    // missing label or picture does not fail creation.
    return picInternet_ && picProgressInfo_ && progressSearch_ && lblStopCurrentAction_;
}

// The id travels in the hMenu argument, where child windows take their control id. For the view's
// own panel class, this routes the child's messages to HandleMessage.
HWND Win32MainWindowView::MakeChild(const wchar_t* windowClass, HWND parent, DWORD style, int id,
                                    const DesignPlace& place) noexcept {
    const int left = place.height > 0 ? kDesignLeft : 0;
    const int width = place.height > 0 ? kDesignWidth : 0;
    return CreateWindowExW(0, windowClass, L"", style, left, place.top, width, place.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, this);
}

void Win32MainWindowView::MakeFonts() noexcept {
    // The stop link's font is underlined so that it reads as a link.
    phaseFont_ = MakeFont(15.75, false, false);
    statFont_ = MakeFont(14.25, true, false);
    progressFont_ = MakeFont(14.25, false, false);
    stopFont_ = MakeFont(15.75, false, true);
}

// The control goes first, because its host picInternet is a child of the main window. Only timer
// ids below kNotificationTimers are killed, so notification timers keep running.
void Win32MainWindowView::DestroyMainWindow() {
    browser_.Shutdown();
    for (TimerId id = 1; id < kNotificationTimers; ++id)
        ::KillTimer(timerWindow_.Get(), id);
    mainWindow_.Reset();
    // Destroying the main window destroys its children too, so their handles are only forgotten
    // here.
    picInternet_ = picProgressInfo_ = progressSearch_ = lblPhaseInfo_ = lblSearchStat_ =
        lblSearchProgress_ = lblStopCurrentAction_ = picCharacter_ = picBottomCover_ = nullptr;
}

void Win32MainWindowView::SetCaption(const std::string& caption) {
    if (mainWindow_.Valid())
        SetWindowTextW(mainWindow_.Get(), Wide(caption).c_str());
}

std::string Win32MainWindowView::Caption() const {
    if (!mainWindow_.Valid())
        return {};
    // The buffer has room for the terminator that GetWindowTextW writes. It is then cut to the
    // count actually copied, which may be shorter.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(mainWindow_.Get())) + 1, L'\0');
    text.resize(static_cast<size_t>(
        GetWindowTextW(mainWindow_.Get(), text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

// A state stored by SetWindowState while the window was hidden chooses the show command. -1 means
// none was stored, and the window is then shown with SW_SHOW.
void Win32MainWindowView::ShowWindow() {
    if (!mainWindow_.Valid())
        return;
    int command = SW_SHOW;
    if (pendingState_ == static_cast<int32_t>(WindowState::Maximized))
        command = SW_SHOWMAXIMIZED;
    else if (pendingState_ == static_cast<int32_t>(WindowState::Minimized))
        command = SW_SHOWMINIMIZED;
    else if (pendingState_ == static_cast<int32_t>(WindowState::Normal))
        command = SW_SHOWNORMAL;
    pendingState_ = -1;
    // The flag is true only when a hidden window is being shown. WM_ACTIVATE from ShowWindow and
    // SetForegroundWindow arrives during these calls, so IsActivationEvent sees the flag only for
    // the activation that showing causes.
    activationPending_ = !IsWindowVisible(mainWindow_.Get());
    ::ShowWindow(mainWindow_.Get(), command);
    SetForegroundWindow(mainWindow_.Get());
    // A window that was active already gets no activation: showing it again is no event.
    activationPending_ = false;
}

void Win32MainWindowView::HideWindow() {
    if (mainWindow_.Valid())
        ::ShowWindow(mainWindow_.Get(), SW_HIDE);
}

bool Win32MainWindowView::WindowVisible() const {
    return mainWindow_.Valid() && IsWindowVisible(mainWindow_.Get());
}

// While the window is hidden, a stored state is reported, so a state set before showing reads back
// unchanged. Otherwise the state comes from the window itself.
WindowState Win32MainWindowView::GetWindowState() const {
    if (!mainWindow_.Valid())
        return WindowState::Normal;
    if (pendingState_ >= 0 && !IsWindowVisible(mainWindow_.Get()))
        return static_cast<WindowState>(pendingState_);
    if (IsIconic(mainWindow_.Get()))
        return WindowState::Minimized;
    return IsZoomed(mainWindow_.Get()) ? WindowState::Maximized : WindowState::Normal;
}

void Win32MainWindowView::SetWindowState(WindowState state) {
    if (!mainWindow_.Valid())
        return;
    if (!IsWindowVisible(mainWindow_.Get())) {
        // A hidden window takes its state when it is shown; showing it now would undo hiding.
        pendingState_ = static_cast<int32_t>(state);
        return;
    }
    // SW_RESTORE brings a minimized or maximized window back to Normal.
    const int command = state == WindowState::Maximized   ? SW_MAXIMIZE
                        : state == WindowState::Minimized ? SW_MINIMIZE
                                                          : SW_RESTORE;
    ::ShowWindow(mainWindow_.Get(), command);
}

// In the Normal state the live window rectangle is returned. Otherwise the restore rectangle is
// returned, so a maximized window reports the bounds it will restore to.
PixelRect Win32MainWindowView::WindowBounds() const {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!mainWindow_.Valid() || !GetWindowPlacement(mainWindow_.Get(), &placement))
        return {};
    if (GetWindowState() == WindowState::Normal) {
        RECT rect{};
        GetWindowRect(mainWindow_.Get(), &rect);
        return ToPixelRect(rect);
    }
    return ToPixelRect(placement.rcNormalPosition);
}

// A window that is not in the Normal state gets new restore bounds, which take effect when it is
// restored. SW_HIDE keeps SetWindowPlacement from showing a hidden window.
void Win32MainWindowView::SetWindowBounds(const PixelRect& bounds) {
    if (!mainWindow_.Valid())
        return;
    if (GetWindowState() == WindowState::Normal) {
        MoveWindow(mainWindow_.Get(), bounds.left, bounds.top, bounds.width, bounds.height, TRUE);
        return;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(mainWindow_.Get(), &placement))
        return;
    placement.rcNormalPosition = {bounds.left, bounds.top, bounds.left + bounds.width,
                                  bounds.top + bounds.height};
    if (!IsWindowVisible(mainWindow_.Get()))
        placement.showCmd = SW_HIDE;
    SetWindowPlacement(mainWindow_.Get(), &placement);
}

void Win32MainWindowView::Focus() {
    if (WindowVisible())
        SetFocus(mainWindow_.Get());
}

void Win32MainWindowView::Repaint() {
    if (mainWindow_.Valid())
        RedrawWindow(mainWindow_.Get(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// --- Controls --------------------------------------------------------------------------------

HWND Win32MainWindowView::ControlWindow(WindowControl control) const noexcept {
    switch (control) {
    case WindowControl::picInternet:
        return picInternet_;
    case WindowControl::picProgressInfo:
        return picProgressInfo_;
    case WindowControl::progressSearch:
        return progressSearch_;
    case WindowControl::lblPhaseInfo:
        return lblPhaseInfo_;
    case WindowControl::lblSearchStat:
        return lblSearchStat_;
    case WindowControl::lblSearchProgress:
        return lblSearchProgress_;
    case WindowControl::lblStopCurrentAction:
        return lblStopCurrentAction_;
    case WindowControl::picCharacter:
        return picCharacter_;
    case WindowControl::picBottomCover:
        return picBottomCover_;
    }
    return nullptr;
}

void Win32MainWindowView::SetControlVisible(WindowControl control, bool visible) {
    // SW_SHOWNA shows the control without activating it, so the focus stays where it is.
    if (HWND window = ControlWindow(control))
        ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

bool Win32MainWindowView::ControlVisible(WindowControl control) const {
    // The control's own flag: a control of a hidden window still counts as visible.
    HWND window = ControlWindow(control);
    return window && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE);
}

void Win32MainWindowView::SetControlBounds(WindowControl control, const PixelRect& bounds) {
    HWND window = ControlWindow(control);
    if (!window)
        return;
    MoveWindow(window, bounds.left, bounds.top, bounds.width, bounds.height, TRUE);
    // Resizing picInternet resizes the page control to match. The character picture is raised
    // again after every move so that it stays above the bottom cover.
    if (control == WindowControl::picInternet)
        browser_.FitToHost();
    if (control == WindowControl::picCharacter)
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

PixelRect Win32MainWindowView::ControlBounds(WindowControl control) const {
    HWND window = ControlWindow(control);
    RECT rect{};
    if (!window || !GetWindowRect(window, &rect))
        return {};
    // The screen coordinates of both corners are mapped into the parent's client coordinates,
    // which SetControlBounds takes, so bounds read here can be set back unchanged.
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return ToPixelRect(rect);
}

// Only the four labels take text; the panels, the progress bar and the picture ignore it.
void Win32MainWindowView::SetControlText(WindowControl control, const std::string& text) {
    switch (control) {
    case WindowControl::lblPhaseInfo:
    case WindowControl::lblSearchStat:
    case WindowControl::lblSearchProgress:
    case WindowControl::lblStopCurrentAction:
        SetWindowTextW(ControlWindow(control), Wide(text).c_str());
        break;
    default:
        break;
    }
}

void Win32MainWindowView::SetControlEnabled(WindowControl control, bool enabled) {
    if (HWND window = ControlWindow(control))
        EnableWindow(window, enabled ? TRUE : FALSE);
}

void Win32MainWindowView::SetProgressBar(double minimum, double maximum, double value) {
    if (!progressSearch_)
        return;
    // Values are clamped to ±2e9 so that they fit an int before rounding; for example, 3.5e9
    // becomes 2000000000 and 41.6 becomes 42.
    auto whole = [](double number) {
        return static_cast<int>(std::lround(std::fmin(std::fmax(number, -2e9), 2e9)));
    };
    SendMessageW(progressSearch_, PBM_SETRANGE32, static_cast<WPARAM>(whole(minimum)),
                 static_cast<LPARAM>(whole(maximum)));
    SendMessageW(progressSearch_, PBM_SETPOS, static_cast<WPARAM>(whole(value)), 0);
}

// Only the character picture loads a file. On failure the old picture stays, and on success the
// panel is invalidated so that PaintPanel draws the new one.
bool Win32MainWindowView::LoadPicture(WindowControl control, const std::string& path) {
    if (control != WindowControl::picCharacter || !picCharacter_)
        return false;
    Bitmap picture = LoadPictureFile(path);
    if (!picture.Valid())
        return false;
    character_ = std::move(picture);
    InvalidateRect(picCharacter_, nullptr, TRUE);
    return true;
}

// --- Screen, input and system ----------------------------------------------------------------

int32_t Win32MainWindowView::GetSystemMetric(SystemMetric metric) const {
    // The enum's value goes to GetSystemMetrics unchanged as the metric index.
    return GetSystemMetrics(static_cast<int>(metric));
}

int32_t Win32MainWindowView::LogPixelsX() const {
    HWND window = mainWindow_.Get();
    // Before the main window exists, the window handle is null and GetDC gives the screen's DC.
    // The result is 0 when no DC can be had.
    HDC dc = GetDC(window);
    if (!dc)
        return 0;
    const int perInch = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(window, dc);
    return perInch;
}

bool Win32MainWindowView::WorkArea(PixelRect& area) const {
    RECT rect{};
    // SPI_GETWORKAREA gives the primary display without the taskbar, in screen pixels.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rect, 0))
        return false;
    area = ToPixelRect(rect);
    return true;
}

void Win32MainWindowView::SetCursor(CursorShape shape) {
    const wchar_t* name = shape == CursorShape::Wait   ? IDC_WAIT
                          : shape == CursorShape::Hand ? IDC_HAND
                                                       : IDC_ARROW;
    ::SetCursor(LoadCursorW(nullptr, name));
}

bool Win32MainWindowView::CursorPosition(int32_t& x, int32_t& y) const {
    POINT point{};
    if (!GetCursorPos(&point))
        return false;
    x = point.x;
    y = point.y;
    return true;
}

// A negative result, with the high bit set, means the key is down at the time of the call.
int16_t Win32MainWindowView::AsyncKeyState(int32_t virtualKey) {
    return static_cast<int16_t>(GetAsyncKeyState(virtualKey));
}

int32_t Win32MainWindowView::NotificationState() const {
    // Vista and later; looked up at run time so the program still starts on older systems.
    using Query = HRESULT(WINAPI*)(int*);
    // GetModuleHandleW does not load anything, so the state is unknown unless shell32 is already
    // in the process. The state is also unknown when the function is missing or the call fails.
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    const auto query = shell ? reinterpret_cast<Query>(reinterpret_cast<void*>(
                                   GetProcAddress(shell, "SHQueryUserNotificationState")))
                             : nullptr;
    int state = 0;
    if (!query || FAILED(query(&state)))
        return kNotificationStateUnknown;
    return state;
}

bool Win32MainWindowView::FindTopLevelWindow(const std::string& title) const {
    return FindWindowW(nullptr, Wide(title).c_str()) != nullptr;
}

std::string Win32MainWindowView::ProductName() const {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A failed call, or a path that fills the whole buffer, gives an empty name.
    if (length == 0 || length >= MAX_PATH)
        return {};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return {};
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(path, 0, size, block.data()))
        return {};
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    UINT bytes = 0;
    // The first language and code page pair picks the string table. For example, 0x0409 and 0x04b0
    // give the key \StringFileInfo\040904b0\ProductName.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &bytes) ||
        bytes < sizeof(Translation))
        return {};
    wchar_t key[64];
    wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\ProductName", translations->language,
              translations->codePage);
    wchar_t* name = nullptr;
    if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&name), &bytes) || !name)
        return {};
    // bytes counts characters including the terminator, hence the minus one.
    return Utf8(std::wstring_view(name, bytes > 0 ? bytes - 1 : 0));
}

int32_t Win32MainWindowView::RegisterControlsLibrary() {
    // The progress bar comes from the system's comctl32, which registers its window classes
    // instead of a COM server: that registration is this program's "self-registration".
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    // 0 reports success and 1 failure.
    return InitCommonControlsEx(&controls) ? 0 : 1;
}

bool Win32MainWindowView::ExitWindowsSession(bool reboot) {
    // No force flag is passed, so running programs may refuse. True means only that the request
    // was accepted.
    return ExitWindowsEx(reboot ? EWX_REBOOT : EWX_SHUTDOWN, 0) != FALSE;
}

// --- Timers and events -----------------------------------------------------------------------

void Win32MainWindowView::SetTimer(TimerId id, uint32_t intervalMs) {
    ::SetTimer(timerWindow_.Get(), id, intervalMs, nullptr);
}

// All timers live on the message-only window, the same one that SetTimer uses.
void Win32MainWindowView::KillTimer(TimerId id) {
    ::KillTimer(timerWindow_.Get(), id);
}

void Win32MainWindowView::ProcessPendingEvents() {
    MSG message;
    // The loop runs until the queue is empty, including messages posted while dispatching.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The loop that waits for it is the entry's; leave it there.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32MainWindowView::QuitMessageLoop(int exitCode) {
    // Only the first request counts, so RunMessageLoop returns the first exit code even if later
    // calls pass another.
    if (quitPosted_)
        return;
    quitPosted_ = true;
    exitCode_ = exitCode;
    PostQuitMessage(exitCode);
}

// --- Messages --------------------------------------------------------------------------------

LRESULT Win32MainWindowView::HandleMessage(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // Messages are routed in this order: the timer window, then the notification windows, then
    // messages shared by the panels, then the main window's own. Before Form1 exists, timer ticks
    // are dropped.
    Form1* form = Form();
    if (window == timerWindow_.Get()) {
        if (message == WM_TIMER && form)
            form->OnTimer(static_cast<TimerId>(wParam));
        return message == WM_TIMER ? 0 : DefWindowProcW(window, message, wParam, lParam);
    }
    // A notification's close button becomes OnNotificationClose with its id. Every other message
    // goes to the notification's own handler, with the white brush.
    if (auto found = std::find_if(notifications_.begin(), notifications_.end(),
                                  [&](const auto& entry) { return entry.second->Is(window); });
        found != notifications_.end()) {
        if (message == WM_COMMAND && LOWORD(wParam) == kIdNotificationClose && form) {
            form->OnNotificationClose(found->first);
            return 0;
        }
        return found->second->HandleMessage(window, message, wParam, lParam, white_.Get());
    }
    switch (message) {
    // Every view-class window is painted here, but only the character panel draws anything.
    case WM_PAINT:
        PaintPanel(window);
        return 0;
    // Labels send this message to their parent, picProgressInfo, which routes here.
    case WM_CTLCOLORSTATIC:
        return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETCURSOR:
        // Over the enabled stop link, the hand cursor is set, and TRUE stops any further cursor
        // setting; over the disabled link the default arrow stays.
        if (reinterpret_cast<HWND>(wParam) == lblStopCurrentAction_ &&
            IsWindowEnabled(lblStopCurrentAction_)) {
            ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_LBUTTONUP:
        if (window == picCharacter_ && form)
            form->OnCharacterPictureClick();
        return 0;
    case WM_COMMAND:
        if (!form)
            break;
        if (LOWORD(wParam) == kIdStopLink && HIWORD(wParam) == STN_CLICKED) {
            form->OnStopLinkClick();
            return 0;
        }
        // lParam 0 marks a menu command rather than a control notice. The three ids from
        // kMenuItemBase map to TrayMenuItem by their offset from it.
        if (lParam == 0 && LOWORD(wParam) >= kMenuItemBase && LOWORD(wParam) < kMenuItemBase + 3) {
            form->OnTrayMenuItem(static_cast<TrayMenuItem>(LOWORD(wParam) - kMenuItemBase));
            return 0;
        }
        break;
    default:
        break;
    }
    // Everything below handles only the main window, and only after CreateMainWindow has finished.
    if (window != mainWindow_.Get() || !form || creating_)
        return DefWindowProcW(window, message, wParam, lParam);

    switch (message) {
    case WM_ACTIVATE:
        // lParam is the window losing activation, and IsActivationEvent filters out activations
        // that come from other programs.
        if (LOWORD(wParam) != WA_INACTIVE && IsActivationEvent(reinterpret_cast<HWND>(lParam)))
            form->OnActivate();
        break;
    case WM_SIZE:
        form->OnResize();
        return 0;
    case WM_CLOSE:
        // A true answer from OnQueryUnload cancels the close. Returning 0 keeps DefWindowProcW
        // from destroying the window; OnUnload does the unloading instead.
        if (!form->OnQueryUnload(kUnloadReasonCloseBox))
            form->OnUnload();
        return 0;
    case WM_QUERYENDSESSION:
        // TRUE lets Windows end the session, and FALSE asks it to wait.
        return DeliverSessionEnd(false) ? TRUE : FALSE;
    case WM_ENDSESSION:
        // A wParam of FALSE means the session end was cancelled, so nothing is unloaded.
        if (wParam)
            DeliverSessionEnd(true);
        return 0;
    case kTrayCallbackMessage:
        // Only a double click and a right button release reach the form.
        if (lParam == WM_LBUTTONDBLCLK || lParam == WM_RBUTTONUP)
            form->OnTrayCallback(static_cast<int32_t>(lParam));
        return 0;
    case kPageActionMessage:
        DeliverPendingAction();
        return 0;
    case kPageQuitMessage:
        form->OnPageQuit();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Win32MainWindowView::IsActivationEvent(HWND previous) noexcept {
    // The window's activation is its own: when it is shown, and when the user comes back to it
    // from another window of the program (a box, the wait window, the options window). Coming
    // back from another program is no activation of the window.
    if (activationPending_) {
        activationPending_ = false;
        return true;
    }
    // A null previous window, or one owned by another process, is no activation.
    DWORD process = 0;
    return previous && GetWindowThreadProcessId(previous, &process) &&
           process == GetCurrentProcessId();
}

bool Win32MainWindowView::DeliverSessionEnd(bool ending) noexcept {
    Form1* form = Form();
    // Before the form exists, or once it has unloaded, every session end is allowed.
    if (!form || form->Unloaded())
        return true;
    if (!ending)
        return !form->OnQueryUnload(kUnloadReasonWindowsEnding);
    form->OnUnload();
    return true;
}

// Every label gets a white text background and the view's white brush, which stays owned by the
// view.
LRESULT Win32MainWindowView::ColourStatic(HDC dc, HWND control) noexcept {
    COLORREF colour = kBlack;
    if (control == lblSearchStat_)
        colour = kDarkRed;
    else if (control == lblStopCurrentAction_)
        colour = IsWindowEnabled(control) ? kBlue : GetSysColor(COLOR_GRAYTEXT);
    SetTextColor(dc, colour);
    SetBkColor(dc, kWhite);
    return reinterpret_cast<LRESULT>(white_.Get());
}

void Win32MainWindowView::PaintPanel(HWND window) noexcept {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint are always paired, so the update region is validated even for panels
    // with nothing to draw, and WM_PAINT does not repeat.
    HDC dc = BeginPaint(window, &paint);
    if (window == picCharacter_ && character_.Valid()) {
        RECT area{};
        GetClientRect(window, &area);
        DrawPicture(dc, character_.Get(), area);
    }
    EndPaint(window, &paint);
}

} // namespace lmx::win32
