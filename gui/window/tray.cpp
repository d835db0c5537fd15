// Form1's tray icon, tray menu and notification windows. The icon stands in the notification
// area while the window is hidden; a double click brings the window back, a right click
// opens the menu; notifications are small windows in the bottom-right corner of the work area
// that close themselves after eight seconds.
#include "gui/window/main_window.h"

#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/scan_run.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace lmx {
namespace {

// The notification window: 5025 x 3585 twips, 10 pixels from the work area's corner.
constexpr double kNotificationWidthTwips = 5025;
constexpr double kNotificationHeightTwips = 3585;
constexpr int32_t kNotificationMargin = 10;

/// The tip cut to the field's characters (UTF-16 units, a pair never split).
std::string CutTip(const std::string& tip) {
    std::u16string units = platform::Utf8ToUtf16(tip);
    if (units.size() <= kTrayTipCharacters)
        return tip;
    size_t keep = kTrayTipCharacters;
    if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF)
        --keep;
    units.resize(keep);
    return platform::Utf16ToUtf8(units);
}

TimerId SoundTimerOf(NotificationId id) {
    return kNotificationTimers + 2 * id;
}

TimerId CloseTimerOf(NotificationId id) {
    return kNotificationTimers + 2 * id + 1;
}

} // namespace

void Form1::TrayAdd(const std::string& tip) noexcept {
    if (trayIconPresent_)
        return;
    view_.TrayIcon(TrayOperation::Add, kTrayFlagMessage | kTrayFlagIcon | kTrayFlagTip,
                   TrayIconFrame::WindowIcon, CutTip(tip));
    trayIconPresent_ = true;
}

// A modify call on an icon that is not there would claim an icon that the first GotoTray
// then never adds; so the tip and the frame change only a standing icon.
void Form1::TraySetTip(const std::string& text) noexcept {
    if (!trayIconPresent_)
        return;
    view_.TrayIcon(TrayOperation::Modify, kTrayFlagTip, trayFrame_, CutTip(text));
}

void Form1::TraySetIcon(TrayIconFrame frame) noexcept {
    trayFrame_ = frame;
    if (!trayIconPresent_)
        return;
    view_.TrayIcon(TrayOperation::Modify, kTrayFlagIcon, frame, {});
}

void Form1::TrayRemove() noexcept {
    if (!trayIconPresent_)
        return;
    view_.TrayIcon(TrayOperation::Delete, 0, trayFrame_, {});
    trayIconPresent_ = false;
}

void Form1::GotoTray() noexcept {
    TrayAdd(view_.Caption());
    view_.HideWindow();
}

void Form1::RestoreFromTray() noexcept {
    try {
        WriteRunLog("Refreshing from tray - 1");
        view_.ShowWindow();
        WriteRunLog("Refreshing from tray - 2");
        view_.SetWindowState(rememberedState_ < 0 ? WindowState::Maximized
                                                  : static_cast<WindowState>(rememberedState_));
        WriteRunLog("Refreshing from tray - 3");
        PickCharacterPicture();
        WriteRunLog("Refreshing from tray - 4");
        view_.Repaint();
        WriteRunLog("Refreshing from tray - 5");
    } catch (const std::exception&) {
    }
}

void Form1::TranslateTrayMenu() noexcept {
    try {
        trayMenu_ = {GetText(text_keys::kFrmmainMnuOpen), GetText(text_keys::kFrmmainMnuRepair),
                     GetText(text_keys::kFrmmainMnuClose)};
    } catch (const std::exception&) {
    }
}

void Form1::LoadTrayFrames() noexcept {
    // A frame that cannot be loaded stays empty and the animation shows the window's icon.
    for (const auto& [frame, file] : {std::pair{TrayIconFrame::Frame1, &files::kTrayIcon1},
                                      std::pair{TrayIconFrame::Frame2, &files::kTrayIcon2}}) {
        const std::string path = PathOf(*file);
        if (!view_.LoadTrayFrame(frame, path))
            LogWarning("tray icon cannot be loaded: " + path);
    }
}

