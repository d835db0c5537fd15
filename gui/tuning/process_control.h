// Process control of lmx4: terminating a process with the debug privilege, opening a process
// with whatever rights it grants, switching a privilege of the program's token, testing
// whether a program runs, and running a command hidden while waiting for it a limited time.
//
// Every function catches its own failures and answers its neutral value (false, an invalid
// handle); none shows anything. Commands are a program and its arguments kept apart and joined
// with quoting, so no text from outside can become a further argument or another program.
#pragma once

#include "platform/errors.h"
#include "platform/process.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

/// Lets the window's pending events run; the main window installs its own, none runs before.
using PendingEventsPump = void (*)();
void SetPendingEventsPump(PendingEventsPump pump) noexcept;
void ProcessPendingEvents() noexcept;

/// How a process is opened (platform::OpenProcessHandle; tests give a stand-in that refuses
/// some rights, as a protected process does).
using ProcessOpener = std::function<platform::Win32Error(
    uint32_t processId, uint32_t access, bool inheritHandle, platform::KernelHandle& process)>;
/// The system's own opener.
const ProcessOpener& SystemProcessOpener();

/// Terminates a process (exit code 1) through OpenProcessPrivileged; true when it was
/// terminated. A process that grants no right to terminate answers false and keeps running.
/// An id the system does not know (an ended process, or on the host build one outside the
/// machine) is refused with a run log line that says so.
bool KillProcess(uint32_t processId, const ProcessOpener& open = SystemProcessOpener()) noexcept;

/// Opens a process with the debug privilege enabled for the time of the opening.
platform::KernelHandle
OpenProcessPrivileged(uint32_t processId,
                      const ProcessOpener& open = SystemProcessOpener()) noexcept;

/// Opens a process with the first of eight access masks it grants (all access first, no rights
/// and the right to duplicate handles last), letting window events run after each of the first
/// four refusals. Only the first mask includes the right to terminate.
platform::KernelHandle
OpenProcessAnyAccess(uint32_t processId,
                     const ProcessOpener& open = SystemProcessOpener()) noexcept;

/// The access masks OpenProcessAnyAccess tries, in order, with their inherit flags.
struct AccessTry {
    uint32_t access;
    bool inheritHandle;
};
inline constexpr AccessTry kAccessTries[] = {
    {platform::kProcessAllAccessLegacy, false},
    {platform::kProcessQueryInformation | platform::kProcessVmRead, false},
    {platform::kProcessQueryInformation | platform::kProcessVmRead, true},
    {platform::kProcessVmRead, false},
    {platform::kProcessQueryInformation, false},
    {platform::kStandardRightsRequired, false},
    {0, false},
    {platform::kProcessDupHandle, false},
};

/// Enables or disables a privilege of a token (opened with kTokenAdjustPrivileges and
/// kTokenQuery): true when the change was applied. A privilege the token does not hold is
/// not applied, and answers false.
bool SetTokenPrivilege(const platform::KernelHandle& token, std::string_view privilege,
                       bool enable) noexcept;

/// Whether a process runs whose executable file name equals exeName without regard to case
/// ("ZENDREL.EXE" matches "zendrel.exe"). Only file names are compared, so a name with a
/// folder never matches.
bool IsProcessRunning(std::string_view exeName) noexcept;

/// A program and its arguments, kept apart until they are joined with quoting.
struct CommandLine {
    std::string program;
    std::vector<std::string> arguments;
};

/// How long ShellAndWait waits for a command.
inline constexpr uint32_t kShellWaitMs = 20000;

/// Starts a command hidden and waits at most timeoutMs for it to end; a command still running
/// then keeps running, and nothing tells whether it ended in time. With log, the run log gets
/// "ShellAndWait opens program: " + the command line, and a failure to start is logged as an
/// error of "ShellAndWait".
void ShellAndWait(const CommandLine& command, bool log, uint32_t timeoutMs = kShellWaitMs) noexcept;

} // namespace lmx
