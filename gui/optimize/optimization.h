// The registry optimization as the user and the weekly schedule start it: analyse the hives
// when the status is unknown or out of date, defragment them when the status is worse than the
// caller requires, follow zendrel's progress while the window stays responsive, and tell the
// user how it ended.
//
// The flow reaches the main window through ScanRunView (labels, progress bar, pending events,
// notifications, visibility), the same view the scan run uses. The window's Stop link sets
// ProgramState to Stopping and writes zendrel's stop request; the flow writes the request
// again until zendrel has ended (zendrel empties it when it starts), records what zendrel's
// log says was done, and only then sets the program idle.
#pragma once

#include "gui/optimize/defrag_support.h"
#include "gui/scan/scan_view.h"

#include <cstdint>
#include <functional>

namespace lmx {

/// The required levels of the two callers: the page link defragments at any measured
/// fragmentation, the weekly schedule only when it is bad.
inline constexpr int kRequiredLevelByUser = 0;
inline constexpr int kRequiredLevelBySchedule = 3;

/// How long zendrel may take before it is asked to stop, in seconds.
inline constexpr uint64_t kAnalysisTimeoutSeconds = 600;
inline constexpr uint64_t kDefragmentationTimeoutSeconds = 14400;

/// The clock of the waits: milliseconds since some start, and a pause between two rounds of
/// window events. Tests give a clock of their own.
struct OptimizationClock {
    std::function<uint64_t()> milliseconds;
    std::function<void(uint32_t milliseconds)> pause;
};
/// The system's tick count and sleep.
OptimizationClock SystemOptimizationClock();

/// What a run measured, for the benchmarks: seconds spent waiting for each zendrel run, and
/// the moments (FILETIME, UTC) the flow noticed that each run had ended (0 when it did not
/// run or did not end).
struct OptimizationTimes {
    double analysisSeconds = 0;
    double defragmentationSeconds = 0;
    uint64_t analysisEndNoticed = 0;
    uint64_t defragmentationEndNoticed = 0;
};

/// The whole optimization; requiredLevel is kRequiredLevelByUser or kRequiredLevelBySchedule.
/// Does nothing but log when the program is not idle.
void RunOptimization(int requiredLevel, ScanRunView& view,
                     classDefragmentationSupport& support = DefragmentationSupport(),
                     const OptimizationClock& clock = SystemOptimizationClock(),
                     OptimizationTimes* times = nullptr) noexcept;

} // namespace lmx
