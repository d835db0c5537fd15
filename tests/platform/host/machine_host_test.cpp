// The machine of the host build is one Wine prefix:
//  - a folder is a prefix only when wineboot made it one, and nothing is written into a
//    folder that is not (no registry file, no lock file, no window record);
//  - the processes of the machine are those whose environment names the prefix: a real
//    program named bandprobe.exe that runs with another prefix, or with none, is neither listed
//    nor opened, waited for or ended, and a process that runs another program (exec) is judged
//    by the environment of that program.
#include "platform/host/machine_processes.h"
#include "platform/host/proc_stat.h"
#include "platform/host/window_list.h"
#include "platform/host/wine_prefix.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/test_machine.h"
#include "tests/platform/host/host_test_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

using host_test::Contents;

/// Sets or removes an environment variable for the lifetime of the object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentVariable() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class HostMachine : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(machine_.PrefixDir()).parent_path() /
                ("lmx-machine-test-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        for (const pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(root_);
    }

    /// Starts a program with exactly this environment, outside the platform layer (as a user
    /// or another Wine prefix starts one); it is ended at the end of the test.
    pid_t Spawn(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
        std::vector<std::string> args = arguments;
        std::vector<std::string> env = environment;
        std::vector<char*> argv, envp;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0)
            << arguments[0];
        started_.push_back(pid);
        return pid;
    }

    /// A copy of sleep named bandprobe.exe, as a companion of another machine would be named.
    fs::path Bandprobe() {
        const fs::path exe = root_ / "bin" / "bandprobe.exe";
        if (!fs::exists(exe)) {
            fs::create_directories(exe.parent_path());
            fs::copy_file("/bin/sleep", exe);
        }
        return exe;
    }

    static std::string Listed(uint32_t processId) {
        std::vector<ProcessEntry> processes;
        EXPECT_EQ(ListProcesses(processes), kSuccess);
        for (const ProcessEntry& entry : processes) {
            if (entry.processId == processId)
                return entry.exeFile;
        }
        return {};
    }

    /// Waits up to 10 s until the process runs the program with its environment in place.
    static bool Runs(pid_t pid, const fs::path& program) {
        for (int i = 0; i < 200; ++i) {
            std::error_code error;
            host::ProcStat stat;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program &&
                host::ReadProcStat(std::to_string(pid), stat) && stat.environmentEnd != 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static bool Alive(pid_t pid) {
        return kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0;
    }

    ScratchMachine machine_;
    fs::path root_;
    std::vector<pid_t> started_;
};

TEST_F(HostMachine, OnlyAFolderThatWinebootMadeIsAPrefix) {
    EXPECT_TRUE(host::IsWinePrefix(machine_.PrefixDir()));
    std::string problem = "untouched";
    EXPECT_TRUE(MachineIsThere(problem));
    EXPECT_EQ(problem, "");

    const fs::path empty = root_ / "empty";
    const fs::path partial = root_ / "partial";
    fs::create_directories(empty);
    fs::create_directories(partial / "drive_c");
    std::ofstream(partial / "system.reg") << "WINE REGISTRY Version 2\n";
    fs::create_directories(root_ / "home" / ".wine");
    struct Case {
        const char* winePrefix; // null: unset
        const char* home;
        const char* named; // what the message names
        const char* lacking;
    } cases[] = {
        {"empty", "home", "empty", "it has no system.reg, user.reg, drive_c"},
        {"partial", "home", "partial", "it has no user.reg)"},
        {"missing", "home", "missing", "a folder that does not exist"},
        {nullptr, "home", "home/.wine", "it has no system.reg, user.reg, drive_c"},
        {nullptr, "nohome", "nohome/.wine", "a folder that does not exist"},
    };
    for (const Case& c : cases) {
        const std::string prefix = c.winePrefix ? (root_ / c.winePrefix).string() : "";
        EnvironmentVariable winePrefix("WINEPREFIX", c.winePrefix ? prefix.c_str() : nullptr);
        EnvironmentVariable home("HOME", (root_ / c.home).c_str());
        EXPECT_FALSE(MachineIsThere(problem)) << c.named;
        EXPECT_NE(problem.find((root_ / c.named).string()), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.lacking), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.winePrefix ? "WINEPREFIX names" : "WINEPREFIX is not set"),
                  std::string::npos)
            << problem;
    }
}

TEST_F(HostMachine, NothingIsWrittenIntoAFolderThatIsNoPrefix) {
    const fs::path empty = root_ / "empty";
    const fs::path halfMade = root_ / "half";
    fs::create_directories(empty);
    fs::create_directories(halfMade / "drive_c");
    std::ofstream(halfMade / "system.reg") << "WINE REGISTRY Version 2\n";
    for (const fs::path& folder : {empty, halfMade, root_ / "missing"}) {
        const std::vector<std::string> before = Contents(folder);
        EnvironmentVariable winePrefix("WINEPREFIX", folder.c_str());
        RegKey key;
        EXPECT_EQ(RegCreateKey(kHkeyCurrentUser, "Software\\Lumavex", kKeyAllAccess, key), 1016u)
            << folder;
        EXPECT_EQ(RegCreateKey(kHkeyLocalMachine, "Software\\Lumavex", kKeyAllAccess, key), 1016u);
        // Reading finds an empty registry.
        EXPECT_EQ(RegOpenKey(kHkeyLocalMachine, "Software", kKeyRead, key), kErrorFileNotFound);
        host::PublishWindowTitle("Lumavex");
        EXPECT_FALSE(host::FindWindowTitle("Lumavex"));
        EXPECT_EQ(Contents(folder), before) << folder;
    }

    // The machine itself takes the same writes.
    RegKey key;
    EXPECT_EQ(RegCreateKey(kHkeyCurrentUser, "Software\\Lumavex", kKeyAllAccess, key), kSuccess);
    host::PublishWindowTitle("Lumavex");
    EXPECT_TRUE(host::FindWindowTitle("Lumavex"));
    host::WithdrawWindowTitle();
}

