// Form1's page host: the page control in picInternet and when it reloads, the wait window,
// the command file and the companion tool, and starting commands without waiting.
//
// The page control is an embeddable HTML view, so it needs no reparenting or moving: it is
// "embedded" and "placed" as soon as it exists, and only the refresh policy remains.
#include "gui/window/main_window.h"

#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "platform/files.h"
#include "platform/process.h"

#include <exception>

namespace lmx {
namespace {

// The wait window: a bar from 0 to 16, one step every 50 ms, about 0.85 seconds in all.
constexpr int32_t kWaitSteps = 16;
// ShowWaitDialog passes both values to the view unchanged. RefreshPages shows this wait window
// before it reloads the page, so changing either value changes how long that window stays up.
constexpr uint32_t kWaitTickMs = 50;

// The libraries whose registration the browser repair renews, in this order.
constexpr std::string_view kBrowserLibraries[] = {
    "softpub.dll", "wintrust.dll", "initpki.dll", "dssenh.dll",   "rsaenh.dll",
    "gpkcsp.dll",  "sccbase.dll",  "slbcsp.dll",  "cryptdlg.dll", "wininet.dll",
};

/// A program of the program folder as a command line by its full path.
std::string ProgramFolderCommand(const std::string& exeName, std::string_view arguments) {
    // Only the executable's full path goes through the quoting, so a path with spaces stays one
    // token. The caller's arguments are appended after a single space as they are, so "/x" gives
    // the quoted path followed by " /x".
    std::string commandLine;
    // When quoting fails the answer is empty. Both callers read an empty answer as "start
    // nothing".
    if (platform::QuoteCommandLine(ProgramFolderFile(exeName), {}, commandLine) !=
        platform::kSuccess)
        return {};
    if (!arguments.empty())
        commandLine += " " + std::string(arguments);
    return commandLine;
}

} // namespace

// The 32-bit companion is chosen only when the bitness seam exists and answers exactly "32". A
// missing seam, or any other answer (including "64" or empty), chooses the default executable.
std::string CompanionExeName(const WindowSeams& seams) noexcept {
    const bool is32 = seams.GetOsBitness && seams.GetOsBitness() == "32";
    return std::string(is32 ? files::kCompanionExe32.name : files::kCompanionExe.name);
}

// Each call writes one word plus CR LF to the command file. A failure to open or to write is
// dropped silently, and the catch keeps the noexcept promise if building the line throws.
void SendToolCommand(std::string_view word) noexcept {
    try {
        platform::File file;
        if (platform::CreateForWriting(PathOf(files::kCommandFile), file) != platform::kSuccess)
            return;
        const std::string line = std::string(word) + "\r\n";
        (void)file.Write(line.data(), static_cast<uint32_t>(line.size()));
    } catch (const std::exception&) {
    }
}

// A second call does not make a second page: an existing page answers true at once. The answer is
// false only when CreatePage fails, and EnsureBrowser reads that as the cue to try the repair.
bool Form1::InitializeMSIE() noexcept {
    WriteRunLog("InitializeMSIE");
    if (view_.PageExists()) {
        WriteRunLog(".. already initialized, quiting");
        return true;
    }
    if (!view_.CreatePage())
        return false;
    WriteRunLog("Initialized, page control created");
    return true;
}

// placed_ latches once a page exists, so later calls return at once. browserRepairTried_ limits
// the library repair to one attempt per window.
void Form1::EnsureBrowser(bool repairAllowed) noexcept {
    try {
        if (placed_)
            return;
        // The repair runs only when there is no page, creating one has just failed, the caller
        // allows repair and it has not been tried. The flag is set first, so an exception during
        // the repair still counts as tried.
        if (!view_.PageExists() && !InitializeMSIE() && repairAllowed && !browserRepairTried_) {
            browserRepairTried_ = true;
            const std::string& systemFolder = Folders().system;
            // With an unknown system folder the re-registration is skipped, but the second
            // InitializeMSIE attempt below still runs. Each library is re-registered silently
            // ("/s") in list order, waiting up to kShellWaitMs for each.
            if (!systemFolder.empty())
                for (std::string_view library : kBrowserLibraries)
                    system_.ShellAndWait(
                        {systemFolder + "\\regsvr32.exe", {std::string(library), "/s"}}, true,
                        kShellWaitMs);
            // The corruption box appears only while the program state is Idle. In any other state
            // a page that still cannot be made is left without a message.
            if (!InitializeMSIE() && Globals().ProgramState == ProgramStateCode::Idle)
                view_.ShowMessageBox(GetText(text_keys::kMsieCorrupted), Globals().ProgramName,
                                     MessageBoxButtons::Ok);
        }
        // placed_ stays false when no page could be made, so the next call tries again. That retry
        // skips the repair because browserRepairTried_ is already set.
        placed_ = view_.PageExists();
    } catch (const std::exception&) {
        LogError("EnsureBrowser", OwnFailure(kFailureUnexpected));
    }
}

void Form1::ShutdownMSIE() noexcept {
    WriteRunLog("ShutdownMSIE.1");
    if (view_.PageExists()) {
        WriteRunLog("ShutdownMSIE.2");
        view_.QuitPage();
        WriteRunLog("ShutdownMSIE.3");
    }
    WriteRunLog("ShutdownMSIE.4");
}

// Without a page this does nothing. completely is passed to the view as it is.
void Form1::ReloadPage(bool completely) noexcept {
    if (view_.PageExists())
        view_.RefreshPage(completely);
}

// When the main page file is missing, its path is kept in pendingPage_. When the file is present,
// the pending path is cleared and the page is navigated only if the control exists.
void Form1::OpenMainPage() noexcept {
    const std::string page = PathOf(files::kMainPage);
    if (FileExists(page)) {
        pendingPage_.clear();
        if (view_.PageExists())
            view_.NavigatePage(page);
    } else {
        pendingPage_ = page;
    }
}

// Both panels are hidden first, so at most one ends up visible. Any name other than "main" or
// "progress" leaves both hidden.
void Form1::ShowPictureBox(std::string_view name) {
    try {
        view_.SetControlVisible(WindowControl::picInternet, false);
        view_.SetControlVisible(WindowControl::picProgressInfo, false);
        if (name == "main") {
            FillClientArea(WindowControl::picInternet);
            if (view_.PageExists())
                view_.SetPageVisible(true);
            OpenMainPage();
        } else if (name == "progress") {
            FillClientArea(WindowControl::picProgressInfo);
        }
    } catch (const std::exception&) {
        LogError("ShowPictureBox", OwnFailure(kFailureUnexpected));
    }
}

void Form1::ShowWaitDialog() noexcept {
    view_.ShowWaitWindow(kWaitSteps, kWaitTickMs);
    view_.Focus();
}

// The tool gets its refresh command before the wait window and the reload. The arrow cursor comes
// back only after all three.
void Form1::RefreshPages() noexcept {
    view_.SetCursor(CursorShape::Wait);
    SendToolCommand(kCommandRefreshPages);
    ShowWaitDialog();
    ReloadPage();
    view_.SetCursor(CursorShape::Arrow);
}

// A start that reports success with process id 0 only gets the run-log line. A failing result also
// goes to the error log with its Win32 code.
void Form1::ShellNoWait(const std::string& commandLine) noexcept {
    try {
        WriteRunLog("ShellNoWait, running: " + commandLine);
        uint32_t processId = 0;
        const uint32_t result = system_.StartHidden(commandLine, processId);
        if (result != platform::kSuccess || processId == 0)
            WriteRunLog("ShellNoWait: Error - cannot run \"" + commandLine + "\"");
        if (result != platform::kSuccess)
            LogError("ShellNoWait: " + commandLine, Win32Failure(result));
    } catch (const std::exception&) {
        LogError("ShellNoWait: " + commandLine, OwnFailure(kFailureUnexpected));
    }
}

// Starts the companion only when no process of its name is reported running. If quoting the
// command failed, nothing is started.
void Form1::EnsureCompanionRunning() noexcept {
    try {
        const std::string name = CompanionExeName(seams_);
        if (system_.IsProcessRunning(name))
            return;
        const std::string command = ProgramFolderCommand(name, {});
        if (!command.empty())
            ShellNoWait(command);
    } catch (const std::exception&) {
    }
}

// Unlike EnsureCompanionRunning, this starts a new companion on every call, whether or not one is
// already running.
void Form1::RunCompanion(std::string_view arguments) noexcept {
    try {
        const std::string command = ProgramFolderCommand(CompanionExeName(seams_), arguments);
        if (!command.empty())
            ShellNoWait(command);
    } catch (const std::exception&) {
    }
}

// While the program is closing itself, the page quitting is expected and ignored. Otherwise the
// late-closer timer is armed, and the program ends from there.
void Form1::OnPageQuit() noexcept {
    if (Globals().ClosingProgram)
        return;
    WriteRunLog("OnQuit: the page closed, the program ends");
    view_.SetTimer(kLateCloserTimer, kLateCloserTimerMs);
}

} // namespace lmx
