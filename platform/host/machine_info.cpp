// Only the emulation of Windows on a Wine prefix lives in platform/host: here the machine's
// memory and processor, as Linux reports them.
#include "platform/machine_info.h"

#include <fstream>
#include <new>
#include <string>

namespace platform {

Win32Error GetTotalPhysicalMemory(uint64_t& bytes) noexcept {
    try {
        std::ifstream in("/proc/meminfo");
        std::string name;
        uint64_t kilobytes = 0;
        std::string unit;
        while (in >> name >> kilobytes >> unit) {
            if (name == "MemTotal:") {
                bytes = kilobytes * 1024;
                return kSuccess;
            }
        }
        return 2; // ERROR_FILE_NOT_FOUND
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

Win32Error GetProcessorAddressWidth(uint32_t& bits) noexcept {
    bits = sizeof(void*) == 8 ? 64 : 32;
    return kSuccess;
}

} // namespace platform
