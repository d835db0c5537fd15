// The Win32 update windows: UpdateWaitDialog and UpdateDialog as real windows of the Win32 view,
// sized in twips at the screen's resolution, white, with the common-controls progress bar, and
// the update's boxes.
#include "gui/online/update.h"
#include "gui/window/main_window_view.h"
#include "gui/window/win32/handles.h"
#include "gui/window/win32/view_messages.h"

#include <commctrl.h>

#include <memory>

namespace lmx {
namespace {

using win32::Font;
using win32::Wide;
using win32::Window;

constexpr wchar_t kWaitDialogClass[] = L"Lumavex.UpdateWaitDialog";
constexpr wchar_t kUpdateDialogClass[] = L"Lumavex.UpdateDialog";

// The windows' outer sizes in twips.
constexpr int kWaitWidthTwips = 9645;
constexpr int kWaitHeightTwips = 2355;
constexpr int kDialogWidthTwips = 7485;
constexpr int kDialogHeightTwips = 3060;

// Control ids of the Yes and No buttons, passed in the child's HMENU slot and read back from
// LOWORD(wParam) of WM_COMMAND in DialogProc; they share the values of IDOK and IDCANCEL.
constexpr int kIdYes = 1;
constexpr int kIdNo = 2;

// Converts at 1440 twips per inch with the screen's horizontal dots per inch, falling back to 96
// when no screen DC is available or it reports 0 or less; at 96 dpi the wait window's 9645 by 2355
// twips become 643 by 157 pixels. Heights use the horizontal resolution too.
int TwipsToPixels(int twips) noexcept {
    HDC screen = GetDC(nullptr);
    const int perInch = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return MulDiv(twips, perInch > 0 ? perInch : 96, 1440);
}

// Each call creates a new GDI font held by the returned Font; it must stay alive as long as a
// control draws with it, because WM_SETFONT does not copy the font.
Font ArialFont(double points) noexcept {
    return Font(CreateFontW(win32::FontHeight(points), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial"));
}

/// The main window of this thread's view, the owner of the update windows.
HWND MainWindowHandle() noexcept {
    // Walks only the top-level windows of the calling thread and keeps the first whose class name
    // equals the main window class; nullptr when none matches, and the update windows are then
    // created with no owner.
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (lstrcmpW(name, win32::kMainWindowClass) != 0)
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            // Returning FALSE ends the enumeration once the match is stored.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

/// Outer bounds of a window of this size centred on the work area.
RECT Centred(int width, int height) noexcept {
    // The full screen size is the fallback if SPI_GETWORKAREA fails. Example: a work area 0..1920
    // wide and a width of 643 give left = (1920 - 643) / 2 = 638; a window larger than the area
    // gets an offset before the area's start.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int left = area.left + (area.right - area.left - width) / 2;
    const int top = area.top + (area.bottom - area.top - height) / 2;
    return {left, top, left + width, top + height};
}

class Win32UpdateView final : public UpdateView {
public:
    // Both classes are registered for every view; registering a class that already exists fails,
    // the result is ignored, and the earlier registration stays in force.
    explicit Win32UpdateView(MainWindowView& mainView) noexcept
        : main_(mainView), instance_(GetModuleHandleW(nullptr)) {
        RegisterWindowClass(kWaitDialogClass, DefWindowProcW);
        RegisterWindowClass(kUpdateDialogClass, DialogProc);
    }

    // --- UpdateWaitDialog -----------------------------------------------------------------
    void ShowWaitDialog(const std::string& caption, const std::string& label) override {
        // These are the outer sizes including frame and caption; the label is laid out from the
        // smaller client rectangle read below.
        const int width = TwipsToPixels(kWaitWidthTwips);
        const int height = TwipsToPixels(kWaitHeightTwips);
        const RECT bounds = Centred(width, height);
        // A fixed dialog frame with a caption and no system menu: no close box.
        wait_ = Window(CreateWindowExW(WS_EX_DLGMODALFRAME, kWaitDialogClass, Wide(caption).c_str(),
                                       WS_POPUP | WS_CAPTION, bounds.left, bounds.top, width,
                                       height, MainWindowHandle(), nullptr, instance_, nullptr));
        // If the window could not be created, nothing is shown and no font is made.
        if (!wait_.Valid())
            return;
        // Kept in waitFont_ rather than a local so the font outlives the STATIC control that draws
        // with it.
        waitFont_ = ArialFont(14.25);
        RECT client{};
        GetClientRect(wait_.Get(), &client);
        // The label gets twice the height the font is created with, room for two lines of centred
        // text, keeps 8 pixels clear on each side and sits vertically centred in the client area.
        const int labelHeight = win32::FontHeight(14.25) * 2;
        HWND text =
            CreateWindowExW(0, L"STATIC", Wide(label).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 8,
                            (client.bottom - labelHeight) / 2, client.right - 16, labelHeight,
                            wait_.Get(), nullptr, instance_, nullptr);
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(waitFont_.Get()), TRUE);
        ::ShowWindow(wait_.Get(), SW_SHOW);
        // UpdateWindow paints at once, so the text is visible even if the caller starts long work
        // before pumping messages.
        UpdateWindow(wait_.Get());
    }
    void CloseWaitDialog() override { wait_ = Window(); }

    // --- UpdateDialog ---------------------------------------------------------------------
    bool MakeDialog() override {
        const int width = TwipsToPixels(kDialogWidthTwips);
        const int height = TwipsToPixels(kDialogHeightTwips);
        const RECT bounds = Centred(width, height);
        // The view's this pointer is the creation parameter, which DialogProc stores on
        // WM_NCCREATE. The caption stays empty until SetDialogCaption; WS_SYSMENU gives this
        // window a close box, unlike the wait window.
        dialog_ = Window(CreateWindowExW(
            WS_EX_DLGMODALFRAME, kUpdateDialogClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU,
            bounds.left, bounds.top, width, height, MainWindowHandle(), nullptr, instance_, this));
        if (!dialog_.Valid())
            return false;
        labelFont_ = ArialFont(12);
        buttonFont_ = ArialFont(9);
        RECT client{};
        GetClientRect(dialog_.Get(), &client);
        // Fixed pixel layout from a client size W by H: label from y 12 with height H - 84,
        // progress bar at y H - 72 and 20 high, and two 90 by 28 buttons at y H - 40, Yes at x W -
        // 204 and No at x W - 102, 12 pixels apart.
        const int margin = 12;
        const int buttonWidth = 90;
        const int buttonHeight = 28;
        const int inner = client.right - 2 * margin;
        const int buttonTop = client.bottom - margin - buttonHeight;
        label_ = Child(L"STATIC", SS_LEFT, 0, margin, margin, inner, buttonTop - 2 * margin - 20);
        progress_ = Child(PROGRESS_CLASSW, 0, 0, margin, buttonTop - margin - 20, inner, 20);
        yes_ = Child(L"BUTTON", BS_PUSHBUTTON, kIdYes, client.right - 2 * (margin + buttonWidth),
                     buttonTop, buttonWidth, buttonHeight);
        no_ = Child(L"BUTTON", BS_PUSHBUTTON, kIdNo, client.right - margin - buttonWidth, buttonTop,
                    buttonWidth, buttonHeight);
        SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_.Get()), TRUE);
        for (HWND button : {yes_, no_})
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_.Get()), TRUE);
        ::ShowWindow(progress_, SW_HIDE);
        // closed_ turns false only here, once window and controls exist; RunDialog loops until
        // CloseDialog sets it again, and BoxOwner reads it to pick the owner.
        closed_ = false;
        return true;
    }

