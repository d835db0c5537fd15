// Processes as Windows gives them: starting command lines hidden, the process list, waiting
// for and terminating processes.
//
// Error contract: the result is kSuccess or the Win32 error code Windows answers; out-parameters
// are left untouched when a call fails. No function throws. Text is UTF-8.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// One entry of the process list (PROCESSENTRY32W).
struct ProcessEntry {
    uint32_t processId = 0;
    uint32_t parentProcessId = 0;
    /// The executable's file name as Process32 gives it ("zendrel.exe"), without a folder.
    std::string exeFile;
};

/// All running processes (CreateToolhelp32Snapshot with TH32CS_SNAPPROCESS, Process32First,
/// Process32Next), in the order the system lists them.
[[nodiscard]] Win32Error ListProcesses(std::vector<ProcessEntry>& processes) noexcept;

/// Starts a command line with a hidden window (CreateProcessW, SW_HIDE) and does not wait.
/// The first token of the command line is the program (quoted when it holds blanks; ".exe" is
/// added when it has no extension). Answers the new process id. A program that cannot be
/// found answers kErrorFileNotFound (kErrorPathNotFound for a missing folder).
[[nodiscard]] Win32Error StartHidden(const std::string& commandLine, uint32_t& processId) noexcept;

/// The outcome of waiting for a process.
struct WaitOutcome {
    /// True when the process ended within the time; false when the wait timed out (the
    /// process then keeps running).
    bool ended = false;
    /// The process's exit code when it ended.
    uint32_t exitCode = 0;
};

/// Starts a command line hidden as StartHidden does and waits at most timeoutMs milliseconds
/// for it to end.
[[nodiscard]] Win32Error StartHiddenAndWait(const std::string& commandLine, uint32_t timeoutMs,
                                            WaitOutcome& outcome) noexcept;

/// Waits at most timeoutMs milliseconds for the process with this id to end (OpenProcess with
/// SYNCHRONIZE and PROCESS_QUERY_INFORMATION, WaitForSingleObject). An id of no running
/// process answers kErrorInvalidParameter, as OpenProcess does.
[[nodiscard]] Win32Error WaitForProcessId(uint32_t processId, uint32_t timeoutMs,
                                          WaitOutcome& outcome) noexcept;

/// Terminates the process with this id (OpenProcess with PROCESS_TERMINATE, TerminateProcess)
/// with the given exit code. An id of no running process answers kErrorInvalidParameter.
[[nodiscard]] Win32Error TerminateProcessById(uint32_t processId, uint32_t exitCode) noexcept;

/// The id of the calling process.
uint32_t CurrentProcessId() noexcept;

} // namespace platform
