// What the scan engine needs from the main window while it works: a chance for the window to
// process its pending events, and a place to show what is being done. The window implements
// it; tests use a recording fake.
#pragma once

#include <string>

namespace lmx {

class ScanProgressView {
public:
    virtual ~ScanProgressView() = default;
    /// Lets the window process the events that are waiting (clicks, timers, painting).
    virtual void ProcessPendingEvents() = 0;
    /// Shows a text in the window's search-progress label.
    virtual void SetSearchProgressLabel(const std::string& text) = 0;
};

} // namespace lmx
