// Only the emulation of Windows on a Wine prefix lives in platform/host: here the reading of
// Linux's socket tables (/proc/net/tcp, tcp6, udp, udp6), kept apart so tests feed it text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::host {

/// One socket of a /proc/net table.
struct ProcNetSocket {
    uint64_t inode = 0;
    bool listening = false; ///< state 0A (TCP_LISTEN)
};

/// The sockets of one table's text (header line first, one socket per line). Lines that do not
/// have the table's columns are skipped; sockets without an inode (connections in TIME_WAIT)
/// are left out.
std::vector<ProcNetSocket> ParseProcNetTable(std::string_view text);

/// The inode of a descriptor's link text "socket:[12345]"; 0 for anything else.
uint64_t SocketInodeOfLink(std::string_view link);

} // namespace platform::host
