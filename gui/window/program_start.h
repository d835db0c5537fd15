// The start of lmx4, shared by both programs (the Windows GUI entry and the host console
// entry). An entry does exactly this:
//
//     MyView view;                                     // a MainWindowView, no window yet
//     const StartOutcome start = RunProgramStart(view, commandLine);
//     if (!start.runMessageLoop)
//         return start.exitCode;                       // second instance, missing language
//                                                      // file on a scheduled start, critical error
//     ... run the view's message loop, delivering events to MainWindow() ...
//     return exit code given to view.QuitMessageLoop;
//
// RunProgramStart runs every step of the start in order with its run-log lines, before any
// window exists, and ends by making the one main window (MainWindow()) and showing it or
// putting it into the tray. A failure that reaches the start shows the critical-error box
// through view.ShowMessageBox before the window exists (the view shows it free-standing) and
// answers runMessageLoop = false. From then on the program ends only through the main window:
// its unload calls view.QuitMessageLoop once the last notification window has closed.
//
// The host console entry may perform page actions given as arguments: after the start it
// calls MainWindow().OnBeforeNavigate2(argument) for each, in order, then
// MainWindow().CloseProgram(), and runs the loop until the quit.
#pragma once

#include "gui/scan/scan_run.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_view.h"
#include "gui/window/window_seams.h"

#include <string>
#include <string_view>

namespace lmx {

struct StartOutcome {
    /// True when the main window stands and the entry runs its message loop.
    bool runMessageLoop = false;
    /// The process's exit code when the start ended the program.
    int exitCode = 0;
};

/// The whole start. commandLine is the program's arguments as one text (any case); the
/// program folder is the folder of the running executable.
StartOutcome RunProgramStart(MainWindowView& view, std::string_view commandLine,
                             WindowSystem system = RealWindowSystem()) noexcept;

/// The one main window, made by RunProgramStart. Only valid after a start that answered
/// runMessageLoop = true.
Form1& MainWindow() noexcept;
/// Whether the one main window has been made (MainWindow() may be called).
bool MainWindowExists() noexcept;

/// Whether the command line holds "/SCHEDULED" (any case, anywhere).
bool IsScheduledStart(std::string_view commandLine) noexcept;

/// Writes "OK file exists: " + path to the run log and answers true, or the warning
/// "file is missing: " + path and false.
bool CheckFilePresent(const std::string& path) noexcept;

/// Whether another instance's main window exists: its title is this program's window title.
/// The window of this process, when it exists (ownWindowExists), is renamed "xx" for the test.
bool IsAlreadyRunning(MainWindowView& view, bool ownWindowExists = false) noexcept;

/// Imports the data of the previous major version once.
void MigrateFromOldVersion() noexcept;

/// The program's version: major.minor.0.revision (the version resource says the same).
inline constexpr int32_t kProgramMajor = 4;
inline constexpr int32_t kProgramMinor = 0;
inline constexpr int32_t kProgramRevision = 325;
/// major.minor.revision, as the run log and app log show it ("4.0.325").
std::string ProgramVersionText();

/// The maker's web site, the base of the home page link.
inline constexpr std::string_view kMakerWebSite = "https://www.lumavex.com/";
/// The maker home page link set at start (the web site + "?lang=" + installer language).
const std::string& MakerHomePageLink() noexcept;

/// The printers counted at start (-1 when the count failed).
int32_t PrinterCount() noexcept;

/// Connects the scan run's steps to this window: the results page, the repair (with the
/// window's progress timer running for its duration), the page refresh, the removal of old
/// autostart values.
void ConnectScanSteps(Form1& window, ScanRunSteps& steps = ScanRunSeams());

} // namespace lmx
