// The dialog windows of the options, built in code from their control tables.
#include "gui/options/win32/dialog_view.h"

#include "gui/window/win32/main_view.h"

#include <commctrl.h>

namespace lmx::win32 {
namespace {

/// Each dialog has a window class of its own, "Lumavex." + its name, by which tools find it.
std::wstring DialogClass(const DialogLayout& layout) {
    // The class name depends only on the layout name, so both dialogs register separately and each
    // name is registered once per process.
    return L"Lumavex." + Wide(layout.name);
}
// The id of the one timer a dialog runs; WM_TIMER ticks with any other id are ignored.
constexpr UINT_PTR kRefreshTimer = 1;
// Table coordinates and sizes are in pixels at this DPI.
constexpr int kDesignDpi = 96;

// WM_NCCREATE stores the view passed as the creation parameter. Messages that arrive before
// window_ holds this handle, during CreateWindowExW, fail the Handle() check and get default
// handling.
LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(
                              reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* view = reinterpret_cast<Win32DialogView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (view && view->Handle() == window)
        return view->HandleMessage(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The white class brush matches the white that WM_CTLCOLOR* paints behind the controls.
void RegisterDialogClass(HINSTANCE instance, const wchar_t* className) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DialogWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass); // fails harmlessly when the class exists
}

// MulDiv rounds to nearest: at 144 DPI, 336 becomes 504.
int Scaled(int pixels, int dpi) {
    return MulDiv(pixels, dpi, kDesignDpi);
}

/// The window class and style of a control of this kind.
void ClassAndStyle(DialogControlKind kind, const wchar_t*& windowClass, DWORD& style) {
    style = WS_CHILD | WS_VISIBLE;
    switch (kind) {
    case DialogControlKind::Label:
    case DialogControlKind::BoldLabel:
        windowClass = WC_STATICW;
        style |= SS_LEFT | SS_NOPREFIX;
        return;
    case DialogControlKind::OptionButton:
        // Not automatic: the view selects it and clears its group itself, so the group is the
        // table's and not the window order's.
        windowClass = WC_BUTTONW;
        style |= BS_RADIOBUTTON | WS_TABSTOP;
        return;
    case DialogControlKind::DropDownList:
        windowClass = WC_COMBOBOXW;
        style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
        return;
    case DialogControlKind::ComboBox:
        windowClass = WC_COMBOBOXW;
        style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
        return;
    case DialogControlKind::CheckBox:
        windowClass = WC_BUTTONW;
        style |= BS_AUTOCHECKBOX | WS_TABSTOP;
        return;
    case DialogControlKind::Button:
    case DialogControlKind::CancelButton:
        windowClass = WC_BUTTONW;
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        return;
    case DialogControlKind::DefaultButton:
        windowClass = WC_BUTTONW;
        style |= BS_DEFPUSHBUTTON | WS_TABSTOP;
        return;
    }
}

} // namespace

// The window is made hidden. If it cannot be made, no fonts or controls are made and Valid() stays
// false.
Win32DialogView::Win32DialogView(HINSTANCE instance, const DialogLayout& layout,
                                 HWND owner) noexcept
    : layout_(layout), owner_(owner), white_(CreateSolidBrush(RGB(255, 255, 255))) {
    const std::wstring className = DialogClass(layout);
    RegisterDialogClass(instance, className.c_str());
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    HDC screen = GetDC(nullptr);
    // With no screen DC, the table's pixels are used unscaled.
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
    if (screen)
        ReleaseDC(nullptr, screen);

    // The table gives the client size, so AdjustWindowRectEx grows it to the outer frame for this
    // style. At 120 DPI the options window's client area is 450 by 623, since 498*120/96 = 622.5
    // rounds up.
    RECT frame{0, 0, Scaled(layout.clientWidth, dpi), Scaled(layout.clientHeight, dpi)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT around{};
    // Centres on the owner's rectangle only when the owner is visible and its rectangle can be
    // read; otherwise it centres on the desktop work area.
    if (!owner || !IsWindowVisible(owner) || !GetWindowRect(owner, &around))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    const int left = around.left + (around.right - around.left - width) / 2;
    const int top = around.top + (around.bottom - around.top - height) / 2;

    // Passing this as the creation parameter is what lets DialogWindowProc route messages to this
    // view.
    window_.Reset(CreateWindowExW(exStyle, className.c_str(), Wide(layout.defaultCaption).c_str(),
                                  style, left, top, width, height, owner, nullptr, instance, this));
    if (!window_.Valid())
        return;

    // A negative height asks for character height. 7200 is 72 points per inch times 100
    // hundredths, so 825 at 96 DPI gives -11.
    const int fontHeight = -MulDiv(layout.fontHundredthPoints, dpi, 7200);
    const std::wstring face = Wide(layout.fontName);
    font_.Reset(CreateFontW(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_SWISS, face.c_str()));
    boldFont_.Reset(CreateFontW(fontHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_SWISS, face.c_str()));
    SendMessageW(window_.Get(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);

    // A child that failed to be made is still stored as null, so the index in controls_ stays
    // equal to the table position. Control() then answers null and calls on it do nothing.
    controls_.reserve(layout.controls.size());
    for (size_t i = 0; i < layout.controls.size(); ++i) {
        const DialogControl& control = layout.controls[i];
        const wchar_t* windowClass = WC_STATICW;
        DWORD controlStyle = 0;
        ClassAndStyle(control.kind, windowClass, controlStyle);
        HWND child = CreateWindowExW(
            0, windowClass, Wide(control.defaultText).c_str(), controlStyle,
            Scaled(control.left, dpi), Scaled(control.top, dpi), Scaled(control.width, dpi),
            Scaled(control.height, dpi), window_.Get(),
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i)), instance, nullptr);
        const bool bold = control.kind == DialogControlKind::BoldLabel;
        if (child)
            SendMessageW(child, WM_SETFONT,
                         reinterpret_cast<WPARAM>(bold ? boldFont_.Get() : font_.Get()), FALSE);
        controls_.push_back(child);
    }
}

Win32DialogView::~Win32DialogView() {
    if (window_.Valid())
        KillTimer(window_.Get(), kRefreshTimer);
}

// Out-of-range positions, including -1 from FirstOfKind, answer null, which the callers treat as
// no control.
HWND Win32DialogView::Control(int control) const noexcept {
    if (control < 0 || static_cast<size_t>(control) >= controls_.size())
        return nullptr;
    return controls_[static_cast<size_t>(control)];
}

bool Win32DialogView::IsKind(int control, DialogControlKind kind) const noexcept {
    // Requires both a created window and the table's kind, so a control whose window failed counts
    // as no kind at all.
    return Control(control) && layout_.controls[static_cast<size_t>(control)].kind == kind;
}

bool Win32DialogView::IsList(int control) const noexcept {
    return IsKind(control, DialogControlKind::DropDownList) ||
           IsKind(control, DialogControlKind::ComboBox);
}

// Scans the table, not the windows, so it finds the position even when that child was not made.
int Win32DialogView::FirstOfKind(DialogControlKind kind) const noexcept {
    for (size_t i = 0; i < layout_.controls.size(); ++i)
        if (layout_.controls[i].kind == kind)
            return static_cast<int>(i);
    return -1;
}

void Win32DialogView::SetCaption(const std::string& caption) {
    if (window_.Valid())
        SetWindowTextW(window_.Get(), Wide(caption).c_str());
}

void Win32DialogView::SetText(int control, const std::string& text) {
    // Lists are skipped because their text is the edit field, not a caption.
    if (HWND child = Control(control); child && !IsList(control))
        SetWindowTextW(child, Wide(text).c_str());
}

std::string Win32DialogView::Text(int control) const {
    HWND child = Control(control);
    if (!child)
        return {};
    const int length = GetWindowTextLengthW(child);
    // One extra character for the terminator. The string is then cut to the count actually copied,
    // which can be shorter than the length that was asked for.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(child, text.data(), length + 1)));
    return Utf8(text);
}

void Win32DialogView::SetEnabled(int control, bool enabled) {
    if (HWND child = Control(control))
        EnableWindow(child, enabled ? TRUE : FALSE);
}

bool Win32DialogView::Enabled(int control) const {
    HWND child = Control(control);
    return child && IsWindowEnabled(child);
}

void Win32DialogView::SetChecked(int control, bool checked) {
    const bool option = IsKind(control, DialogControlKind::OptionButton);
    if (!option && !IsKind(control, DialogControlKind::CheckBox))
        return;
    // Only selecting clears the group. The group is the table's number: 1 for the scan's option
    // buttons and 2 for the optimization's. Clearing an option button leaves the others as they
    // are.
    if (option && checked) {
        const int group = layout_.controls[static_cast<size_t>(control)].group;
        for (size_t i = 0; i < controls_.size(); ++i)
            if (static_cast<int>(i) != control &&
                layout_.controls[i].kind == DialogControlKind::OptionButton &&
                layout_.controls[i].group == group)
                SendMessageW(controls_[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
    SendMessageW(Control(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32DialogView::Checked(int control) const {
    HWND child = Control(control);
    return child && SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32DialogView::SetListItems(int control, const std::vector<std::string>& items) {
    if (!IsList(control))
        return;
    HWND child = Control(control);
    // The entries are appended in the vector's order, with no sort style, so index i is items[i].
    // The reset also removes the selection, so ListIndex answers -1 until one is set.
    SendMessageW(child, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items)
        SendMessageW(child, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
}

void Win32DialogView::SetListIndex(int control, int index) {
    if (!IsList(control))
        return;
    HWND child = Control(control);
    const auto count = static_cast<int>(SendMessageW(child, CB_GETCOUNT, 0, 0));
    // -1 passes this check and clears the selection through CB_SETCURSEL.
    if (index < -1 || index >= count)
        return; // an entry the list does not have: the selection stays
    SendMessageW(child, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32DialogView::ListIndex(int control) const {
    if (!IsList(control))
        return -1;
    const auto index = static_cast<int>(SendMessageW(Control(control), CB_GETCURSEL, 0, 0));
    return index == CB_ERR ? -1 : index;
}

void Win32DialogView::SetTimer(uint32_t intervalMs) {
    // Only stores the interval; ShowModal starts the Win32 timer, so this must come before
    // ShowModal to take effect.
    timerMs_ = intervalMs;
}

void Win32DialogView::ShowModal(DialogEvents& events) {
    if (!window_.Valid())
        return;
    events_ = &events;
    closed_ = false;
    HWND window = window_.Get();
    // Disabling the owner makes the window modal. The owner is enabled again afterwards only if it
    // was enabled before, so nested dialogs restore the right state.
    const bool ownerWasEnabled = owner_ && IsWindowEnabled(owner_);
    if (ownerWasEnabled)
        EnableWindow(owner_, FALSE);
    if (timerMs_ > 0)
        ::SetTimer(window, kRefreshTimer, timerMs_, nullptr);
    ::ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    const int first = FirstOfKind(DialogControlKind::DefaultButton);
    if (HWND focus = Control(first))
        SetFocus(focus);

    MSG message;
    while (!closed_) {
        // 0 means WM_QUIT was taken. It is posted again so the program's outer loop also ends,
        // while -1, an error, only ends this loop.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam)); // for the outer loop
            break;
        }
        // IsDialogMessageW gives Tab movement between WS_TABSTOP controls and turns Enter and
        // Escape into WM_COMMAND.
        if (window_.Valid() && IsDialogMessageW(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The owner takes the activation back before this window goes.
    if (ownerWasEnabled && IsWindow(owner_))
        EnableWindow(owner_, TRUE);
    // The window is only hidden here, so the same view can be shown again.
    if (window_.Valid()) {
        KillTimer(window, kRefreshTimer);
        ::ShowWindow(window, SW_HIDE);
        if (owner_ && IsWindowVisible(owner_))
            SetActiveWindow(owner_);
    }
    // From here on OnCommand, WM_TIMER and WM_CLOSE no longer reach the logic.
    events_ = nullptr;
}

void Win32DialogView::Close() {
    // Only sets the flag; the loop sees it after the handler that called Close returns to
    // DispatchMessageW.
    closed_ = true;
}

MessageBoxAnswer Win32DialogView::ShowMessageBox(const std::string& text,
                                                 const std::string& caption,
                                                 MessageBoxButtons buttons) {
    // Both Yes/No variants ask a question; YesNoDefaultNo makes No the default button.
    const bool yesNo = buttons != MessageBoxButtons::Ok;
    UINT style = yesNo ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION;
    if (buttons == MessageBoxButtons::YesNoDefaultNo)
        style |= MB_DEFBUTTON2;
    const int answer = MessageBoxW(window_.Get(), Wide(text).c_str(), Wide(caption).c_str(), style);
    if (!yesNo)
        return MessageBoxAnswer::Ok;
    return answer == IDYES ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

void Win32DialogView::OnCommand(int id, int code) noexcept {
    if (!events_)
        return;
    // Enter and Escape come as the dialog's IDOK and IDCANCEL.
    if (id == IDOK || id == IDCANCEL) {
        // Maps to the table's first DefaultButton or CancelButton. A disabled button swallows the
        // key rather than reporting a click.
        const int button = FirstOfKind(id == IDOK ? DialogControlKind::DefaultButton
                                                  : DialogControlKind::CancelButton);
        if (button >= 0 && IsWindowEnabled(Control(button)))
            events_->OnClick(button);
        return;
    }
    // Turns the window id back into the table position. Ids outside the table and notifications
    // other than BN_CLICKED, such as combo-box ones, are dropped.
    const int control = id - kFirstControlId;
    if (!Control(control) || code != BN_CLICKED)
        return;
    const DialogControlKind kind = layout_.controls[static_cast<size_t>(control)].kind;
    // Option buttons are plain BS_RADIOBUTTON, so the view selects the clicked one and clears its
    // group before the logic hears the click. Check boxes toggle themselves as BS_AUTOCHECKBOX.
    if (kind == DialogControlKind::OptionButton)
        SetChecked(control, true);
    if (kind != DialogControlKind::Label && kind != DialogControlKind::BoldLabel &&
        !IsList(control))
        events_->OnClick(control);
}

LRESULT Win32DialogView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_.Get();
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == kRefreshTimer && events_)
            events_->OnTimer();
        return 0;
    case WM_CLOSE:
        if (events_)
            events_->OnCloseBox();
        // Not passing WM_CLOSE on keeps the window from being destroyed; OnCloseBox decides,
        // normally as Cancel.
        return 0; // the logic closes the window
    case WM_DESTROY:
        // Destroyed with its owner (the program ended meanwhile): the modal loop ends and the
        // handle is no longer this view's.
        closed_ = true;
        window_.Take();
        return 0;
    // Gives statics, check boxes and option buttons the dialog's white background.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(white_.Get());
    }
    // Tells IsDialogMessageW which control is the default push button: the window id of the
    // table's first DefaultButton, or 0 when there is none.
    case DM_GETDEFID: {
        const int button = FirstOfKind(DialogControlKind::DefaultButton);
        return button >= 0 ? MAKELRESULT(kFirstControlId + button, DC_HASDEFID) : 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// --- The main window's view makes the dialogs -------------------------------------------------

std::unique_ptr<DialogView> Win32MainWindowView::MakeDialogView(const DialogLayout& layout,
                                                                DialogView* owner) {
    // An owner dialog is taken as a Win32DialogView and its window becomes the owner; without one,
    // the main window is the owner.
    HWND ownerWindow = owner ? static_cast<Win32DialogView*>(owner)->Handle() : mainWindow_.Get();
    auto view = std::make_unique<Win32DialogView>(instance_, layout, ownerWindow);
    // A view whose window could not be made is discarded, and the caller gets null.
    if (!view->Valid())
        return nullptr;
    return view;
}

} // namespace lmx::win32
