// The optimization flow: analysis, status, defragmentation, and the final message.
#include "gui/optimize/optimization.h"

#include "gui/core/failure.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <new>
#include <string>
#include <thread>

namespace lmx {
namespace {

/// How long the wait pauses between two rounds of window events, and between two rounds once
/// a stop is asked for (zendrel may empty "Stop" when it starts, and has to find "yes" again
/// before its first check).
constexpr uint32_t kEventRoundMs = 50;
constexpr uint32_t kStopRoundMs = 10;
/// How long zendrel may take to end after a stop request before the flow stops waiting.
constexpr uint64_t kStopWaitSeconds = 120;

void SetState(ProgramStateCode state) noexcept {
    Globals().ProgramState = state;
}

std::string ErrorMessage(int errorNumber) {
    std::string message = GetText(text_keys::kFinalmessageOptimizeUnknown);
    message += "\r\n";
    if (errorNumber >= 1 && errorNumber <= static_cast<int>(text_keys::kOptimizeErrorKeys.size()))
        message += GetText(text_keys::kOptimizeErrorKeys[static_cast<size_t>(errorNumber - 1)]);
    return message;
}

/// How one wait for zendrel ended.
enum class WaitEnd {
    kEnded,    ///< zendrel ended (on its own, or after a stop request)
    kTimedOut, ///< zendrel ran past its time, was asked to stop and then ended
    kGaveUp,   ///< zendrel did not end within kStopWaitSeconds of a stop request
};

/// What one wait saw.
struct WaitResult {
    WaitEnd end = WaitEnd::kEnded;
    uint64_t seconds = 0;           ///< whole seconds waited
    bool endedAtFirstCheck = false; ///< the process was gone at the first look
    bool stopRequested = false;     ///< the user (or the window's unload) asked for a stop
};

/// Waits for zendrel to end while the window processes its events, acting once per whole
/// second of the clock: an ended process leaves the wait, a run longer than timeoutSeconds is
/// asked to stop, and otherwise `everySecond` runs.
///
/// zendrel empties "Stop" when it starts, so a request written just before that would be
/// lost: once a stop is asked for, "Stop" = "yes" is written again at every round until
/// zendrel has ended. A zendrel that does not end within kStopWaitSeconds of the request is
/// no longer waited for.
template <typename EverySecond>
WaitResult WaitForZendrel(classDefragmentationSupport& support, ScanRunView& view,
                          const OptimizationClock& clock, uint64_t timeoutSeconds,
                          EverySecond&& everySecond) {
    const auto wholeSeconds = [&] { return (clock.milliseconds() + 500) / 1000; };
    const uint64_t start = wholeSeconds();
    uint64_t lastActed = start;
    uint64_t stopAskedAt = 0;
    bool firstCheck = true;
    bool startedEndSeen = false;
    bool timedOut = false;
    bool stopWriteFailed = false;
    WaitResult result;
    for (;;) {
        view.ProcessPendingEvents();
        if (StopRequested() && !timedOut && !result.stopRequested) {
            result.stopRequested = true;
            stopAskedAt = wholeSeconds();
            WriteRunLog("Optimization: stop requested, waiting for zendrel to end");
        }
        if (result.stopRequested || timedOut) {
            if (!support.SetStopFlag(true) && !stopWriteFailed) {
                stopWriteFailed = true;
                WriteRunLog("Optimization: the stop request cannot be written to HKCU\\" +
                            std::string(kZendrelKey) + "; zendrel runs until it ends");
            }
        }
        clock.pause(result.stopRequested || timedOut ? kStopRoundMs : kEventRoundMs);
        const uint64_t now = wholeSeconds();
        // The process list is looked at once per second, and at once when the process that
        // was started ends, so the end is noticed without waiting for the next second.
        const bool startedEnded = !startedEndSeen && support.StartedProcessEnded();
        startedEndSeen = startedEndSeen || startedEnded;
        const bool newSecond = now != lastActed;
        if (!newSecond && !startedEnded)
            continue;
        lastActed = now;
        result.seconds = now - start;
        // A process list taken while processes come and go may miss one: zendrel counts as
        // ended only when a second list a moment later agrees.
        bool running = support.IsRunning();
        if (!running) {
            clock.pause(kEventRoundMs);
            running = support.IsRunning();
        }
        if (!running) {
            result.endedAtFirstCheck = firstCheck;
            result.end = timedOut ? WaitEnd::kTimedOut : WaitEnd::kEnded;
            return result;
        }
        firstCheck = false;
        if (!timedOut && !result.stopRequested && result.seconds > timeoutSeconds) {
            WriteRunLog("Optimization aborted, timeout elapsed");
            timedOut = true;
            stopAskedAt = now;
            Globals().ProgramState = ProgramStateCode::Stopping;
            Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeAborted);
        }
        if ((result.stopRequested || timedOut) && now - stopAskedAt > kStopWaitSeconds) {
            WriteRunLog("Optimization: zendrel still runs " + std::to_string(now - stopAskedAt) +
                        " s after the stop request; no longer waiting for it");
            result.end = WaitEnd::kGaveUp;
            return result;
        }
        if (newSecond && !result.stopRequested && !timedOut)
            everySecond();
        else if (newSecond)
            view.SetWindowLabels(false);
    }
}

/// Step 3: the analysis. False when the flow goes on to its end directly.
bool Analyse(classDefragmentationSupport& support, ScanRunView& view,
             const OptimizationClock& clock, OptimizationTimes* times) {
    WriteRunLog("Optimization (scan): attempt to start");
    int errorNumber = 0;
    if (!support.RunDefrag(false, errorNumber)) {
        WriteRunLog("Optimization (scan) was not started, some error occured");
        Globals().LastFinalMessage = ErrorMessage(errorNumber);
        return false;
    }
    WriteRunLog("Optimization (scan) started");
    const WaitResult wait = WaitForZendrel(support, view, clock, kAnalysisTimeoutSeconds,
                                           [&] { view.SetWindowLabels(false); });
    if (times != nullptr) {
        times->analysisSeconds = static_cast<double>(wait.seconds);
        if (wait.end == WaitEnd::kEnded)
            times->analysisEndNoticed = platform::CurrentFileTime();
    }
    if (wait.end != WaitEnd::kEnded) {
        if (wait.stopRequested)
            Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeStopped);
        return false;
    }
    if (wait.endedAtFirstCheck)
        WriteRunLog("Optimization process stopped immediatelly or did not started");
    // An analysis broken off by a stop lists only some files: its counts would tell a
    // status that is not the registry's, so the status stays as it was.
    const DefragRunOutcome outcome = support.LastRunOutcome();
    if (outcome != DefragRunOutcome::kCompleted) {
        WriteRunLog(outcome == DefragRunOutcome::kStopped
                        ? "Optimization (scan) stopped before it finished, time elapsed (sec): " +
                              std::to_string(wait.seconds)
                        : "Optimization (scan) ended without finishing its work, time elapsed "
                          "(sec): " +
                              std::to_string(wait.seconds));
        Globals().LastFinalMessage = wait.stopRequested
                                         ? GetText(text_keys::kFinalmessageOptimizeStopped)
                                         : GetText(text_keys::kFinalmessageOptimizeUnknown);
        return false;
    }
    support.SaveResults(false);
    WriteRunLog("Optimization (scan) finished OK, time elapsed (sec): " +
                std::to_string(wait.seconds));
    // The user asked for a stop while zendrel analysed: no defragmentation follows.
    if (wait.stopRequested || Globals().ProgramState != ProgramStateCode::OptimizationAnalysis) {
        WriteRunLog("Optimization stopped by the user after the analysis");
        Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeStopped);
        return false;
    }
    return true;
}

