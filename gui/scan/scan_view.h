// What the scan engine needs from the main window while it works. ScanProgressView is the
// small part the planning and indexing steps use (a chance to process pending events and the
// search-progress label); ScanRunView is everything the scan run touches. The window
// implements both; tests use recording fakes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

class ScanProgressView {
public:
    virtual ~ScanProgressView() = default;
    /// Lets the window process the events that are waiting (clicks, timers, painting).
    virtual void ProcessPendingEvents() = 0;
    /// Shows a text in the window's search-progress label.
    virtual void SetSearchProgressLabel(const std::string& text) = 0;
};

/// The main window as the scan run sees it.
class ScanRunView : public ScanProgressView {
public:
    /// Shows a text in the phase label (lblPhaseInfo).
    virtual void SetPhaseLabel(const std::string& text) = 0;
    /// Sets the phase labels for the program state (SetWindowLabels).
    virtual void SetWindowLabels(bool finished) = 0;
    /// Shows the number of problems found so far (UpdateProgressScanLabel).
    virtual void UpdateProgressScanLabel() = 0;
    /// Remembers the progress text the window shows again when it is restored.
    virtual void SetCurrentProgressText(const std::string& text) = 0;
    /// Remembers the number of problems the scan found.
    virtual void SetProblemsFound(int32_t count) = 0;
    /// The progress bar progressSearch: its maximum (not rounded) and its value.
    virtual void SetProgressMax(double maximum) = 0;
    virtual void SetProgressValue(int32_t value) = 0;
    /// Resets the progress bar to its minimum (RefreshList).
    virtual void RefreshList() = 0;
    /// Shows one area of the window: "progress" (the progress panel) or "main" (the pages).
    virtual void ShowPictureBox(std::string_view name) = 0;
    /// Whether the main window is visible (not hidden to the tray).
    virtual bool Visible() const = 0;
    /// Gives the main window the focus.
    virtual void Focus() = 0;
    /// Whether the mouse moved or a key was pressed since the previous call.
    virtual bool UserActivityDetected() = 0;
    /// Shows the notification window (free-standing, topmost, closing by itself), with the
    /// finish sound or silently.
    virtual void ShowNotification(const std::string& text, bool finishSound) = 0;
    /// Shuts the computer down (ShutdownWindows).
    virtual void ShutdownWindows(bool reboot) = 0;
};

} // namespace lmx
