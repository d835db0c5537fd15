// Only the emulation of Windows on a Wine prefix lives in platform/host: here processes,
// listed from /proc and started with posix_spawn.
//
// A Windows program sees every process image as an executable file name such as
// "zendrel.exe"; the emulation shows a Unix program by the file name of its executable with
// ".exe" added when it has none, and a Wine process by the Windows program it runs. Only the
// processes of this machine exist for these calls (see machine_processes.h): any other is
// neither listed nor opened, waited for or ended, as Windows answers for an id it does not
// know. Programs started here carry the machine's prefix in their environment. Processes that
// have ended (zombies) are not listed. Children started here are reaped when they are waited
// for or listed; their exit code is kept for WaitForProcessId.
//
// Process handles remember the process's start time, so that a handle never reaches another
// process that got the same id later. The program's token is an administrator's: it holds the
// privileges an elevated administrator holds, in the states Windows gives them at start; a
// process of another user grants only the rights to query it and wait for it, because the host
// cannot signal it.
#include "platform/process.h"

#include "platform/host/file_time.h"
#include "platform/host/host_paths.h"
#include "platform/host/machine_processes.h"
#include "platform/host/proc_stat.h"
#include "platform/host/wine_prefix.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

/// What is known about a child started here.
struct Child {
    bool ended = false;
    uint32_t exitCode = 0;
    bool terminated = false;    ///< ended by TerminateProcessById
    uint32_t terminateCode = 0; ///< the exit code asked for then
};

std::mutex& ChildrenMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<pid_t, Child>& Children() {
    static std::map<pid_t, Child> children;
    return children;
}

/// Limits the memory kept for ended children that nobody asks about.
constexpr size_t kMaxEndedChildren = 256;

uint32_t ExitCodeOf(int status, const Child& child) {
    if (child.terminated)
        return child.terminateCode;
    if (WIFEXITED(status))
        return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 0;
}

/// Collects the status of every ended child started here (caller holds the mutex).
void ReapChildren() {
    auto& children = Children();
    size_t ended = 0;
    for (auto& [pid, child] : children) {
        if (child.ended) {
            ++ended;
            continue;
        }
        int status = 0;
        const pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
            child.ended = true;
            child.exitCode = ExitCodeOf(status, child);
            ++ended;
        } else if (result < 0 && errno == ECHILD) {
            child.ended = true; // reaped elsewhere: its code is lost
            ++ended;
        }
    }
    for (auto it = children.begin(); ended > kMaxEndedChildren && it != children.end();) {
        if (it->second.ended) {
            it = children.erase(it);
            --ended;
        } else {
            ++it;
        }
    }
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The stat line of a running process; false when it is gone, a zombie or dead.
bool ReadLiving(pid_t pid, host::ProcStat& stat) {
    return host::ReadProcStat(std::to_string(pid), stat) && stat.state != 'Z' && stat.state != 'X';
}

bool IsAlive(pid_t pid) {
    host::ProcStat stat;
    return ReadLiving(pid, stat);
}

/// Whether a running child started here has no environment yet (see machine_processes.h):
/// it carries the machine's prefix, so it is of the machine (caller holds the mutex).
bool ChildBeingSetUp(pid_t pid, const host::ProcStat& stat) {
    if (stat.environmentStart != 0 || stat.environmentEnd != 0)
        return false;
    const auto it = Children().find(pid);
    return it != Children().end() && !it->second.ended;
}

/// Whether a process belongs to this machine (caller holds the mutex).
bool OnMachine(const host::MachineProcesses& machine, pid_t pid, const host::ProcStat& stat) {
    return machine.Contains(pid, stat) || ChildBeingSetUp(pid, stat);
}

/// Whether a process runs and belongs to this machine (caller holds the mutex).
bool IsAliveOnMachine(pid_t pid, host::ProcStat& stat) {
    return ReadLiving(pid, stat) && OnMachine(host::MachineProcesses(), pid, stat);
}

bool IsAliveOnMachine(pid_t pid) {
    host::ProcStat stat;
    return IsAliveOnMachine(pid, stat);
}

