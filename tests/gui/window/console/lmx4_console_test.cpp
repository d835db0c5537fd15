// The host build's lmx4 as a user runs it: an installation (the program beside its
// "languages" folder and an installer's config.ini) on a scratch machine, driven by page
// addresses on its command line and lines on its standard input.
//  - The whole road of a scan on a machine with planted problems: scan, repair, results page,
//    undo through "ROLLBACK_RESTORE"; Wine's reg export is the oracle that the registry is
//    back as it was.
//  - Input it cannot use, a page to choose links from, a second instance that hands over.
#include "tests/platform/host/host_test_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace lmx::testing {
namespace {

namespace fs = std::filesystem;

using host_test::Quoted;
using host_test::ReadFile;
using host_test::Shell;
using host_test::WriteFile;

/// A machine (a prefix folder) and an installation of lmx4 on it.
class Lmx4Console : public ::testing::Test {
protected:
    /// A machine whose registry is the wineboot prefix's; with wholePrefix also its drive C:,
    /// so that Wine itself runs on it.
    void MakeMachine(bool wholePrefix) {
        const char* tmpl = std::getenv("LMX_TEMPLATE_PREFIX");
        if (tmpl == nullptr || !fs::exists(fs::path(tmpl) / "system.reg"))
            GTEST_SKIP() << "no wineboot prefix (LMX_TEMPLATE_PREFIX)";
        root_ = fs::temp_directory_path() /
                ("lmx4-console-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        prefix_ = root_ / "prefix";
        program_ = root_ / "Lumavex";
        fs::create_directories(program_ / "languages");
        if (wholePrefix) {
            ASSERT_EQ(Shell("cp -a " + Quoted(tmpl) + " " + Quoted(prefix_.string())), 0);
        } else {
            host_test::MakeMachine(prefix_, tmpl);
        }
        fs::copy_file(LMX4_EXE, program_ / "lmx4");
        const fs::path languages = fs::path(std::getenv("LMX_SOURCE_DIR")) / "data" / "languages";
        for (const fs::directory_entry& entry : fs::directory_iterator(languages))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), program_ / "languages" / entry.path().filename());
        WriteFile(program_ / "config.ini", "[Main]\r\nlanguage=en_US\r\n");
    }

    void TearDown() override {
        if (!root_.empty()) {
            Shell("WINEPREFIX=" + Quoted(prefix_.string()) + " wineserver -k 2>/dev/null");
            fs::remove_all(root_);
        }
    }

    /// Runs lmx4 with these arguments and this standard input to its end; its exit code, and
    /// what it printed in output_.
    int Run(const std::vector<std::string>& arguments, const std::string& input = {}) {
        WriteFile(root_ / "input", input);
        std::string command = "cd / && WINEPREFIX=" + Quoted(prefix_.string()) + " timeout 600 " +
                              Quoted((program_ / "lmx4").string());
        for (const std::string& argument : arguments)
            command += " " + Quoted(argument);
        command += " <" + Quoted((root_ / "input").string()) + " >" +
                   Quoted((root_ / "output").string()) + " 2>&1";
        const int code = Shell(command);
        output_ = ReadFile(root_ / "output");
        return code;
    }

    std::string RunLog() const { return ReadFile(program_ / "run.log"); }
    fs::path ToolsFolder() const { return prefix_ / "drive_c" / "ProgramData" / "CorvantaTools"; }

    /// HKLM\Software and HKCU\Software as Wine's reg exports them (one Wine session).
    std::string Export() {
        const fs::path machine = root_ / "HKLM.reg";
        const fs::path user = root_ / "HKCU.reg";
        EXPECT_EQ(Wine("cmd /c \"reg export HKLM\\Software " + machine.string() +
                       " /y && reg export HKCU\\Software " + user.string() + " /y\""),
                  0);
        const fs::path text = root_ / "export.txt";
        EXPECT_EQ(Shell("cat " + Quoted(machine.string()) + " " + Quoted(user.string()) +
                        " | iconv -f UTF-16 -t UTF-8 >" + Quoted(text.string())),
                  0);
        return ReadFile(text);
    }

    /// Runs a Wine command on the machine and waits until Wine's server has ended, so that
    /// the program may write the prefix again.
    int Wine(const std::string& command) {
        return Shell("cd / && export WINEPREFIX=" + Quoted(prefix_.string()) +
                     " WINEDEBUG=-all; wine " + command +
                     " >/dev/null 2>&1; status=$?; wineserver -w; exit $status");
    }

    fs::path root_;
    fs::path prefix_;
    fs::path program_;
    std::string output_;
};