    void RunDialog(UpdateDialog& dialog) override {
        if (!dialog_.Valid())
            return;
        // running_ is where DialogProc sends button clicks and the close box; it is set only for
        // the length of this loop.
        running_ = &dialog;
        HWND owner = GetWindow(dialog_.Get(), GW_OWNER);
        // The owner is disabled only if it was enabled, and only then enabled again, so an owner
        // already disabled elsewhere is left as it was.
        const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
        if (ownerWasEnabled)
            EnableWindow(owner, FALSE);
        ::ShowWindow(dialog_.Get(), SW_SHOW);
        SetForegroundWindow(dialog_.Get());
        MSG message;
        while (!closed_) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                // GetMessageW removes WM_QUIT from the queue, so it is posted again with its exit
                // code for the outer message loop to see; an error (-1) just ends this loop.
                if (got == 0)
                    PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            // IsDialogMessageW handles keyboard navigation such as Tab between the buttons;
            // messages it consumes are not dispatched again.
            if (!IsDialogMessageW(dialog_.Get(), &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        // The owner is enabled again before dialog_ is reset so it can take activation back;
        // IsWindow covers an owner destroyed during the loop.
        if (ownerWasEnabled && IsWindow(owner))
            EnableWindow(owner, TRUE);
        running_ = nullptr;
        dialog_ = Window();
        if (owner && IsWindow(owner))
            SetForegroundWindow(owner);
    }

    // May run inside DispatchMessageW from OnYes or OnNo; the window hides at once and the loop
    // ends when that dispatch returns and closed_ is checked.
    void CloseDialog() override {
        closed_ = true;
        if (dialog_.Valid())
            ::ShowWindow(dialog_.Get(), SW_HIDE);
        PostMessageW(nullptr, WM_NULL, 0, 0); // wakes the modal loop
    }
    void SetDialogCaption(const std::string& caption) override {
        if (dialog_.Valid())
            SetWindowTextW(dialog_.Get(), Wide(caption).c_str());
    }
    void SetControlText(UpdateControl control, const std::string& text) override {
        if (HWND window = Control(control))
            SetWindowTextW(window, Wide(text).c_str());
    }
    void SetControlVisible(UpdateControl control, bool visible) override {
        if (HWND window = Control(control))
            ::ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
    }
    void SetProgress(int32_t maximum, int32_t value) override {
        if (!progress_)
            return;
        // The range is 0 to maximum and is set before the position, so a value beyond the old
        // range is not cut to it.
        SendMessageW(progress_, PBM_SETRANGE32, 0, maximum);
        SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    }

    // --- Events and boxes -----------------------------------------------------------------
    void ProcessPendingEvents() override { main_.ProcessPendingEvents(); }
    void ShowWarningBox(const std::string& text, const std::string& caption) override {
        // The box is modal to BoxOwner(), so it stays above the update dialog while that is open.
        MessageBoxW(BoxOwner(), Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_ICONWARNING);
    }
    void ShowOkBox(const std::string& text, const std::string& caption) override {
        MessageBoxW(BoxOwner(), Wide(text).c_str(), Wide(caption).c_str(), MB_OK);
    }
    void FocusMainWindow() override { main_.Focus(); }

private:
    void RegisterWindowClass(const wchar_t* name, WNDPROC procedure) noexcept {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = instance_;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // The white stock brush paints both windows' backgrounds; stock objects need no deleting,
        // so the class can keep it.
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = name;
        RegisterClassExW(&windowClass);
    }

    // Children start visible with empty text; the control id travels in the HMENU argument.
    HWND Child(const wchar_t* windowClass, DWORD style, int id, int left, int top, int width,
               int height) noexcept {
        return CreateWindowExW(
            0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, left, top, width, height,
            dialog_.Get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    }

    // Answers nullptr once dialog_ is not valid, so text and visibility calls after RunDialog has
    // ended do nothing although the old HWNDs remain in the members.
    HWND Control(UpdateControl control) const noexcept {
        if (!dialog_.Valid())
            return nullptr;
        switch (control) {
        case UpdateControl::lblText:
            return label_;
        case UpdateControl::progress:
            return progress_;
        case UpdateControl::btnYes:
            return yes_;
        case UpdateControl::btnNo:
            return no_;
        }
        return nullptr;
    }

    // Message boxes are owned by the update dialog only while it is open; before MakeDialog or
    // after CloseDialog they go to the main window.
    HWND BoxOwner() const noexcept {
        if (dialog_.Valid() && !closed_)
            return dialog_.Get();
        return MainWindowHandle();
    }

    static LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Messages that arrive before WM_NCCREATE find user data 0 and go straight to
        // DefWindowProcW.
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* view = reinterpret_cast<Win32UpdateView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (view) {
            switch (message) {
            // Paints the STATIC label on white like the class background and answers the stock
            // white brush.
            case WM_CTLCOLORSTATIC:
                SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
                return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
            case WM_COMMAND:
                // Clicks with no RunDialog active are dropped; the button id chooses OnYes or
                // OnNo.
                if (HIWORD(wParam) == BN_CLICKED && view->running_) {
                    if (LOWORD(wParam) == kIdYes)
                        view->running_->OnYes();
                    else if (LOWORD(wParam) == kIdNo)
                        view->running_->OnNo();
                }
                return 0;
            case WM_CLOSE:
                // The close box is a "No", except while the download runs (no buttons then).
                if (view->running_ && IsWindowVisible(view->no_))
                    view->running_->OnNo();
                // Returning 0 keeps DefWindowProcW from destroying the window, so only the view
                // ends it.
                return 0;
            default:
                break;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    MainWindowView& main_;
    HINSTANCE instance_;
    Window wait_;
    Window dialog_;
    Font waitFont_;
    Font labelFont_;
    Font buttonFont_;
    HWND label_ = nullptr;
    HWND progress_ = nullptr;
    HWND yes_ = nullptr;
    HWND no_ = nullptr;
    // Non-null only during RunDialog.
    UpdateDialog* running_ = nullptr;
    // True until MakeDialog succeeds, so BoxOwner never picks a dialog that was never opened.
    bool closed_ = true;
};

} // namespace

// Each call makes a new view, whose constructor registers the window classes again.
std::unique_ptr<UpdateView> MakeUpdateView(MainWindowView& mainView) {
    return std::make_unique<Win32UpdateView>(mainView);
}

} // namespace lmx