/// This process's environment for a program it starts: the same, with WINEPREFIX naming the
/// machine's prefix by its absolute folder, so the program belongs to this machine wherever it
/// works and whatever HOME it is given.
std::vector<std::string> EnvironmentForChild() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("WINEPREFIX="))
            environment.emplace_back(*entry);
    }
    std::string prefix = host::WinePrefixDir();
    if (prefix.empty() || prefix[0] != '/')
        prefix = host::ResolvedFolder(prefix);
    environment.push_back("WINEPREFIX=" + prefix);
    return environment;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithExe(const std::string& name) {
    return name.size() >= 4 &&
           EqualsIgnoreCase(std::string_view(name).substr(name.size() - 4), ".exe");
}

/// The arguments of a process from /proc/<pid>/cmdline.
std::vector<std::string> ArgumentsOf(const std::string& dir) {
    const std::string cmdline = ReadWholeFile(dir + "/cmdline");
    std::vector<std::string> args;
    for (size_t start = 0; start < cmdline.size();) {
        const size_t end = cmdline.find('\0', start);
        args.push_back(
            cmdline.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return args;
}

/// The executable file name of a process as a Windows process list shows it; empty for kernel
/// threads, which have no executable.
std::string ExeFileOf(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string exe;
    char buffer[4096];
    const ssize_t length = readlink((dir + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (length > 0) {
        exe = BaseName(std::string(buffer, static_cast<size_t>(length)));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
    }
    if (exe.empty() || exe.rfind("wine", 0) == 0) {
        const std::vector<std::string> args = ArgumentsOf(dir);
        if (args.empty())
            return {}; // a kernel thread, or gone
        if (exe.empty())
            exe = BaseName(args[0]); // the executable cannot be read (another user's process)
        // Wine runs Windows programs in its own loader; the program is its first argument.
        for (const std::string& arg : args) {
            if (EndsWithExe(arg) || arg.find('\\') != std::string::npos) {
                exe = BaseName(arg);
                break;
            }
            if (!arg.empty() && BaseName(arg).rfind("wine", 0) != 0)
                break; // not a loader: the process is what its executable says
        }
    }
    if (exe.empty())
        return {};
    return EndsWithExe(exe) ? exe : exe + ".exe";
}

/// Splits a command line's arguments as the C run time of Windows programs does
/// (CommandLineToArgvW): blanks separate, quotes group, 2n backslashes before a quote give n
/// backslashes, 2n+1 give n and a literal quote.
std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> args;
    size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= text.size())
            break;
        std::string arg;
        bool quoted = false;
        while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                size_t count = 0;
                while (i < text.size() && text[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < text.size() && text[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (text[i] == '"') {
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += text[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

bool IsRunnableFile(const std::string& unixPath) {
    struct stat st {};
    return !unixPath.empty() && stat(unixPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The Unix file of a program named on a command line: the name as given, else with ".exe"
/// added (no extension) or removed (a host build's programs have none). A bare name is looked
/// for beside this program, in the current folder and along PATH.
std::string FindProgram(const std::string& program) {
    std::vector<std::string> spellings = {program};
    const std::string base = BaseName(program);
    if (base.find('.') == std::string::npos)
        spellings.push_back(program + ".exe");
    else if (EndsWithExe(program))
        spellings.push_back(program.substr(0, program.size() - 4));

    const bool hasFolder = program.find_first_of("\\/:") != std::string::npos;
    for (const std::string& spelling : spellings) {
        if (hasFolder) {
            const std::string unixPath = host::ResolveHostPath(spelling);
            if (IsRunnableFile(unixPath))
                return unixPath;
            continue;
        }
        std::vector<std::string> folders;
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            const std::string exe(self, static_cast<size_t>(length));
            folders.push_back(exe.substr(0, exe.rfind('/')));
        }
        folders.push_back(".");
        if (const char* path = std::getenv("PATH")) {
            std::string list = path;
            for (size_t start = 0; start <= list.size();) {
                const size_t end = std::min(list.find(':', start), list.size());
                if (end > start)
                    folders.push_back(list.substr(start, end - start));
                start = end + 1;
            }
        }
        for (const std::string& folder : folders) {
            const std::string candidate = folder + "/" + spelling;
            if (IsRunnableFile(candidate))
                return candidate;
        }
    }
    return {};
}

/// Splits off the program of a command line as CreateProcessW does: a quoted first token, or
/// else the shortest blank-separated prefix that names an existing program.
bool SplitProgram(const std::string& commandLine, std::string& program, std::string& unixPath,
                  std::string& rest) {
    size_t start = 0;
    while (start < commandLine.size() && (commandLine[start] == ' ' || commandLine[start] == '\t'))
        ++start;
    if (start < commandLine.size() && commandLine[start] == '"') {
        const size_t close = commandLine.find('"', start + 1);
        program = commandLine.substr(start + 1, close == std::string::npos ? std::string::npos
                                                                           : close - start - 1);
        rest = close == std::string::npos ? std::string() : commandLine.substr(close + 1);
        unixPath = FindProgram(program);
        return true;
    }
    size_t end = start;
    while (true) {
        end = commandLine.find_first_of(" \t", end);
        program =
            commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
        unixPath = FindProgram(program);
        if (!unixPath.empty() || end == std::string::npos) {
            rest = end == std::string::npos ? std::string() : commandLine.substr(end);
            if (unixPath.empty()) {
                // Nothing found: the program is the first token, as Windows reports it.
                const size_t first = commandLine.find_first_of(" \t", start);
                program = commandLine.substr(start, first == std::string::npos ? std::string::npos
                                                                               : first - start);
            }
            return true;
        }
        ++end;
    }
}

Win32Error Start(const std::string& commandLine, pid_t& pid) {
    std::string program;
    std::string unixPath;
    std::string rest;
    SplitProgram(commandLine, program, unixPath, rest);
    if (program.empty())
        return kErrorFileNotFound;
    if (unixPath.empty()) {
        if (program.find_first_of("\\/:") == std::string::npos)
            return kErrorFileNotFound;
        const std::string full = host::FullWindowsPath(program);
        return host::Win32ErrorFromErrno(ENOENT, full.empty() ? program : full);
    }
    std::vector<std::string> args = SplitArguments(rest);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A hidden program has no console, as CREATE_NO_WINDOW gives it on Windows: it must not
    // hold this program's standard input and output (a pipe a caller reads would stay open
    // while a companion runs on).
    struct NoStandardStreams {
        posix_spawn_file_actions_t actions;
        int error = posix_spawn_file_actions_init(&actions);
        ~NoStandardStreams() {
            if (error == 0)
                posix_spawn_file_actions_destroy(&actions);
        }
    } streams;
    for (int stream = 0; stream <= 2 && streams.error == 0; ++stream)
        streams.error = posix_spawn_file_actions_addopen(&streams.actions, stream, "/dev/null",
                                                         stream == 0 ? O_RDONLY : O_WRONLY, 0);
    if (streams.error != 0)
        return host::Win32ErrorFromErrno(streams.error, program);

    std::vector<std::string> environment = EnvironmentForChild();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::lock_guard<std::mutex> lock(ChildrenMutex());
    ReapChildren();
    const int error =
        posix_spawn(&pid, unixPath.c_str(), &streams.actions, nullptr, argv.data(), envp.data());
    if (error != 0) {
        if (error == ENOEXEC)
            return 193; // ERROR_BAD_EXE_FORMAT
        return host::Win32ErrorFromErrno(error, program);
    }
    Children()[pid] = Child{};
    return kSuccess;
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

uint64_t NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

/// Waits for a process, polling its state; a child started here is reaped for its exit code.
Win32Error Wait(pid_t pid, uint32_t timeoutMs, WaitOutcome& outcome) {
    const uint64_t start = NowMilliseconds();
    uint32_t pause = 1;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(ChildrenMutex());
            ReapChildren();
            auto& children = Children();
            if (const auto it = children.find(pid); it != children.end()) {
                if (it->second.ended) {
                    outcome = WaitOutcome{true, it->second.exitCode};
                    return kSuccess;
                }
            } else if (!IsAlive(pid)) {
                outcome = WaitOutcome{true, 0}; // not ours: its exit code cannot be read
                return kSuccess;
            }
        }
        const uint64_t elapsed = NowMilliseconds() - start;
        if (timeoutMs != 0xFFFFFFFF && elapsed >= timeoutMs) {
            outcome = WaitOutcome{false, 0};
            return kSuccess;
        }
        uint32_t step = pause;
        if (timeoutMs != 0xFFFFFFFF)
            step = static_cast<uint32_t>(std::min<uint64_t>(step, timeoutMs - elapsed));
        SleepMilliseconds(step);
        pause = std::min<uint32_t>(pause * 2, 20);
    }
}

} // namespace

Win32Error ListProcesses(std::vector<ProcessEntry>& processes) noexcept {
    try {
        std::lock_guard<std::mutex> lock(ChildrenMutex());
        ReapChildren();
        DIR* proc = opendir("/proc");
        if (proc == nullptr)
            return host::Win32ErrorFromErrno(errno, {});
        std::vector<pid_t> pids;
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && pid > 0)
                pids.push_back(static_cast<pid_t>(pid));
        }
        closedir(proc);
        std::sort(pids.begin(), pids.end());
        const host::MachineProcesses machine;
        std::vector<ProcessEntry> list;
        for (const pid_t pid : pids) {
            host::ProcStat stat;
            if (!ReadLiving(pid, stat) || !OnMachine(machine, pid, stat))
                continue;
            ProcessEntry entry;
            entry.processId = static_cast<uint32_t>(pid);
            entry.parentProcessId = stat.parent;
            entry.exeFile = ExeFileOf(pid);
            if (!entry.exeFile.empty())
                list.push_back(std::move(entry));
        }
        processes = std::move(list);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

Win32Error StartHidden(const std::string& commandLine, uint32_t& processId) noexcept {
    try {
        pid_t pid = 0;
        if (const Win32Error error = Start(commandLine, pid); error != kSuccess)
            return error;
        processId = static_cast<uint32_t>(pid);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

Win32Error StartHiddenAndWait(const std::string& commandLine, uint32_t timeoutMs,
                              WaitOutcome& outcome) noexcept {
    try {
        pid_t pid = 0;
        if (const Win32Error error = Start(commandLine, pid); error != kSuccess)
            return error;
        return Wait(pid, timeoutMs, outcome);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

Win32Error WaitForProcessId(uint32_t processId, uint32_t timeoutMs, WaitOutcome& outcome) noexcept {
    try {
        const pid_t pid = static_cast<pid_t>(processId);
        if (pid <= 0)
            return kErrorInvalidParameter;
        {
            std::lock_guard<std::mutex> lock(ChildrenMutex());
            ReapChildren();
            if (Children().count(pid) == 0 && !IsAliveOnMachine(pid))
                return kErrorInvalidParameter;
        }
        return Wait(pid, timeoutMs, outcome);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

Win32Error TerminateProcessById(uint32_t processId, uint32_t exitCode) noexcept {
    try {
        const pid_t pid = static_cast<pid_t>(processId);
        if (pid <= 0)
            return kErrorInvalidParameter;
        std::lock_guard<std::mutex> lock(ChildrenMutex());
        ReapChildren();
        auto& children = Children();
        const auto it = children.find(pid);
        if ((it != children.end() && it->second.ended) || !IsAliveOnMachine(pid))
            return kErrorInvalidParameter;
        if (it != children.end()) {
            it->second.terminated = true;
            it->second.terminateCode = exitCode;
        }
        if (kill(pid, SIGKILL) != 0)
            return errno == ESRCH ? kErrorInvalidParameter : kErrorAccessDenied;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

uint32_t CurrentProcessId() noexcept {
    return static_cast<uint32_t>(getpid());
}

Win32Error GetOwnProcessCreationTime(uint64_t& fileTime) noexcept {
    // The start in clock ticks since boot (field 22 of /proc/self/stat, after the name in
    // parentheses), turned into the wall clock by the time since boot now.
    try {
        host::ProcStat stat;
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        if (!host::ReadProcStat("self", stat) || ticksPerSecond <= 0)
            return kErrorInvalidData;
        const uint64_t startTicks = stat.startTime;
        timespec sinceBoot{}, wall{};
        clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
        clock_gettime(CLOCK_REALTIME, &wall);
        const int64_t nowSinceBoot100ns =
            static_cast<int64_t>(sinceBoot.tv_sec) * 10000000 + sinceBoot.tv_nsec / 100;
        const int64_t startSinceBoot100ns =
            static_cast<int64_t>(startTicks) * 10000000 / ticksPerSecond;
        const int64_t wall100ns = static_cast<int64_t>(wall.tv_sec) * 10000000 + wall.tv_nsec / 100;
        fileTime = host::kUnixEpochAsFileTime +
                   static_cast<uint64_t>(wall100ns - (nowSinceBoot100ns - startSinceBoot100ns));
        return kSuccess;
    } catch (const std::exception&) {
        return kErrorNotEnoughMemory;
    }
}

namespace {

/// What a host handle stands for.
struct HostObject {
    enum class Kind { Process, Token } kind = Kind::Process;
    uint32_t access = 0;
    pid_t pid = 0;
    uint64_t startTime = 0;
};

HostObject* ObjectOf(const KernelHandle& handle) {
    return reinterpret_cast<HostObject*>(handle.NativeHandle());
}

/// Rights that a process of another user grants: querying it and waiting for it.
constexpr uint32_t kQueryRights =
    kProcessQueryInformation | kProcessQueryLimitedInformation | kProcessVmRead | kSynchronize;

/// The process of a handle, when it is still the same process and still running.
bool SameProcessAlive(const HostObject& object) {
    host::ProcStat stat;
    return ReadLiving(object.pid, stat) && stat.startTime == object.startTime;
}

struct Privilege {
    std::string_view name;
    uint32_t luid;
    bool held;             ///< an elevated administrator's token holds it
    bool enabledByDefault; ///< and has it enabled from the start
};

// The privileges of the local system with the identifiers Windows gives them, and what an
// elevated administrator's token holds.
constexpr Privilege kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2, false, false},
    {"SeAssignPrimaryTokenPrivilege", 3, false, false},
    {"SeLockMemoryPrivilege", 4, false, false},
    {"SeIncreaseQuotaPrivilege", 5, true, false},
    {"SeMachineAccountPrivilege", 6, false, false},
    {"SeTcbPrivilege", 7, false, false},
    {"SeSecurityPrivilege", 8, true, false},
    {"SeTakeOwnershipPrivilege", 9, true, false},
    {"SeLoadDriverPrivilege", 10, true, false},
    {"SeSystemProfilePrivilege", 11, true, false},
    {"SeSystemtimePrivilege", 12, true, false},
    {"SeProfileSingleProcessPrivilege", 13, true, false},
    {"SeIncreaseBasePriorityPrivilege", 14, true, false},
    {"SeCreatePagefilePrivilege", 15, true, false},
    {"SeCreatePermanentPrivilege", 16, false, false},
    {"SeBackupPrivilege", 17, true, false},
    {"SeRestorePrivilege", 18, true, false},
    {"SeShutdownPrivilege", 19, true, false},
    {"SeDebugPrivilege", 20, true, false},
    {"SeAuditPrivilege", 21, false, false},
    {"SeSystemEnvironmentPrivilege", 22, true, false},
    {"SeChangeNotifyPrivilege", 23, true, true},
    {"SeRemoteShutdownPrivilege", 24, true, false},
    {"SeUndockPrivilege", 25, true, false},
    {"SeSyncAgentPrivilege", 26, false, false},
    {"SeEnableDelegationPrivilege", 27, false, false},
    {"SeManageVolumePrivilege", 28, true, false},
    {"SeImpersonatePrivilege", 29, true, true},
    {"SeCreateGlobalPrivilege", 30, true, true},
    {"SeTrustedCredManAccessPrivilege", 31, false, false},
    {"SeRelabelPrivilege", 32, false, false},
    {"SeIncreaseWorkingSetPrivilege", 33, true, false},
    {"SeTimeZonePrivilege", 34, true, false},
    {"SeCreateSymbolicLinkPrivilege", 35, true, false},
    {"SeDelegateSessionUserImpersonatePrivilege", 36, true, false},
};

/// The enabled privileges of this process's token, by identifier.
std::set<uint32_t>& EnabledPrivileges() {
    static std::set<uint32_t> enabled = [] {
        std::set<uint32_t> initial;
        for (const Privilege& privilege : kPrivileges) {
            if (privilege.enabledByDefault)
                initial.insert(privilege.luid);
        }
        return initial;
    }();
    return enabled;
}

const Privilege* PrivilegeById(const Luid& luid) {
    if (luid.highPart != 0)
        return nullptr;
    for (const Privilege& privilege : kPrivileges) {
        if (privilege.luid == luid.lowPart)
            return &privilege;
    }
    return nullptr;
}

} // namespace

void KernelHandle::Close() noexcept {
    delete reinterpret_cast<HostObject*>(handle_);
    handle_ = 0;
}

Win32Error OpenProcessHandle(uint32_t processId, uint32_t access, bool /*inheritHandle*/,
                             KernelHandle& process) noexcept {
    try {
        const pid_t pid = static_cast<pid_t>(processId);
        if (pid <= 0)
            return kErrorInvalidParameter;
        HostObject object;
        object.kind = HostObject::Kind::Process;
        object.access = access;
        object.pid = pid;
        {
            std::lock_guard<std::mutex> lock(ChildrenMutex());
            ReapChildren();
            host::ProcStat stat;
            if (!IsAliveOnMachine(pid, stat))
                return kErrorInvalidParameter;
            object.startTime = stat.startTime;
        }
        if (kill(pid, 0) != 0 && errno == EPERM && (access & ~kQueryRights) != 0)
            return kErrorAccessDenied;
        process.Reset(reinterpret_cast<uintptr_t>(new HostObject(object)));
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

Win32Error TerminateProcessHandle(const KernelHandle& process, uint32_t exitCode) noexcept {
    try {
        const HostObject* object = ObjectOf(process);
        if (object == nullptr || object->kind != HostObject::Kind::Process)
            return kErrorInvalidHandle;
        if ((object->access & kProcessTerminate) == 0)
            return kErrorAccessDenied;
        std::lock_guard<std::mutex> lock(ChildrenMutex());
        ReapChildren();
        auto& children = Children();
        const auto it = children.find(object->pid);
        if ((it != children.end() && it->second.ended) || !SameProcessAlive(*object))
            return kErrorAccessDenied; // a process that has ended cannot be terminated
        if (it != children.end()) {
            it->second.terminated = true;
            it->second.terminateCode = exitCode;
        }
        if (kill(object->pid, SIGKILL) != 0)
            return kErrorAccessDenied;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

Win32Error OpenCurrentProcessToken(uint32_t access, KernelHandle& token) noexcept {
    HostObject* object = new (std::nothrow) HostObject;
    if (object == nullptr)
        return kErrorNotEnoughMemory;
    object->kind = HostObject::Kind::Token;
    object->access = access;
    object->pid = getpid();
    token.Reset(reinterpret_cast<uintptr_t>(object));
    return kSuccess;
}

Win32Error LookupPrivilegeValue(std::string_view name, Luid& luid) noexcept {
    for (const Privilege& privilege : kPrivileges) {
        if (EqualsIgnoreCase(privilege.name, name)) {
            luid = Luid{privilege.luid, 0};
            return kSuccess;
        }
    }
    return kErrorNoSuchPrivilege;
}

Win32Error AdjustTokenPrivilege(const KernelHandle& token, const Luid& luid, uint32_t attributes,
                                PrivilegeState* previous) noexcept {
    try {
        const HostObject* object = ObjectOf(token);
        if (object == nullptr || object->kind != HostObject::Kind::Token)
            return kErrorInvalidHandle;
        if ((object->access & kTokenAdjustPrivileges) == 0 ||
            (previous != nullptr && (object->access & kTokenQuery) == 0))
            return kErrorAccessDenied;
        const Privilege* privilege = PrivilegeById(luid);
        if (privilege == nullptr || !privilege->held)
            return kErrorNotAllAssigned;
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        std::set<uint32_t>& enabled = EnabledPrivileges();
        const bool wasEnabled = enabled.count(luid.lowPart) != 0;
        const bool enable = (attributes & kSePrivilegeEnabled) != 0;
        if (previous != nullptr) {
            *previous = PrivilegeState{};
            if (wasEnabled != enable) {
                previous->changed = true;
                previous->attributes =
                    (wasEnabled ? kSePrivilegeEnabled : 0) |
                    (privilege->enabledByDefault ? kSePrivilegeEnabledByDefault : 0);
            }
        }
        if (enable)
            enabled.insert(luid.lowPart);
        else
            enabled.erase(luid.lowPart);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return 31; // ERROR_GEN_FAILURE
    }
}

} // namespace platform
