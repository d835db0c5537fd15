// The console window: printing the main window and reading the user's lines.
#include "gui/window/console/console_view.h"

#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/text_util.h"
#include "gui/window/main_window.h"
#include "platform/host/window_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace lmx::console {
namespace {

// The console has no real screen: these fixed sizes answer the metric and work-area queries, so
// layout code computes the same bounds on every run.
constexpr int32_t kScreenWidth = 1920;
constexpr int32_t kScreenHeight = 1080;
constexpr int32_t kTaskBarHeight = 40;
// The bar is this many cells between brackets; percent * 24 / 100 gives the filled cells, so 50%
// fills 12 and 99% fills 23.
constexpr int kBarWidth = 24;
/// A terminal's progress line is redrawn at most this often.
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);
/// Input that is no command is quoted in the run log up to this many bytes.
constexpr size_t kLoggedInputBytes = 120;
// AsyncKeyState reports only Return, which stands for any line typed.
constexpr int32_t kVirtualKeyReturn = 0x0D;

std::string Trimmed(const std::string& text) {
    return std::string(TrimBlanks(text));
}

/// The text with its digits left out: a phase text whose percentage alone changed stays equal.
std::string WithoutDigits(const std::string& text) {
    // "Scanning 40%" and "Scanning 50%" both become "Scanning %", so ShowProgress treats them as
    // one phase and prints only at a new tenth.
    std::string out;
    for (const char c : text)
        if (c < '0' || c > '9')
            out += c;
    return out;
}

/// Cuts UTF-8 text to at most `columns` characters, never inside a character.
std::string CutToColumns(const std::string& text, size_t columns) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are skipped, so only lead bytes are counted and the cut
        // always falls just before a lead byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // The cut comes where character number columns + 1 starts: with columns 3, "abcd" gives
        // "abc".
        if (characters++ == columns)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

// Control bytes become '?', so label, page and box text cannot move the cursor or alter the
// terminal; CRLF collapses to LF, and each line break is followed by the indent so that multi-line
// text stays aligned.
std::string Printable(std::string_view text, std::string_view indent) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A CR is dropped only before an LF; a lone CR becomes '?' like the other control bytes.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (c == '\n') {
            out += '\n';
            out += indent;
        } else if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?'; // a C1 control character in UTF-8
            // C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F; the continuation byte is
            // consumed here, so both bytes give one '?'.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// terminalColumns of 0 or less selects plain progress lines instead of a bar redrawn in place.
ConsoleView::ConsoleView(LineSource& input, std::ostream& out, int terminalColumns) noexcept
    : input_(input), out_(out), columns_(terminalColumns) {}

// A title that SetCaption published while the window existed is withdrawn, as DestroyMainWindow
// does.
ConsoleView::~ConsoleView() {
    if (created_)
        platform::host::WithdrawWindowTitle();
}

// --- Printing -------------------------------------------------------------------------------

void ConsoleView::PrintLine(const std::string& text) {
    // An open progress line is ended first, so the text starts on a fresh line instead of
    // overwriting the bar.
    EndProgressLine();
    out_ << text << '\n';
    out_.flush();
}

void ConsoleView::EndProgressLine() {
    // The bar is drawn after '\r' without a newline; this newline keeps its last state visible
    // above later output.
    if (progressLineOpen_) {
        out_ << '\n';
        progressLineOpen_ = false;
    }
}

int32_t ConsoleView::Percent() const {
    // A zero or inverted range gives 0 instead of dividing by zero.
    if (progressMax_ <= progressMin_)
        return 0;
    const double share = (progressValue_ - progressMin_) / (progressMax_ - progressMin_);
    // The share is clamped and rounded: with min 0, max 200 and value 101 it is 0.505, giving 51.
    return static_cast<int32_t>(std::lround(std::clamp(share, 0.0, 1.0) * 100));
}

