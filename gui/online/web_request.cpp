// Links and web requests (web_request.h).
#include "gui/online/web_request.h"

namespace lmx {

OnlineSeams& OnlineSeamsOf() noexcept {
    static OnlineSeams seams;
    return seams;
}

std::string OpenURL(const std::string& address, const std::string& alternativeAddress,
                    const ProgressCall& progress, bool showErrors) {
    OnlineSeams& seams = OnlineSeamsOf();
    if (seams.openUrl)
        return seams.openUrl(address, alternativeAddress, progress, showErrors);
    return "0";
}

std::string DecorateUrl(const std::string& address, const std::string& extraText) {
    (void)extraText;
    return address;
}

std::string GetUrlHost(const std::string& address) {
    (void)address;
    return "unknown";
}

void OpenLink(const std::string& address, bool decorate) {
    (void)decorate;
    if (OnlineSeamsOf().shellOpen)
        OnlineSeamsOf().shellOpen(address);
}

} // namespace lmx
