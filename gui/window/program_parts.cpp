// The optimizer, the schedules and the service profiles joined to the main window.
#include "gui/window/program_parts.h"

#include "gui/online/online_parts.h"
#include "gui/online/update.h"
#include "gui/optimize/defrag_support.h"
#include "gui/optimize/optimization.h"
#include "gui/options/options_dialog.h"
#include "gui/schedule/schedule.h"
#include "gui/schedule/schedule_timer.h"
#include "gui/tuning/service_profiles.h"
#include "gui/window/program_start.h"

namespace lmx {

void UseProgramPartsInWindow(WindowSeams& seams) {
    seams.CreateOptimizer = [] { DefragmentationSupport(); };
    seams.RunOptimization = [](int32_t requiredLevel) {
        RunOptimization(requiredLevel, MainWindow());
    };
    seams.SetOptimizerStopFlag = [](bool stop) { DefragmentationSupport().SetStopFlag(stop); };
    seams.OptimizerProgressSize = [] {
        return static_cast<double>(DefragmentationSupport().ProgressSize());
    };
    seams.OptimizerProgressPosition = [] {
        return static_cast<double>(DefragmentationSupport().ProgressActualPosition());
    };
    UseOptionsInWindow(seams);
    UseUpdateInWindow(seams);
    seams.CreateSchedules = [] { CreateSchedules(); };
    seams.RemoveOldAutostart = [] { RemoveOldAutostart(); };
    UseOnlineInWindow(seams);
    // The window reloads its page itself before it asks the schedules; the jobs are joined to
    // the window on the first tick, when it surely exists.
    seams.RunSchedules = [] {
        ScheduleJobs& jobs = ScheduleSeams();
        if (!jobs.startScan) {
            UseWindowInSchedules(MainWindow(), jobs);
            jobs.unloadMainWindow = [] { MainWindow().CloseProgram(); };
        }
        ScheduleTimer_Timer(jobs);
    };
    UseServiceProfilesInWindow(seams);
}

} // namespace lmx