void ConsoleView::ShowProgress(bool force) {
    if (!progressShown_)
        return;
    // The first draw waits until the phase label differs from its text when the panel appeared,
    // then it is forced, so the first line already shows the run's phase.
    if (waitingForPhase_) {
        if (At(WindowControl::lblPhaseInfo).text == phaseBeforeRun_)
            return;
        waitingForPhase_ = false;
        force = true;
    }
    const int32_t percent = Percent();
    std::string status = Printable(At(WindowControl::lblPhaseInfo).text);
    const Control& stat = At(WindowControl::lblSearchStat);
    if (stat.visible && !stat.text.empty())
        status += "  " + Printable(stat.text);
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", static_cast<int>(percent));
    // A known width means a terminal that redraws one line in place; without one, plain lines are
    // printed, which suits a pipe or a file.
    if (columns_ > 0) {
        const Clock::time_point now = Clock::now();
        // Forced draws pass the 50 ms limit, so the final state is always drawn when the panel
        // hides.
        if (!force && now - lastDraw_ < kRedrawEvery)
            return;
        lastDraw_ = now;
        const int filled = percent * kBarWidth / 100;
        std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                           "] " + number + "  " + status;
        const Control& item = At(WindowControl::lblSearchProgress);
        if (item.visible && !item.text.empty())
            line += "  " + Printable(item.text);
        // The line is cut one column short of the width (at least 10), so it never wraps, and
        // ESC[K clears what a longer earlier line left behind.
        out_ << '\r' << CutToColumns(line, static_cast<size_t>(std::max(columns_ - 1, 10)))
             << "\x1b[K";
        out_.flush();
        progressLineOpen_ = true;
        return;
    }
    // Plain lines: one whenever the phase changes and at every further tenth of the way (a
    // count of problems alone prints nothing: it may change at every item).
    const std::string phase = WithoutDigits(At(WindowControl::lblPhaseInfo).text);
    // 37% is tenth 3, so 38% prints nothing and 40% prints; lastProgressTenth_ starts each run at
    // -1, so the first call always prints.
    const int32_t tenth = percent / 10;
    const bool newPhase = phase != lastProgressPhase_;
    if (!newPhase && tenth <= lastProgressTenth_)
        return;
    lastProgressPhase_ = phase;
    lastProgressTenth_ = tenth;
    if (status == lastProgressLine_)
        return; // the labels lag behind the bar: a line the user just read is not repeated
    lastProgressLine_ = status;
    PrintLine(status); // the phase text carries its own percentage
}

// --- The main window ------------------------------------------------------------------------

bool ConsoleView::CreateMainWindow() {
    // The console has nothing to build; the flag gates title publishing and ShowWindow.
    created_ = true;
    return true;
}

// Timers go with the window, so MillisecondsToNextTimer then finds none, and after the input ends
// the message loop can leave.
void ConsoleView::DestroyMainWindow() {
    EndProgressLine();
    if (created_)
        platform::host::WithdrawWindowTitle();
    created_ = false;
    visible_ = false;
    timers_.clear();
}

void ConsoleView::SetCaption(const std::string& caption) {
    // The caption is kept even before creation, because ShowWindow prints it as the heading.
    caption_ = caption;
    if (created_)
        platform::host::PublishWindowTitle(caption);
}

void ConsoleView::ShowWindow() {
    if (!created_)
        return;
    // Only the step from hidden to shown prints the heading and queues an activation, so repeated
    // ShowWindow calls print nothing.
    const bool wasVisible = visible_;
    visible_ = true;
    trayAnnounced_ = false;
    if (!wasVisible) {
        PrintLine("== " + Printable(caption_) + " ==");
        const std::string& phase = At(WindowControl::lblPhaseInfo).text;
        // During a run the progress display carries the phase, so it is printed here only when no
        // run is shown.
        if (!progressShown_ && !phase.empty()) {
            printedPhase_ = phase;
            PrintLine(Printable(phase));
        }
        // The activation reaches the form later, through RunEvents, not during this call.
        events_.push_back({Event::Kind::kActivate});
    }
}

void ConsoleView::HideWindow() {
    // The tray notice prints once per hiding; ShowWindow clears trayAnnounced_, so the next hiding
    // prints it again.
    if (!created_ || (!visible_ && trayAnnounced_))
        return;
    visible_ = false;
    trayAnnounced_ = true;
    PrintLine("(the window is in the tray; type \"open\" to show it)");
}

bool ConsoleView::FindTopLevelWindow(const std::string& title) const {
    return platform::host::FindWindowTitle(title);
}

bool ConsoleView::ExitWindowsSession(bool reboot) {
    // The console never ends the session; false is always the result.
    PrintLine(reboot ? "(the console does not restart the computer)"
                     : "(the console does not shut the computer down)");
    return false;
}

// --- Controls -------------------------------------------------------------------------------