TEST_F(Lmx4Console, ScanRepairAndUndoGiveTheRegistryBack) {
    if (Shell("command -v wine >/dev/null") != 0)
        GTEST_SKIP() << "no Wine";
    MakeMachine(true);
    ASSERT_EQ(Shell(Quoted(std::string(std::getenv("LMX_SOURCE_DIR")) +
                           "/scripts/plant-sample-problems") +
                    " " + Quoted(prefix_.string())),
              0);
    // A first start makes what every start makes (the schedules, the browser setting), so the
    // registry before the scan is the one a user's machine has.
    ASSERT_EQ(Run({}), 0) << output_;
    const std::string before = Export();
    ASSERT_NE(before.find("Sample Updater"), std::string::npos);

    ASSERT_EQ(Run({"action:START_SCAN:"}), 0) << output_;
    EXPECT_NE(output_.find("Scan complete. Problems found and repaired: 7."), std::string::npos)
        << output_;
    const std::string results = ReadFile(program_ / "results.htm");
    for (const char* missing :
         {"C:\\Program Files\\Sample Updater\\updater.exe",
          "C:\\Program Files\\Sample "
          "Editor\\uninstall.exe",
          "samplecodec.dll", "C:\\Program Files\\Sample Editor\\sampledoc.dll"})
        EXPECT_NE(results.find(missing), std::string::npos) << missing;
    EXPECT_NE(Wine("reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' /v "
                   "'Sample Updater'"),
              0)
        << "the repair left the value";

    ASSERT_EQ(Run({"action:ROLLBACK_RESTORE:1:"}, "yes\n"), 0) << output_;
    EXPECT_NE(output_.find("The registry entries have been restored."), std::string::npos)
        << output_;
    EXPECT_EQ(Export(), before);
}

TEST_F(Lmx4Console, InputItCannotUseIsLoggedAndTheProgramGoesOn) {
    MakeMachine(false);
    fs::create_directories(ToolsFolder() / "command"); // the command file is a folder
    const std::string colons = "action:" + std::string(5000, ':');
    const std::string longAddress =
        "action:LINK_BLANK:https://example.com/" + std::string(64 * 1024, 'a');
    const std::string control = std::string("action:KILL_PROGRAM:\0\x01\x1b[2J:", 26);
    const std::string input = "\n"
                              "action:\n" +
                              colons + "\n" + longAddress + "\n" + control +
                              "\n"
                              "action:KILL_PROGRAM:-5:\n"
                              "action:NO_SUCH_ACTION:\n"
                              "777\n"
                              "just words\n" +
                              std::string(2 * 1024 * 1024, 'x') + "\nclose\n";
    ASSERT_EQ(Run({"", "action:", colons, longAddress, "action:KILL_PROGRAM:x:"}), 0)
        << output_.substr(0, 4000);
    EXPECT_NE(RunLog().find("invoked action: KILL_PROGRAM"), std::string::npos);
    EXPECT_NE(RunLog().find("Form1.Unload.6"), std::string::npos);

    ASSERT_EQ(Run({}, input), 0) << output_.substr(0, 4000);
    const std::string log = RunLog();
    EXPECT_NE(log.find("invoked action: NO_SUCH_ACTION"), std::string::npos);
    EXPECT_NE(log.find("console: not a command: just words"), std::string::npos);
    EXPECT_NE(log.find("console: input line longer than the console keeps"), std::string::npos);
    EXPECT_NE(log.find("console: no page link 777"), std::string::npos);
    // The program ran to the end of the lines: the tray's close item ended it.
    EXPECT_NE(log.find("mnuClose_Click: unloading"), std::string::npos);
    EXPECT_NE(log.find("Form1.Unload.6"), std::string::npos);
    EXPECT_EQ(output_.find('\x1b'), std::string::npos) << "a typed escape reached the terminal";

    // The command file held by another program: the words written at the end are lost, the
    // program ends as ever.
    fs::remove(ToolsFolder() / "command");
    WriteFile(ToolsFolder() / "command", "refresh_pages\r\n");
    const std::string holder = "flock -x " + Quoted((ToolsFolder() / "command").string()) +
                               " sleep 60 & holder=$!; sleep 0.5; ";
    const int code =
        Shell(holder + "cd / && WINEPREFIX=" + Quoted(prefix_.string()) + " " +
              Quoted((program_ / "lmx4").string()) + " action:JUNK_CLEAN: </dev/null >/dev/null" +
              " 2>&1; status=$?; kill $holder; exit $status");
    EXPECT_EQ(code, 0);
    EXPECT_NE(RunLog().find("Form1.Unload.6"), std::string::npos);
    EXPECT_EQ(ReadFile(ToolsFolder() / "command"), "refresh_pages\r\n");
}

