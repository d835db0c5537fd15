// Gathering what the main page shows: the settings files, "rollback.ini", "variables.ini", the
// app log's last scan line, the language file and the network tables. This is the page's only
// I/O; every value that cannot be used is logged (bandprobe.log) and shown as unknown.
#pragma once

#include "companion/main_page.h"
#include "companion/network_view.h"

#include <string>
#include <string_view>

namespace lmx::companion {

/// The most rollback sets the page lists (the newest ones); lmx4's store loads as many.
inline constexpr size_t kMaxRollbackSetsShown = 5000;
/// The most characters of a set's description.
inline constexpr size_t kMaxDescriptionCharacters = 120;

// Keys of "variables.ini" (section "Main") that the companion keeps besides "system_id" (the
// user's Windows version override, never written here) and "last_internet_speed_mbps"
// (written only by a real measurement).
inline constexpr std::string_view kSpeedKey = "last_internet_speed_mbps";
inline constexpr std::string_view kJunkDateKey = "junk_clean_date";
inline constexpr std::string_view kJunkFilesKey = "junk_clean_files";
inline constexpr std::string_view kJunkBytesKey = "junk_clean_bytes";
inline constexpr std::string_view kFirewallKey = "firewall_block";

/// Everything the page shows, read now; the network view as `network` asks.
MainPageData ReadMainPageData(NetworkFreshness network = NetworkFreshness::kNow) noexcept;

/// The rollback sets of a rollback file, newest first, at most kMaxRollbackSetsShown of them.
/// A file unchanged since the last call (same size and write time) is not read again.
void ReadRollbackSets(const std::string& path, MainPageData& data) noexcept;
/// The same, always reading the file.
void ReadRollbackFile(const std::string& path, MainPageData& data) noexcept;

/// The optimization status from the keys lmx4's optimizer stores in setup.ini: a status
/// older than 30 days, or none, is "not analysed".
OptimizationStatus ReadOptimizationStatus() noexcept;

/// The number of problems of the last scan, from the app log's last "Scan finished" line.
std::optional<int32_t> ReadProblemsFound(const std::string& appLogPath) noexcept;

/// A count as stored in a settings file: none when missing, not a number or negative.
std::optional<int32_t> StoredCount(const std::string& text, std::string_view what) noexcept;

/// The page's text of a firewall outcome stored in variables.ini, and back.
std::string_view FirewallOutcomeText(FirewallOutcome outcome) noexcept;
FirewallOutcome FirewallOutcomeOf(std::string_view text) noexcept;

} // namespace lmx::companion