void ConsoleView::SetControlVisible(WindowControl control, bool visible) {
    Control& c = At(control);
    const bool was = c.visible;
    c.visible = visible;
    // Only the progress panel's visibility has further effects: showing it starts a run's display
    // and hiding it ends one.
    if (control != WindowControl::picProgressInfo || was == visible)
        return;
    if (visible) {
        // Clearing what was printed last lets the new run print its lines even when they match
        // those of the run before.
        progressShown_ = true;
        printedPhase_.clear();
        printedFinish_.clear();
        lastProgressPhase_.clear();
        lastProgressLine_.clear();
        lastProgressTenth_ = -1;
        // The panel comes up before its labels are set: drawn once the phase is the run's.
        phaseBeforeRun_ = At(WindowControl::lblPhaseInfo).text;
        waitingForPhase_ = true;
    } else {
        // A forced draw shows the final percentage before the line is closed.
        ShowProgress(true);
        progressShown_ = false;
        EndProgressLine();
        // The run has ended: its finish message, which the idle panel and the page show.
        const std::string& finish = Globals().LastFinalMessage;
        if (!finish.empty()) {
            printedFinish_ = finish;
            PrintLine(Printable(finish));
        }
    }
}

bool ConsoleView::ControlVisible(WindowControl control) const {
    return At(control).visible;
}

void ConsoleView::SetControlBounds(WindowControl control, const PixelRect& bounds) {
    At(control).bounds = bounds;
}

PixelRect ConsoleView::ControlBounds(WindowControl control) const {
    return At(control).bounds;
}

void ConsoleView::SetControlText(WindowControl control, const std::string& text) {
    Control& c = At(control);
    // Setting unchanged text does nothing, so repeated sets never print again.
    if (c.text == text)
        return;
    c.text = text;
    // During a run every label change goes to the progress display instead of being printed as a
    // line.
    if (progressShown_) {
        ShowProgress(false);
        return;
    }
    // Outside a run the phase ("Ready") and the last finish message are what the user reads.
    if (control == WindowControl::lblPhaseInfo && visible_ && !text.empty() &&
        text != printedPhase_) {
        printedPhase_ = text;
        PrintLine(Printable(text));
    } else if (control == WindowControl::lblSearchProgress && !text.empty() &&
               text != printedFinish_) {
        printedFinish_ = text;
        PrintLine(Printable(text));
    }
}

void ConsoleView::SetProgressBar(double minimum, double maximum, double value) {
    progressMin_ = minimum;
    progressMax_ = maximum;
    progressValue_ = value;
    ShowProgress(false);
}

bool ConsoleView::LoadPicture(WindowControl, const std::string& path) {
    return FileExists(path); // the console shows no pictures; a missing one still fails
}

// --- Screen, input and system ---------------------------------------------------------------

int32_t ConsoleView::GetSystemMetric(SystemMetric metric) const {
    // Wine's defaults for a desktop of this size.
    switch (metric) {
    case SystemMetric::CxScreen:
        return kScreenWidth;
    case SystemMetric::CyScreen:
        return kScreenHeight;
    case SystemMetric::CyCaption:
        return 19;
    case SystemMetric::CxBorder:
    case SystemMetric::CyBorder:
        return 1;
    case SystemMetric::CxDlgFrame:
    case SystemMetric::CyDlgFrame:
        return 3;
    case SystemMetric::CxFrame:
    case SystemMetric::CyFrame:
        return 4;
    case SystemMetric::CxEdge:
    case SystemMetric::CyEdge:
        return 2;
    }
    // Any metric not listed gives 0.
    return 0;
}

bool ConsoleView::WorkArea(PixelRect& area) const {
    // The work area is the screen less a 40-pixel task bar at the bottom: 1920 by 1040.
    area = {0, 0, kScreenWidth, kScreenHeight - kTaskBarHeight};
    return true;
}

int16_t ConsoleView::AsyncKeyState(int32_t virtualKey) {
    if (virtualKey != kVirtualKeyReturn || !linesTyped_)
        return 0;
    // The flag set when a line is read is cleared by the first query, so a second query gives 0
    // until another line comes.
    linesTyped_ = false;
    return 1; // pressed since the last query
}

// --- Timers and events ----------------------------------------------------------------------