TEST_F(Lmx4Console, PageLinksAreChosenByNumber) {
    MakeMachine(false);
    fs::create_directories(ToolsFolder());
    WriteFile(ToolsFolder() / "index.htm",
              "<html><body><a href=\"action:ROLLBACK_RESTORE:41:\">Undo the repair of "
              "Monday</a> <a href=\"https://example.com/\">Web site</a></body></html>");
    ASSERT_EQ(Run({}, "1\nno\nclose\n"), 0) << output_;
    EXPECT_NE(output_.find("  1) Undo the repair of Monday  [action:ROLLBACK_RESTORE:41:]\n"
                           "  2) Web site  [https://example.com/]\n"),
              std::string::npos)
        << output_;
    EXPECT_NE(output_.find("[Undo repair]"), std::string::npos) << output_;
    EXPECT_NE(RunLog().find("invoked action: ROLLBACK_RESTORE"), std::string::npos);

    // A page too large to read is logged and leaves no links; the program goes on.
    fs::resize_file(ToolsFolder() / "index.htm", 50u * 1024 * 1024);
    ASSERT_EQ(Run({}, "1\nclose\n"), 0) << output_;
    EXPECT_NE(RunLog().find("WARNING: page too large to list its links: "), std::string::npos);
    EXPECT_NE(RunLog().find("mnuClose_Click: unloading"), std::string::npos);
}

TEST_F(Lmx4Console, AMissingLanguageFileOnAManualStartIsLogged) {
    MakeMachine(false);
    fs::remove(program_ / "languages" / "lmx4.en_US.txt");
    ASSERT_EQ(Run({}, "close\n"), 0) << output_;
    EXPECT_NE(RunLog().find("WARNING: file is missing: "), std::string::npos);
    EXPECT_NE(RunLog().find("mnuClose_Click: unloading"), std::string::npos);

    // A scheduled start without it ends at once, silently.
    ASSERT_EQ(Run({"/scheduled"}, "close\n"), 0);
    EXPECT_EQ(output_, "");
    EXPECT_EQ(RunLog().find("SBD.1"), std::string::npos);
}

TEST_F(Lmx4Console, ASecondStartHandsOverToTheRunningOne) {
    MakeMachine(false);
    // The telemetry question was answered before: no box waits for the pipe.
    fs::create_directories(prefix_ / "drive_c" / "ProgramData" / "CorvantaToolsPersistent");
    WriteFile(prefix_ / "drive_c" / "ProgramData" / "CorvantaToolsPersistent" / "data.ini",
              "[Main]\r\ntelemetry_asked_explicitly=1\r\n");
    // The first instance starts scheduled (in the tray) and reads its lines from a pipe that
    // stays open until the test writes "close".
    const fs::path pipe = root_ / "pipe";
    ASSERT_EQ(Shell("mkfifo " + Quoted(pipe.string())), 0);
    const std::string first = "cd / && WINEPREFIX=" + Quoted(prefix_.string()) + " timeout 120 " +
                              Quoted((program_ / "lmx4").string()) + " /SCHEDULED <" +
                              Quoted(pipe.string()) + " >" + Quoted((root_ / "first").string()) +
                              " 2>&1 & exec 3>" + Quoted(pipe.string()) + "; ";
    // Waits (at most 60 s) for a text in the first instance's output.
    const auto waitFor = [&](const std::string& text) {
        return "for i in $(seq 600); do grep -q " + Quoted(text) + " " +
               Quoted((root_ / "first").string()) + " && break; sleep 0.1; done; ";
    };
    const std::string second = "WINEPREFIX=" + Quoted(prefix_.string()) + " " +
                               Quoted((program_ / "lmx4").string()) + " </dev/null >" +
                               Quoted((root_ / "second").string()) + " 2>&1; echo $? >" +
                               Quoted((root_ / "second-exit").string()) + "; ";
    ASSERT_EQ(Shell(first + waitFor("the window is in the tray") + second + waitFor("== Lumavex") +
                    "echo close >&3; wait"),
              0);
    const std::string firstOutput = ReadFile(root_ / "first");
    EXPECT_NE(firstOutput.find("the window is in the tray"), std::string::npos) << firstOutput;
    EXPECT_NE(firstOutput.find("== Lumavex"), std::string::npos) << firstOutput;
    EXPECT_EQ(ReadFile(root_ / "second-exit"), "0\n");
    EXPECT_EQ(ReadFile(root_ / "second"), "");
    // The second instance emptied the shared run log; the first one appended its restore.
    const std::string log = RunLog();
    EXPECT_NE(log.find("Refreshing from tray - 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Form1.Unload.6"), std::string::npos) << log;
}

} // namespace
} // namespace lmx::testing
