// The host build's three programs and the machine they work on, run as a user runs them:
//  - lmx4, zendrel and bandprobe refuse a WINEPREFIX (or a default ~/.wine) that is not a Wine
//    prefix with a message and a non-zero exit code, and make nothing there;
//  - lmx4 starts the companion of its machine, which renders the page, while a program named
//    bandprobe.exe runs outside the machine.
#include "tests/platform/host/host_test_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lmx::testing {
namespace {

namespace fs = std::filesystem;

using host_test::Contents;
using host_test::Quoted;
using host_test::ReadFile;
using host_test::Shell;
using host_test::WriteFile;

class HostPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("lmx-host-programs-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        program_ = root_ / "Lumavex";
        fs::create_directories(program_ / "languages");
        fs::copy_file(LMX4_EXE, program_ / "lmx4");
        fs::copy_file(LMX_BANDPROBE_EXE, program_ / "bandprobe");
        fs::copy_file(LMX_ZENDREL_EXE, program_ / "zendrel");
    }

    void TearDown() override {
        for (const pid_t pid : outside_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // A companion that lmx4 started and that is still running (a failed test).
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) == program_ / "bandprobe")
                kill(std::atoi(entry.path().filename().c_str()), SIGKILL);
        }
        fs::remove_all(root_);
    }

    /// Starts a program named bandprobe.exe (a copy of sleep) with this environment, as a
    /// user or another Wine prefix would run one.
    pid_t StartOutside(const std::vector<std::string>& environment) {
        const fs::path exe = root_ / "elsewhere" / "bandprobe.exe";
        if (!fs::exists(exe)) {
            fs::create_directories(exe.parent_path());
            fs::copy_file("/bin/sleep", exe);
        }
        std::string path = exe.string(), seconds = "300";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
        outside_.push_back(pid);
        return pid;
    }

    fs::path root_;
    fs::path program_;
    std::vector<pid_t> outside_;
};

TEST_F(HostPrograms, RefuseAFolderThatIsNoPrefixAndMakeNothing) {
    struct Program {
        const char* name;
        const char* argument;
        int exitCode;
    } programs[] = {
        {"lmx4", "action:START_SCAN:", 2},
        {"bandprobe", "", 2},
        {"zendrel", "/a", 2}, // neither 0 (a refused command line) nor 1 (a run to the end)
    };
    const fs::path empty = root_ / "empty";
    const fs::path home = root_ / "home";
    struct Machine {
        std::string environment;
        fs::path watched;
        std::string told;
    } machines[] = {
        {"WINEPREFIX=" + Quoted(empty.string()) + " HOME=" + Quoted(home.string()), empty,
         "is not a Wine prefix (it has no system.reg, user.reg, drive_c)"},
        {"WINEPREFIX=" + Quoted((root_ / "missing").string()) + " HOME=" + Quoted(home.string()),
         root_ / "missing", "a folder that does not exist"},
        {"HOME=" + Quoted(home.string()), home, "Wine's default prefix is " + home.string()},
    };
    const fs::path work = root_ / "work";
    for (const Program& program : programs) {
        for (const Machine& machine : machines) {
            for (const fs::path& folder : {empty, home, work}) {
                fs::remove_all(folder);
                fs::create_directories(folder);
            }
            const std::vector<std::string> installed = Contents(program_);
            const std::string label = std::string(program.name) + " with " + machine.environment;
            const int code =
                Shell("cd " + Quoted(work.string()) + " && env -i PATH=/usr/bin:/bin " +
                      machine.environment + " " + Quoted((program_ / program.name).string()) + " " +
                      program.argument + " </dev/null >" + Quoted((root_ / "out").string()) +
                      " 2>" + Quoted((root_ / "err").string()));
            EXPECT_EQ(code, program.exitCode) << label;
            const std::string err = ReadFile(root_ / "err");
            EXPECT_TRUE(err.starts_with(std::string(program.name) + ": ")) << label << ": " << err;
            EXPECT_NE(err.find(machine.told), std::string::npos) << label << ": " << err;
            EXPECT_NE(err.find("wineboot"), std::string::npos) << err;
            EXPECT_EQ(ReadFile(root_ / "out"), "") << label;
            EXPECT_EQ(Contents(machine.watched), machine.watched == root_ / "missing"
                                                     ? std::vector<std::string>{"<missing>"}
                                                     : std::vector<std::string>{})
                << label;
            EXPECT_EQ(Contents(home), std::vector<std::string>{}) << label;
            EXPECT_EQ(Contents(work), std::vector<std::string>{}) << label;
            EXPECT_EQ(Contents(program_), installed) << label << ": nothing written beside it";
        }
    }
}

