// The schedule timer's tick.
#include "gui/schedule/schedule_timer.h"

#include "gui/core/failure.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/optimize/optimization.h"
#include "gui/scan/scan_run.h"

#include <exception>
#include <new>

namespace lmx {

// One set of jobs per process, made empty on the first call; the timer skips a job until something
// fills it.
ScheduleJobs& ScheduleSeams() noexcept {
    static ScheduleJobs jobs;
    return jobs;
}

// The jobs keep a reference to view, so the view must outlive them or be replaced with another
// call before the next tick.
void UseWindowInSchedules(ScanRunView& view, ScheduleJobs& jobs) {
    jobs.startScan = [&view] { StartScan(false, view); };
    jobs.runOptimization = [&view] { RunOptimization(kRequiredLevelBySchedule, view); };
}

void ScheduleTimer_Timer(ScheduleJobs& jobs, ProgramSchedules& schedules) noexcept {
    try {
        if (jobs.reloadPage)
            jobs.reloadPage();
        // The page reloads even while the program is busy; returning here leaves every schedule
        // unmarked, so a due job waits for an idle tick.
        if (Globals().ProgramState != ProgramStateCode::Idle)
            return;
        // The else-if chain starts at most one job per tick: a due optimization waits until search
        // is no longer due.
        if (schedules.search.IsTimeforNextRun()) {
            WriteRunLog("Form1.ScheduleTimer: search.1");
            // Marked before the job starts, so a job that throws into the handlers below still
            // counts as run.
            schedules.search.MarkLastRunNow();
            WriteRunLog("Form1.ScheduleTimer: search.2");
            if (jobs.startScan)
                jobs.startScan();
            WriteRunLog("Form1.ScheduleTimer: search.3");
        } else if (schedules.optimize.IsTimeforNextRun()) {
            WriteRunLog("Form1.ScheduleTimer: optimize.1");
            schedules.optimize.MarkLastRunNow();
            WriteRunLog("Form1.ScheduleTimer: optimize.2");
            if (jobs.runOptimization)
                jobs.runOptimization();
            WriteRunLog("Form1.ScheduleTimer: optimize.2.5");
        } else if (schedules.update.IsTimeforNextRun()) {
            WriteRunLog("Form1.ScheduleTimer: update.1");
            schedules.update.MarkLastRunNow();
            WriteRunLog("Form1.ScheduleTimer: update.2");
            if (jobs.checkForUpdate && jobs.checkForUpdate()) {
                WriteRunLog("Form1.ScheduleTimer: update.3. Unloading main form.");
                // Set even when unloadMainWindow is not filled.
                Globals().ClosingProgram = true;
                if (jobs.unloadMainWindow)
                    jobs.unloadMainWindow();
            } else {
                WriteRunLog("Form1.ScheduleTimer: update.4");
            }
        }
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, from which bad_alloc derives, so that out of memory gets
        // its own failure.
        LogError("ScheduleTimer_Timer", OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError("ScheduleTimer_Timer", OwnFailure(kFailureUnexpected));
    }
}

} // namespace lmx
