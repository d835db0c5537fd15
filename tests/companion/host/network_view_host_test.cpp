// The network view of the real machine: this test process listens on a TCP socket of the
// loopback address and connects to it, and the page lists the process by its id with those
// three sockets and offers the link that ends it.
#include "companion/main_page.h"
#include "companion/page_data.h"
#include "tests/companion/companion_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace lmx::companion::testing {
namespace {

/// A socket descriptor, closed at the end of its scope.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

/// This process's row of the view: its connections and listening sockets (0 and 0 when absent).
std::pair<uint32_t, uint32_t> OwnRow(const MainPageData& data) {
    for (const NetworkProcess& process : data.network)
        if (process.processId == static_cast<uint32_t>(getpid()))
            return {process.connections, process.listening};
    return {0, 0};
}

using NetworkViewOfThisProcess = CompanionTest;

TEST_F(NetworkViewOfThisProcess, ListsItsSocketsAndTheLinkThatEndsIt) {
    // Whatever sockets the process already holds are counted as well.
    const MainPageData before = ReadMainPageData(NetworkFreshness::kNow);
    ASSERT_TRUE(before.networkAvailable);
    const auto [connectionsBefore, listeningBefore] = OwnRow(before);

    Socket listener(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(listener.fd(), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // any free port
    ASSERT_EQ(bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener.fd(), 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    Socket client(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(client.fd(), 0);
    ASSERT_EQ(connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Socket accepted(accept(listener.fd(), nullptr, nullptr));
    ASSERT_GE(accepted.fd(), 0);

    const MainPageData data = ReadMainPageData(NetworkFreshness::kNow);
    ASSERT_TRUE(data.networkAvailable);
    const auto [connections, listening] = OwnRow(data);
    EXPECT_EQ(connections, connectionsBefore + 3);
    EXPECT_EQ(listening, listeningBefore + 1);

    const std::string pid = std::to_string(getpid());
    const std::string page = RenderMainPage(data);
    const std::string row = "<td class=\"n\">" + pid + "</td><td class=\"n\">" +
                            std::to_string(connections) +
                            "</td><td><a href=\"action:KILL_PROGRAM:" + pid + ":\">End</a>";
    EXPECT_NE(page.find(row), std::string::npos) << row;
}

} // namespace
} // namespace lmx::companion::testing
