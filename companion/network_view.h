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

/// Reads the tables and the process list now; false (and a log line) when the tables cannot
/// be read.
bool CollectNetworkProcesses(std::vector<NetworkProcess>& network) noexcept;

} // namespace lmx::companion
