// The conformance suite against a real quellmir-server process on a free loopback port, and
// what only the WebSocket backend has: addresses, failing connections, a cut connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "conformance.h"
#include "platform/log/log.h"
#include "platform/net_ws/backend_ws.h"
#include "platform/scene/runtime.h"
#include "server/redis_process.h"
#include "server/server_process.h"

using namespace quellmir;
using namespace quellmir::platform;
using namespace quellmir::platform::net;
using quellmir::test::NetConformance;
using quellmir::test::PeerFactory;
using quellmir::test::GatedTransport;
using quellmir::test::Peers;
using quellmir::test::ServerProcess;

namespace {

// One server for the whole program: the suite keeps tests apart by room names.
ServerProcess& server() {
    static ServerProcess s(QUELLMIR_SERVER_BIN, {"--threads", "2", "--room-objects", "NetTest/Box", "--quiet"});
    return s;
}

// A cluster for the whole program: every peer talks to node "a", which makes no rooms of its
// own, so every room of the suite is held by node "b" and every join and create is redirected.
test::ClusterProcesses* cluster() {
    static std::unique_ptr<test::ClusterProcesses> c = [] {
        std::unique_ptr<test::ClusterProcesses> made;
        if (!test::redis_server_binary()) return made;
        made = std::make_unique<test::ClusterProcesses>(QUELLMIR_SERVER_BIN);
        std::string why;
        if (!made->ok() || !made->start("b", {"--room-objects", "NetTest/Box"}, why) ||
            !made->start("a", {"--room-objects", "NetTest/Box", "--cluster-entry-only"}, why)) {
            ADD_FAILURE() << "the test cluster did not start: " << why << made->redis().output();
            made.reset();
            return made;
        }
        // Until "a" has heard of "b", it would make the rooms itself.
        auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while (test::http_get(made->port("a"), "/metrics").body.find("\nquellmir_cluster_nodes 2") ==
                   std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return made;
    }();
    return c.get();
}

class WebSocketPeers : public Peers {
public:
    explicit WebSocketPeers(size_t n, uint16_t port = server().port()) {
        WebSocketConfig cfg;
        cfg.port = port;
        for (size_t i = 0; i < n; ++i) {
            rts_.push_back(std::make_unique<scene::Runtime>(2000 + i));
            auto t = std::make_unique<WebSocketTransport>(cfg);
            transports_.push_back(t.get());
            auto gate = std::make_unique<GatedTransport>(std::move(t));
            gates_.push_back(gate.get());
            nets_.push_back(&rts_.back()->install<Network>(std::make_unique<Network>(*rts_.back(), std::move(gate))));
        }
        last_ = std::chrono::steady_clock::now();
    }
    size_t size() const override { return rts_.size(); }
    scene::Runtime& runtime(size_t i) override { return *rts_[i]; }
    Network& network(size_t i) override { return *nets_[i]; }
    // Frames in real time: the server's clock is the wall clock, so a frame of dt must last dt.
    void step(double dt) override {
        for (auto& r : rts_) r->tick(dt);
        last_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(dt));
        auto now = std::chrono::steady_clock::now();
        if (last_ > now) std::this_thread::sleep_until(last_);
        else last_ = now;
    }
    bool drop_connection(size_t i) override {
        transports_[i]->cut();
        return true;
    }
    void send_raw(size_t i, msg::ClientMessage m) override { transports_[i]->send(std::move(m)); }
    GatedTransport& gate(size_t i) override { return *gates_[i]; }

private:
    std::vector<std::unique_ptr<scene::Runtime>> rts_;
    std::vector<Network*> nets_;
    std::vector<WebSocketTransport*> transports_;
    std::vector<GatedTransport*> gates_;
    std::chrono::steady_clock::time_point last_;
};

PeerFactory websocket_factory() {
    PeerFactory f;
    f.name = "WebSocket";
    f.make = [](size_t n) -> std::unique_ptr<Peers> {
        if (!server().ok()) return nullptr;
        return std::make_unique<WebSocketPeers>(n);
    };
    return f;
}

// Where redis-server is missing there is no cluster to run the suite against (see
// ClusterOfServers.TheSuiteRunsThroughAnEntryNode).
std::vector<PeerFactory> cluster_factories() {
    if (!test::redis_server_binary()) return {};
    PeerFactory f;
    f.name = "ClusterEntryNode";
    f.make = [](size_t n) -> std::unique_ptr<Peers> {
        if (!cluster()) return nullptr;
        return std::make_unique<WebSocketPeers>(n, cluster()->port("a"));
    };
    return {f};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(WebSocket, NetConformance, ::testing::Values(websocket_factory()),
                         [](const ::testing::TestParamInfo<PeerFactory>& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(Cluster, NetConformance, ::testing::ValuesIn(cluster_factories()),
                         [](const ::testing::TestParamInfo<PeerFactory>& p) { return p.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NetConformance);

namespace {

TEST(WebSocketAddress, ReadsTheFormsOfAServerAddress) {
    struct Case {
        const char* in;
        bool ok;
        const char* host;
        uint16_t port;
        const char* path;
    };
    const Case cases[] = {
        {"127.0.0.1:7350", true, "127.0.0.1", 7350, "/"},
        {"localhost", true, "localhost", 7350, "/"},
        {"ws://game.example:9000/rooms", true, "game.example", 9000, "/rooms"},
        {"[::1]:7351", true, "::1", 7351, "/"},
        {"::1", true, "::1", 7350, "/"},
        {"host:0", false, "", 0, ""},
        {"host:65536", false, "", 0, ""},
        {"host:12x", false, "", 0, ""},
        {"", false, "", 0, ""},
        {":7350", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        auto got = parse_server_address(c.in);
        ASSERT_EQ(got.has_value(), c.ok) << c.in;
        if (!c.ok) continue;
        EXPECT_EQ(got->host, c.host) << c.in;
        EXPECT_EQ(got->port, c.port) << c.in;
        EXPECT_EQ(got->path, c.path) << c.in;
    }
}

// Polls the transport until `done` holds, for at most the tests' patience (its own thread
// delivers what arrives).
template <class F>
bool poll_until(Transport& t, std::vector<msg::ServerMessage>& got, F done) {
    const auto end = std::chrono::steady_clock::now() + quellmir::test::kPatience;
    for (;;) {
        t.poll(got);
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Polls until a Closed arrives.
std::optional<msg::Closed> wait_closed(Transport& t, std::vector<msg::ServerMessage>& got) {
    std::optional<msg::Closed> closed;
    poll_until(t, got, [&] {
        for (auto& m : got)
            if (auto* c = std::get_if<msg::Closed>(&m)) closed = *c;
        return closed.has_value();
    });
    return closed;
}

TEST(WebSocketTransport, ANobodyAtThePortIsAFailedConnect) {
    ServerProcess s(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(s.ok());
    WebSocketConfig cfg;
    cfg.port = s.port();
    s.terminate();
    WebSocketTransport t(cfg);
    t.open(msg::Hello{"quellmir", "1", ""});
    std::vector<msg::ServerMessage> got;
    auto c = wait_closed(t, got);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->cause, DisconnectCause::ConnectFailed);
    EXPECT_NE(c->reason.find(std::to_string(cfg.port)), std::string::npos) << c->reason;
}

TEST(WebSocketTransport, MessagesArriveInOrderAndACutIsALostConnection) {
    ASSERT_TRUE(server().ok());
    WebSocketConfig cfg;
    cfg.port = server().port();
    WebSocketTransport a(cfg), b(cfg);
    std::vector<msg::ServerMessage> ga, gb;
    a.open(msg::Hello{"quellmir", "1", ""});
    b.open(msg::Hello{"quellmir", "1", ""});
    a.send(msg::CreateRoom{"ws-order", {}, {}, "a"});
    ASSERT_TRUE(poll_until(a, ga, [&] {
        return std::any_of(ga.begin(), ga.end(), [](auto& m) { return std::holds_alternative<msg::RoomJoined>(m); });
    }));
    b.send(msg::JoinRoom{"ws-order", "b"});
    // Many calls in one burst: the other side sees them all, in the order sent.
    for (int n = 0; n < 200; ++n) b.send(msg::Call{1, "n" + std::to_string(n), CallTarget::All, encode_values({})});
    std::vector<std::string> names;
    poll_until(a, ga, [&] {
        for (auto& m : ga)
            if (auto* c = std::get_if<msg::CallReceived>(&m)) names.push_back(c->name);
        ga.clear();
        return names.size() >= 200;
    });
    ASSERT_EQ(names.size(), 200u);
    for (int n = 0; n < 200; ++n) EXPECT_EQ(names[static_cast<size_t>(n)], "n" + std::to_string(n));

    b.cut();
    auto c = wait_closed(b, gb);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->cause, DisconnectCause::ConnectionLost);
    // The same transport opens again after a lost connection, and again after that.
    for (int again = 0; again < 2; ++again) {
        gb.clear();
        b.close();
        b.open(msg::Hello{"quellmir", "1", ""});
        b.send(msg::JoinRoom{"ws-order", "b"});
        ASSERT_TRUE(poll_until(b, gb, [&] {
            return std::any_of(gb.begin(), gb.end(), [](auto& m) { return std::holds_alternative<msg::RoomJoined>(m); });
        })) << "reopen " << again;
        EXPECT_TRUE(std::holds_alternative<msg::Welcome>(gb.front()));
        b.cut();
        ASSERT_TRUE(wait_closed(b, gb));
    }
    // After close() nothing more arrives from the old connection, not even a Closed.
    a.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ga.clear();
    a.poll(ga);
    EXPECT_TRUE(ga.empty());
}

// The game's own networking through a cluster: a create and a join sent to node "a" are
// followed to node "b" without the game hearing of it, and it hears the events of one server.
TEST(ClusterOfServers, TheGameHearsOneServerThroughARedirect) {
    if (!test::redis_server_binary()) GTEST_SKIP() << "redis-server is not installed (scripts/deps.sh installs it)";
    ASSERT_TRUE(cluster());
    WebSocketConfig cfg;
    cfg.port = cluster()->port("a");
    WebSocketTransport maker(cfg), guest(cfg);
    std::vector<msg::ServerMessage> gm, gg;
    maker.open(msg::Hello{"quellmir", "1", ""});
    guest.open(msg::Hello{"quellmir", "1", ""});
    maker.send(msg::CreateRoom{"ws-redirected", {}, {}, "maker"});
    auto joined = [](std::vector<msg::ServerMessage>& got) {
        return std::any_of(got.begin(), got.end(), [](auto& m) { return std::holds_alternative<msg::RoomJoined>(m); });
    };
    ASSERT_TRUE(poll_until(maker, gm, [&] { return joined(gm); }));
    guest.send(msg::JoinRoom{"ws-redirected", "guest"});
    ASSERT_TRUE(poll_until(guest, gg, [&] { return joined(gg); }));
    // One Welcome each, as from one server; no Closed from the node they left.
    for (auto* got : {&gm, &gg}) {
        EXPECT_EQ(std::count_if(got->begin(), got->end(), [](auto& m) { return std::holds_alternative<msg::Welcome>(m); }), 1);
        EXPECT_FALSE(std::any_of(got->begin(), got->end(), [](auto& m) { return std::holds_alternative<msg::Closed>(m); }));
    }
    for (auto& m : gg)
        if (auto* j = std::get_if<msg::RoomJoined>(&m)) {
            EXPECT_EQ(j->players.size(), 2u);
        }
    // They share the room on "b": a call of one reaches the other.
    guest.send(msg::Call{1, "hi", CallTarget::Others, encode_values({})});
    EXPECT_TRUE(poll_until(maker, gm, [&] {
        return std::any_of(gm.begin(), gm.end(), [](auto& m) { return std::holds_alternative<msg::CallReceived>(m); });
    }));
    std::string page = test::http_get(cluster()->port("a"), "/metrics").body;
    auto at = page.find("\nquellmir_cluster_redirects_total ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::stod(page.substr(at + 34)), 2);
}

}  // namespace