void ConsoleView::SetTimer(TimerId id, uint32_t intervalMs) {
    // operator[] creates the timer when needed; an existing id restarts from now with the new
    // interval.
    Timer& timer = timers_[id];
    timer.intervalMs = intervalMs;
    timer.due = Clock::now() + std::chrono::milliseconds(intervalMs);
}

void ConsoleView::KillTimer(TimerId id) {
    timers_.erase(id);
}

void ConsoleView::QuitMessageLoop(int exitCode) {
    EndProgressLine();
    quit_ = true;
    exitCode_ = exitCode;
}

int ConsoleView::MillisecondsToNextTimer() const {
    const Clock::time_point now = Clock::now();
    int best = -1;
    for (const auto& [id, timer] : timers_) {
        // A timer whose handler is running is skipped, so a loop nested inside that handler does
        // not wait for it.
        if (timer.running)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now);
        // An overdue timer counts as 0 ms; with no timer waiting the result stays -1, which
        // RunMessageLoop passes to ReadInput as its wait.
        const int ms = static_cast<int>(std::max<int64_t>(0, left.count()));
        if (best < 0 || ms < best)
            best = ms;
    }
    return best;
}

void ConsoleView::FireDueTimers() {
    if (form_ == nullptr)
        return;
    const Clock::time_point now = Clock::now();
    // Due ids are collected first because OnTimer may set or kill timers, which would disturb a
    // loop over the map itself.
    std::vector<TimerId> due;
    for (const auto& [id, timer] : timers_)
        if (!timer.running && timer.due <= now)
            due.push_back(id);
    for (const TimerId id : due) {
        auto found = timers_.find(id);
        // Each id is looked up again, because an earlier handler may have killed it; after a quit
        // the rest are skipped.
        if (found == timers_.end() || found->second.running || quit_)
            continue;
        // A tick whose handler lets events run never ticks again inside itself.
        found->second.running = true;
        // The next due time is set before the handler runs, so a handler that calls SetTimer for
        // its own id replaces it.
        found->second.due = Clock::now() + std::chrono::milliseconds(found->second.intervalMs);
        form_->OnTimer(id);
        // The timer is looked up again after the handler, which may have erased it.
        found = timers_.find(id);
        if (found != timers_.end())
            found->second.running = false;
    }
}

void ConsoleView::RunEvents(bool nested) {
    if (form_ == nullptr)
        return;
    // Queued events run first, in order; a quit leaves the rest undelivered.
    while (!events_.empty() && !quit_) {
        const Event event = events_.front();
        events_.pop_front();
        if (event.kind == Event::Kind::kActivate)
            form_->OnActivate();
        else
            form_->OnNotificationClose(event.id);
    }
    if (!quit_)
        FireDueTimers();
    // Waiting page lines run only in the outer loop, never inside a box, the wait window, a
    // handler or while command-line addresses run, and one at a time, so the events a line queues
    // are delivered before the next line.
    if (!nested && !performingArguments_) {
        while (!waitingLines_.empty() && !quit_ && events_.empty()) {
            const std::string line = std::move(waitingLines_.front());
            waitingLines_.pop_front();
            PerformLine(line, false);
        }
    }
}

void ConsoleView::ProcessPendingEvents() {
    RunEvents(true);
    // A timeout of 0 takes only lines that are already there, without blocking.
    if (!quit_)
        ReadInput(0, true);
}

