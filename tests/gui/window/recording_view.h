// A main window view that shows nothing and records what the logic asks of it. It keeps the
// state a real view keeps (captions, visibility, bounds, timers, tray icon, notification
// windows, the page control) so the logic reads back what it set, as from a real window, and
// it answers boxes and system questions from the test's script. Files are real: a picture,
// icon or sound loads when the file exists, as in a real view.
#pragma once

#include "gui/core/folders.h"
#include "gui/window/main_window_view.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lmx::testing {

// Gives each control a readable name for the "enable …" and "disable …" call texts; a value not
// listed gives "?".
inline const char* NameOf(WindowControl control) {
    switch (control) {
    case WindowControl::picInternet:
        return "picInternet";
    case WindowControl::picProgressInfo:
        return "picProgressInfo";
    case WindowControl::progressSearch:
        return "progressSearch";
    case WindowControl::lblPhaseInfo:
        return "lblPhaseInfo";
    case WindowControl::lblSearchStat:
        return "lblSearchStat";
    case WindowControl::lblSearchProgress:
        return "lblSearchProgress";
    case WindowControl::lblStopCurrentAction:
        return "lblStopCurrentAction";
    case WindowControl::picCharacter:
        return "picCharacter";
    case WindowControl::picBottomCover:
        return "picBottomCover";
    }
    return "?";
}

// Each override either adds a text to calls or stores its arguments in the public fields below; a
// test sets fields such as canCreatePage, answers or keys before running the logic, then reads
// calls and fields back.
class RecordingView : public MainWindowView {
public:
    // One message box shown, with the arguments it was given.
    struct Box {
        std::string text;
        std::string caption;
        MessageBoxButtons buttons;
    };
    // The arguments of one TrayIcon call, kept in call order in trayCalls.
    struct TrayCall {
        TrayOperation operation;
        uint32_t flags;
        TrayIconFrame icon;
        std::string tip;
    };

    // --- Window ---
    bool CreateMainWindow() override {
        // The attempt is recorded even when it fails; created follows canCreateWindow, so a test
        // can make window creation fail.
        calls.push_back("create window");
        created = canCreateWindow;
        return created;
    }
    void DestroyMainWindow() override {
        calls.push_back("destroy window");
        // Destroying clears both flags, so FindTopLevelWindow stops matching the window's own
        // caption.
        created = false;
        visible = false;
    }
    void SetCaption(const std::string& text) override { caption = text; }
    std::string Caption() const override { return caption; }
    void ShowWindow() override {
        calls.push_back("show window");
        visible = true;
    }
    void HideWindow() override {
        calls.push_back("hide window");
        visible = false;
    }
    bool WindowVisible() const override { return visible; }
    WindowState GetWindowState() const override { return state; }
    void SetWindowState(WindowState newState) override { state = newState; }
    PixelRect WindowBounds() const override { return bounds; }
    void SetWindowBounds(const PixelRect& newBounds) override { bounds = newBounds; }
    void Focus() override { calls.push_back("focus"); }
    void Repaint() override {}

    // --- Controls ---
    void SetControlVisible(WindowControl control, bool shown) override {
        controlVisible[control] = shown;
    }
    bool ControlVisible(WindowControl control) const override {
        // A control that was never set reads as hidden.
        const auto found = controlVisible.find(control);
        return found != controlVisible.end() && found->second;
    }
    void SetControlBounds(WindowControl control, const PixelRect& rect) override {
        controlBounds[control] = rect;
    }
    PixelRect ControlBounds(WindowControl control) const override {
        const auto found = controlBounds.find(control);
        // A control with no bounds set reads as an empty PixelRect{}.
        return found == controlBounds.end() ? PixelRect{} : found->second;
    }
    void SetControlText(WindowControl control, const std::string& text) override {
        texts[control] = text;
    }
    void SetControlEnabled(WindowControl control, bool enabled) override {
        calls.push_back(std::string(enabled ? "enable " : "disable ") + NameOf(control));
        controlEnabled[control] = enabled;
    }
    bool ControlEnabled(WindowControl control) const {
        const auto found = controlEnabled.find(control);
        // Unlike visibility, a control never touched reads as enabled; this getter is for the
        // tests only and is not an override.
        return found == controlEnabled.end() || found->second;
    }
    void SetProgressBar(double minimum, double maximum, double value) override {
        barMin = minimum;
        barMax = maximum;
        barValue = value;
    }
    bool LoadPicture(WindowControl control, const std::string& path) override {
        // A missing file leaves any earlier picture of that control in place and reports failure.
        if (!FileExists(path))
            return false;
        pictures[control] = path;
        return true;
    }

