// Only the emulation of Windows on a Wine prefix lives in platform/host: here the top-level
// window list, kept as one small file per process in the prefix folder.
#include "platform/host/window_list.h"

#include "platform/host/proc_stat.h"
#include "platform/host/wine_prefix.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::host {
namespace {

namespace fs = std::filesystem;

fs::path RecordFolder() {
    return fs::path(WinePrefixDir()) / ".lumavex-windows";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The start time of a running process (field 22 of /proc/<pid>/stat); empty when it is gone.
std::string StartTimeOf(const std::string& pid) {
    ProcStat stat;
    return ReadProcStat(pid, stat) ? std::to_string(stat.startTime) : std::string();
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

void PublishWindowTitle(const std::string& title) noexcept {
    try {
        // Nothing is made in a folder that is not a Wine prefix.
        if (!IsWinePrefix(WinePrefixDir()))
            return;
        const std::string pid = std::to_string(getpid());
        const fs::path folder = RecordFolder();
        std::error_code error;
        fs::create_directory(folder, error);
        // Written beside and renamed into place, so a reader never sees half a record.
        const fs::path temporary = folder / (pid + ".new");
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << StartTimeOf(pid) << '\n' << title;
            if (!out)
                return;
        }
        fs::rename(temporary, folder / pid, error);
    } catch (...) {
    }
}

void WithdrawWindowTitle() noexcept {
    try {
        std::error_code error;
        fs::remove(RecordFolder() / std::to_string(getpid()), error);
    } catch (...) {
    }
}

bool FindWindowTitle(const std::string& title) noexcept {
    try {
        std::error_code error;
        bool found = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(RecordFolder(), error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string record = ReadFile(entry.path());
            const size_t end = record.find('\n');
            const std::string startTime = StartTimeOf(pid);
            if (end == std::string::npos || startTime.empty() ||
                record.compare(0, end, startTime) != 0) {
                std::error_code ignored;
                fs::remove(entry.path(), ignored); // stale: its process has ended
                continue;
            }
            if (SameIgnoringAsciiCase(record.substr(end + 1), title))
                found = true;
        }
        return found;
    } catch (...) {
        return false;
    }
}

} // namespace platform::host
