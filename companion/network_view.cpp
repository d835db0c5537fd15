// The network view.
#include "companion/network_view.h"

#include "companion/companion_log.h"
#include "platform/clock.h"
#include "platform/text.h"

#include <algorithm>
#include <new>
#include <unordered_map>

namespace lmx::companion {

std::vector<NetworkProcess> GroupByProcess(const std::vector<platform::NetworkEndpoint>& endpoints,
                                           const std::vector<platform::ProcessEntry>& processes) {
    // Holds pointers into the caller's process list, which stays alive for the whole call. emplace
    // keeps the first entry when an id appears twice.
    std::unordered_map<uint32_t, const platform::ProcessEntry*> byId;
    for (const platform::ProcessEntry& process : processes)
        byId.emplace(process.processId, &process);
    std::unordered_map<uint32_t, NetworkProcess> grouped;
    for (const platform::NetworkEndpoint& endpoint : endpoints) {
        const auto known = byId.find(endpoint.processId);
        // An endpoint whose process is no longer listed cannot be named, so it is left out.
        if (known == byId.end())
            continue;
        // The first endpoint of a process creates its entry with zero counts. Later endpoints add
        // to it.
        NetworkProcess& process = grouped[endpoint.processId];
        process.processId = endpoint.processId;
        process.name = known->second->exeFile;
        // Every endpoint counts as a connection, listening ones included. A listening socket
        // raises both counts.
        ++process.connections;
        if (endpoint.listening)
            ++process.listening;
    }
    std::vector<NetworkProcess> network;
    network.reserve(grouped.size());
    for (auto& entry : grouped)
        network.push_back(std::move(entry.second));
    // Sorts by name without regard to case, then by id. Two processes with the same name, pid 900
    // and pid 700, come out 700 first.
    std::sort(network.begin(), network.end(), [](const NetworkProcess& a, const NetworkProcess& b) {
        const int order = platform::CompareIgnoreCase(a.name, b.name);
        return order != 0 ? order < 0 : a.processId < b.processId;
    });
    return network;
}

bool CollectNetworkProcesses(std::vector<NetworkProcess>& network,
                             NetworkFreshness freshness) noexcept {
    try {
        struct Recent {
            bool valid = false;
            uint64_t tick = 0;
            std::vector<NetworkProcess> network;
        };
        // The recent view is kept between calls for kRecent requests. It is replaced after every
        // successful read.
        static Recent recent;
        const uint64_t now = platform::TickCount64();
        // Ticks are compared in milliseconds. With the 30-second limit, a view read 29,999 ms ago
        // still serves.
        if (freshness == NetworkFreshness::kRecent && recent.valid &&
            now - recent.tick < kRecentNetworkSeconds * 1000) {
            network = recent.network;
            return true;
        }
        // Invalidated before reading, so a read that fails leaves no older view for later kRecent
        // calls.
        recent.valid = false;
        std::vector<platform::NetworkEndpoint> endpoints;
        if (const platform::Win32Error error = platform::ListNetworkEndpoints(endpoints);
            error != platform::kSuccess) {
            WriteCompanionLog("network tables cannot be read, error " + std::to_string(error));
            // On failure the caller's vector is left as it was, and false tells the caller that
            // the tables were unreadable.
            return false;
        }
        std::vector<platform::ProcessEntry> processes;
        if (const platform::Win32Error error = platform::ListProcesses(processes);
            error != platform::kSuccess) {
            WriteCompanionLog("process list cannot be read, error " + std::to_string(error));
            return false;
        }
        network = GroupByProcess(endpoints, processes);
        recent = Recent{true, now, network};
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace lmx::companion