void ConsoleView::ReadInput(int timeoutMs, bool nested) {
    // After the input ends, a timed wait sleeps instead, so the loops keep their pace without a
    // reader.
    if (inputEnded_) {
        if (timeoutMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return;
    }
    std::string line;
    bool cut = false;
    // Only the first read waits the timeout; further reads in a nested loop take only lines that
    // are already there.
    for (int wait = timeoutMs; !quit_; wait = 0) {
        const LineSource::Wait got = input_.Next(line, wait, cut);
        if (got == LineSource::Wait::kTimeout)
            return;
        if (got == LineSource::Wait::kEnd) {
            inputEnded_ = true;
            return;
        }
        // Set even for a line that was cut, so AsyncKeyState still sees a Return.
        linesTyped_ = true;
        if (cut) {
            LogWarning("console: input line longer than the console keeps, ignored");
            PrintLine("(that line is too long and was ignored)");
            continue;
        }
        PerformLine(line, nested);
        if (!nested)
            return; // the loop delivers events before it reads on
    }
}

// form_ is set only here; RunEvents, FireDueTimers, PerformLine and PerformAddressesThenClose do
// nothing before it is set.
int ConsoleView::RunMessageLoop(Form1& form) noexcept {
    form_ = &form;
    try {
        while (!quit_) {
            RunEvents(false);
            // The loop goes round again while work is queued, so events and lines run before any
            // wait.
            if (quit_ || !events_.empty() || !waitingLines_.empty())
                continue;
            if (inputEnded_ && !endHandled_) {
                // Nobody is left to type: the program ends as the tray's close item ends it.
                endHandled_ = true;
                WriteRunLog("console: end of input");
                form.CloseProgram();
                continue;
            }
            const int wait = MillisecondsToNextTimer();
            if (inputEnded_ && wait < 0)
                break; // no timer is left to end the program: nothing more can happen
            if (!inputEnded_ && !promptShown_) {
                promptShown_ = true; // the start is over: the program waits for the user
                PrintLine("(ready: type \"help\" for the commands)");
            }
            // Blocks until a line comes or the next timer is due, or with no timer until a line or
            // the end of input.
            ReadInput(wait, false);
        }
    } catch (...) {
        LogError("ConsoleView.RunMessageLoop", OwnFailure(kFailureUnexpected));
    }
    EndProgressLine();
    return exitCode_;
}

// --- Input lines ----------------------------------------------------------------------------

void ConsoleView::HandleInputLine(const std::string& line, bool cut) noexcept {
    try {
        if (cut) {
            LogWarning("console: input line longer than the console keeps, ignored");
            return;
        }
        PerformLine(line, false);
    } catch (...) {
        LogError("ConsoleView.HandleInputLine", OwnFailure(kFailureUnexpected));
    }
}

// Each command-line address is run as if typed, with events delivered before each one; then the
// input is ended so the program closes.
void ConsoleView::PerformAddressesThenClose(const std::vector<std::string>& addresses) noexcept {
    if (form_ == nullptr)
        return;
    try {
        // Lines typed meanwhile only answer boxes.
        performingArguments_ = true;
        for (const std::string& address : addresses) {
            RunEvents(false);
            if (quit_ || form_->Unloaded())
                break;
            PrintLine("> " + Printable(address.substr(0, kLoggedInputBytes)));
            Navigate(address);
        }
        RunEvents(false);
        // The command line is the whole script: nothing typed is performed after it.
        inputEnded_ = endHandled_ = true;
        waitingLines_.clear();
        performingArguments_ = false;
        // The program is closed only if nothing has ended it already.
        if (!quit_ && !form_->Unloaded())
            form_->CloseProgram();
    } catch (...) {
        LogError("ConsoleView.PerformAddressesThenClose", OwnFailure(kFailureUnexpected));
    }
}

void ConsoleView::PerformLine(const std::string& line, bool nested) {
    if (form_ == nullptr || form_->Unloaded())
        return;
    // Commands are matched trimmed and in lower case, so " OPEN " works, while page addresses use
    // the trimmed line as typed.
    const std::string word = LowerAscii(Trimmed(line));
    if (word.empty())
        return;
    // Tray items, "stop" and "help" act even inside a run, because they come before the check that
    // queues page lines.
    if (word == "open" || word == "repair" || word == "close") {
        form_->OnTrayMenuItem(word == "open"     ? TrayMenuItem::mnuOpen
                              : word == "repair" ? TrayMenuItem::mnuRepair
                                                 : TrayMenuItem::mnuClose);
        return;
    }
    if (word == "stop") {
        if (Globals().ProgramState == ProgramStateCode::Stopping)
            PrintLine("(the run is stopping; it ends at its next check point)");
        else if (At(WindowControl::picProgressInfo).visible)
            form_->OnStopLinkClick();
        else
            PrintLine("(nothing runs that could be stopped)");
        return;
    }
    if (word == "help" || word == "?") {
        PrintHelp();
        return;
    }
    // Page lines act on the page, which a run covers: they wait for its end.
    if (nested) {
        waitingLines_.push_back(line);
        return;
    }
    if (word == "links") {
        ListLinks(links_, true);
        return;
    }
    if (word.find_first_not_of("0123456789") == std::string::npos) {
        // More than six digits gives 0, which no link has, since links are numbered from 1:
        // "1234567" answers that there is no such link.
        const size_t number = word.size() <= 6 ? std::stoul(word) : 0;
        if (number >= 1 && number <= links_.size()) {
            Navigate(links_[number - 1].address);
        } else {
            WriteRunLog("console: no page link " + word.substr(0, kLoggedInputBytes));
            // The echo on screen is cut to 12 bytes; the log keeps up to 120.
            PrintLine("(the page has no link " + word.substr(0, 12) + ")");
        }
        return;
    }
    // Only a line beginning with the action prefix is navigated as an address; any other text, a
    // file path included, falls through to "not a command".
    if (Trimmed(line).starts_with(kActionPrefix)) {
        Navigate(Trimmed(line));
        return;
    }
    WriteRunLog("console: not a command: " + Printable(line.substr(0, kLoggedInputBytes)));
    PrintLine("(not a command: type \"help\")");
}

void ConsoleView::Navigate(const std::string& address) {
    // A true answer means the form handled the address as an action.
    if (form_->OnBeforeNavigate2(address))
        return; // an action: performed, the page stays
    // A local file becomes the page, shown by listing its links; anything else would have been a
    // browser's job.
    if (FileExists(address)) {
        NavigatePage(address);
        return;
    }
    WriteRunLog("console: a browser would open " + Printable(address.substr(0, kLoggedInputBytes)));
    PrintLine("(a browser would open " + Printable(address.substr(0, kLoggedInputBytes)) + ")");
}

void ConsoleView::PrintHelp() {
    PrintLine("Type a page address (action:START_SCAN:, action:ROLLBACK_RESTORE:<set>:, ...),\n"
              "the number of a page link, \"links\" to list them, \"stop\" to stop a run,\n"
              "or a tray menu item: \"open\", \"repair\" (scan and repair), \"close\".");
}

// --- Boxes and the wait window --------------------------------------------------------------

MessageBoxAnswer ConsoleView::ShowMessageBox(const std::string& text, const std::string& caption,
                                             MessageBoxButtons buttons) {
    // Any buttons value other than Ok makes a yes/no box, and YesNoDefaultNo makes No the
    // fallback.
    const bool yesNo = buttons != MessageBoxButtons::Ok;
    const bool defaultNo = buttons == MessageBoxButtons::YesNoDefaultNo;
    const MessageBoxAnswer fallback = !yesNo      ? MessageBoxAnswer::Ok
                                      : defaultNo ? MessageBoxAnswer::No
                                                  : MessageBoxAnswer::Yes;
    const std::string fallbackWord = !yesNo ? "OK" : defaultNo ? "No" : "Yes";
    PrintLine("[" + Printable(caption) + "]");
    PrintLine("  " + Printable(text, "  "));
    PrintLine(!yesNo ? "  [OK]" : defaultNo ? "  Yes / [No] ?" : "  [Yes] / No ?");
    // An answer typed ahead, while a run went on, counts first.
    for (auto it = waitingLines_.begin(); it != waitingLines_.end(); ++it) {
        const std::string word = LowerAscii(Trimmed(*it));
        const bool answers =
            yesNo ? (word == "y" || word == "yes" || word == "n" || word == "no") : word == "ok";
        if (!answers)
            continue;
        // The function returns right after the erase, so the invalidated iterator is never used
        // again.
        waitingLines_.erase(it);
        const bool no = word == "n" || word == "no";
        PrintLine(no ? "  > No" : yesNo ? "  > Yes" : "  > OK");
        return no ? MessageBoxAnswer::No : yesNo ? MessageBoxAnswer::Yes : MessageBoxAnswer::Ok;
    }
    for (;;) {
        std::string line;
        bool cut = false;
        const LineSource::Wait got =
            inputEnded_ ? LineSource::Wait::kEnd : input_.Next(line, -1, cut);
        if (got != LineSource::Wait::kLine) {
            inputEnded_ = true;
            PrintLine("  > " + fallbackWord + " (end of input)");
            return fallback;
        }
        linesTyped_ = true;
        const std::string word = LowerAscii(Trimmed(line));
        // An empty line picks the default, like pressing Enter on a box.
        if (word.empty()) {
            PrintLine("  > " + fallbackWord);
            return fallback;
        }
        if (yesNo && (word == "y" || word == "yes")) {
            PrintLine("  > Yes");
            return MessageBoxAnswer::Yes;
        }
        if (yesNo && (word == "n" || word == "no")) {
            PrintLine("  > No");
            return MessageBoxAnswer::No;
        }
        if (!yesNo && word == "ok") {
            PrintLine("  > OK");
            return MessageBoxAnswer::Ok;
        }
        // Anything else was meant for later: it waits its turn.
        if (!cut)
            waitingLines_.push_back(line);
        PrintLine(yesNo ? "  (answer yes or no)" : "  (answer ok)");
    }
}

void ConsoleView::ShowWaitWindow(int32_t maximum, uint32_t tickMs) {
    // The wait lasts maximum + 1 ticks: maximum 9 with a 500 ms tick gives 5 seconds.
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(maximum + 1) * tickMs);
    while (!quit_) {
        const Clock::time_point now = Clock::now();
        if (now >= end)
            break;
        // Nested, so page lines typed meanwhile are queued for after the wait, while events and
        // timers keep running.
        RunEvents(true);
        int wait = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        const int timer = MillisecondsToNextTimer();
        // Waking for a due timer keeps timers firing on time during the wait.
        if (timer >= 0)
            wait = std::min(wait, timer);
        ReadInput(std::max(wait, 0), true);
    }
}

