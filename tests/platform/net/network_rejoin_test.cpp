// The client's side of taking a seat back, against a scripted server: what it sends, in which
// order, and how it makes its world equal to the room's replay. The conformance suite runs the
// same story against the loopback and the real server; here every message is chosen, so the
// reconcile's cases (gone, new, handed over, kept) are each there for certain.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "conformance.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/scene/runtime.h"

// The suite's event log is borrowed; its rows run in the programs of the real services.
namespace quellmir::test {
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NetConformance);
}

using namespace quellmir;
using namespace quellmir::platform;
using namespace quellmir::platform::net;

namespace {

class ScriptedTransport : public Transport {
public:
    void open(const msg::Hello& h) override {
        ++opens;
        sent.emplace_back(h);
    }
    void send(msg::ClientMessage m) override { sent.push_back(std::move(m)); }
    void close() override {}
    void poll(std::vector<msg::ServerMessage>& out) override {
        for (auto& m : inbox) out.push_back(std::move(m));
        inbox.clear();
    }
    int opens = 0;
    std::vector<msg::ClientMessage> sent;
    std::vector<msg::ServerMessage> inbox;
};

msg::Spawned spawned(int32_t id, int32_t owner) {
    msg::Spawned s;
    s.view_id = id;
    s.path = "RejoinTest/Thing";
    s.data = encode_values({});
    s.owner = owner;
    s.creator = id / kViewsPerActor;
    return s;
}

msg::RoomJoined joined(int32_t master, std::vector<msg::PlayerRecord> players, bool created) {
    msg::RoomJoined j;
    j.room.name = "r";
    j.options.rejoin_grace_ms = 5000;
    j.created = created;
    j.local_actor = 1;
    j.master = master;
    j.players = std::move(players);
    return j;
}

class ScriptedRejoin : public ::testing::Test {
protected:
    void SetUp() override {
        log::set_quiet(true);
        scene::define_template("RejoinTest/Thing", [](scene::Object& root) { root.add<NetView>(); });
        auto t = std::make_unique<ScriptedTransport>();
        tr = t.get();
        net = &rt.install<Network>(std::make_unique<Network>(rt, std::move(t)));
        net->add_listener(log);
        net->set_nickname("a");
        ASSERT_TRUE(net->connect_using_settings());
        tr->inbox.emplace_back(msg::Welcome{"eu"});
        step();
        ASSERT_TRUE(net->create_room("r", {}));
        tr->inbox.emplace_back(joined(1, {{1, "a", false}, {2, "b", false}}, true));
        tr->inbox.emplace_back(spawned(2001, 2));
        tr->inbox.emplace_back(spawned(2002, 2));
        tr->inbox.emplace_back(msg::SeatToken{Bytes("first-token-0123")});
        step();
        ASSERT_TRUE(net->in_room());
        mine = net->spawn("RejoinTest/Thing", {}, quat_identity());
        ASSERT_TRUE(mine);
        ASSERT_EQ(mine->get<NetView>()->id(), 1001);
    }
    void TearDown() override { log::set_quiet(false); }

    void step(int n = 1) {
        for (int k = 0; k < n; ++k) rt.tick(1.0 / 60);
    }
    // Steps until the client opens a connection again; the sent list starts there.
    void until_reopened() {
        int before = tr->opens;
        for (int k = 0; k < 600 && tr->opens == before; ++k) step();
        ASSERT_GT(tr->opens, before);
        tr->sent.erase(tr->sent.begin(), tr->sent.end() - 1);
    }

    scene::Runtime rt{7};
    ScriptedTransport* tr = nullptr;
    Network* net = nullptr;
    quellmir::test::EventLog log;
    scene::Object* mine = nullptr;
};

TEST_F(ScriptedRejoin, TheReplayIsReconciledAndWhatWasHeldGoesAfterTheRejoin) {
    log.clear();
    tr->inbox.emplace_back(msg::Closed{DisconnectCause::ConnectionLost, "link down"});
    step();
    ASSERT_TRUE(net->is_reconnecting());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"reconnecting"}));
    EXPECT_NEAR(net->reconnect_seconds_left(), 5, 0.05) << "the grace the room's options say";
    EXPECT_TRUE(net->is_master()) << "nothing changes locally while away";
    ASSERT_TRUE(mine->get<NetView>()->call_all("Hi"));
    scene::Object* late = net->spawn("RejoinTest/Thing", {}, quat_identity());
    ASSERT_TRUE(late);
    tr->sent.clear();
    step(3);
    EXPECT_TRUE(tr->sent.empty()) << "held back, streams included";

    until_reopened();
    ASSERT_TRUE(std::holds_alternative<msg::Hello>(tr->sent[0]));
    EXPECT_EQ(std::get<msg::Hello>(tr->sent[0]).region, "eu") << "the region the room lives in";
    tr->inbox.emplace_back(msg::Welcome{"eu"});
    step();
    ASSERT_EQ(tr->sent.size(), 2u);
    auto* ask = std::get_if<msg::RejoinRoom>(&tr->sent[1]);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->room, "r");
    EXPECT_EQ(ask->actor, 1);
    EXPECT_EQ(ask->token, Bytes("first-token-0123"));

    // Meanwhile 2001 went, 2002 changed hands and player 3 came with 3001; master is 2 now.
    tr->inbox.emplace_back(joined(2, {{1, "a", false}, {2, "b", false}, {3, "c", false}}, false));
    tr->inbox.emplace_back(spawned(2002, 3));
    tr->inbox.emplace_back(spawned(1001, 1));
    tr->inbox.emplace_back(spawned(3001, 3));
    tr->inbox.emplace_back(msg::SeatToken{Bytes("second-token-456")});
    step();
    EXPECT_FALSE(net->is_reconnecting());
    EXPECT_FALSE(net->find_view(2001));
    ASSERT_TRUE(net->find_view(2002));
    EXPECT_EQ(net->find_view(2002)->owner_actor(), 3);
    EXPECT_TRUE(net->find_view(3001));
    EXPECT_EQ(net->find_view(1001), mine->get<NetView>()) << "not made again";
    EXPECT_EQ(net->find_view(1002), late->get<NetView>()) << "its own spawn from the gap stays";
    EXPECT_FALSE(net->is_master());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"reconnecting", "entered:3", "master:2", "rejoined"}));
    ASSERT_GE(tr->sent.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<msg::Call>(tr->sent[2]));
    ASSERT_TRUE(std::holds_alternative<msg::Spawn>(tr->sent[3]));
    EXPECT_EQ(std::get<msg::Spawn>(tr->sent[3]).view_id, 1002);

    // The next drop presents the newest token; a refusal ends on the disconnected path.
    tr->inbox.emplace_back(msg::Closed{DisconnectCause::ConnectionLost, "link down"});
    step();
    until_reopened();
    tr->inbox.emplace_back(msg::Welcome{"eu"});
    step();
    ASSERT_EQ(tr->sent.size(), 2u);
    EXPECT_EQ(std::get<msg::RejoinRoom>(tr->sent[1]).token, Bytes("second-token-456"));
    tr->inbox.emplace_back(msg::OperationFailed{msg::Operation::Rejoin, ErrorCode::NoSuchRoom, "no such seat"});
    step();
    EXPECT_EQ(log.lines.back(), "disconnected:ConnectionLost");
    EXPECT_FALSE(net->is_connected());
    EXPECT_FALSE(net->is_reconnecting());
    EXPECT_EQ(net->view_count(), 0u);
}

