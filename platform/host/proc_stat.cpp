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
    size_t at = close + 2;
    for (int field = 3; field < 22 && at != std::string::npos; ++field) {
        at = line.find(' ', at);
        if (at != std::string::npos)
            ++at;
    }
    if (at == std::string::npos || at >= line.size())
        return false;
    stat.startTime = std::strtoull(line.c_str() + at, nullptr, 10);
    return true;
}

} // namespace platform::host
