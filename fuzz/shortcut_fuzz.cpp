// Fuzz target of the shell-link reader: any bytes answer kSuccess or kErrorInvalidData, read
// only inside the bytes given (the sanitizers watch that), leave the fields untouched on
// failure and answer texts no longer than the shell's buffers hold.
#include "platform/host/shell_link.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

/// Characters of a UTF-8 text as UTF-16 units: four-byte sequences take two.
size_t Units(const std::string& text) {
    size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    ShortcutInfo info;
    info.target = "untouched";
    const Win32Error error = host::ParseShellLink(std::span<const uint8_t>(data, size), info);
    if (error != kSuccess) {
        if (error != kErrorInvalidData || info.target != "untouched")
            std::abort();
        return 0;
    }
    for (const std::string* text :
         {&info.target, &info.description, &info.arguments, &info.iconPath, &info.workingFolder})
        if (Units(*text) > 259 || text->find('\0') != std::string::npos)
            std::abort();
    if (info.showCommand != 1 && info.showCommand != 3 && info.showCommand != 7)
        std::abort();
    return 0;
}
