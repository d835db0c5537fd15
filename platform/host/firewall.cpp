// Only the emulation of Windows on a Wine prefix lives in platform/host: here the firewall,
// which a Linux host offers no Windows API for.
#include "platform/firewall.h"

namespace platform {

Win32Error SetOutboundBlockRule(const std::string&, const std::string&, bool) noexcept {
    return kErrorNotSupported;
}

} // namespace platform
