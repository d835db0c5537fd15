// The network view's grouping: one row per listed process with its number of connections and
// of listening sockets; endpoints of processes that are not listed are dropped; rows ordered
// by name without regard to case, then by id.
#include "companion/network_view.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace lmx::companion::testing {
namespace {

using Row =
    std::tuple<uint32_t, std::string, uint32_t, uint32_t>; // id, name, connections, listening

std::vector<Row> Rows(const std::vector<NetworkProcess>& network) {
    std::vector<Row> rows;
    for (const NetworkProcess& process : network)
        rows.emplace_back(process.processId, process.name, process.connections, process.listening);
    return rows;
}

TEST(NetworkView, GroupsEndpointsByListedProcess) {
    const std::vector<platform::ProcessEntry> processes = {
        {10, 1, "svchost.exe"}, {7, 1, "Zeta.exe"},  {30, 1, "alpha.exe"},
        {20, 1, "svchost.exe"}, {40, 1, "idle.exe"},
    };
    struct Case {
        const char* what;
        std::vector<platform::NetworkEndpoint> endpoints;
        std::vector<Row> expected;
    };
    const Case cases[] = {
        {"no endpoints", {}, {}},
        {"TCP and UDP of one process, one listening",
         {{30, true, true}, {30, true, false}, {30, false, false}},
         {{30, "alpha.exe", 3, 1}}},
        {"a process that is not listed is dropped",
         {{99, true, true}, {7, false, false}},
         {{7, "Zeta.exe", 1, 0}}},
        {"by name without case, then by id",
         {{20, true, false},
          {7, true, true},
          {10, true, false},
          {30, false, false},
          {10, true, true}},
         {{30, "alpha.exe", 1, 0},
          {10, "svchost.exe", 2, 1},
          {20, "svchost.exe", 1, 0},
          {7, "Zeta.exe", 1, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(GroupByProcess(c.endpoints, processes)), c.expected) << c.what;
    EXPECT_TRUE(GroupByProcess({{30, true, true}}, {}).empty());
}

} // namespace
} // namespace lmx::companion::testing
