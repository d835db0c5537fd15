// The network view: the processes that hold network connections or listen for them, with the
// number of their connections.
#pragma once

#include "companion/main_page.h"
#include "platform/net.h"
#include "platform/process.h"

#include <vector>

namespace lmx::companion {

/// Groups the endpoints by process and names each by the process list; endpoints of
/// processes that are no longer listed are dropped. Ordered by name (without regard to case),
/// then by id.
std::vector<NetworkProcess> GroupByProcess(const std::vector<platform::NetworkEndpoint>& endpoints,
                                           const std::vector<platform::ProcessEntry>& processes);

/// How fresh the network view of a page must be.
enum class NetworkFreshness {
    kNow,    ///< read the tables now ("refresh_network", start, after a process was ended)
    kRecent, ///< a view read in the last kRecentNetworkSeconds serves ("refresh_pages")
};
inline constexpr uint64_t kRecentNetworkSeconds = 30;

/// Reads the tables and the process list (or takes the recent view); false (and a log line)
/// when the tables cannot be read.
bool CollectNetworkProcesses(std::vector<NetworkProcess>& network,
                             NetworkFreshness freshness = NetworkFreshness::kNow) noexcept;

} // namespace lmx::companion
