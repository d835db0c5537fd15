// The scan run: builds the plan, runs every item's test while keeping the window's progress
// display alive, pauses while the user works (background scans), honours a stop request, and
// at the end records the scan, repairs what was found and tells the user.
//
// The run reaches the window through ScanRunView. The steps that other parts of the program
// carry out (the results page, the repair, the page refresh, the removal of old autostart
// values) are called through ScanRunSteps: each part fills its own step when it joins the
// program, and a step that is not filled yet is skipped.
#pragma once

#include "gui/scan/scan_plan.h"
#include "gui/scan/scan_view.h"

#include <functional>

namespace lmx {

struct ScanRunSteps {
    /// Writes the results page.
    std::function<void()> SaveResults;
    /// Repairs the problems found.
    std::function<void()> runRepair;
    /// Renders and reloads the pages.
    std::function<void()> RefreshPages;
    /// Deletes the autostart values of older versions; the run calls it once per process.
    std::function<void()> RemoveOldAutostart;
    bool oldAutostartRemoved = false;
};

/// The steps of the one process.
ScanRunSteps& ScanRunSeams() noexcept;

// The progress display is touched every this many items, the phase labels every
// kLabelsEveryItems, and the automatic pause is considered at multiples of kLabelsEveryItems
// above kAutoPauseAfterItems.
inline constexpr int32_t kProgressEveryItems = 10;
inline constexpr int32_t kLabelsEveryItems = 100;
inline constexpr int32_t kAutoPauseAfterItems = 50;

/// The scan run. fManually is true when the user started the scan, false for the schedule.
/// A scan asked for while the program is not idle is ignored.
void StartScan(bool fManually, ScanRunView& view, classCleaningSupport& plan = CleaningSupport(),
               ScanRunSteps& steps = ScanRunSeams()) noexcept;

} // namespace lmx
