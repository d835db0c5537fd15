// The page host: the system's WebBrowser control, hosted in place in a child window of the
// main window. This file is the OLE container around it (client site, in-place site and
// frame) and the sink of its events: a navigation is reported before it happens and may be
// cancelled, and a page that closes its window is reported as the control's quit.
#pragma once

#include "gui/window/win32/handles.h"

#include <exdisp.h>
#include <string>

namespace lmx::win32 {

/// What the page host tells its owner.
class BrowserEvents {
public:
    virtual ~BrowserEvents() = default;
    /// A navigation to this address is about to happen; true cancels it.
    virtual bool BeforeNavigate(const std::string& address) = 0;
    /// The control quit, or the page asked to close its window.
    virtual void BrowserQuit() = 0;
};

class BrowserSite;

/// One WebBrowser control in one host window. Every call is safe without a control (it then
/// does nothing and answers false).
class BrowserHost {
public:
    explicit BrowserHost(BrowserEvents& events) noexcept;
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    /// Creates the control, activates it in place inside host and connects its events.
    /// Answers false (and holds nothing) when any step fails; hresult tells the first failure.
    bool Create(HWND host) noexcept;
    bool Exists() const noexcept { return static_cast<bool>(browser_); }
    /// The failure of the last Create (S_OK after a success).
    HRESULT LastResult() const noexcept { return lastResult_; }
    /// The control's own window (0 before it is in place).
    HWND ControlWindow() const noexcept;

    /// Gives the control the whole client area of its host window.
    void FitToHost() noexcept;
    void SetVisible(bool visible) noexcept;
    /// The address of the page the control shows; empty without a page.
    std::string Location() const noexcept;
    /// Opens a page address or a file path.
    bool Navigate(const std::string& address) noexcept;
    /// Reloads the page; completely bypasses every cache (REFRESH_COMPLETELY).
    bool Refresh(bool completely) noexcept;
    /// Disconnects the events, quits and releases the control. Not to be called from inside
    /// one of its events.
    void Shutdown() noexcept;
    /// Disconnects and releases the control without asking it to quit (after it quit by
    /// itself). Not to be called from inside one of its events.
    void Release() noexcept;

private:
    void Close(bool quit) noexcept;

    BrowserEvents& events_;
    HWND host_ = nullptr;
    BrowserSite* site_ = nullptr;
    ComRef<IOleObject> object_;
    ComRef<IWebBrowser2> browser_;
    DWORD adviseCookie_ = 0;
    HRESULT lastResult_ = S_OK;
};

} // namespace lmx::win32
