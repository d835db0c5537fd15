// Form1's page actions: a navigation to an "action:" address is cancelled and performed here.
// Actions whose work belongs to parts that join later do their own share (arguments, state,
// boxes, refresh) and hand the rest to their seam (window_seams.h).
#include "gui/window/main_window.h"

#include "gui/core/failure.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/options.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/repair/rollback.h"
#include "gui/scan/scan_run.h"
#include "gui/window/program_start.h"

#include <charconv>
#include <exception>
#include <functional>
#include <new>
#include <unordered_map>

namespace lmx {
namespace {

// After a killed process the companion tool needs a moment for its network view.
constexpr uint32_t kKillRefreshWaitMs = 1500;
// WaitProcessingEvents waits in steps of this size and rounds up to whole steps: the 1500 ms wait
// after a kill is 30 rounds of pumping events and sleeping, and a 1520 ms wait would run 31
// rounds.
constexpr uint32_t kWaitStepMs = 50;

// The comparison ignores case, so "on" and "On" count as on; anything else, including a missing
// argument, counts as off.
bool IsOn(std::string_view state) {
    return UpperAscii(state) == "ON";
}

/// A process id: a whole number above 0 written with digits only.
bool ParseProcessId(std::string_view text, uint32_t& id) {
    // The digit check turns away signs, blanks and empty text before from_chars runs.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    // A number too large for uint32_t fails with result_out_of_range, and "0" fails the id > 0
    // test. "007" is accepted as 7.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    return error == std::errc() && end == text.data() + text.size() && id > 0;
}

/// Whether an address opens in a web browser: its scheme is http or https.
bool IsWebAddress(std::string_view address) {
    const size_t colon = address.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string scheme = UpperAscii(address.substr(0, colon));
    return scheme == "HTTP" || scheme == "HTTPS";
}

void LogMissingSeam(std::string_view name) {
    WriteRunLog(std::string(name) + ": not available");
}

} // namespace

// Returns false only for an address that is not an action, which the page then follows. Every
// action address answers true and is cancelled, even when parsing or dispatch throws.
// PickCharacterPicture runs on every navigation, followed or not.
bool Form1::OnBeforeNavigate2(std::string_view url) noexcept {
    PickCharacterPicture();
    try {
        const std::optional<PageAction> action = ParsePageAction(url);
        if (!action)
            return false;
        // Part(1) is logged as the page wrote it, before it is upper-cased.
        WriteRunLog("invoked action: " + action->Part(1));
        DispatchPageAction(*action);
    } catch (const std::bad_alloc&) {
        LogError("BeforeNavigate2", OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError("BeforeNavigate2", OwnFailure(kFailureUnexpected));
    }
    return true;
}

// Names are compared against the upper-cased action. An unknown name falls through every branch
// and does nothing, with no log entry.
void Form1::DispatchPageAction(const PageAction& action) noexcept {
    try {
        const std::string& name = action.action;
        if (name == "START_SCAN") {
            StartScan(true, *this);
        } else if (name == "START_OPTIMIZE") {
            // The progress panel is shown before the optimisation seam runs. Without the seam the
            // main panel is shown again, so the window does not stay on an empty progress view.
            ShowPictureBox("progress");
            if (seams_.RunOptimization) {
                seams_.RunOptimization(0);
            } else {
                LogMissingSeam("RunOptimization");
                ShowPictureBox("main");
            }
        } else if (name == "CLICK_OPTIONS") {
            ActionOptions();
        } else if (name == "CLICK_UPDATE") {
            if (seams_.ClickUpdate)
                seams_.ClickUpdate();
            else
                LogMissingSeam("ClickUpdate");
        } else if (name == "CLICK_HOME") {
            if (seams_.OpenLink)
                seams_.OpenLink(MakerHomePageLink(), true);
            else
                LogMissingSeam("OpenLink");
        } else if (name == "KILL_PROGRAM") {
            ActionKillProgram(action);
        } else if (name == "ROLLBACK_RESTORE") {
            ActionRollbackRestore(action);
        } else if (name == "TURBO") {
            ActionTurbo(action);
        } else if (name == "FIREWALL_BLOCK") {
            // A bare "action:FIREWALL_BLOCK" has no Part(2), so it switches blocking off.
            Options().block_spy_ips().value(IsOn(action.Part(2)));
            RunCompanion("-w");
            RefreshPages();
        } else if (name == "JUNK_AUTORUN") {
            Options().junk_autorun().value(IsOn(action.Part(2)));
            RefreshPages();
        } else if (name == "JUNK_CLEAN") {
            // The command goes out first. The modal wait window then keeps events running while
            // the tool works, and only after it closes is the page reloaded.
            SendToolCommand(kCommandJunkClean);
            ShowWaitDialog();
            ReloadPage();
        } else if (name == "LINK_BLANK") {
            ActionLinkBlank(action);
        }
    } catch (const std::bad_alloc&) {
        LogError("DispatchPageAction", OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError("DispatchPageAction", OwnFailure(kFailureUnexpected));
    }
}

void Form1::WaitProcessingEvents(uint32_t milliseconds) {
    // Without system_.Sleep the loop only pumps events and returns almost at once.
    for (uint32_t waited = 0; waited < milliseconds; waited += kWaitStepMs) {
        view_.ProcessPendingEvents();
        if (system_.Sleep)
            system_.Sleep(kWaitStepMs);
    }
}

void Form1::ActionKillProgram(const PageAction& action) {
    uint32_t processId = 0;
    // "action:KILL_PROGRAM:1234" yields 1234. A missing or non-numeric id is logged and nothing is
    // asked.
    if (!ParseProcessId(action.Part(2), processId)) {
        WriteRunLog("KILL_PROGRAM: no process id: " + action.Part(2));
        return;
    }
    // Any answer other than Yes stops here, including a box closed without a choice.
    if (view_.ShowMessageBox(GetText(text_keys::kKillProgramWarning), Globals().ProgramName,
                             MessageBoxButtons::YesNo) != MessageBoxAnswer::Yes)
        return;
    // After a successful kill, the tool is asked to refresh its network view. The page is reloaded
    // only after the 1.5 s wait, so it can show the refreshed state.
    if (system_.KillProcess(processId)) {
        SendToolCommand(kCommandRefreshNetwork);
        WaitProcessingEvents(kKillRefreshWaitMs);
        ReloadPage();
    } else {
        view_.ShowMessageBox(GetText(text_keys::kKillProgramFailed), Globals().ProgramName,
                             MessageBoxButtons::Ok);
    }
}

// A restore writes the registry; while a repair runs it would mix with the repair's own
// writes and snapshots, so it waits for the idle program like every other run.
void Form1::ActionRollbackRestore(const PageAction& action) {
    // The set is passed on as text; nothing here checks that it is a number.
    const std::string& set = action.Part(2);
    if (set.empty()) {
        WriteRunLog("ROLLBACK_RESTORE: no set number");
        return;
    }
    // The busy check comes before the question, so the user is never asked about a restore that
    // cannot run.
    if (Globals().ProgramState != ProgramStateCode::Idle) {
        WriteRunLog("ROLLBACK_RESTORE: the program is busy");
        return;
    }
    if (view_.ShowMessageBox(GetText(text_keys::kRollbackQuestion),
                             GetText(text_keys::kRollbackQuestionTitle),
                             MessageBoxButtons::YesNo) != MessageBoxAnswer::Yes)
        return;
    const bool restored = Roollback().RestoreSet(set);
    // Pages are refreshed whether or not the restore succeeded. Only success gets the finished
    // box.
    RefreshPages();
    if (!restored) {
        WriteRunLog("ROLLBACK_RESTORE: set not restored: " + set);
        return;
    }
    view_.ShowMessageBox(GetText(text_keys::kRollbackFinished),
                         GetText(text_keys::kRollbackFinishedTitle), MessageBoxButtons::Ok);
}

void Form1::ActionTurbo(const PageAction& action) {
    // An unknown profile changes no option, yet the refresh, the services seam and the tool
    // command still run.
    const std::string profile = UpperAscii(action.Part(2));
    const bool on = IsOn(action.Part(3));
    if (profile == "BASIC")
        Options().turbo_basic().value(on);
    else if (profile == "ADVANCED")
        Options().turbo_advanced().value(on);
    else if (profile == "NETWORK")
        Options().turbo_network().value(on);
    RefreshPages();
    if (seams_.EnableDisableServices)
        seams_.EnableDisableServices();
    else
        LogMissingSeam("EnableDisableServices");
    SendToolCommand(kCommandRefreshPages);
}

void Form1::ActionOptions() {
    WriteRunLog("btnOptions_Click");
    try {
        ScanRunSteps& steps = ScanRunSeams();
        // The flag is set before the call, so the old-autostart removal is attempted at most once
        // per steps object, even if it throws.
        if (!steps.oldAutostartRemoved && seams_.RemoveOldAutostart) {
            steps.oldAutostartRemoved = true;
            seams_.RemoveOldAutostart();
        }
        if (seams_.ShowOptionsWindow)
            seams_.ShowOptionsWindow();
        else
            LogMissingSeam("ShowOptionsWindow");
        TranslateTrayMenu();
        view_.Focus();
        RefreshPages();
    } catch (const std::exception&) {
        LogError("btnOptions_Click", OwnFailure(kFailureUnexpected));
    }
}

// Only web addresses go to the default browser: a page link naming a program, a file, a
// share or another scheme would have the shell run or open it.
void Form1::ActionLinkBlank(const PageAction& action) {
    const size_t first = action.rest.find_first_not_of(" \t");
    const size_t last = action.rest.find_last_not_of(" \t");
    const std::string address =
        first == std::string::npos ? std::string() : action.rest.substr(first, last - first + 1);
    if (!IsWebAddress(address)) {
        WriteRunLog("LINK_BLANK: not a web address, ignored: " + address);
        return;
    }
    if (seams_.OpenLink)
        seams_.OpenLink(address, false);
    else
        LogMissingSeam("OpenLink");
}

} // namespace lmx