TEST_F(HostMachine, AProgramOutsideThePrefixIsNeitherListedNorEnded) {
    const fs::path program = Bandprobe();
    // Another prefix, the same one by another spelling, and the default prefix of a HOME.
    const fs::path otherPrefix = root_ / "other-prefix";
    fs::create_directories(otherPrefix);
    fs::create_directory_symlink(machine_.PrefixDir(), root_ / "link-to-machine");
    fs::create_directories(root_ / "home-of-machine");
    fs::create_directory_symlink(machine_.PrefixDir(), root_ / "home-of-machine" / ".wine");
    const std::string path = "PATH=/usr/bin:/bin";
    struct Case {
        std::vector<std::string> environment;
        bool ofMachine;
    } cases[] = {
        {{path, "WINEPREFIX=" + otherPrefix.string()}, false},
        {{path, "HOME=" + root_.string()}, false},
        {{path}, false},
        {{}, false},
        {{path, "WINEPREFIX=" + machine_.PrefixDir() + "/"}, true},
        {{path, "WINEPREFIX=" + (root_ / "link-to-machine").string()}, true},
        {{path, "HOME=" + (root_ / "home-of-machine").string()}, true},
        {{path, "WINEPREFIX=", "HOME=" + (root_ / "home-of-machine").string()}, true},
        {{"WINEPREFIX=" + otherPrefix.string(), "WINEPREFIX=" + machine_.PrefixDir()}, false},
    };
    for (const Case& c : cases) {
        const std::string label = ::testing::PrintToString(c.environment);
        const pid_t pid = Spawn({program.string(), "60"}, c.environment);
        ASSERT_TRUE(Runs(pid, program)) << label;
        const uint32_t id = static_cast<uint32_t>(pid);
        if (c.ofMachine) {
            EXPECT_EQ(Listed(id), "bandprobe.exe") << label;
            ASSERT_EQ(TerminateProcessById(id, 1), kSuccess) << label;
            waitpid(pid, nullptr, 0);
            continue;
        }
        EXPECT_EQ(Listed(id), "") << label;
        KernelHandle handle;
        EXPECT_EQ(OpenProcessHandle(id, kProcessAllAccessLegacy, false, handle),
                  kErrorInvalidParameter)
            << label;
        EXPECT_EQ(OpenProcessHandle(id, kSynchronize, false, handle), kErrorInvalidParameter);
        WaitOutcome outcome;
        EXPECT_EQ(WaitForProcessId(id, 10, outcome), kErrorInvalidParameter) << label;
        EXPECT_EQ(TerminateProcessById(id, 1), kErrorInvalidParameter) << label;
        EXPECT_TRUE(Alive(pid)) << label << ": ended although it is not of the machine";
    }

    // The machine's own processes are there all the while: this one and what it starts.
    EXPECT_EQ(Listed(CurrentProcessId()), "platform_host_tests.exe");
    uint32_t child = 0;
    ASSERT_EQ(StartHidden("Z:" + program.string() + " 60", child), kSuccess);
    EXPECT_EQ(Listed(child), "bandprobe.exe");
    EXPECT_EQ(host::PrefixDirOfProcess(static_cast<pid_t>(child)),
              host::ResolvedFolder(machine_.PrefixDir()));
    EXPECT_EQ(TerminateProcessById(child, 0), kSuccess);
}

TEST_F(HostMachine, AProcessIsJudgedByTheProgramItRunsNow) {
    // A shell of the machine that, after a while, runs bandprobe.exe without the machine's
    // prefix in its environment (the same process id, a new program).
    const fs::path program = Bandprobe();
    const std::string script =
        "sleep 1; exec env -u WINEPREFIX HOME=/nonexistent '" + program.string() + "' 60";
    const pid_t pid = Spawn({"/bin/sh", "-c", script},
                            {"PATH=/usr/bin:/bin", "WINEPREFIX=" + machine_.PrefixDir()});
    const uint32_t id = static_cast<uint32_t>(pid);
    const fs::path shell = fs::canonical("/bin/sh");
    ASSERT_TRUE(Runs(pid, shell));
    EXPECT_EQ(Listed(id), shell.filename().string() + ".exe");
    ASSERT_TRUE(Runs(pid, program));
    EXPECT_EQ(Listed(id), "");
    EXPECT_EQ(TerminateProcessById(id, 1), kErrorInvalidParameter);
    EXPECT_TRUE(Alive(pid));
}

TEST_F(HostMachine, SocketsOfProcessesOutsideThePrefixAreNotListed) {
    // A listening socket held by a program outside the machine.
    const fs::path python = "/usr/bin/python3";
    if (!fs::exists(python))
        GTEST_SKIP() << "no python3";
    const pid_t pid = Spawn({python.string(), "-c",
                             "import socket, time\n"
                             "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
                             "open('" +
                                 (root_ / "ready").string() +
                                 "', 'w').close()\n"
                                 "time.sleep(60)\n"},
                            {"PATH=/usr/bin:/bin", "HOME=" + root_.string()});
    for (int i = 0; i < 200 && !fs::exists(root_ / "ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(root_ / "ready"));
    std::vector<NetworkEndpoint> endpoints;
    ASSERT_EQ(ListNetworkEndpoints(endpoints), kSuccess);
    for (const NetworkEndpoint& endpoint : endpoints)
        EXPECT_NE(endpoint.processId, static_cast<uint32_t>(pid));
}

} // namespace
} // namespace platform
