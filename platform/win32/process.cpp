// Only Win32 calls and their translation live in platform/win32: here processes.
#include "platform/process.h"

#include "platform/text.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
// windows.h names the A or W form LookupPrivilegeValue; the platform function has that name.
#undef LookupPrivilegeValue

#include <new>

namespace platform {
namespace {

// Copies each UTF-16 unit into a wchar_t one for one, which relies on wchar_t being 16 bits as on
// Windows.
std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// text must end in a NUL because wcslen finds the length. ListProcesses forces one into szExeFile
// before calling this.
std::string Narrow(const wchar_t* text) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), wcslen(text)));
}

Win32Error LastError() {
    const DWORD error = GetLastError();
    return error == 0 ? 31 /* ERROR_GEN_FAILURE */ : static_cast<Win32Error>(error);
}

/// Owns a kernel handle.
class Handle {
public:
    // Treats both nullptr and INVALID_HANDLE_VALUE as "no handle": OpenProcess fails with the
    // first, CreateToolhelp32Snapshot with the second. Copying is deleted so each handle is closed
    // exactly once.
    explicit Handle(HANDLE handle = nullptr) noexcept : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

/// CreateProcessW with a hidden window and no console window of its own.
Win32Error Launch(const std::string& commandLine, PROCESS_INFORMATION& info) {
    // Handles are not inherited. On success info holds a process and a thread handle, and the
    // caller must close both.
    std::wstring line = Wide(commandLine); // CreateProcessW may write into the command line
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info))
        return LastError();
    return kSuccess;
}

// A timeout is not an error: it gives {false, 0} with kSuccess. Any result other than signalled or
// timed out is reported through the last error. The exit code is read only after the process has
// ended.
Win32Error WaitFor(HANDLE process, uint32_t timeoutMs, WaitOutcome& outcome) {
    const DWORD result = WaitForSingleObject(process, timeoutMs);
    if (result == WAIT_TIMEOUT) {
        outcome = WaitOutcome{false, 0};
        return kSuccess;
    }
    if (result != WAIT_OBJECT_0)
        return LastError();
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code))
        return LastError();
    outcome = WaitOutcome{true, code};
    return kSuccess;
}

} // namespace

