// Process control: kill, privileged and any-access opening, token privileges, the running
// test and the hidden command with its wait.
#include "gui/tuning/process_control.h"

#include "gui/core/logs.h"
#include "platform/text.h"

#include <iterator>
#include <string>

namespace lmx {
namespace {

PendingEventsPump& Pump() {
    static PendingEventsPump pump = nullptr;
    return pump;
}

constexpr std::string_view kDebugPrivilege = "SeDebugPrivilege";

/// OpenProcessAnyAccess, telling what the first try answered.
platform::KernelHandle OpenAnyAccess(uint32_t processId, const ProcessOpener& open,
                                     platform::Win32Error& firstError) {
    firstError = platform::kSuccess;
    for (size_t i = 0; i < std::size(kAccessTries); ++i) {
        platform::KernelHandle process;
        const platform::Win32Error error =
            open(processId, kAccessTries[i].access, kAccessTries[i].inheritHandle, process);
        if (i == 0)
            firstError = error;
        if (error == platform::kSuccess && process.Valid())
            return process;
        if (i < 4)
            ProcessPendingEvents();
    }
    return {};
}

/// OpenProcessPrivileged, telling what the first try to open answered.
platform::KernelHandle OpenPrivileged(uint32_t processId, const ProcessOpener& open,
                                      platform::Win32Error& firstError) {
    platform::KernelHandle token;
    const bool haveToken =
        platform::OpenCurrentProcessToken(platform::kTokenAdjustPrivileges | platform::kTokenQuery,
                                          token) == platform::kSuccess;
    if (haveToken)
        SetTokenPrivilege(token, kDebugPrivilege, true);
    platform::KernelHandle process = OpenAnyAccess(processId, open, firstError);
    if (haveToken)
        SetTokenPrivilege(token, kDebugPrivilege, false);
    return process;
}

} // namespace

void SetPendingEventsPump(PendingEventsPump pump) noexcept {
    Pump() = pump;
}

void ProcessPendingEvents() noexcept {
    if (Pump() != nullptr)
        Pump()();
}

const ProcessOpener& SystemProcessOpener() {
    static const ProcessOpener opener = [](uint32_t processId, uint32_t access, bool inherit,
                                           platform::KernelHandle& process) {
        return platform::OpenProcessHandle(processId, access, inherit, process);
    };
    return opener;
}

bool KillProcess(uint32_t processId, const ProcessOpener& open) noexcept {
    try {
        platform::Win32Error firstError = platform::kSuccess;
        const platform::KernelHandle process = OpenPrivileged(processId, open, firstError);
        if (!process.Valid()) {
            // The system knows no such process: it has ended, or it runs outside this
            // machine (on the host build, a Unix process that is not of the Wine prefix).
            if (firstError == platform::kErrorInvalidParameter)
                WriteRunLog("KillProcess: process " + std::to_string(processId) +
                            " is not a process of this machine; nothing was ended");
            return false;
        }
        // A handle from a later try of OpenProcessAnyAccess lacks the right to terminate.
        return platform::TerminateProcessHandle(process, 1) == platform::kSuccess;
    } catch (...) {
        return false;
    }
}

platform::KernelHandle OpenProcessPrivileged(uint32_t processId,
                                             const ProcessOpener& open) noexcept {
    try {
        platform::Win32Error firstError = platform::kSuccess;
        return OpenPrivileged(processId, open, firstError);
    } catch (...) {
        return {};
    }
}

platform::KernelHandle OpenProcessAnyAccess(uint32_t processId,
                                            const ProcessOpener& open) noexcept {
    try {
        platform::Win32Error firstError = platform::kSuccess;
        return OpenAnyAccess(processId, open, firstError);
    } catch (...) {
        return {};
    }
}

bool SetTokenPrivilege(const platform::KernelHandle& token, std::string_view privilege,
                       bool enable) noexcept {
    try {
        platform::Luid luid;
        if (platform::LookupPrivilegeValue(privilege, luid) != platform::kSuccess)
            return false;
        // A first change to "disabled" tells the state before; the wanted state is that one
        // with the enabled bit set or cleared.
        platform::PrivilegeState previous;
        (void)platform::AdjustTokenPrivilege(token, luid, 0, &previous);
        uint32_t attributes = previous.changed ? previous.attributes : 0;
        if (enable)
            attributes |= platform::kSePrivilegeEnabled;
        else
            attributes &= ~platform::kSePrivilegeEnabled;
        return platform::AdjustTokenPrivilege(token, luid, attributes, nullptr) ==
               platform::kSuccess;
    } catch (...) {
        return false;
    }
}

bool IsProcessRunning(std::string_view exeName) noexcept {
    try {
        std::vector<platform::ProcessEntry> processes;
        if (platform::ListProcesses(processes) != platform::kSuccess)
            return false;
        for (const platform::ProcessEntry& entry : processes) {
            std::string_view name = entry.exeFile;
            name = name.substr(0, name.find('\0'));
            if (const size_t slash = name.rfind('\\'); slash != std::string_view::npos)
                name = name.substr(slash + 1);
            if (platform::EqualsIgnoreCase(name, exeName))
                return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

void ShellAndWait(const CommandLine& command, bool log, uint32_t timeoutMs) noexcept {
    try {
        std::string line;
        if (const platform::Win32Error error =
                platform::QuoteCommandLine(command.program, command.arguments, line);
            error != platform::kSuccess) {
            if (log)
                LogError("ShellAndWait", Win32Failure(error));
            return;
        }
        if (log)
            WriteRunLog("ShellAndWait opens program: " + line);
        uint32_t processId = 0;
        if (const platform::Win32Error error = platform::StartHidden(line, processId);
            error != platform::kSuccess) {
            if (log)
                LogError("ShellAndWait", Win32Failure(error));
            return;
        }
        ProcessPendingEvents();
        // The wait opens the process with SYNCHRONIZE and PROCESS_QUERY_INFORMATION; a process
        // that has already ended cannot be opened and is not waited for.
        platform::WaitOutcome outcome;
        if (platform::WaitForProcessId(processId, timeoutMs, outcome) == platform::kSuccess)
            ProcessPendingEvents();
    } catch (...) {
        if (log)
            LogError("ShellAndWait", OwnFailure(kFailureUnexpected));
    }
}

} // namespace lmx
