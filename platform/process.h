// Processes as Windows gives them: starting command lines hidden, the process list, waiting
// for and terminating processes, process handles with an access mask, and the privileges of
// the program's own token.
//
// Error contract: the result is kSuccess or the Win32 error code Windows answers; out-parameters
// are left untouched when a call fails. No function throws. Text is UTF-8.
//
// The processes are those of the machine. On the host build that is a Wine prefix: a Unix
// process belongs to it when its environment names the prefix (WINEPREFIX, else the default
// prefix of its HOME), as Wine's processes of the prefix and the programs started here do. Any
// other process is not listed, and its id is answered as Windows answers an id of no process.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// One entry of the process list (PROCESSENTRY32W).
struct ProcessEntry {
    uint32_t processId = 0;
    uint32_t parentProcessId = 0;
    /// The executable's file name as Process32 gives it ("zendrel.exe"), without a folder.
    std::string exeFile;
};

/// All running processes of the machine (CreateToolhelp32Snapshot with TH32CS_SNAPPROCESS,
/// Process32First, Process32Next), in the order the system lists them.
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

/// When the calling process was created, as a FILETIME in UTC (GetProcessTimes). A file
/// written after another process started this one has a later write time.
[[nodiscard]] Win32Error GetOwnProcessCreationTime(uint64_t& fileTime) noexcept;

/// Joins a program and its arguments into one command line that the program splits back into
/// exactly these pieces (CommandLineToArgvW's rules): a piece holding a blank, a tab or a quote,
/// or an empty one, is quoted, with its quotes and the backslashes before them escaped. A
/// program name holding a quote (no file name does) answers kErrorInvalidName.
[[nodiscard]] Win32Error QuoteCommandLine(std::string_view program,
                                          const std::vector<std::string>& arguments,
                                          std::string& commandLine);

// Access rights of processes and tokens, by their Windows values.
inline constexpr uint32_t kProcessTerminate = 0x0001;
inline constexpr uint32_t kProcessVmRead = 0x0010;
inline constexpr uint32_t kProcessDupHandle = 0x0040;
inline constexpr uint32_t kProcessQueryInformation = 0x0400;
inline constexpr uint32_t kProcessQueryLimitedInformation = 0x1000;
inline constexpr uint32_t kStandardRightsRequired = 0x000F0000;
inline constexpr uint32_t kSynchronize = 0x00100000;
/// PROCESS_ALL_ACCESS as systems before Vista define it (and programs built for them use).
inline constexpr uint32_t kProcessAllAccessLegacy = 0x001F0FFF;
inline constexpr uint32_t kTokenQuery = 0x0008;
inline constexpr uint32_t kTokenAdjustPrivileges = 0x0020;

/// Privilege attributes.
inline constexpr uint32_t kSePrivilegeEnabledByDefault = 0x1;
inline constexpr uint32_t kSePrivilegeEnabled = 0x2;

inline constexpr Win32Error kErrorNotAllAssigned = 1300;
inline constexpr Win32Error kErrorNoSuchPrivilege = 1313;

/// An open process or token handle. Owns it (closed by the destructor, CloseHandle), move-only.
class KernelHandle {
public:
    KernelHandle() noexcept = default;
    ~KernelHandle() { Close(); }
    KernelHandle(KernelHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    KernelHandle& operator=(KernelHandle&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            other.handle_ = 0;
        }
        return *this;
    }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;

    bool Valid() const noexcept { return handle_ != 0; }
    void Close() noexcept;
    /// The implementation's handle; only the platform implementation interprets it.
    uintptr_t NativeHandle() const noexcept { return handle_; }
    /// Takes ownership of an implementation handle (platform implementation only).
    void Reset(uintptr_t handle) noexcept {
        Close();
        handle_ = handle;
    }

private:
    uintptr_t handle_ = 0;
};

/// Opens a process with an access mask (OpenProcess). An id of no running process answers
/// kErrorInvalidParameter; rights the caller may not have answer kErrorAccessDenied.
[[nodiscard]] Win32Error OpenProcessHandle(uint32_t processId, uint32_t access, bool inheritHandle,
                                           KernelHandle& process) noexcept;

/// Terminates the process of a handle (TerminateProcess). A handle without
/// kProcessTerminate answers kErrorAccessDenied, and so does one of a process that has already
/// ended (Wine answers success there).
[[nodiscard]] Win32Error TerminateProcessHandle(const KernelHandle& process,
                                                uint32_t exitCode) noexcept;

/// A locally unique identifier of a privilege.
struct Luid {
    uint32_t lowPart = 0;
    int32_t highPart = 0;
    bool operator==(const Luid&) const = default;
};

/// Opens the calling process's own token (OpenProcessToken of GetCurrentProcess).
[[nodiscard]] Win32Error OpenCurrentProcessToken(uint32_t access, KernelHandle& token) noexcept;

/// The identifier of a privilege by its name, such as "SeDebugPrivilege", on the local system
/// (LookupPrivilegeValueW; names compared without regard to case). An unknown name answers
/// kErrorNoSuchPrivilege.
[[nodiscard]] Win32Error LookupPrivilegeValue(std::string_view name, Luid& luid) noexcept;

/// What AdjustTokenPrivilege reports about the state before the change (its PreviousState).
struct PrivilegeState {
    /// False when the call changed nothing (PreviousState holds no privilege).
    bool changed = false;
    /// The privilege's attributes before the change, when changed.
    uint32_t attributes = 0;
};

/// Sets one privilege of a token to the attributes given (AdjustTokenPrivileges with one
/// privilege; kSePrivilegeEnabled enables it, 0 disables it). previous, when given, receives
/// the state before (Windows reports only a privilege the call changed, Wine also one it left
/// as it was); asking for it needs kTokenQuery besides kTokenAdjustPrivileges. A
/// privilege the token does not hold answers kErrorNotAllAssigned (Windows reports success
/// and sets that code as the last error) and changes nothing.
[[nodiscard]] Win32Error AdjustTokenPrivilege(const KernelHandle& token, const Luid& luid,
                                              uint32_t attributes,
                                              PrivilegeState* previous) noexcept;

} // namespace platform
