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

/// How long the wait pauses between two rounds of window events.
constexpr uint32_t kEventRoundMs = 50;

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
enum class WaitEnd { kEnded, kTimedOut };

/// Waits for zendrel to end while the window processes its events, acting once per whole
/// second of the clock: an ended process leaves the wait, a run longer than timeoutSeconds is
/// asked to stop, and otherwise `everySecond` runs. `seconds` receives the time waited and
/// `endedAtFirstCheck` whether the process was gone at the first look.
template <typename EverySecond>
WaitEnd WaitForZendrel(classDefragmentationSupport& support, ScanRunView& view,
                       const OptimizationClock& clock, uint64_t timeoutSeconds,
                       EverySecond&& everySecond, uint64_t& seconds, bool& endedAtFirstCheck) {
    const auto wholeSeconds = [&] { return (clock.milliseconds() + 500) / 1000; };
    const uint64_t start = wholeSeconds();
    uint64_t lastActed = start;
    bool firstCheck = true;
    bool startedEndSeen = false;
    for (;;) {
        view.ProcessPendingEvents();
        clock.pause(kEventRoundMs);
        const uint64_t now = wholeSeconds();
        // The process list is looked at once per second, and at once when the process that
        // was started ends, so the end is noticed without waiting for the next second.
        const bool startedEnded = !startedEndSeen && support.StartedProcessEnded();
        startedEndSeen = startedEndSeen || startedEnded;
        const bool newSecond = now != lastActed;
        if (!newSecond && !startedEnded)
            continue;
        lastActed = now;
        seconds = now - start;
        // A process list taken while processes come and go may miss one: zendrel counts as
        // ended only when a second list a moment later agrees.
        bool running = support.IsRunning();
        if (!running) {
            clock.pause(kEventRoundMs);
            running = support.IsRunning();
        }
        if (!running) {
            endedAtFirstCheck = firstCheck;
            return WaitEnd::kEnded;
        }
        firstCheck = false;
        if (seconds > timeoutSeconds) {
            WriteRunLog("Optimization aborted, timeout elapsed");
            support.SetStopFlag(true);
            Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeAborted);
            return WaitEnd::kTimedOut;
        }
        if (newSecond)
            everySecond();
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
    uint64_t seconds = 0;
    bool endedAtFirstCheck = false;
    const WaitEnd end = WaitForZendrel(
        support, view, clock, kAnalysisTimeoutSeconds, [&] { view.SetWindowLabels(false); },
        seconds, endedAtFirstCheck);
    if (times != nullptr) {
        times->analysisSeconds = static_cast<double>(seconds);
        if (end == WaitEnd::kEnded)
            times->analysisEndNoticed = platform::CurrentFileTime();
    }
    if (end == WaitEnd::kTimedOut)
        return false;
    if (endedAtFirstCheck)
        WriteRunLog("Optimization process stopped immediatelly or did not started");
    support.SaveResults(false);
    WriteRunLog("Optimization (scan) finished OK, time elapsed (sec): " + std::to_string(seconds));
    // The Stop link set the program idle while zendrel analysed: the user does not want a
    // defragmentation to follow.
    if (Globals().ProgramState != ProgramStateCode::OptimizationAnalysis) {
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
    uint64_t seconds = 0;
    bool endedAtFirstCheck = false;
    const WaitEnd end = WaitForZendrel(
        support, view, clock, kDefragmentationTimeoutSeconds,
        [&] {
            const int32_t position = support.ProgressActualPosition();
            // A value outside the bar's range (zendrel writes -1 at its end) leaves it as it is.
            if (position >= 0 && position <= size)
                view.SetProgressValue(position);
            view.SetWindowLabels(false);
        },
        seconds, endedAtFirstCheck);
    if (times != nullptr)
        times->defragmentationSeconds = static_cast<double>(seconds);
    if (end == WaitEnd::kTimedOut)
        return;
    if (times != nullptr)
        times->defragmentationEndNoticed = platform::CurrentFileTime();
    WriteRunLog("Optimization (run) finished OK, time elapsed (sec): " + std::to_string(seconds));
    support.SaveResults(true);
    WriteRunLog("RunOptimization, point 2");
    Globals().LastFinalMessage = GetText(text_keys::kFinalmessageOptimizeFinished);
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
            SetState(ProgramStateCode::Idle);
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
