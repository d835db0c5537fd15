// The tray icon (Shell_NotifyIconW with a private callback message) and its popup menu.
#include "gui/window/win32/main_view.h"
#include "gui/window/win32/view_messages.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

namespace lmx::win32 {

bool Win32MainWindowView::LoadTrayFrame(TrayIconFrame frame, const std::string& path) {
    if (frame == TrayIconFrame::WindowIcon)
        return false;
    const std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    Icon icon(static_cast<HICON>(LoadImageW(nullptr, wide.c_str(), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXSMICON),
                                            GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE)));
    if (!icon.Valid())
        return false;
    trayFrames_[frame == TrayIconFrame::Frame1 ? 0 : 1] = std::move(icon);
    return true;
}

HICON Win32MainWindowView::TrayIconHandle(TrayIconFrame frame) const noexcept {
    if (frame == TrayIconFrame::Frame1 || frame == TrayIconFrame::Frame2) {
        const Icon& icon = trayFrames_[frame == TrayIconFrame::Frame1 ? 0 : 1];
        if (icon.Valid())
            return icon.Get();
    }
    // The window's own icon; an empty animation frame shows it too rather than a blank.
    return windowIcon_.Valid() ? windowIcon_.Get() : LoadIconW(nullptr, IDI_APPLICATION);
}

bool Win32MainWindowView::TrayIcon(TrayOperation operation, uint32_t flags, TrayIconFrame icon,
                                   const std::string& tip) {
    if (!mainWindow_.Valid())
        return false;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = mainWindow_.Get();
    data.uID = 0;
    data.uFlags = flags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = TrayIconHandle(icon);
    const std::wstring wide = Wide(tip);
    const size_t length = std::min(wide.size(), std::size(data.szTip) - 1);
    std::wmemcpy(data.szTip, wide.data(), length);
    data.szTip[length] = L'\0';
    const DWORD message = operation == TrayOperation::Add      ? NIM_ADD
                          : operation == TrayOperation::Modify ? NIM_MODIFY
                                                               : NIM_DELETE;
    return Shell_NotifyIconW(message, &data) != FALSE;
}

void Win32MainWindowView::ShowTrayMenu(const TrayMenuCaptions& captions) {
    if (!mainWindow_.Valid())
        return;
    Menu menu(CreatePopupMenu());
    if (!menu.Valid())
        return;
    for (size_t item = 0; item < captions.size(); ++item)
        AppendMenuW(menu.Get(), MF_STRING, kMenuItemBase + item, Wide(captions[item]).c_str());
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only while its owner is in front; the
    // chosen item comes back as the main window's WM_COMMAND, after this call.
    SetForegroundWindow(mainWindow_.Get());
    TrackPopupMenu(menu.Get(), TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, mainWindow_.Get(),
                   nullptr);
    PostMessageW(mainWindow_.Get(), WM_NULL, 0, 0);
}

} // namespace lmx::win32
