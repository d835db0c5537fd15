// The network endpoints of the machine's processes: which process holds a TCP connection or
// listens for one, and which has a UDP socket bound.
//
// Error contract: the result is kSuccess or a Win32 error code; out-parameters are left
// untouched when a call fails. No function throws.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <vector>

namespace platform {

/// One row of the system's connection tables.
struct NetworkEndpoint {
    uint32_t processId = 0;
    bool tcp = false;       ///< TCP (else UDP)
    bool listening = false; ///< a TCP socket in the listening state
};

/// Every TCP and UDP endpoint over IPv4 and IPv6 that belongs to a process the caller may see.
/// Windows: GetExtendedTcpTable (TCP_TABLE_OWNER_PID_ALL) and GetExtendedUdpTable
/// (UDP_TABLE_OWNER_PID); rows of process 0 (connections in TIME_WAIT) are left out. Host
/// build: the tables of /proc/net matched to the socket descriptors of /proc/<pid>/fd of the
/// machine's processes (those ListProcesses lists); sockets of other processes are left out.
[[nodiscard]] Win32Error ListNetworkEndpoints(std::vector<NetworkEndpoint>& endpoints) noexcept;

} // namespace platform
