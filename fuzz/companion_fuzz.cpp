// Outside bytes through the companion's parsers: the command word, the address list, the
// socket tables, and the page with every text taken from the input. The page must stay free of
// any element the input names, and every address of its links must start with "action:".
#include "companion/bandprobe.h"
#include "companion/firewall_block.h"
#include "companion/html.h"
#include "companion/main_page.h"
#include "platform/host/proc_net.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lmx::companion;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)ParseCommandWord(input);
    size_t rejected = 0;
    for (const std::string& address : ParseBlockList(input, rejected))
        if (address.find_first_of(",; \t\r\n*") != std::string::npos)
            std::abort();
    (void)platform::host::ParseProcNetTable(input);
    (void)platform::host::SocketInodeOfLink(input);

    MainPageData page;
    page.lastScanDate = std::string(input);
    page.nextScan = std::string(input);
    page.rollbackSets.push_back({1, std::string(input), std::string(input), 1, false});
    page.networkAvailable = true;
    page.network.push_back({7, std::string(input), 1, 0});
    page.texts.emplace("page_scan_total", std::string(input));
    const std::string html = RenderMainPage(page);
    // Only the page's own markup: the input never opens an element or a quote of an attribute.
    const std::string escaped = HtmlText(input);
    if (escaped.find_first_of("<>\"'") != std::string::npos)
        std::abort();
    for (size_t at = html.find("href=\""); at != std::string::npos;
         at = html.find("href=\"", at + 1))
        if (html.compare(at + 6, 7, "action:") != 0)
            std::abort();
    return 0;
}
