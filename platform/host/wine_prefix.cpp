// Only the emulation of Windows on a Wine prefix lives in platform/host.
#include "platform/host/wine_prefix.h"

#include <cstdlib>

namespace platform::host {

std::string WinePrefixDir() {
    std::string dir;
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) {
        dir = prefix;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.wine";
    } else {
        dir = "/.wine";
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace platform::host