void Form1::OnTrayCallback(int32_t message) noexcept {
    if (!trayIconPresent_)
        return;
    if (message == kTrayDoubleClick)
        RestoreFromTray();
    else if (message == kTrayRightButtonUp && !view_.WindowVisible())
        view_.ShowTrayMenu(trayMenu_);
}

void Form1::OnTrayMenuItem(TrayMenuItem item) noexcept {
    switch (item) {
    case TrayMenuItem::mnuOpen:
        RestoreFromTray();
        break;
    case TrayMenuItem::mnuRepair:
        // The item reads "Stop" during a run and "Stopping..." until the run has ended; it
        // starts a scan only when nothing runs.
        if (Globals().ProgramState != ProgramStateCode::Idle)
            OnStopLinkClick();
        else
            StartScan(true, *this);
        break;
    case TrayMenuItem::mnuClose:
        CloseProgram();
        break;
    }
}

// --- Notification windows ---------------------------------------------------------------------

void Form1::ShowNotification(const std::string& text, bool finishSound) {
    ShowNotification(text, finishSound, true, true);
}

NotificationId Form1::ShowNotification(const std::string& message, bool sound, bool autoHide,
                                       bool topmost) noexcept {
    try {
        const int32_t state = view_.NotificationState();
        if (state != kNotificationStateUnknown && state != kQunsAcceptsNotifications)
            return 0;

        NotificationContent content;
        content.caption = GetText(text_keys::kFrmNotificationCaption);
        content.closeCaption = GetText(text_keys::kFrmNotificationBtnClose);
        content.message = message;
        content.titlePicturePath = ProgramFolderFile(
            std::string(files::kLanguagesFolder) + std::string(files::kTitlePicturePrefix) +
            Globals().userLanguage + std::string(files::kTitlePictureSuffix));
        if (!FileExists(content.titlePicturePath)) {
            WriteRunLog("ERROR: File for picture picTitle does not exists: " +
                        content.titlePicturePath);
            content.titlePicturePath.clear();
        }
        const double twips = TwipsPerPixel();
        content.bounds.width = static_cast<int32_t>(std::lround(kNotificationWidthTwips / twips));
        content.bounds.height = static_cast<int32_t>(std::lround(kNotificationHeightTwips / twips));
        content.bounds.left = workAreaWidth_ - content.bounds.width - kNotificationMargin;
        content.bounds.top = workAreaHeight_ - content.bounds.height - kNotificationMargin;

        const NotificationId id = view_.CreateNotification(content);
        if (id == 0)
            return 0;
        notifications_.push_back({id, sound, topmost || autoHide});
        view_.SetTimer(SoundTimerOf(id), kNotificationSoundMs);
        view_.SetTimer(CloseTimerOf(id), kNotificationCloseMs);
        view_.ShowNotificationWindow(id, topmost);
        return id;
    } catch (const std::exception&) {
        return 0;
    }
}

Form1::Notification* Form1::FindNotification(NotificationId id) noexcept {
    const auto found = std::find_if(notifications_.begin(), notifications_.end(),
                                    [&](const Notification& n) { return n.id == id; });
    return found == notifications_.end() ? nullptr : &*found;
}

void Form1::NotificationTimer(TimerId timer) noexcept {
    view_.KillTimer(timer);
    const NotificationId id = (timer - kNotificationTimers) / 2;
    const Notification* notification = FindNotification(id);
    if (!notification)
        return;
    if (timer == SoundTimerOf(id)) {
        if (!notification->sound || !Globals().playSoundOnFinish)
            return;
        const std::string path = PathOf(files::kCompleteSound);
        if (!view_.PlaySoundAsync(path))
            LogWarning("sound cannot be played: " + path);
    } else if (notification->autoHide) {
        CloseNotificationWindow(id);
    }
}

void Form1::OnNotificationClose(NotificationId id) noexcept {
    CloseNotificationWindow(id);
}

void Form1::CloseNotificationWindow(NotificationId id) noexcept {
    if (!FindNotification(id))
        return;
    view_.KillTimer(SoundTimerOf(id));
    view_.KillTimer(CloseTimerOf(id));
    view_.CloseNotification(id);
    std::erase_if(notifications_, [&](const Notification& n) { return n.id == id; });
    EndWhenLastWindowClosed();
}

} // namespace lmx
