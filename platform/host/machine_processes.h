// Only the emulation of Windows on a Wine prefix lives in platform/host: here the line between
// the processes of this machine and the rest of the Unix system.
#pragma once

#include "platform/host/proc_stat.h"

#include <string>
#include <sys/types.h>

namespace platform::host {

/// The processes of this machine are those whose environment names its prefix (WINEPREFIX,
/// else the default prefix of their HOME), the folders compared with their links resolved:
/// Wine's processes of the prefix and the programs started here. This process always belongs
/// to it; a process whose environment cannot be read (another user's, a kernel thread) never
/// does. A process's environment is read once for each program it runs: its stat line tells
/// where the environment lies, which changes with every exec.
///
/// The kernel lets a starter go on before the started program's environment is in place: for
/// that moment the process has no environment (its stat line tells no place for it), and
/// only its starter knows that it is of the machine.
class MachineProcesses {
public:
    /// Takes the machine's prefix as this process's environment names it now.
    MachineProcesses();

    /// Whether the process with this id and this stat line (read just before) belongs to the
    /// machine.
    bool Contains(pid_t pid, const ProcStat& stat) const;

    /// The prefix folder, resolved.
    const std::string& PrefixDir() const { return prefixDir_; }

private:
    std::string prefixDir_;
    pid_t self_;
};

/// The prefix folder that a process's environment names, resolved as MachineProcesses
/// compares it; empty when the environment cannot be read or is empty.
std::string PrefixDirOfProcess(pid_t pid);

} // namespace platform::host
