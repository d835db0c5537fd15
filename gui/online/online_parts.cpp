// Links and the machine's width joined to the main window (online_parts.h).
#include "gui/online/online_parts.h"

#include "gui/online/system_information.h"
#include "gui/online/web_request.h"
#include "gui/window/main_window.h"
#include "gui/window/program_start.h"

namespace lmx {

void UseOnlineInWindow(WindowSeams& seams) {
    seams.OpenLink = [](const std::string& address, bool decorate) { OpenLink(address, decorate); };
    seams.GetOsBitness = [] { return GetOsBitness(); };
    OnlineSeamsOf().view = []() -> MainWindowView* {
        return MainWindowExists() ? &MainWindow().view() : nullptr;
    };
}

} // namespace lmx