TEST_F(ScriptedRejoin, OnlyALostConnectionInARoomWithATokenIsReconnected) {
    struct Case {
        const char* name;
        DisconnectCause cause;
    };
    const Case cases[] = {{"kicked", DisconnectCause::Kicked}, {"shutdown", DisconnectCause::ServerShutdown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!net->in_room()) {
            ASSERT_TRUE(net->connect_using_settings());
            tr->inbox.emplace_back(msg::Welcome{"eu"});
            step();
            ASSERT_TRUE(net->join_room("r"));
            tr->inbox.emplace_back(joined(1, {{1, "a", false}}, false));
            tr->inbox.emplace_back(msg::SeatToken{Bytes("token-for-a-seat")});
            step();
        }
        log.clear();
        tr->inbox.emplace_back(msg::Closed{c.cause, "bye"});
        step();
        EXPECT_EQ(log.lines, (std::vector<std::string>{"disconnected:" + std::string(to_string(c.cause))}));
        EXPECT_FALSE(net->is_reconnecting());
    }
}

TEST_F(ScriptedRejoin, TheWaitIsTheLongerOfTheGraceAndThePlayersTimeToLive) {
    struct Case {
        int32_t grace_ms, ttl_ms;
        double wait_s;  // 0: no seat, the old path
    };
    const Case cases[] = {{5000, 0, 5}, {1000, 3000, 3}, {0, 0, 0}, {0, 2000, 2}, {RoomOptions::kUseServerGrace, 0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.grace_ms) + "/" + std::to_string(c.ttl_ms));
        if (!net->in_room()) {
            if (!net->is_connected()) {
                ASSERT_TRUE(net->connect_using_settings());
                tr->inbox.emplace_back(msg::Welcome{"eu"});
                step();
            }
            ASSERT_TRUE(net->join_room("r"));
        } else {
            ASSERT_TRUE(net->leave_room());
            tr->inbox.emplace_back(msg::RoomLeft{});
            step();
            ASSERT_TRUE(net->join_room("r"));
        }
        msg::RoomJoined j = joined(1, {{1, "a", false}}, false);
        j.options.rejoin_grace_ms = c.grace_ms;
        j.options.player_ttl_ms = c.ttl_ms;
        tr->inbox.emplace_back(j);
        tr->inbox.emplace_back(msg::SeatToken{Bytes("token-for-a-seat")});
        step();
        ASSERT_TRUE(net->in_room());
        log.clear();
        tr->inbox.emplace_back(msg::Closed{DisconnectCause::ConnectionLost, "link down"});
        step();
        EXPECT_EQ(net->is_reconnecting(), c.wait_s > 0);
        EXPECT_NEAR(net->reconnect_seconds_left(), c.wait_s, 0.05);
        if (net->is_reconnecting()) net->disconnect();
        step();
    }
}

}  // namespace

// A client drawing almost no frames (a busy phone, a hidden tab: each frame's time is capped or
// missing) still counts the seat's grace in the wall's time, as the server does, so it does
// not come back after the seat is gone believing it has time left.
TEST_F(ScriptedRejoin, TheGraceRunsOnTheWallsTimeWhenFramesCarryLess) {
    tr->inbox.emplace_back(msg::Closed{DisconnectCause::ConnectionLost, "link down"});
    step();
    ASSERT_TRUE(net->is_reconnecting());
    const double left = net->reconnect_seconds_left();
    // 30 frames of 1 ms each, 20 ms of the wall apart: 0.03 s of frame time, about 0.6 s of wall.
    for (int k = 0; k < 30; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rt.tick(0.001);
    }
    EXPECT_LT(net->reconnect_seconds_left(), left - 0.5) << "the wall's time counted";
    EXPECT_GE(tr->opens, 2) << "and the backoff's first attempt (0.25 s) came on it";
}
