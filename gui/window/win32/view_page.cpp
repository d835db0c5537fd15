// The page control in picInternet, the notification windows and the finish sound.
#include "gui/window/main_window.h"
#include "gui/window/page_action.h"
#include "gui/window/win32/main_view.h"
#include "gui/window/win32/notification_window.h"
#include "gui/window/win32/view_messages.h"

#include <mmsystem.h>

namespace lmx::win32 {

bool Win32MainWindowView::CreatePage() {
    if (browser_.Exists())
        return true;
    if (!picInternet_)
        return false;
    return browser_.Create(picInternet_);
}

bool Win32MainWindowView::PageExists() const {
    return browser_.Exists();
}

void Win32MainWindowView::NavigatePage(const std::string& address) {
    browser_.Navigate(address);
}

void Win32MainWindowView::RefreshPage(bool completely) {
    browser_.Refresh(completely);
}

void Win32MainWindowView::SetPageVisible(bool visible) {
    browser_.SetVisible(visible);
    if (HWND control = browser_.ControlWindow())
        ::ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32MainWindowView::QuitPage() {
    browser_.Shutdown();
}

bool Win32MainWindowView::BeforeNavigate(const std::string& address) {
    Form1* form = Form();
    if (!form)
        return false;
    if (!ParsePageAction(address)) {
        // An ordinary link: the logic decides at once whether the control follows it.
        return form->OnBeforeNavigate2(address);
    }
    // A command link is always cancelled. Its action (a whole scan, a box, a reload of this
    // very control) runs after the control's event has returned, so the control is never
    // re-entered from inside its own navigation.
    pendingActions_.push_back(address);
    PostMessageW(mainWindow_.Get(), kPageActionMessage, 0, 0);
    return true;
}

void Win32MainWindowView::DeliverPendingAction() noexcept {
    if (pendingActions_.empty())
        return;
    std::string address = std::move(pendingActions_.front());
    pendingActions_.pop_front();
    if (Form1* form = Form())
        form->OnBeforeNavigate2(address);
}

void Win32MainWindowView::BrowserQuit() {
    // Told after the event, when the control may be released.
    if (mainWindow_.Valid())
        PostMessageW(mainWindow_.Get(), kPageQuitMessage, 0, 0);
}

NotificationId Win32MainWindowView::CreateNotification(const NotificationContent& content) {
    auto window = std::make_unique<NotificationWindow>(instance_, this, content, nullptr);
    if (!window->Valid())
        return 0;
    const NotificationId id = ++lastNotification_;
    notifications_.emplace(id, std::move(window));
    return id;
}

void Win32MainWindowView::ShowNotificationWindow(NotificationId id, bool topmost) {
    const auto found = notifications_.find(id);
    if (found == notifications_.end())
        return;
    if (!topmost && mainWindow_.Valid())
        SetWindowLongPtrW(found->second->Handle(), GWLP_HWNDPARENT,
                          reinterpret_cast<LONG_PTR>(mainWindow_.Get()));
    found->second->Show(topmost);
}

void Win32MainWindowView::CloseNotification(NotificationId id) {
    notifications_.erase(id);
}

bool Win32MainWindowView::PlaySoundAsync(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return sndPlaySoundW(wide.c_str(), SND_ASYNC | SND_NODEFAULT) != FALSE;
}

} // namespace lmx::win32