    // --- Screen, input, system ---
    int32_t GetSystemMetric(SystemMetric metric) const override {
        // Only the screen size can be changed by a test; the frame, caption, border and edge sizes
        // are fixed, and any other metric gives 0.
        switch (metric) {
        case SystemMetric::CxScreen:
            return screenWidth;
        case SystemMetric::CyScreen:
            return screenHeight;
        case SystemMetric::CyCaption:
            return 23;
        case SystemMetric::CxDlgFrame:
        case SystemMetric::CyDlgFrame:
            return 3;
        case SystemMetric::CxFrame:
        case SystemMetric::CyFrame:
            return 4;
        case SystemMetric::CxBorder:
        case SystemMetric::CyBorder:
            return 1;
        case SystemMetric::CxEdge:
        case SystemMetric::CyEdge:
            return 2;
        }
        return 0;
    }
    int32_t LogPixelsX() const override { return logPixels; }
    bool WorkArea(PixelRect& area) const override {
        // When workAreaKnown is false, area is left untouched and the logic must fall back on
        // something else.
        if (!workAreaKnown)
            return false;
        area = workArea;
        return true;
    }
    void SetCursor(CursorShape shape) override {
        // Any shape other than Wait or Hand is recorded as "cursor arrow".
        calls.push_back(shape == CursorShape::Wait   ? "cursor wait"
                        : shape == CursorShape::Hand ? "cursor hand"
                                                     : "cursor arrow");
    }
    bool CursorPosition(int32_t& x, int32_t& y) const override {
        x = cursorX;
        y = cursorY;
        return true;
    }
    int16_t AsyncKeyState(int32_t virtualKey) override {
        // Masking with 0xff keeps any key code inside keys[256]; for example, 0x1A0 reads
        // keys[0xA0].
        const int16_t keyState = keys[virtualKey & 0xff];
        // Only bit 0 is cleared, so a key scripted as 1 reads 1 and then 0, while its other bits
        // stay as the test set them.
        keys[virtualKey & 0xff] =
            static_cast<int16_t>(keyState & ~1); // "pressed since" is read once
        return keyState;
    }
    int32_t NotificationState() const override { return notificationState; }
    bool FindTopLevelWindow(const std::string& title) const override {
        // The program's own window matches only while created, and the titles in otherWindows
        // stand for windows of other processes.
        return (created && caption == title) || otherWindows.count(title) > 0;
    }
    std::string ProductName() const override { return "Lumavex"; }
    int32_t RegisterControlsLibrary() override { return 0; }
    bool ExitWindowsSession(bool reboot) override {
        // Records whether a reboot or a shutdown was asked for, and always reports success.
        calls.push_back(reboot ? "exit windows: reboot" : "exit windows: shutdown");
        return true;
    }

    // --- Timers, events ---
    void SetTimer(TimerId id, uint32_t intervalMs) override { timers[id] = intervalMs; }
    void KillTimer(TimerId id) override { timers.erase(id); }
    void ProcessPendingEvents() override {
        ++pendingEventRounds;
        if (onPendingEvents) {
            // The callback is moved out and cleared before it runs, so it fires at most once per
            // round, and a callback it sets itself waits for the next round.
            auto once = std::move(onPendingEvents);
            onPendingEvents = nullptr;
            once();
        }
    }
    void QuitMessageLoop(int exitCode) override {
        // quitCode keeps the last exit code, and stays -1 if the loop was never told to quit.
        calls.push_back("quit " + std::to_string(exitCode));
        quitCode = exitCode;
    }
    bool TimerRuns(TimerId id) const { return timers.count(id) > 0; }

