// The private window messages, window classes and control ids of the Win32 view, shared by
// its files and by nothing else.
#pragma once

#include <windows.h>

namespace lmx::win32 {

/// The tray icon's callback; lParam is the mouse message.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
/// A page action is waiting in the view's queue.
inline constexpr UINT kPageActionMessage = WM_APP + 2;
/// The page control quit (told after its event has returned).
inline constexpr UINT kPageQuitMessage = WM_APP + 3;

inline constexpr wchar_t kMainWindowClass[] = L"Lumavex.Form1";
/// Picture boxes: white panels that forward their children's notifications to the view.
inline constexpr wchar_t kPanelClass[] = L"Lumavex.PictureBox";
inline constexpr wchar_t kNotificationClass[] = L"Lumavex.SmallNotifyWindow";
inline constexpr wchar_t kWaitClass[] = L"Lumavex.WaitDialog";
inline constexpr wchar_t kTimerClass[] = L"Lumavex.Timers";

// Control ids (the tray menu's items are kMenuItemBase + TrayMenuItem).
inline constexpr int kIdStopLink = 101;
inline constexpr int kIdCharacter = 102;
inline constexpr int kIdNotificationClose = 201;
inline constexpr int kMenuItemBase = 301;

/// The procedure of every window of the view: routes to the view that made it.
LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// Font height in logical units for a size in points at the screen's resolution.
int FontHeight(double points) noexcept;

} // namespace lmx::win32
