// The start routine: its steps in order as run.log shows them, the scheduled flag, the
// second instance's hand-over, a missing language file, the critical-error path, and the
// import from the previous version.
#include "window_fixture.h"

#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/tuning/system_functions.h"
#include "gui/window/program_start.h"
#include "platform/registry.h"

namespace lmx::testing {
namespace {

// Adds two helpers: Start runs the whole start routine against the recording view, and InOrder
// checks the run log's line order.
class ProgramStartTest : public WindowTest {
protected:
    StartOutcome Start(std::string_view commandLine) {
        // The returned outcome tells whether a message loop should follow and, when it should not,
        // the exit code.
        return RunProgramStart(view_, commandLine, RecordingSystem());
    }

    /// Whether every text starts a run-log line, in this order (other lines between).
    ::testing::AssertionResult InOrder(const std::vector<std::string>& prefixes) const {
        // InOrder reads the run log once and walks it forward only.
        const std::vector<std::string> log = RunLogTexts();
        auto at = log.begin();
        for (const std::string& prefix : prefixes) {
            at = std::find_if(at, log.end(),
                              [&](const auto& line) { return line.starts_with(prefix); });
            if (at == log.end())
                return ::testing::AssertionFailure() << "missing or out of order: " << prefix;
            // Stepping past the match keeps one line from satisfying two prefixes, so a prefix
            // listed twice needs two separate lines, the second one after the first.
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ProgramStartTest, StepsRunInTheirOrder) {
    // A manual "/quiet" start must reach the message loop and log each step in this order; lines
    // not listed may come in between.
    const StartOutcome outcome = Start("/quiet");
    ASSERT_TRUE(outcome.runMessageLoop);
    EXPECT_TRUE(InOrder({"Started at: ",
                         "Program version: 4.0.325",
                         "Uniqid: ",
                         "OK file exists: " + InProgram("languages\\lmx4.cze.txt"),
                         "WARNING: file is missing: " + InProgram("bandprobe.exe"),
                         "WARNING: file is missing: " + InProgram("bandprobe32.exe"),
                         "WARNING: file is missing: " + InProgram("zendrel.exe"),
                         "SBD.1",
                         "SBD.Title:Lumavex",
                         "SBD.2",
                         "Operating system version code: ",
                         "SBD2.1",
                         "GWSF",
                         "GWSF return: ",
                         "RegisterLibraries",
                         "RegisterLibraries.RegComCtl32: OK",
                         "ShellNoWait, running: " + InProgram("bandprobe.exe"),
                         "Object classCleaningSupport created",
                         "Object classDefragmentationSupport created",
                         "CreateSchedules: not available",
                         "Operating system is alive ",
                         "Process is NOT running: bandprobe.exe",
                         "Process is NOT running: bandprobe32.exe",
                         "Process is NOT running: zendrel.exe",
                         "Form1.Load"}));
    EXPECT_TRUE(view_.visible);
    EXPECT_FALSE(Globals().ScheduledStart);
    EXPECT_EQ(Globals().ProgramName, "Lumavex");
    EXPECT_EQ(ReadSetup("program_full_version", ""), "4.0.325");
    // The first start stamps totalrepair_since with today's short date.
    EXPECT_EQ(ReadSetup("totalrepair_since", ""), platform::ShortDateText(platform::LocalTime()));
    // The maker link carries the same language code, cze, whose language file the start found.
    EXPECT_EQ(MakerHomePageLink(), std::string(kMakerWebSite) + "?lang=cze");
    EXPECT_EQ(PrinterCount(), -1);
    EXPECT_EQ(ReadRegString(platform::kHkeyCurrentUser,
                            "Software\\Microsoft\\Internet Explorer\\Main", "Check_Associations"),
              "no");
    const std::vector<std::string> app = Lines(InProgram("app.log"));
    ASSERT_GE(app.size(), 3u);
    // app.log records the parameters in upper case: "/quiet" is logged as "/QUIET".
    EXPECT_TRUE(app[0].ends_with(" with params: /QUIET")) << app[0];
    EXPECT_TRUE(app[1].ends_with(": .. program version is 4.0.325")) << app[1];
    EXPECT_NE(app[2].find("Operating system is alive "), std::string::npos);
    // The start installs the scan-run steps, and ScanRunSeams() outlives a single test, so each
    // start case resets it to empty steps before ending to keep later cases from inheriting them.
    EXPECT_TRUE(ScanRunSeams().SaveResults && ScanRunSeams().runRepair &&
                ScanRunSeams().RefreshPages);
    ScanRunSeams() = ScanRunSteps{};
}

TEST_F(ProgramStartTest, ScheduledFlagInAnyCaseAndPosition) {
    const struct {
        const char* commandLine;
        bool scheduled;
    } cases[] = {{"/SCHEDULED", true},     {"/scheduled", true},  {"/ScheduledX", true},
                 {"a b /Scheduled", true}, {"", false},           {"/SCHED", false},
                 {"SCHEDULED", false},     {"/ SCHEDULED", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsScheduledStart(c.commandLine), c.scheduled) << c.commandLine;
}

TEST_F(ProgramStartTest, ScheduledStartGoesToTheTray) {
    // A scheduled start still runs the message loop but stays hidden with only a tray icon, and
    // the startup timer is armed all the same.
    ASSERT_TRUE(Start("x /scheduled").runMessageLoop);
    EXPECT_TRUE(Globals().ScheduledStart);
    EXPECT_FALSE(view_.visible);
    EXPECT_TRUE(MainWindow().TrayIconPresent());
    EXPECT_TRUE(view_.TimerRuns(kStartupTimer)); // the telemetry question comes anyway
    ScanRunSeams() = ScanRunSteps{};
}

TEST_F(ProgramStartTest, SecondInstanceHandsOverAndEnds) {
    SaveProgramSetting("command", "maximize", "0");
    // A top-level window with this installation's title makes the start treat itself as a second
    // instance.
    view_.otherWindows.insert(GetWindowTitle());
    // The running program's run.log, past the size at which a start would rotate it.
    const std::string runningLog =
        "first instance's line\r\n" + std::string(kLogRotationBytes + 10, 'x') + "\r\n";
    WriteBytes(InProgram("run.log"), runningLog);
    const StartOutcome outcome = Start("");
    // The second instance asks the first to maximize through the command setting, then ends with
    // code 0 and creates no window.
    EXPECT_FALSE(outcome.runMessageLoop);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(GetProgramSetting("command", "maximize", ""), "1");
    EXPECT_FALSE(view_.Has("create window"));
    // Neither rotated nor started anew.
    EXPECT_TRUE(ReadBytes(InProgram("run.log")) == runningLog);
    // Another installation's window has another identifier in its title.
    view_.otherWindows = {"Lumavex v.325 - #00000000"};
    // Only the exact title counts, so a window whose title carries a different identifier is not
    // taken for a running instance.
    EXPECT_FALSE(IsAlreadyRunning(view_));
}

TEST_F(ProgramStartTest, OwnWindowIsNotTakenForAnotherInstance) {
    view_.created = true;
    view_.caption = GetWindowTitle();
    // With true, the check skips the program's own created window that has the same caption, and
    // leaves the caption unchanged; with false, that window counts as found.
    EXPECT_FALSE(IsAlreadyRunning(view_, true));
    EXPECT_EQ(view_.caption, GetWindowTitle());
    EXPECT_TRUE(IsAlreadyRunning(view_, false));
}

TEST_F(ProgramStartTest, MissingLanguageFileEndsOnlyAScheduledStart) {
    ASSERT_EQ(platform::DeleteOneFile(LanguageFile("cze")), platform::kSuccess);
    // Without the language file, a scheduled start ends quietly: no box, and the missing-file
    // warning is the last log line.
    const StartOutcome scheduled = Start("/SCHEDULED");
    EXPECT_FALSE(scheduled.runMessageLoop);
    EXPECT_TRUE(view_.boxes.empty());
    EXPECT_EQ(RunLogTexts().back(), "WARNING: file is missing: " + LanguageFile("cze"));

    const StartOutcome manual = Start("");
    // A manual start without the language file still reaches the message loop and shows the
    // window.
    EXPECT_TRUE(manual.runMessageLoop);
    EXPECT_TRUE(view_.visible);
    ScanRunSeams() = ScanRunSteps{};
}

TEST_F(ProgramStartTest, WindowThatCannotBeMadeIsACriticalError) {
    view_.canCreateWindow = false;
    // A window that cannot be created ends the start with exit code 1 and one OK box captioned
    // with the product name, and the box text is also the last run-log line.
    const StartOutcome outcome = Start("");
    EXPECT_FALSE(outcome.runMessageLoop);
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_TRUE(view_.boxes[0].text.starts_with("Critical error (main): 1, "))
        << view_.boxes[0].text;
    EXPECT_EQ(view_.boxes[0].caption, "Lumavex");
    EXPECT_EQ(view_.boxes[0].buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(RunLogTexts().back(), view_.boxes[0].text);
    ScanRunSeams() = ScanRunSteps{};
}

class MigrationTest : public WindowTest {
protected:
    // The program-files folder is moved under the test machine's folder, and SetUp builds the old
    // installation folder with its backup folder and the new backup folder, so the migration has
    // both sides to work on.
    void SetUp() override {
        WindowTest::SetUp();
        Folders().programFiles = machine_.Folder() + "\\Program Files";
        old_ = Folders().programFiles + "\\Lumavex4";
        for (const std::string& folder :
             {Folders().programFiles, old_, old_ + "\\backup", InProgram("backup")})
            ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess);
        // With the "cze" installer language, the migration finds the old folder named in old_.
        Globals().installerLanguage = "cze";
    }
    std::string old_;
};

// On the first run, old backups replace same-named new ones and missing ones are copied,
// ignorelist comes over, and the new selflearning.ini is kept. variables.ini reads back as
// "<missing>", meaning it is removed. Non-empty old setup values are copied, and the flag is set
// in data.ini.
TEST_F(MigrationTest, ImportsOnceAndNeverOverwritesTheNewFiles) {
    WriteBytes(old_ + "\\backup\\1.reg", "old backup");
    WriteBytes(InProgram("backup\\1.reg"), "new backup");
    WriteBytes(old_ + "\\backup\\2.reg", "second");
    WriteBytes(old_ + "\\ignorelist.ini", "old ignore");
    WriteBytes(old_ + "\\selflearning.ini", "old learning");
    WriteBytes(InProgram("selflearning.ini"), "new learning");
    WriteBytes(old_ + "\\setup.ini",
               "[Main]\r\nuser_language=hu\r\nlast_scan_date=\r\ntotalrepair_count=12\r\n");
    WriteBytes(InProgram("variables.ini"), "x");
    MigrateFromOldVersion();
    EXPECT_EQ(ReadBytes(InProgram("backup\\1.reg")), "old backup"); // backups are replaced
    EXPECT_EQ(ReadBytes(InProgram("backup\\2.reg")), "second");
    EXPECT_EQ(ReadBytes(InProgram("ignorelist.ini")), "old ignore");
    EXPECT_EQ(ReadBytes(InProgram("selflearning.ini")), "new learning");
    EXPECT_EQ(ReadBytes(InProgram("variables.ini")), "<missing>");
    EXPECT_EQ(ReadSetup("user_language", "none"), "hu");
    EXPECT_EQ(ReadSetup("last_scan_date", "none"), "none"); // an empty old value is skipped
    // totalrepair_count came over and then moved on to data.ini.
    EXPECT_EQ(ReadSetupInt("totalrepair_count", 0, PersistentDataFile()), 12);
    EXPECT_TRUE(ReadSetupBool("migrated_273", false, PersistentDataFile()));

    WriteBytes(old_ + "\\backup\\3.reg", "later");
    // Once migrated_273 is set, a second run copies nothing more, so a backup added later stays
    // behind.
    MigrateFromOldVersion();
    EXPECT_EQ(ReadBytes(InProgram("backup\\3.reg")), "<missing>");
}

TEST_F(MigrationTest, MissingOldFolderSetsTheFlagAndAnUnknownLanguageNever) {
    // A language whose old folder is absent still sets the flag, so the import is not tried again.
    Globals().installerLanguage = "sk"; // "Lumavek4" does not exist
    MigrateFromOldVersion();
    EXPECT_TRUE(ReadSetupBool("migrated_273", false, PersistentDataFile()));

    // The flag is cleared so that the following runs show the unknown-language case on its own.
    WriteSetup("migrated_273", "0", PersistentDataFile());
    Globals().installerLanguage = "de_DE";
    MigrateFromOldVersion();
    WriteRunLog("next start"); // identical lines in a row would be counted on one line
    MigrateFromOldVersion();
    // An unknown language never sets the flag, so each run logs the same "folder name not found"
    // line: two runs give two lines.
    EXPECT_FALSE(ReadSetupBool("migrated_273", false, PersistentDataFile()));
    const std::vector<std::string> log = RunLogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "Migration from 273: folder name not found, language: de_DE"),
              2);
}

TEST_F(MigrationTest, CheckFilePresentLogsBothWays) {
    // CheckFilePresent returns whether the file exists and logs a warning line or an OK line to
    // match.
    EXPECT_FALSE(CheckFilePresent(InProgram("zendrel.exe")));
    EXPECT_EQ(RunLogTexts().back(), "WARNING: file is missing: " + InProgram("zendrel.exe"));
    EXPECT_TRUE(CheckFilePresent(LanguageFile("cze")));
    EXPECT_EQ(RunLogTexts().back(), "OK file exists: " + LanguageFile("cze"));
}

} // namespace
} // namespace lmx::testing