TEST_F(HostPrograms, Lmx4StartsItsCompanionWhileABandprobeRunsOutsideTheMachine) {
    const char* tmpl = std::getenv("LMX_TEMPLATE_PREFIX");
    if (tmpl == nullptr || !fs::exists(fs::path(tmpl) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix (LMX_TEMPLATE_PREFIX)";
    const fs::path prefix = root_ / "prefix";
    host_test::MakeMachine(prefix, tmpl);
    const fs::path languages = fs::path(std::getenv("LMX_SOURCE_DIR")) / "data" / "languages";
    for (const fs::directory_entry& entry : fs::directory_iterator(languages))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), program_ / "languages" / entry.path().filename());
    WriteFile(program_ / "config.ini", "[Main]\r\nlanguage=en_US\r\n");
    // The telemetry question was answered before: no box waits for an answer.
    const fs::path persistent = prefix / "drive_c" / "ProgramData" / "CorvantaToolsPersistent";
    fs::create_directories(persistent);
    WriteFile(persistent / "data.ini", "[Main]\r\ntelemetry_asked_explicitly=1\r\n");
    const fs::path tools = prefix / "drive_c" / "ProgramData" / "CorvantaTools";

    // A companion of another prefix, and a Unix program of that name outside any prefix.
    fs::create_directories(root_ / "other-prefix");
    const std::vector<pid_t> outside = {
        StartOutside({"PATH=/usr/bin:/bin", "WINEPREFIX=" + (root_ / "other-prefix").string()}),
        StartOutside({"PATH=/usr/bin:/bin", "HOME=" + root_.string()}),
    };

    // lmx4 reads its lines from a pipe that stays open until the page is there.
    const fs::path pipe = root_ / "pipe";
    ASSERT_EQ(Shell("mkfifo " + Quoted(pipe.string())), 0);
    const std::string start = "cd / && WINEPREFIX=" + Quoted(prefix.string()) + " timeout 120 " +
                              Quoted((program_ / "lmx4").string()) + " <" + Quoted(pipe.string()) +
                              " >" + Quoted((root_ / "output").string()) + " 2>&1 & exec 3>" +
                              Quoted(pipe.string()) + "; ";
    const std::string waitForPage = "for i in $(seq 600); do [ -s " +
                                    Quoted((tools / "index.htm").string()) +
                                    " ] && break; sleep 0.1; done; ";
    ASSERT_EQ(Shell(start + waitForPage + "echo close >&3; wait"), 0);

    const std::string log = ReadFile(program_ / "run.log");
    EXPECT_NE(log.find("ShellNoWait, running: "), std::string::npos) << log;
    EXPECT_NE(log.find("bandprobe.exe"), std::string::npos) << log;
    const std::string page = ReadFile(tools / "index.htm");
    EXPECT_NE(page.find("action:START_SCAN:"), std::string::npos)
        << "the companion rendered no page: " << ReadFile(root_ / "output");
    for (const pid_t pid : outside)
        EXPECT_TRUE(kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0)
            << "a program outside the machine was ended";
}

} // namespace
} // namespace lmx::testing
