// Links, decoration and web requests against the loopback HTTPS server.
#include "https_server.h"

#include "gui/online/web_request.h"

#include <gtest/gtest.h>

namespace lmx::testing {
namespace {

TEST(HttpsTestServerTest, StateFileNamesTheServer) {
    HttpsTestServer server;
    ASSERT_TRUE(server.Ready());
    EXPECT_NE(server.RefusedPort(), 0);
    EXPECT_NE(server.SilentPort(), 0);
}

} // namespace
} // namespace lmx::testing
