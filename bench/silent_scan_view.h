// The window a benchmark's scan or repair runs without: it shows nothing and the user never
// works at it.
#pragma once

#include "gui/scan/scan_view.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lmx {

class SilentScanView : public ScanRunView {
public:
    void ProcessPendingEvents() override {}
    void SetSearchProgressLabel(const std::string&) override {}
    void SetPhaseLabel(const std::string&) override {}
    void SetWindowLabels(bool) override {}
    void UpdateProgressScanLabel() override {}
    void SetCurrentProgressText(const std::string&) override {}
    void SetProblemsFound(int32_t) override {}
    void SetProgressMax(double) override {}
    void SetProgressValue(int32_t) override {}
    void RefreshList() override {}
    void ShowPictureBox(std::string_view) override {}
    bool Visible() const override { return false; }
    void Focus() override {}
    bool UserActivityDetected() override { return false; }
    void ShowNotification(const std::string&, bool) override {}
    void ShutdownWindows(bool) override {}
};

} // namespace lmx
