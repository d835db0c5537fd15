// The schedule timer of the main window (every 30 seconds): reloads the page, and while the
// program is idle starts at most one due job per tick, in the order scan, optimization,
// update check. A job's last run is marked before it starts, so a job that fails or is
// stopped counts as run.
//
// The jobs are reached through ScheduleJobs: the window fills the scan and optimization jobs
// with UseWindowInSchedules, the online part fills the update check, and a job that is not
// filled yet is skipped (its last run is still marked).
#pragma once

#include "gui/scan/scan_view.h"
#include "gui/schedule/schedule.h"

#include <functional>

namespace lmx {

struct ScheduleJobs {
    /// Reloads the page when the page panel is visible (the window decides).
    std::function<void()> reloadPage;
    /// The scheduled scan: StartScan with fManually false.
    std::function<void()> startScan;
    /// The weekly optimization: RunOptimization with kRequiredLevelBySchedule.
    std::function<void()> runOptimization;
    /// The automatic update check (not started by the user); true when an update is being
    /// installed and the program must end.
    std::function<bool()> checkForUpdate;
    /// Ends the program for the update: sets ClosingProgram and unloads the main window.
    std::function<void()> unloadMainWindow;
};

/// The jobs of the one process.
ScheduleJobs& ScheduleSeams() noexcept;

/// Fills the scan and optimization jobs with the real runs on this window.
void UseWindowInSchedules(ScanRunView& view, ScheduleJobs& jobs = ScheduleSeams());

/// One tick of the schedule timer.
void ScheduleTimer_Timer(ScheduleJobs& jobs = ScheduleSeams(),
                         ProgramSchedules& schedules = Schedules()) noexcept;

} // namespace lmx
