// The scan run, step by step. Every step catches its own failures and the run goes on with
// the next one; no step shows an error.
#include "gui/scan/scan_run.h"

#include "gui/scan/cleaning_func.h"

#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/windows_sxs.h"
#include "platform/clock.h"

#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <thread>

namespace lmx {
namespace {

constexpr std::string_view kRunWhere = "StartScan";

// While pausing, the clock is looked at this often between two event rounds.
constexpr auto kPausePollInterval = std::chrono::milliseconds(20);

template <typename Step> void RunStep(Step&& step) noexcept {
    try {
        step();
    } catch (const std::bad_alloc&) {
        LogError(kRunWhere, OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError(kRunWhere, OwnFailure(kFailureUnexpected));
    }
}

void Call(const std::function<void()>& step) {
    if (step)
        step();
}

bool Idle() noexcept {
    return Globals().ProgramState == ProgramStateCode::Idle;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

/// Holds the run while the user works: waits a clock second at a time (the window keeps
/// processing its events) until a second passes without mouse movement or key presses.
void AutoPause(ScanRunView& view) {
    view.SetPhaseLabel(GetText(text_keys::kAutoPause));
    do {
        const uint16_t second = platform::LocalTime().second;
        while (platform::LocalTime().second == second) {
            view.ProcessPendingEvents();
            std::this_thread::sleep_for(kPausePollInterval);
        }
        // A stop request ends the pause too, so the run can be stopped while the user works.
        if (StopRequested())
            return;
    } while (view.UserActivityDetected());
}

/// The steps after the last item: record the scan, repair, tell the user.
void EndSteps(bool fManually, uint32_t startTicks, ScanRunView& view, ScanRunSteps& steps) {
    int32_t found = 0;
    RunStep([&] {
        found = ProblemCollection().Count();
        view.SetProblemsFound(found);
    });
    RunStep([&] {
        WriteSetupInt("last_scan_errors_unrepaired", found, PersistentDataFile());
        const platform::SystemTime now = platform::LocalTime();
        WriteSetup("last_scan_date",
                   platform::ShortDateText(now) + ", " + platform::LongTimeText(now));
    });
    RunStep([&] { Call(steps.SaveResults); });
    RunStep([&] {
        if (found == 0)
            Globals().LastFinalMessage = GetText(text_keys::kFinalmessageNoproblems);
    });
    RunStep([&] { view.RefreshList(); });
    RunStep([&] {
        const uint32_t elapsed = platform::TickCount() - startTicks;
        const std::string line = "Scan finished (found problems, time in msec);" +
                                 std::to_string(found) + ";" + std::to_string(elapsed);
        WriteAppLog(line);
        WriteRunLog(line);
    });
    if (found > 0) {
        RunStep([&] {
            Globals().ProgramState = ProgramStateCode::Repairing;
            view.SetSearchProgressLabel({});
        });
        RunStep([&] { Call(steps.runRepair); });
        RunStep([&] {
            // A repair the user stopped says so, with what it did, rather than "complete".
            const bool stopped = Globals().ProgramState == ProgramStateCode::Stopping;
            std::string message =
                GetText(stopped ? text_keys::kFinalmessageRepairStopped : text_keys::kFinalmessage);
            if (stopped) {
                const int32_t left = ProblemCollection().Count();
                ReplaceAll(message, "%1", std::to_string(found > left ? found - left : 0));
                ReplaceAll(message, "%2", std::to_string(found));
            } else {
                ReplaceAll(message, "%1", std::to_string(found));
            }
            Globals().LastFinalMessage = std::move(message);
        });
    }
    RunStep([&] {
        Globals().ProgramState = ProgramStateCode::Idle;
        Call(steps.RefreshPages);
    });
    RunStep([&] {
        if (view.Visible())
            view.Focus();
        else
            view.ShowNotification(Globals().LastFinalMessage, true);
    });
    RunStep([&] {
        if (Globals().shutdownOnFinish && fManually)
            view.ShutdownWindows(false);
    });
}

/// Runs the plan item by item; true when the plan was exhausted, false when stopped.
bool RunItems(ScanRunView& view, classCleaningSupport& plan, double progressMax) {
    for (int32_t i = 1;; ++i) {
        if (!plan.NextScan())
            return true;
        if (i % kProgressEveryItems == 0) {
            view.ProcessPendingEvents();
            if (StopRequested())
                return false;
            const std::string text =
                GetText(text_keys::kProgressScan) + " " + plan.NextScanDescription();
            view.UpdateProgressScanLabel();
            view.SetSearchProgressLabel(text);
            view.SetCurrentProgressText(text);
            if (StopRequested())
                return false;
            const int32_t position = i / kProgressEveryItems;
            if (position <= progressMax)
                view.SetProgressValue(position);
        }
        if (i % kLabelsEveryItems == 0)
            view.SetWindowLabels(false);
        if (Options().autoPause().value() && !view.Visible() && i % kLabelsEveryItems == 0 &&
            i > kAutoPauseAfterItems && view.UserActivityDetected())
            AutoPause(view);
        if (StopRequested())
            return false;
    }
}

} // namespace

ScanRunSteps& ScanRunSeams() noexcept {
    static ScanRunSteps steps;
    return steps;
}

void StartScan(bool fManually, ScanRunView& view, classCleaningSupport& plan,
               ScanRunSteps& steps) noexcept {
    WriteRunLog("Form1.Check");
    if (!Idle())
        return;

    uint32_t startTicks = 0;
    RunStep([&] {
        Globals().ProgramState = ProgramStateCode::Scanning;
        view.SetSearchProgressLabel(GetText(text_keys::kStartscanInfo));
        WriteAppLog("Scan started");
        startTicks = platform::TickCount();
    });
    RunStep([&] {
        if (Globals().notifyOnStart && !view.Visible())
            view.ShowNotification(GetText(text_keys::kStartmessageSearch), false);
    });
    RunStep([&] {
        view.ShowPictureBox("progress");
        view.SetWindowLabels(false);
        if (!steps.oldAutostartRemoved) {
            steps.oldAutostartRemoved = true;
            Call(steps.RemoveOldAutostart);
        }
        view.ProcessPendingEvents();
    });
    RunStep([&] {
        WriteRunLog("frmProgress.T1");
        plan.ResetScanRange();
    });
    RunStep([&] { plan.BuildScanPlan(&view); });
    double progressMax = 0;
    RunStep([&] {
        progressMax = plan.ScanRange() / static_cast<double>(kProgressEveryItems);
        view.SetProgressMax(progressMax);
    });
    RunStep([&] {
        if (Globals().OsVersionCode > 6)
            WindowsSxS().Init(Folders().windows, &view);
    });

    // The tests let the window process its events inside long checks too.
    CleaningFunc().progressView = &view;
    bool exhausted = false;
    RunStep([&] { exhausted = RunItems(view, plan, progressMax); });
    CleaningFunc().progressView = nullptr;
    if (exhausted)
        EndSteps(fManually, startTicks, view, steps);

    RunStep([&] { plan.ResetScanRange(); });
    Globals().ProgramState = ProgramStateCode::Idle;
    RunStep([&] {
        view.ShowPictureBox("main");
        // A stopped scan leaves the labels of its stop behind; the idle ones replace them.
        view.SetWindowLabels(false);
    });
}

} // namespace lmx
