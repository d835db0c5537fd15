// Only Win32 calls and their translation live in platform/win32: here the TCP and UDP tables
// with their owning processes.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>

#include <new>
#include <vector>

namespace platform {
namespace {

/// Calls one of the Get...Table functions into a buffer that grows until the table fits.
template <typename Call> Win32Error ReadTable(Call call, std::vector<unsigned char>& buffer) {
    // Each failing call writes the size it needs into size, and the next attempt grows that by
    // 4096: a table needing 20000 bytes gets a 24096-byte buffer. After eight undersized attempts
    // the read gives up.
    DWORD size = 16 * 1024;
    for (int attempt = 0; attempt < 8; ++attempt) {
        buffer.resize(size);
        const DWORD result = call(buffer.data(), &size);
        if (result == NO_ERROR)
            return kSuccess;
        if (result != ERROR_INSUFFICIENT_BUFFER)
            return static_cast<Win32Error>(result);
        size += 4096; // the table may grow between the two calls
    }
    return ERROR_INSUFFICIENT_BUFFER;
}

// Reads the buffer as a Table and appends one endpoint per row. Rows owned by PID 0 are skipped.
// Only TCP rows have dwState, so the requires-check is decided at compile time and UDP rows are
// never listening.
template <typename Table>
void AddRows(const std::vector<unsigned char>& buffer, bool tcp,
             std::vector<NetworkEndpoint>& endpoints) {
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& row = table->table[i];
        if (row.dwOwningPid == 0)
            continue;
        bool listening = false;
        if constexpr (requires { row.dwState; })
            listening = row.dwState == MIB_TCP_STATE_LISTEN;
        endpoints.push_back(NetworkEndpoint{row.dwOwningPid, tcp, listening});
    }
}

} // namespace

// Reads the TCP and UDP tables for IPv4 and IPv6 into one shared buffer, so each AddRows must run
// before the next ReadTable overwrites it. The lambda captures family by reference, so each read
// uses the family of the current pass.
Win32Error ListNetworkEndpoints(std::vector<NetworkEndpoint>& endpoints) noexcept {
    try {
        std::vector<NetworkEndpoint> found;
        std::vector<unsigned char> buffer;
        bool anyTable = false;
        Win32Error firstError = kSuccess;
        // Four reads in all, one TCP and one UDP table per family. A failed table only records the
        // first error, and the reads after it still run.
        for (const ULONG family : {ULONG(AF_INET), ULONG(AF_INET6)}) {
            Win32Error error = ReadTable(
                [&](void* data, DWORD* size) {
                    return GetExtendedTcpTable(data, size, FALSE, family, TCP_TABLE_OWNER_PID_ALL,
                                               0);
                },
                buffer);
            if (error == kSuccess) {
                anyTable = true;
                if (family == AF_INET)
                    AddRows<MIB_TCPTABLE_OWNER_PID>(buffer, true, found);
                else
                    AddRows<MIB_TCP6TABLE_OWNER_PID>(buffer, true, found);
            } else if (firstError == kSuccess) {
                firstError = error;
            }
            error = ReadTable(
                [&](void* data, DWORD* size) {
                    return GetExtendedUdpTable(data, size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
                },
                buffer);
            if (error == kSuccess) {
                anyTable = true;
                if (family == AF_INET)
                    AddRows<MIB_UDPTABLE_OWNER_PID>(buffer, false, found);
                else
                    AddRows<MIB_UDP6TABLE_OWNER_PID>(buffer, false, found);
            } else if (firstError == kSuccess) {
                firstError = error;
            }
        }
        // A system without IPv6 answers for IPv4 alone.
        if (!anyTable)
            return firstError;
        // endpoints is replaced only when at least one table was read. A partial result still
        // returns kSuccess, and the other tables' errors are dropped.
        endpoints = std::move(found);
        return kSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

} // namespace platform
