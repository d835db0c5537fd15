// Keeps the process's scan options as they were around a test that switches them.
#pragma once

#include "gui/core/options.h"
#include "gui/scan/scan_plan.h"

#include <utility>
#include <vector>

namespace lmx::testing {

class OptionsGuard {
public:
    OptionsGuard() {
        for (const ScanPlanEntry& entry : kScanPlanEntries)
            saved_.emplace_back(entry.option, (Options().*entry.option)().value());
        saved_.emplace_back(&myOptions::autoPause, Options().autoPause().value());
    }
    ~OptionsGuard() {
        for (const auto& [option, value] : saved_)
            (Options().*option)().value(value);
    }
    OptionsGuard(const OptionsGuard&) = delete;
    OptionsGuard& operator=(const OptionsGuard&) = delete;

    /// Turns every scan-range option off or on.
    static void SetAll(bool on) {
        for (const ScanPlanEntry& entry : kScanPlanEntries)
            (Options().*entry.option)().value(on);
    }

private:
    std::vector<std::pair<myBool& (myOptions::*)() noexcept, bool>> saved_;
};

} // namespace lmx::testing
