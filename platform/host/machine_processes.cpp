// Only the emulation of Windows on a Wine prefix lives in platform/host: here the line between
// the processes of this machine and the rest of the Unix system.
#include "platform/host/machine_processes.h"

#include "platform/host/wine_prefix.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace platform::host {
namespace {

/// What a process's environment named, for one program it ran.
struct KnownProcess {
    uint64_t startTime = 0;
    uint64_t environmentStart = 0;
    uint64_t environmentEnd = 0;
    std::string prefixDir;
};

/// Processes come and go; past this many remembered ones the memory starts anew.
constexpr size_t kMaxKnownProcesses = 8192;

std::mutex& KnownMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<pid_t, KnownProcess>& Known() {
    static auto* known = new std::unordered_map<pid_t, KnownProcess>; // used until exit
    return *known;
}

/// The whole file; false when it cannot be opened or read.
bool ReadProcFile(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[16384];
    bool ok = true;
    while (true) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return ok;
}

} // namespace

std::string PrefixDirOfProcess(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string environment;
    if (!ReadProcFile(dir + "/environ", environment) || environment.empty())
        return {};
    std::string winePrefix;
    std::string home;
    bool haveWinePrefix = false;
    bool haveHome = false;
    for (size_t start = 0; start < environment.size();) {
        size_t end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        const std::string_view entry(environment.data() + start, end - start);
        // The first definition of a name counts, as getenv finds it.
        if (!haveWinePrefix && entry.starts_with("WINEPREFIX=")) {
            winePrefix = entry.substr(11);
            haveWinePrefix = true;
        } else if (!haveHome && entry.starts_with("HOME=")) {
            home = entry.substr(5);
            haveHome = true;
        }
        start = end + 1;
    }
    const std::string named = PrefixDirNamedBy(haveWinePrefix ? winePrefix.c_str() : nullptr,
                                               haveHome ? home.c_str() : nullptr);
    // A relative folder is the process's own: seen through its current folder.
    return ResolvedFolder(named, dir + "/cwd");
}

MachineProcesses::MachineProcesses()
    : prefixDir_(ResolvedFolder(WinePrefixDir())), self_(getpid()) {}

bool MachineProcesses::Contains(pid_t pid, const ProcStat& stat) const {
    if (pid == self_)
        return true;
    {
        std::lock_guard<std::mutex> lock(KnownMutex());
        const auto& known = Known();
        if (const auto it = known.find(pid); it != known.end() &&
                                             it->second.startTime == stat.startTime &&
                                             it->second.environmentStart == stat.environmentStart &&
                                             it->second.environmentEnd == stat.environmentEnd)
            return !it->second.prefixDir.empty() && it->second.prefixDir == prefixDir_;
    }
    KnownProcess process{stat.startTime, stat.environmentStart, stat.environmentEnd,
                         PrefixDirOfProcess(pid)};
    const bool contained = !process.prefixDir.empty() && process.prefixDir == prefixDir_;
    // Without the environment's place the answer is not for keeps: another user's process, or
    // one whose new program is being set up.
    if (stat.environmentStart == 0 && stat.environmentEnd == 0)
        return contained;
    std::lock_guard<std::mutex> lock(KnownMutex());
    auto& known = Known();
    if (known.size() >= kMaxKnownProcesses)
        known.clear();
    known[pid] = std::move(process);
    return contained;
}

} // namespace platform::host
