// A planted machine's page data with hostile texts, and the links its page must carry: shared
// by the page test, the browser test and the benchmark-like checks.
#pragma once

#include "companion/main_page.h"
#include "gui/window/page_action.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lmx::companion::testing {

/// Texts that try to become markup, or bytes that are not text.
inline const std::vector<std::string> kHostileTexts = {
    "<script>alert(1)</script>", "\"quoted\" & 'single' <b>bold</b>",
    "<img src=x onerror=alert(2)>",
    "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 \xE6\x97\xA5\xE6\x9C\xAC", // Žluťoučký
                                                                                        // kůň 日本
};

/// One link the page must carry: its action and arguments as lmx4's parser takes them apart.
struct ExpectedLink {
    std::string action;
    std::vector<std::string> arguments;
};

inline MainPageData SamplePageData() {
    MainPageData data;
    data.languageCode = "en_US";
    data.lastScanDate = kHostileTexts[0];
    data.problemsFound = 12;
    data.problemsUnrepaired = 2;
    data.totalRepairs = 340;
    data.totalRepairsSince = "1/2/2024";
    data.optimization = OptimizationStatus::kModerate;
    data.nextScan = "14:00";
    data.nextOptimization = kHostileTexts[1];
    data.rollbackSets = {
        {3, "07.03.2016 14:05", kHostileTexts[2], 4, false},
        {2, "", kHostileTexts[3], 1, true},
        {1, "01.01.2016 09:00", "HKCU\\Software\\Old", 7, false},
    };
    data.turboBasic = true;
    data.junkAutorun = false;
    data.blockSpyIps = true;
    data.firewall = FirewallOutcome::kUnavailable;
    data.networkAvailable = true;
    data.network = {{4242, kHostileTexts[0] + ".exe", 3, 1}, {77, "svchost.exe", 1, 0}};
    data.programVersion = "4.0.325";
    return data;
}

inline std::vector<ExpectedLink> SampleLinks() {
    return {
        {"START_SCAN", {""}},
        {"START_OPTIMIZE", {""}},
        {"CLICK_OPTIONS", {""}},
        {"ROLLBACK_RESTORE", {"3", ""}},
        {"ROLLBACK_RESTORE", {"1", ""}},
        {"TURBO", {"basic", "off", ""}},
        {"TURBO", {"advanced", "on", ""}},
        {"TURBO", {"network", "on", ""}},
        {"JUNK_AUTORUN", {"on", ""}},
        {"JUNK_CLEAN", {""}},
        {"FIREWALL_BLOCK", {"off", ""}},
        {"KILL_PROGRAM", {"4242", ""}},
        {"KILL_PROGRAM", {"77", ""}},
        {"CLICK_UPDATE", {""}},
        {"CLICK_HOME", {""}},
        {"LINK_BLANK", {"https://support.microsoft.com/windows"}},
    };
}

/// The action and arguments of a page address as lmx4's dispatch parser takes it apart.
inline ExpectedLink LinkOf(const std::string& address) {
    const std::optional<PageAction> parsed = ParsePageAction(address);
    if (!parsed)
        return {"<not an action: " + address + ">", {}};
    ExpectedLink link{parsed->action, {}};
    // The browser link opens the whole address behind the action, colons and all.
    if (parsed->action == "LINK_BLANK")
        return {parsed->action, {parsed->rest}};
    for (size_t i = 1; i < parsed->parts.size(); ++i)
        link.arguments.push_back(parsed->parts[i]);
    return link;
}

inline bool operator==(const ExpectedLink& a, const ExpectedLink& b) {
    return a.action == b.action && a.arguments == b.arguments;
}

inline void PrintTo(const ExpectedLink& link, std::ostream* out) {
    *out << link.action;
    for (const std::string& argument : link.arguments)
        *out << " [" << argument << "]";
}

} // namespace lmx::companion::testing