Win32Error ListProcesses(std::vector<ProcessEntry>& processes) noexcept {
    try {
        // A single snapshot, so the list shows the processes of that moment. The Handle closes it
        // on every return, including a bad_alloc thrown while the list is built.
        const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (snapshot.Get() == INVALID_HANDLE_VALUE)
            return LastError();
        std::vector<ProcessEntry> list;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
             more = Process32NextW(snapshot.Get(), &entry)) {
            ProcessEntry process;
            process.processId = entry.th32ProcessID;
            process.parentProcessId = entry.th32ParentProcessID;
            // Cuts the name at the array's last slot so Narrow's wcslen cannot run past szExeFile.
            entry.szExeFile[MAX_PATH - 1] = L'\0';
            process.exeFile = Narrow(entry.szExeFile);
            list.push_back(std::move(process));
        }
        // processes is replaced only after the walk ends. Process32NextW returning FALSE ends it,
        // whether at the end of the list or on an error.
        processes = std::move(list);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error StartHidden(const std::string& commandLine, uint32_t& processId) noexcept {
    try {
        PROCESS_INFORMATION info{};
        if (const Win32Error error = Launch(commandLine, info); error != kSuccess)
            return error;
        // Both handles are closed at once, so the caller holds only the id, and nothing here keeps
        // that process object open.
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        processId = info.dwProcessId;
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error StartHiddenAndWait(const std::string& commandLine, uint32_t timeoutMs,
                              WaitOutcome& outcome) noexcept {
    try {
        PROCESS_INFORMATION info{};
        if (const Win32Error error = Launch(commandLine, info); error != kSuccess)
            return error;
        CloseHandle(info.hThread);
        // The thread handle is not needed. The process handle goes into a Handle, so it is closed
        // on every path out of WaitFor.
        const Handle process(info.hProcess);
        return WaitFor(process.Get(), timeoutMs, outcome);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error WaitForProcessId(uint32_t processId, uint32_t timeoutMs, WaitOutcome& outcome) noexcept {
    // SYNCHRONIZE allows the wait and PROCESS_QUERY_INFORMATION allows GetExitCodeProcess in
    // WaitFor.
    const Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (process.Get() == nullptr)
        return LastError();
    return WaitFor(process.Get(), timeoutMs, outcome);
}

Win32Error TerminateProcessById(uint32_t processId, uint32_t exitCode) noexcept {
    const Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (process.Get() == nullptr)
        return LastError();
    if (!TerminateProcess(process.Get(), exitCode))
        return LastError();
    return kSuccess;
}

uint32_t CurrentProcessId() noexcept {
    return GetCurrentProcessId();
}

Win32Error GetOwnProcessCreationTime(uint64_t& fileTime) noexcept {
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
        return LastError();
    // Joins the two 32-bit halves into one 64-bit FILETIME count: high 1 and low 5 give
    // 4294967301.
    fileTime = (static_cast<uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    return kSuccess;
}

} // namespace platform

namespace platform {

// Zero stands for no handle. Resetting to zero makes a second Close do nothing.
void KernelHandle::Close() noexcept {
    if (handle_ != 0)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = 0;
}

Win32Error OpenProcessHandle(uint32_t processId, uint32_t access, bool inheritHandle,
                             KernelHandle& process) noexcept {
    const HANDLE handle = OpenProcess(access, inheritHandle ? TRUE : FALSE, processId);
    if (handle == nullptr)
        return LastError();
    // Ownership passes to process, whose Close later releases it.
    process.Reset(reinterpret_cast<uintptr_t>(handle));
    return kSuccess;
}

Win32Error TerminateProcessHandle(const KernelHandle& process, uint32_t exitCode) noexcept {
    // The handle is passed on unchecked. An empty KernelHandle reaches TerminateProcess as a null
    // handle, and its error comes back.
    if (!TerminateProcess(reinterpret_cast<HANDLE>(process.NativeHandle()), exitCode))
        return LastError();
    return kSuccess;
}

Win32Error OpenCurrentProcessToken(uint32_t access, KernelHandle& token) noexcept {
    HANDLE handle = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), access, &handle))
        return LastError();
    token.Reset(reinterpret_cast<uintptr_t>(handle));
    return kSuccess;
}

Win32Error LookupPrivilegeValue(std::string_view name, Luid& luid) noexcept {
    try {
        LUID value{};
        // The string_view is copied into a std::string because Wide takes one. This function's
        // name is freed by the #undef at the top.
        if (!LookupPrivilegeValueW(nullptr, Wide(std::string(name)).c_str(), &value))
            return LastError();
        luid = Luid{value.LowPart, value.HighPart};
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

// Changes one privilege. previous is optional, and without it no earlier state is asked for.
Win32Error AdjustTokenPrivilege(const KernelHandle& token, const Luid& luid, uint32_t attributes,
                                PrivilegeState* previous) noexcept {
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Luid.LowPart = luid.lowPart;
    wanted.Privileges[0].Luid.HighPart = luid.highPart;
    wanted.Privileges[0].Attributes = attributes;
    TOKEN_PRIVILEGES before{};
    DWORD beforeSize = sizeof before;
    // AdjustTokenPrivileges can succeed yet leave the privilege unassigned, and it reports that
    // only through the last error. Clearing it first keeps a stale ERROR_NOT_ALL_ASSIGNED from
    // being read.
    SetLastError(0);
    if (!AdjustTokenPrivileges(reinterpret_cast<HANDLE>(token.NativeHandle()), FALSE, &wanted,
                               previous != nullptr ? sizeof before : 0,
                               previous != nullptr ? &before : nullptr,
                               previous != nullptr ? &beforeSize : nullptr))
        return LastError();
    // Success with ERROR_NOT_ALL_ASSIGNED means the token does not hold the privilege.
    if (GetLastError() == ERROR_NOT_ALL_ASSIGNED)
        return kErrorNotAllAssigned;
    // The earlier state lists only privileges whose state changed. changed is therefore false when
    // the privilege already had these attributes, and attributes then reads 0.
    if (previous != nullptr) {
        previous->changed = before.PrivilegeCount > 0;
        previous->attributes = before.PrivilegeCount > 0 ? before.Privileges[0].Attributes : 0;
    }
    return kSuccess;
}

} // namespace platform
