// The start of lmx4: every step in its order with its run-log lines, so that a failed start
// can be read from "run.log" alone, then the one main window.
#include "gui/window/program_start.h"

#include "gui/core/failure.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/repair/repair.h"
#include "gui/scan/scan_plan.h"
#include "gui/tuning/system_functions.h"
#include "gui/window/results_report.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"

#include <cmath>
#include <exception>
#include <memory>
#include <new>

namespace lmx {
namespace {

// Owns the one main window. It stays null until RunSteps makes the window, and MainWindowExists
// tests exactly this null state.
std::unique_ptr<Form1>& MainWindowHolder() {
    static std::unique_ptr<Form1> window;
    return window;
}

// Empty until RunSteps builds the link. MakerHomePageLink hands out a reference to this text.
std::string& MakerLink() {
    static std::string link;
    return link;
}

// Starts at -1 and is set again at start; it stays -1 when there is no printer-counting seam.
int32_t& Printers() {
    static int32_t count = -1;
    return count;
}

/// A failure the start cannot go on from.
struct StartFailure {
    // RunSteps throws this, and RunProgramStart catches it and turns it into the critical-error
    // box with exit code 1.
    Failure failure;
};

// The local date in short date form. It is used in the app log's start line and as the default for
// totalrepair_since.
std::string Today() {
    return platform::ShortDateText(platform::LocalTime());
}

// The runtime libraries of the user interface whose presence the run log records.
constexpr std::string_view kUiLibraries[] = {"comctl32.dll", "oleaut32.dll", "ole32.dll",
                                             "shell32.dll"};

// The executables beside the program whose presence and processes the run log records.
constexpr const ProgramFile* kBesideExes[] = {&files::kCompanionExe, &files::kCompanionExe32,
                                              &files::kDefragmenterExe};

// The settings the import takes over from the previous version's setup.ini, in this order.
constexpr std::string_view kMigratedSettings[] = {
    "user_language",     "auto_pause",       "last_benchmark_day",
    "last_scan_date",    "deletereadonly",   "notifyonstart",
    "playsoundonfinish", "shutdownonfinish", "last_scan_errors_unrepaired",
    "totalrepair_count", "totalrepair_since"};

// The files the import moves when the program folder has none of that name.
constexpr std::string_view kMigratedFiles[] = {"time_command.log", "ignorelist.ini",
                                               "selflearning.ini"};

/// The previous version's folder name by the installer language; empty when unknown.
std::string_view OldFolderName(std::string_view language) {
    // Only four installer languages have a previous folder name. Any other language, including an
    // empty one, answers empty, and MigrateFromOldVersion then logs that the folder was not found.
    if (language == "cze")
        return "Lumavex4";
    if (language == "sk")
        return "Lumavek4";
    if (language == "plk")
        return "Lumavik4";
    if (language == "hu")
        return "Lumavok4";
    return {};
}

// Moves every plain file of the old backup folder into the new backup folder. The loop stops at
// the first non-success answer, so a missing old backup folder simply moves nothing.
void ImportFromOldFolder(const std::string& oldFolder) {
    platform::FileFinder finder;
    platform::FindData entry;
    const std::string oldBackup = oldFolder + "\\backup\\";
    const std::string newBackup = PathOf(files::kBackupFolder);
    for (platform::Win32Error result =
             finder.First(oldBackup + "*", entry, platform::FindFilter::kFilesOnly);
         result == platform::kSuccess; result = finder.Next(entry))
        MoveFileByCopy(oldBackup + entry.name, newBackup + entry.name);
    // The search handle is released before the other files are moved.
    finder.Close();
    // A file is taken over only when the program folder has none of that name, so existing data
    // there is kept.
    for (std::string_view name : kMigratedFiles) {
        const std::string target = ProgramFolderFile(name);
        if (!FileExists(target))
            MoveFileByCopy(oldFolder + "\\" + std::string(name), target);
    }
    const std::string oldSetup = oldFolder + "\\setup.ini";
    // Empty old values are skipped, so a key missing from the old setup.ini never blanks a current
    // setting.
    for (std::string_view key : kMigratedSettings) {
        const std::string value = ReadIni(kMainSection, key, "", oldSetup);
        if (!value.empty())
            WriteSetup(key, value);
    }
    // The flag is written even when nothing was found to import. MigrateFromOldVersion checks it,
    // so the import runs only once.
    WriteSetupBool("migrated_273", true, PersistentDataFile());
}

// The uptime is rounded to whole seconds, half away from zero: 1499 ms logs 1 sec., 1500 ms logs 2
// sec. The same line goes to both logs.
void LogUptime(uint64_t milliseconds) {
    const std::string line = "Operating system is alive " +
                             std::to_string(std::llround(milliseconds / 1000.0)) + " sec.";
    WriteAppLog(line);
    WriteRunLog(line);
}

/// Steps 1 to 33; answers the outcome, or throws StartFailure for the critical-error path.
StartOutcome RunSteps(MainWindowView& view, std::string_view commandLine, WindowSystem& system) {
    // The folder step is optional and skipped when the system supplies none.
    if (system.InitProgramFolder)
        system.InitProgramFolder();
    // The upper-case copy is used only for the app log's start line; IsScheduledStart does its own
    // upper-casing.
    const std::string upperCommandLine = UpperAscii(commandLine);
    ProgramGlobals& globals = Globals();
    globals.ScheduledStart = IsScheduledStart(commandLine);
    // A second start hands over before it touches a log: the running program goes on writing
    // its run.log, which a rotation or a new start here would cut.
    ReadLanguageCodes();
    // A second instance saves the setting command=maximize=1 and ends with exit code 0, without a
    // message loop or a window.
    if (IsAlreadyRunning(view)) {
        SaveProgramSetting("command", "maximize", "1");
        return {false, 0};
    }
    // The logs are rotated before StartRunLog, so this start's lines begin a new run.log.
    for (const ProgramFile* log :
         {&files::kAppLog, &files::kApp2Log, &files::kApp3Log, &files::kRunLog})
        RotateLogs(PathOf(*log));
    StartRunLog();

    WriteRunLog("Program version: " + ProgramVersionText());
    WriteRunLog("Uniqid: " + GetUniqid());
    WindowSeams& seams = WindowSeamsOf();
    Printers() = seams.CountPrinters ? seams.CountPrinters() : -1;

    // A missing language file ends only a scheduled start, with exit code 0. An interactive start
    // goes on, with the missing file logged as a warning.
    if (!CheckFilePresent(LanguageFile(globals.installerLanguage)) && globals.ScheduledStart)
        return {false, 0};
    // The executables beside the program are only reported; a missing one does not stop the start.
    for (const ProgramFile* exe : kBesideExes)
        CheckFilePresent(PathOf(*exe));

    WriteRunLog("SBD.1");
    WriteRunLog("SBD.Title:" + view.ProductName());
    // From here on MakerHomePageLink answers this text: the web site with the installer language
    // as the lang parameter.
    MakerLink() = std::string(kMakerWebSite) + "?lang=" + globals.installerLanguage;
    WriteRunLog("SBD.2");

    std::unique_ptr<Form1>& window = MainWindowHolder();
    // The window object is made here, but it is shown only at the end by LoadAndShow.
    window = std::make_unique<Form1>(view, system);
    window->ReadWorkArea();

    // The state becomes Idle here, which EnsureBrowser requires before it may show its corruption
    // box.
    globals.ProgramState = ProgramStateCode::Idle;
    globals.LastFinalMessage.clear();
    globals.OsVersionCode = GetOsVersionCode();
    WriteRunLog("Operating system version code: " + std::to_string(globals.OsVersionCode));
    // With the constants above this writes "4.0.325".
    WriteSetup("program_full_version", "4.0." + std::to_string(kProgramRevision));
    globals.deleteReadOnly = ReadSetupBool("deletereadonly", false, SetupFile());
    globals.notifyOnStart = ReadSetupBool("notifyonstart", true, SetupFile());
    globals.playSoundOnFinish = ReadSetupBool("playsoundonfinish", true, SetupFile());
    globals.shutdownOnFinish = ReadSetupBool("shutdownonfinish", false, SetupFile());
    // Reads the value and writes it back: an existing date stays, and a missing one becomes
    // today's date.
    WriteSetup("totalrepair_since", ReadSetup("totalrepair_since", Today()));

    globals.ClosingProgram = false;
    // Set before later steps, so from here on any box RunProgramStart shows uses this name as its
    // title.
    globals.ProgramName = GetText(text_keys::kMainName, {}, true);
    WriteRunLog("SBD2.1");
    if (seams.SetUpdateServers)
        seams.SetUpdateServers();

    WriteRunLog("GWSF");
    std::string systemFolder;
    // When the system folder cannot be read, it is cleared, and the library paths below are built
    // from an empty folder.
    if (platform::GetSystemFolder(systemFolder) != platform::kSuccess)
        systemFolder.clear();
    WriteRunLog("GWSF return: " + systemFolder);
    for (std::string_view library : kUiLibraries) {
        const std::string path = systemFolder + "\\" + std::string(library);
        WriteRunLog(path + ": " + (FileExists(path) ? "EXISTS" : "MISSING") + " - " +
                    FileVersionNo(path));
    }
    WriteRunLog("RegisterLibraries");
    // Only the answer 0 is logged. Any other answer leaves no line, and the start goes on.
    if (view.RegisterControlsLibrary() == 0)
        WriteRunLog("RegisterLibraries.RegComCtl32: OK");

    InitFolders();
    // The repair count comes from the persistent data file, or 0 when the key is absent.
    globals.RepairCount = ReadSetupInt("totalrepair_count", 0, PersistentDataFile());
    window->EnsureCompanionRunning();

    CleaningSupport();
    WriteRunLog("Object classCleaningSupport created");
    // The "created" line below is written even when there is no optimizer seam. The stop flag is
    // then raised, so the optimizer begins stopped.
    if (seams.CreateOptimizer)
        seams.CreateOptimizer();
    WriteRunLog("Object classDefragmentationSupport created");
    if (seams.SetOptimizerStopFlag)
        seams.SetOptimizerStopFlag(true);

    // The migration runs before the schedules are created. oldAutostartRemoved is reset to false
    // for this run.
    MigrateFromOldVersion();
    ScanRunSeams().oldAutostartRemoved = false;
    if (seams.CreateSchedules)
        seams.CreateSchedules();
    else
        WriteRunLog("CreateSchedules: not available");

    WriteAppLog("Program started " + Today() + " with params: " + upperCommandLine);
    WriteAppLog(".. program version is " + ProgramVersionText());
    // The uptime comes from the system's 64-bit tick count in milliseconds.
    LogUptime(system.TickCount64());
    window->LoadTrayFrames();
    // Writes the per-user Check_Associations value "no" on every start.
    WriteRegString(platform::kHkeyCurrentUser, "Software\\Microsoft\\Internet Explorer\\Main",
                   "Check_Associations", "no");
    // This check comes after EnsureCompanionRunning, so the companion's line shows the state after
    // the attempt to start it.
    for (const ProgramFile* exe : kBesideExes) {
        const std::string name(exe->name);
        WriteRunLog(
            (system.IsProcessRunning(name) ? "Process is running: " : "Process is NOT running: ") +
            name);
    }

    // Uses the default ScanRunSeams, the same steps whose oldAutostartRemoved flag was reset
    // above.
    ConnectScanSteps(*window);
    // A failed LoadAndShow becomes a StartFailure with the invalid-function code, so it ends in
    // the critical-error box and exit code 1 while the window object stays held.
    if (!window->LoadAndShow(globals.ScheduledStart))
        throw StartFailure{Win32Failure(platform::kErrorInvalidFunction)};
    return {true, 0};
}

} // namespace

bool IsScheduledStart(std::string_view commandLine) noexcept {
    try {
        // Any exception from the upper-casing answers false, which treats the start as
        // interactive.
        return UpperAscii(commandLine).find("/SCHEDULED") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

bool CheckFilePresent(const std::string& path) noexcept {
    if (FileExists(path)) {
        WriteRunLog("OK file exists: " + path);
        return true;
    }
    LogWarning("file is missing: " + path);
    return false;
}

// While searching, this process's own window is renamed "xx" so its title cannot match itself, and
// the caption is restored afterwards. At start no own window exists, and the default false skips
// the renaming.
bool IsAlreadyRunning(MainWindowView& view, bool ownWindowExists) noexcept {
    try {
        const std::string title = GetWindowTitle();
        std::string ownCaption;
        if (ownWindowExists) {
            ownCaption = view.Caption();
            view.SetCaption("xx");
        }
        const bool found = view.FindTopLevelWindow(title);
        if (ownWindowExists)
            view.SetCaption(ownCaption);
        return found;
    } catch (const std::exception&) {
        return false;
    }
}

// The steps run in order: variables.ini is deleted, the companion log is moved, the once-flag is
// moved to persistent data before it is read there, the old folder is imported once, and four more
// keys are moved. An exception drops the remaining steps silently.
void MigrateFromOldVersion() noexcept {
    try {
        (void)platform::DeleteOneFile(ProgramFolderFile("variables.ini"));
        MoveFileByCopy(ProgramFolderFile(files::kCompanionLog.name), PathOf(files::kCompanionLog));
        MigrateToPersistent("migrated_273");
        if (!ReadSetupBool("migrated_273", false, PersistentDataFile())) {
            const std::string& language = Globals().installerLanguage;
            const std::string_view name = OldFolderName(language);
            if (name.empty())
                WriteRunLog("Migration from 273: folder name not found, language: " + language);
            else
                ImportFromOldFolder(Folders().programFiles + "\\" + std::string(name));
        }
        for (std::string_view key : {"telemetry_asked_explicitly", "telemetry_allowed",
                                     "last_scan_errors_unrepaired", "totalrepair_count"})
            MigrateToPersistent(key);
    } catch (const std::exception&) {
    }
}

std::string ProgramVersionText() {
    return std::to_string(kProgramMajor) + "." + std::to_string(kProgramMinor) + "." +
           std::to_string(kProgramRevision);
}

const std::string& MakerHomePageLink() noexcept {
    return MakerLink();
}

int32_t PrinterCount() noexcept {
    return Printers();
}

// Dereferences the holder without a check, so call this only when MainWindowExists answers true.
Form1& MainWindow() noexcept {
    return *MainWindowHolder();
}

bool MainWindowExists() noexcept {
    return MainWindowHolder() != nullptr;
}

void ConnectScanSteps(Form1& window, ScanRunSteps& steps) {
    UseResultsInScan(steps);
    // The progress timer runs from before runRepair until it returns. The window is captured by
    // reference, so these steps must not run after the window is destroyed.
    steps.runRepair = [&window] {
        window.view().SetTimer(kProgressTimer, kProgressTimerMs);
        runRepair(window);
        window.view().KillTimer(kProgressTimer);
    };
    steps.RefreshPages = [&window] { window.RefreshPages(); };
    // The seam is read when the step runs, not when it is connected, so a seam filled later is
    // still used.
    steps.RemoveOldAutostart = [] {
        if (WindowSeamsOf().RemoveOldAutostart)
            WindowSeamsOf().RemoveOldAutostart();
    };
}

StartOutcome RunProgramStart(MainWindowView& view, std::string_view commandLine,
                             WindowSystem system) noexcept {
    Failure failure;
    try {
        return RunSteps(view, commandLine, system);
    } catch (const StartFailure& start) {
        failure = start.failure;
    } catch (const std::bad_alloc&) {
        failure = OwnFailure(kFailureOutOfMemory);
    } catch (const std::exception&) {
        failure = OwnFailure(kFailureUnexpected);
    }
    // Every failure ends the same way: the text "Critical error (main): <number>, <description>"
    // goes to the run log and into a box, and the start answers exit code 1 with no message loop.
    const std::string text =
        "Critical error (main): " + std::to_string(failure.number) + ", " + failure.description;
    WriteRunLog(text);
    view.ShowMessageBox(text, Globals().ProgramName, MessageBoxButtons::Ok);
    return {false, 1};
}

} // namespace lmx
