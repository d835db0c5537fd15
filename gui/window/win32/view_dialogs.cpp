// Message boxes and the wait window WaitDialog.
#include "gui/window/win32/main_view.h"
#include "gui/window/win32/view_messages.h"

#include <commctrl.h>

namespace lmx::win32 {
namespace {

// Id of the wait window's only timer; WaitWindowProc acts on WM_TIMER only when it carries this
// id.
constexpr UINT_PTR kWaitTimer = 1;
// Outer size of the wait window in pixels. The bar sits 8 px in from the top left, and the 18 px
// taken off leaves room for the border, so the bar is 282 × 22.
constexpr int kWaitWidth = 300;
constexpr int kWaitHeight = 40;

/// The modal wait window: one bar that the timer fills; the window closes itself on the
/// first tick that finds the bar full.
struct WaitWindow {
    // The progress control inside the wait window, created after the window itself.
    HWND bar = nullptr;
    // The bar's upper end, never negative. The wait ends on the first tick that finds the bar's
    // position at or above it.
    int maximum = 0;
    // Set by the timer once the bar is full; the modal loop in ShowWaitWindow reads it to stop.
    bool done = false;
};

// The WaitWindow lives on ShowWaitWindow's stack. Its address arrives as lpCreateParams and is
// kept in GWLP_USERDATA from WM_NCCREATE on. Messages that come before that find a null pointer
// and go to DefWindowProcW.
LRESULT CALLBACK WaitWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(
                              reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* wait = reinterpret_cast<WaitWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Each tick moves the bar one step. With maximum 5 and 200 ms ticks, five ticks bring it to 5
    // and the sixth finds it full, so the wait lasts about 1.2 s. With maximum 0, the first tick
    // ends it.
    if (wait && message == WM_TIMER && wParam == kWaitTimer) {
        const auto value = static_cast<int>(SendMessageW(wait->bar, PBM_GETPOS, 0, 0));
        if (value >= wait->maximum) {
            KillTimer(window, kWaitTimer);
            wait->done = true;
        } else {
            SendMessageW(wait->bar, PBM_SETPOS, static_cast<WPARAM>(value + 1), 0);
        }
        return 0;
    }
    if (message == WM_CLOSE)
        return 0; // only its timer closes it
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

MessageBoxAnswer Win32MainWindowView::ShowMessageBox(const std::string& text,
                                                     const std::string& caption,
                                                     MessageBoxButtons buttons) {
    // Both Yes/No kinds count as yes/no; only MessageBoxButtons::Ok gives a single OK button.
    const bool yesNo = buttons != MessageBoxButtons::Ok;
    // The box is owned by the main window only while that window is visible. An ownerless box
    // instead gets MB_SETFOREGROUND and MB_TOPMOST.
    HWND owner = WindowVisible() ? mainWindow_.Get() : nullptr;
    // A box of a program that sits in the tray comes to the front by itself.
    UINT style = (yesNo ? MB_YESNO : MB_OK) | (owner ? 0u : MB_SETFOREGROUND | MB_TOPMOST);
    // Makes No, the second button, the default, so Enter answers No.
    if (buttons == MessageBoxButtons::YesNoDefaultNo)
        style |= MB_DEFBUTTON2;
    const int answer = MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), style);
    if (answer == IDYES)
        return MessageBoxAnswer::Yes;
    if (answer == IDOK && !yesNo)
        return MessageBoxAnswer::Ok;
    // On a yes/no box every answer except IDYES counts as No, including 0 when MessageBoxW fails.
    // On an OK box every answer counts as Ok.
    return yesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
}

void Win32MainWindowView::ShowWaitWindow(int32_t maximum, uint32_t tickMs) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WaitWindowProc;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_WAIT);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kWaitClass;
    // Registering the same class again on a later call fails and the result is not checked; the
    // class from the first registration stays in use.
    RegisterClassExW(&windowClass);

    const HWND owner = mainWindow_.Get();
    RECT around{};
    if (!owner || !GetWindowRect(owner, &around))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    // Centres the window over the main window, or over the work area when there is none. Example:
    // an owner spanning 100..1100 gives left = 100 + (1000 − 300) / 2 = 450.
    const int left = around.left + (around.right - around.left - kWaitWidth) / 2;
    const int top = around.top + (around.bottom - around.top - kWaitHeight) / 2;

    // window is declared after wait, so it goes out of scope first, while the pointer kept in its
    // user data is still valid.
    WaitWindow wait;
    // A negative maximum becomes 0, giving the range 0..0, which ends the wait on the first tick.
    wait.maximum = maximum > 0 ? maximum : 0;
    Window window(CreateWindowExW(WS_EX_TOOLWINDOW, kWaitClass, L"", WS_POPUP | WS_BORDER, left,
                                  top, kWaitWidth, kWaitHeight, owner, nullptr, instance_, &wait));
    if (!window.Valid())
        return;
    wait.bar =
        CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 8, 8, kWaitWidth - 18,
                        kWaitHeight - 18, window.Get(), nullptr, instance_, nullptr);
    SendMessageW(wait.bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(wait.maximum));
    // Shown without activation, and only while the owner is visible. With the program in the tray,
    // the wait still runs its full course but cannot be seen.
    if (IsWindowVisible(owner))
        ::ShowWindow(window.Get(), SW_SHOWNA);
    ::SetTimer(window.Get(), kWaitTimer, tickMs, nullptr);

    // Modal: the main window takes no input meanwhile, every other event keeps running.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    // Only a window that this call disabled is enabled again afterwards.
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    MSG message;
    while (!wait.done) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 when it takes WM_QUIT. The quit is posted again so the outer
        // message loop also sees it and ends; −1 (an error) only leaves this loop.
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The owner may have been destroyed while the nested loop ran.
    if (ownerWasEnabled && IsWindow(owner))
        EnableWindow(owner, TRUE);
}

} // namespace lmx::win32