// --- Tray and notifications -----------------------------------------------------------------

bool ConsoleView::LoadTrayFrame(TrayIconFrame, const std::string& path) {
    return FileExists(path);
}

bool ConsoleView::TrayIcon(TrayOperation operation, uint32_t, TrayIconFrame, const std::string&) {
    // Only Add and Delete change the flag; any other operation also answers true.
    if (operation == TrayOperation::Add)
        trayIcon_ = true;
    else if (operation == TrayOperation::Delete)
        trayIcon_ = false;
    return true;
}

void ConsoleView::ShowTrayMenu(const TrayMenuCaptions& captions) {
    PrintLine("Tray menu: open = " + Printable(captions[0]) +
              ", repair = " + Printable(captions[1]) + ", close = " + Printable(captions[2]));
}

NotificationId ConsoleView::CreateNotification(const NotificationContent& content) {
    // Ids count up and are never reused, so a closed id finds nothing here or in
    // ShowNotificationWindow.
    const NotificationId id = nextNotification_++;
    notifications_[id] = content.message;
    return id;
}

void ConsoleView::ShowNotificationWindow(NotificationId id, bool) {
    const auto found = notifications_.find(id);
    if (found == notifications_.end())
        return;
    PrintLine("* " + Printable(found->second, "  "));
    // Printed is read: the window closes as its close button would close it.
    events_.push_back({Event::Kind::kNotificationClosed, id});
}

