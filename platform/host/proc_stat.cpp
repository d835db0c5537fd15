// Only the emulation of Windows on a Wine prefix lives in platform/host: here the one reader of
// the kernel's /proc/<pid>/stat lines.
#include "platform/host/proc_stat.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform::host {

bool ReadProcStat(const std::string& pid, ProcStat& stat) {
    std::ifstream in("/proc/" + pid + "/stat", std::ios::binary);
    const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The command name in brackets may hold blanks and brackets: the fields start after the
    // last closing one, with the state (field 3).
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size())
        return false;
    stat.state = line[close + 2];
    stat.parent = static_cast<uint32_t>(std::strtoul(line.c_str() + close + 4, nullptr, 10));
    // Field n starts after the (n - 3)th blank that follows the state.
    size_t at = close + 2;
    int field = 3;
    const auto advanceTo = [&](int wanted) {
        for (; field < wanted && at != std::string::npos; ++field) {
            at = line.find(' ', at);
            if (at != std::string::npos)
                ++at;
        }
        return at != std::string::npos && at < line.size();
    };
    if (!advanceTo(22))
        return false;
    stat.startTime = std::strtoull(line.c_str() + at, nullptr, 10);
    stat.environmentStart = 0;
    stat.environmentEnd = 0;
    if (advanceTo(50)) {
        stat.environmentStart = std::strtoull(line.c_str() + at, nullptr, 10);
        if (advanceTo(51))
            stat.environmentEnd = std::strtoull(line.c_str() + at, nullptr, 10);
    }
    return true;
}

} // namespace platform::host
