/*
 * Builds and shows one popup notification window. The constructor makes a bordered tool window at
 * the content's bounds and fills it with an optional owner-drawn title picture, a message label
 * and a close button. Show puts the window on screen, topmost without activation when asked.
 * HandleMessage colours the labels, paints the picture and keeps clicks from taking focus. The
 * view pointer is passed as the window's creation parameter.
 */
#include "gui/window/win32/notification_window.h"

#include "gui/window/win32/pictures.h"
#include "gui/window/win32/view_messages.h"

namespace lmx::win32 {
namespace {

// Inside the window: the title picture's place is fixed; the message fills the middle and
// the close button stands at the bottom right.
constexpr RECT kTitle{20, 0, 20 + 390, 55};
constexpr int kMargin = 10;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;

} // namespace

// If the window cannot be made, nothing else is created, Show does nothing and Is answers false
// for every handle.
NotificationWindow::NotificationWindow(HINSTANCE instance, void* view,
                                       const NotificationContent& content, HWND owner) noexcept {
    const PixelRect& bounds = content.bounds;
    window_.Reset(CreateWindowExW(
        WS_EX_TOOLWINDOW, kNotificationClass, Wide(content.caption).c_str(), WS_POPUP | WS_BORDER,
        bounds.left, bounds.top, bounds.width, bounds.height, owner, nullptr, instance, view));
    if (!window_.Valid())
        return;
    const HWND window = window_.Get();
    font_.Reset(CreateFontW(FontHeight(9.75), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial"));
    // An empty path leaves titlePicture_ invalid, so no title control is made and the message
    // starts at the top margin.
    if (!content.titlePicturePath.empty())
        titlePicture_ = LoadPictureFile(content.titlePicturePath);
    if (titlePicture_.Valid())
        title_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW,
                                 kTitle.left, kTitle.top, kTitle.right - kTitle.left,
                                 kTitle.bottom - kTitle.top, window, nullptr, instance, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    // With a picture the message starts at 55 + 10 = 65; without one it starts at 10.
    const int top = titlePicture_.Valid() ? kTitle.bottom + kMargin : kMargin;
    // The label is inset 20 pixels on each side, and its height leaves room for the button and two
    // margins. In a 400×200 client area with a picture, it is 360 wide and 200 - 65 - 26 - 20 = 89
    // high.
    message_ = CreateWindowExW(
        0, L"STATIC", Wide(content.message).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
        2 * kMargin, top, client.right - 4 * kMargin,
        client.bottom - top - kButtonHeight - 2 * kMargin, window, nullptr, instance, nullptr);
    // The button sits 10 pixels in from the right and bottom edges. Its ID goes in the menu
    // parameter, so its clicks arrive as kIdNotificationClose.
    close_ = CreateWindowExW(
        0, L"BUTTON", Wide(content.closeCaption).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
        client.right - kButtonWidth - kMargin, client.bottom - kButtonHeight - kMargin,
        kButtonWidth, kButtonHeight, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdNotificationClose)), instance, nullptr);
    // Only the text controls get the font, since the title is owner-drawn; a control that failed
    // to create is skipped.
    for (HWND control : {message_, close_})
        if (control)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
}

bool NotificationWindow::Is(HWND window) const noexcept {
    return window_.Valid() && window == window_.Get();
}

void NotificationWindow::Show(bool topmost) noexcept {
    if (!window_.Valid())
        return;
    // SWP_NOACTIVATE leaves the focus where it is, which SW_SHOW on the other branch does not do.
    if (topmost)
        SetWindowPos(window_.Get(), HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    else
        ShowWindow(window_.Get(), SW_SHOW);
}

LRESULT NotificationWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          HBRUSH white) noexcept {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(0xFF, 0xFF, 0xFF));
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        // The brush belongs to the caller and must stay alive while the window paints.
        return reinterpret_cast<LRESULT>(white);
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Other owner-drawn items draw nothing but are still reported as handled.
        if (item->hwndItem == title_)
            DrawPicture(item->hDC, titlePicture_.Get(), item->rcItem);
        return TRUE;
    }
    case WM_MOUSEACTIVATE:
        // A click does not take the focus from the window the user works in.
        return MA_NOACTIVATE;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace lmx::win32