    // --- Boxes ---
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& boxCaption,
                                    MessageBoxButtons buttons) override {
        boxes.push_back({text, boxCaption, buttons});
        calls.push_back("box: " + text);
        // Scripted answers are used front first; once they run out, an OK-only box answers Ok and
        // every other button set answers No.
        if (!answers.empty()) {
            const MessageBoxAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == MessageBoxButtons::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::No;
    }
    void ShowWaitWindow(int32_t maximum, uint32_t tickMs) override {
        calls.push_back("wait window " + std::to_string(maximum) + " x " + std::to_string(tickMs) +
                        " ms");
    }

    // --- Tray ---
    bool LoadTrayFrame(TrayIconFrame frame, const std::string& path) override {
        // The frame counts as loaded only when its icon file exists.
        if (!FileExists(path))
            return false;
        loadedFrames.insert(frame);
        return true;
    }
    bool TrayIcon(TrayOperation operation, uint32_t flags, TrayIconFrame icon,
                  const std::string& tip) override {
        trayCalls.push_back({operation, flags, icon, tip});
        return true;
    }
    void ShowTrayMenu(const TrayMenuCaptions& captions) override { menus.push_back(captions); }

    // --- Notifications ---
    NotificationId CreateNotification(const NotificationContent& content) override {
        // 0 means failure; real ids start at 1 because of the pre-increment, so 0 is never given
        // to a notification.
        if (!canCreateNotification)
            return 0;
        const NotificationId id = ++lastNotification;
        notifications[id] = content;
        return id;
    }
    void ShowNotificationWindow(NotificationId id, bool topmost) override {
        calls.push_back("notification " + std::to_string(id) + (topmost ? " topmost: " : ": ") +
                        notifications[id].message);
    }
    void CloseNotification(NotificationId id) override {
        calls.push_back("close notification " + std::to_string(id));
        notifications.erase(id);
    }
    bool PlaySoundAsync(const std::string& path) override {
        // The sound is recorded even when its file is missing; the return value tells whether the
        // file exists.
        calls.push_back("sound " + path);
        return FileExists(path);
    }

    // --- Page ---
    bool CreatePage() override {
        // Every attempt counts in pageCreations, and once pageExists is true it stays true even if
        // canCreatePage is later turned off, until QuitPage.
        ++pageCreations;
        if (canCreatePage)
            pageExists = true;
        return pageExists;
    }
    bool PageExists() const override { return pageExists; }
    void NavigatePage(const std::string& address) override {
        calls.push_back("navigate " + address);
    }
    void RefreshPage(bool completely) override {
        calls.push_back(completely ? "reload completely" : "reload");
    }
    void SetPageVisible(bool shown) override { pageVisible = shown; }
    void QuitPage() override {
        calls.push_back("quit page");
        // Clearing pageExists means the next CreatePage is counted as a fresh creation.
        pageExists = false;
    }

    // --- Reading the record ---
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    bool Has(const std::string& call) const { return Count(call) > 0; }
    int CountPrefix(const std::string& prefix) const {
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
    std::string Text(WindowControl control) const {
        const auto found = texts.find(control);
        return found == texts.end() ? std::string() : found->second;
    }

    // What the view shows and knows.
    std::vector<std::string> calls;
    bool canCreateWindow = true;
    bool created = false;
    bool visible = false;
    std::string caption;
    WindowState state = WindowState::Normal;
    PixelRect bounds;
    std::map<WindowControl, bool> controlVisible;
    std::map<WindowControl, bool> controlEnabled;
    std::map<WindowControl, PixelRect> controlBounds;
    std::map<WindowControl, std::string> texts;
    std::map<WindowControl, std::string> pictures;
    double barMin = 0;
    double barMax = 0;
    double barValue = 0;
    int32_t screenWidth = 1920;
    int32_t screenHeight = 1080;
    int32_t logPixels = 96;
    bool workAreaKnown = true;
    // The work area is 40 pixels shorter than the 1080-pixel screen.
    PixelRect workArea{0, 0, 1920, 1040};
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int16_t keys[256] = {};
    int32_t notificationState = kQunsAcceptsNotifications;
    std::set<std::string> otherWindows;
    std::map<TimerId, uint32_t> timers;
    int pendingEventRounds = 0;
    /// Runs once inside the next ProcessPendingEvents (an event that was waiting).
    std::function<void()> onPendingEvents;
    int quitCode = -1;
    std::deque<MessageBoxAnswer> answers;
    std::vector<Box> boxes;
    std::set<TrayIconFrame> loadedFrames;
    std::vector<TrayCall> trayCalls;
    std::vector<TrayMenuCaptions> menus;
    bool canCreateNotification = true;
    NotificationId lastNotification = 0;
    std::map<NotificationId, NotificationContent> notifications;
    bool canCreatePage = true;
    // A test can set pageExists to true before loading, which lets the logic reach the page
    // without creating it.
    bool pageExists = false;
    int pageCreations = 0;
    bool pageVisible = false;
};

} // namespace lmx::testing