/// Step 4 when the status is worse than required: the defragmentation.
void Defragment(classDefragmentationSupport& support, ScanRunView& view,
                const OptimizationClock& clock, OptimizationTimes* times) {
    SetState(ProgramStateCode::OptimizationRun);
    WriteRunLog("Optimization (run): attempt to start");
    int errorNumber = 0;
    if (!support.RunDefrag(true, errorNumber)) {
        Globals().LastFinalMessage = support.SkippedSolidState()
                                         ? GetText(text_keys::kFinalmessageOptimizeSolidState)
                                         : ErrorMessage(errorNumber);
        return;
    }
    WriteRunLog("Optimization (run) started");
    const int32_t size = support.ProgressSize();
    view.SetProgressMax(size);
    WriteRunLog("RunOptimization, point 1");
    const WaitResult wait =
        WaitForZendrel(support, view, clock, kDefragmentationTimeoutSeconds, [&] {
            const int32_t position = support.ProgressActualPosition();
            // A value outside the bar's range (zendrel writes -1 at its end) leaves it as it is.
            if (position >= 0 && position <= size)
                view.SetProgressValue(position);
            view.SetWindowLabels(false);
        });
    if (times != nullptr)
        times->defragmentationSeconds = static_cast<double>(wait.seconds);
    const std::string elapsed = std::to_string(wait.seconds);
    if (wait.end == WaitEnd::kEnded && support.LastRunOutcome() == DefragRunOutcome::kCompleted) {
        // A stop that came after zendrel's last check still leaves every file done.
        if (times != nullptr)
            times->defragmentationEndNoticed = platform::CurrentFileTime();
        WriteRunLog("Optimization (run) finished OK, time elapsed (sec): " + elapsed);
        support.SaveResults(true);
        WriteRunLog("RunOptimization, point 2");
        Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeFinished);
        return;
    }
    // Stopped, timed out, given up on, or ended without its work: the registry is not known
    // to be optimized, so no good status and no month's deferral are recorded.
    support.SaveUnfinishedRun();
    if (wait.end == WaitEnd::kTimedOut || (wait.end == WaitEnd::kGaveUp && !wait.stopRequested)) {
        WriteRunLog("Optimization (run) timed out before it finished, time elapsed (sec): " +
                    elapsed);
        Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeAborted);
    } else if (wait.stopRequested) {
        WriteRunLog("Optimization (run) stopped before it finished, time elapsed (sec): " +
                    elapsed);
        Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeUnfinished);
    } else {
        if (wait.endedAtFirstCheck)
            WriteRunLog("Optimization process stopped immediatelly or did not started");
        WriteRunLog("Optimization (run) ended without finishing its work, time elapsed (sec): " +
                    elapsed);
        Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeUnknown);
    }
}

