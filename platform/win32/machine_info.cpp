// Only Win32 calls and their translation live in platform/win32: here the machine's memory
// and processor.
#include "platform/machine_info.h"

#include <windows.h>

namespace platform {

Win32Error GetTotalPhysicalMemory(uint64_t& bytes) noexcept {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        const DWORD error = GetLastError();
        return error == 0 ? 31 : static_cast<Win32Error>(error);
    }
    bytes = status.ullTotalPhys;
    return kSuccess;
}

Win32Error GetProcessorAddressWidth(uint32_t& bits) noexcept {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_IA64:
    case 12: // PROCESSOR_ARCHITECTURE_ARM64
        bits = 64;
        return kSuccess;
    case PROCESSOR_ARCHITECTURE_INTEL:
    case PROCESSOR_ARCHITECTURE_ARM:
        bits = 32;
        return kSuccess;
    default:
        return 50; // ERROR_NOT_SUPPORTED: an architecture of unknown width
    }
}

} // namespace platform
