// Linux's socket tables as the host build's network view reads them.
#include "platform/host/proc_net.h"

#include <gtest/gtest.h>

namespace platform::host {
namespace {

// Rows 0 (state 0A, inode 23456) and 1 (state 01, inode 78901) are kept. The header, row 2 with
// inode 0, the garbage line and row 3 with a non-numeric inode give no socket, so two remain.
TEST(ProcNet, SocketsWithTheirInodesAndListeningState) {
    const char* table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0"
        "        0 23456 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0F02000A:A8C2 5DB8D822:01BB 01 00000000:00000000 02:000A2A3E 00000000  1000"
        "        0 78901 2 0000000000000000 20 4 30 10 -1\n"
        "   2: 0F02000A:A8C4 5DB8D822:01BB 06 00000000:00000000 03:00000F0A 00000000     0"
        "        0 0 3 0000000000000000\n"
        "   garbage line\n"
        "   3: 0F02000A:A8C6 5DB8D822:01BB 01 00000000:00000000 02:000A2A3E 00000000  1000"
        "        0 notanumber 2\n";
    const std::vector<ProcNetSocket> sockets = ParseProcNetTable(table);
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0].inode, 23456u);
    EXPECT_TRUE(sockets[0].listening);
    EXPECT_EQ(sockets[1].inode, 78901u);
    EXPECT_FALSE(sockets[1].listening);
    // Text with no lines gives no sockets.
    EXPECT_TRUE(ParseProcNetTable("").empty());
}

// Only the exact form socket:[digits] yields an inode. Other descriptor kinds, empty or non-digit
// brackets and a missing closing bracket all give 0, so 0 stands for not a socket.
TEST(ProcNet, DescriptorLinksOfSockets) {
    EXPECT_EQ(SocketInodeOfLink("socket:[12345]"), 12345u);
    for (const char* other :
         {"pipe:[12345]", "socket:[]", "socket:[12a]", "/dev/null", "socket:[1"})
        EXPECT_EQ(SocketInodeOfLink(other), 0u) << other;
}

} // namespace
} // namespace platform::host
