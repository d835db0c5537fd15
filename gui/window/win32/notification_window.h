// One notification window SmallNotifyWindow: borderless, white, not in the task bar, with the
// title picture picTitle, the message lblMessage and the close button btnClose. It lives
// until the view closes it; its timers are the main window's logic's.
#pragma once

#include "gui/window/main_window_view.h"
#include "gui/window/win32/handles.h"

namespace lmx::win32 {

class NotificationWindow {
public:
    /// Makes the window hidden; Valid() tells whether it exists.
    NotificationWindow(HINSTANCE instance, void* view, const NotificationContent& content,
                       HWND owner) noexcept;
    bool Valid() const noexcept { return window_.Valid(); }
    bool Is(HWND window) const noexcept;
    HWND Handle() const noexcept { return window_.Get(); }
    /// Shows it on top of every window without taking the focus, or as an owned window.
    void Show(bool topmost) noexcept;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                          HBRUSH white) noexcept;

private:
    Window window_;
    HWND title_ = nullptr;
    HWND message_ = nullptr;
    HWND close_ = nullptr;
    Font font_;
    Bitmap titlePicture_;
};

} // namespace lmx::win32