void Finish(ScanRunView& view) {
    SetState(ProgramStateCode::Idle);
    view.ShowPictureBox("main");
    view.SetWindowLabels(false);
    view.ProcessPendingEvents();
    if (view.Visible())
        view.Focus();
    else
        view.ShowNotification(Globals().LastFinalMessage, true);
}

} // namespace

OptimizationClock SystemOptimizationClock() {
    return OptimizationClock{[] { return platform::TickCount64(); },
                             [](uint32_t milliseconds) {
                                 std::this_thread::sleep_for(
                                     std::chrono::milliseconds(milliseconds));
                             }};
}

void RunOptimization(int requiredLevel, ScanRunView& view, classDefragmentationSupport& support,
                     const OptimizationClock& clock, OptimizationTimes* times) noexcept {
    try {
        if (Globals().ProgramState != ProgramStateCode::Idle) {
            WriteRunLog("Optimization skipped, program not in IDLE state");
            return;
        }
        SetState(ProgramStateCode::OptimizationAnalysis);
        Globals().LastFinalMessage.clear();
        view.SetWindowLabels(false);
        if (Globals().notifyOnStart && !view.Visible())
            view.ShowNotification(GetText(text_keys::kStartmessageOptimize), false);

        bool goOn = true;
        if (support.GetStatus() == kStatusUnknown)
            goOn = Analyse(support, view, clock, times);
        if (goOn) {
            const int status = support.GetStatus();
            if (status == kStatusUnknown) {
                WriteRunLog("Error: Optimization result status unknown");
                Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeUnknown);
            } else if (status > requiredLevel) {
                Defragment(support, view, clock, times);
            } else {
                WriteRunLog(
                    "Optimization skipped: registry status " + std::to_string(status) +
                    " is same or better then requiredLevel: " + std::to_string(requiredLevel));
                Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeGood);
            }
        }
        Finish(view);
        return;
    } catch (const std::bad_alloc&) {
        LogError("RunOptimization", OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError("RunOptimization", OwnFailure(kFailureUnexpected));
    }
    SetState(ProgramStateCode::Idle);
    try {
        view.SetWindowLabels(false);
    } catch (...) {
    }
}

} // namespace lmx
