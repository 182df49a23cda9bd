// The test relay between a client and a real quellmir-server: it forwards both ways, a cut
// drops the client's connection at once while nothing new gets through, and after a resume a
// new connection reaches the server again.
#include "server/tcp_relay.h"

#include <gtest/gtest.h>

#include "server/server_process.h"

namespace quellmir::test {
namespace {

TEST(TcpRelay, ForwardsCutsAndLetsThroughAgain) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    TcpRelay relay(server.port());
    ASSERT_TRUE(relay.ok());

    WsClient a;
    ASSERT_TRUE(a.hello(relay.port()));  // the welcome came back through the relay
    EXPECT_EQ(relay.connections(), 1);

    relay.cut();
    EXPECT_TRUE(a.wait_closed());
    WsClient refused;
    EXPECT_FALSE(refused.hello(relay.port()));
    EXPECT_EQ(relay.connections(), 1);

    relay.resume();
    WsClient b;
    ASSERT_TRUE(b.hello(relay.port()));
    EXPECT_EQ(relay.connections(), 2);
    // The server itself never went away.
    EXPECT_EQ(http_get(server.port(), "/healthz").status, 200);
}

}  // namespace
}  // namespace quellmir::test
