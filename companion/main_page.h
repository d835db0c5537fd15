// The main page "index.htm": what it shows (MainPageData, gathered by page_data.h) and how it is
// written as HTML (RenderMainPage). Rendering is a pure function of the data, so the same data
// gives the same page on every build, and the page is tested and measured without a machine.
//
// Every link that starts a command of lmx4 has the address "action:" + action + ":" +
// arguments; arguments are numbers and fixed words only, never text from outside. Every text
// from settings, the registry, file or process names is escaped (html.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lmx::companion {

/// Status levels of the registry optimization, as lmx4's optimizer grades them.
enum class OptimizationStatus { kNotAnalysed = 0, kGood = 2, kModerate = 3, kBad = 4 };

/// One rollback set, as the page lists it.
struct RollbackSetView {
    int32_t number = 0;
    std::string date;        ///< as stored; empty when it was no date
    std::string description; ///< what the set changed (its first key), already shortened
    int32_t itemCount = 0;
    bool restored = false;
};

/// One process that uses the network.
struct NetworkProcess {
    uint32_t processId = 0;
    std::string name;
    uint32_t connections = 0; ///< TCP connections and UDP sockets
    uint32_t listening = 0;   ///< TCP sockets waiting for connections
};

/// What became of the last firewall block request ("-w").
enum class FirewallOutcome {
    kNone,        ///< never asked, or the block is off and nothing is in place
    kBlocked,     ///< our rule is in place
    kUnavailable, ///< this machine offers no firewall API
    kFailed,      ///< the firewall refused or the address list was empty
};

/// The outcome of the last junk cleaning.
struct JunkSummary {
    std::string date; ///< yyyy-mm-dd
    uint64_t files = 0;
    uint64_t bytes = 0;
};

struct MainPageData {
    std::string languageCode; ///< lmx4's code ("en_US", "cze", ...)

    std::string lastScanDate; ///< empty: no scan yet
    std::optional<int32_t> problemsFound;
    std::optional<int32_t> problemsUnrepaired;
    std::optional<int32_t> totalRepairs;
    std::string totalRepairsSince;

    OptimizationStatus optimization = OptimizationStatus::kNotAnalysed;
    bool optimizationUnfinished = false; ///< the last defragmentation was stopped or failed
    std::string nextScan;                ///< "scheduler_search"; empty: not scheduled
    std::string nextOptimization;        ///< "scheduler_optimize"

    std::vector<RollbackSetView> rollbackSets; ///< newest first
    size_t rollbackSetsNotShown = 0;

    bool turboBasic = false;
    bool turboAdvanced = false;
    bool turboNetwork = false;

    bool junkAutorun = false;
    std::optional<JunkSummary> lastJunkClean;

    bool blockSpyIps = false;
    FirewallOutcome firewall = FirewallOutcome::kNone;

    std::optional<double> internetSpeedMbps; ///< none: not measured

    bool networkAvailable = false;       ///< false when the connection tables could not be read
    std::vector<NetworkProcess> network; ///< ordered by name, then id

    std::string programVersion;

    /// The page's texts in the user's language, by text key (page_texts below).
    std::unordered_map<std::string, std::string> texts;
};

/// The text keys the page uses; the reader looks each up in the language file.
extern const std::vector<std::string_view> kPageTextKeys;

/// The page's address of an outside help page (opened by lmx4 in the default browser).
inline constexpr std::string_view kHelpPageAddress = "https://support.microsoft.com/windows";

/// The whole page, UTF-8.
std::string RenderMainPage(const MainPageData& data);

} // namespace lmx::companion