void ConsoleView::CloseNotification(NotificationId id) {
    notifications_.erase(id);
}

// --- The page -------------------------------------------------------------------------------

bool ConsoleView::CreatePage() {
    pageExists_ = true;
    return true;
}

void ConsoleView::ListLinks(const std::vector<PageLink>& links, bool evenWhenUnchanged) {
    // Unchanged links are not listed again unless asked, as the "links" command asks; the first
    // call always lists them.
    if (!evenWhenUnchanged && linksListed_ && links == links_)
        return;
    // Typed numbers refer to links_, so they always match the latest listing.
    links_ = links;
    linksListed_ = true;
    if (links_.empty()) {
        PrintLine("(the page has no links)");
        return;
    }
    PrintLine("Page links (type a number):");
    for (size_t i = 0; i < links_.size(); ++i)
        PrintLine("  " + std::to_string(i + 1) + ") " + Printable(links_[i].text) + "  [" +
                  Printable(links_[i].address) + "]");
}

void ConsoleView::NavigatePage(const std::string& address) {
    // Navigating before CreatePage or after QuitPage does nothing.
    if (!pageExists_)
        return;
    pageAddress_ = address;
    ListLinks(ReadPageLinks(address), false);
}

void ConsoleView::RefreshPage(bool) {
    // The page is listed again only while its file still exists, and unchanged links print
    // nothing.
    if (pageExists_ && !pageAddress_.empty() && FileExists(pageAddress_))
        ListLinks(ReadPageLinks(pageAddress_), false);
}

void ConsoleView::QuitPage() {
    // Clearing the address keeps RefreshPage from listing the old page again.
    pageExists_ = false;
    pageAddress_.clear();
}

} // namespace lmx::console
