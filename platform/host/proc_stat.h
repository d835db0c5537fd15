// Only the emulation of Windows on a Wine prefix lives in platform/host: here the one reader of
// the kernel's /proc/<pid>/stat lines.
#pragma once

#include <cstdint>
#include <string>

namespace platform::host {

/// The fields of a process's stat line that the host uses.
struct ProcStat {
    char state = 0;         ///< Field 3: 'R', 'S', ... 'Z' for a zombie, 'X' when dead.
    uint32_t parent = 0;    ///< Field 4.
    uint64_t startTime = 0; ///< Field 22: clock ticks from boot to the process's start.
    /// Fields 50 and 51: where the process's environment lies in its memory. Every program the
    /// process runs (exec) gets a new place; 0 when the kernel does not tell (another user's).
    uint64_t environmentStart = 0;
    uint64_t environmentEnd = 0;
};

/// Reads /proc/<pid>/stat (pid "self": this process). False when the process is gone or the
/// line is not as the kernel writes it.
bool ReadProcStat(const std::string& pid, ProcStat& stat);

} // namespace platform::host
