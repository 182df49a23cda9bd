// quellmir-server as a process: rooms and relay across its event loops, the checks on what a
// sender may do, malformed input, floods, liveness and shutdown. Every test talks to a real
// server on 127.0.0.1 through the wire codec; after each bad input the server must still
// answer and the other clients must go on as before.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "server/server_process.h"

namespace quellmir::test {
namespace {

using namespace std::chrono_literals;
namespace msg = platform::net::msg;

using Client = std::unique_ptr<WsClient>;

const std::string kLobby = "lobby_quellmir1.1";

Client hello(uint16_t port, const std::string& region = "eu") {
    auto c = std::make_unique<WsClient>();
    EXPECT_TRUE(c->hello(port, region)) << "no Welcome from the server";
    return c;
}

// Creates (first) or joins a room; the player number, 0 on failure.
int32_t enter(WsClient& c, const std::string& room, const std::string& nick, bool create,
              net::RoomOptions options = {}) {
    if (create) c.send(msg::CreateRoom{room, options, {kLobby, net::LobbyType::Default}, nick});
    else c.send(msg::JoinRoom{room, nick});
    auto j = c.wait_for<msg::RoomJoined>();
    return j ? j->local_actor : 0;
}

msg::Spawn spawn_of(int32_t view, const std::string& path, net::OwnershipRule rule = net::OwnershipRule::Fixed) {
    msg::Spawn s;
    s.view_id = view;
    s.path = path;
    s.position = {1, 2, 3};
    s.data = net::encode_values({int32_t{1}});
    s.rule = rule;
    return s;
}

std::string segments(float v) { return net::encode_segments({{v}}); }

// One value of the server's /metrics page; -1 when it is missing.
double metric(uint16_t port, const std::string& name) {
    std::string page = http_get(port, "/metrics").body;
    auto at = page.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stod(page.substr(at + name.size() + 2));
}

bool got_call(WsClient& c, const std::string& name, std::chrono::milliseconds wait = kPatience) {
    return c.wait_for<msg::CallReceived>([&](const msg::CallReceived& m) { return m.name == name; }, wait).has_value();
}

class RoomServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Three loops, so rooms and their players live on different threads.
        server_ = new ServerProcess(QUELLMIR_SERVER_BIN, {"--threads", "3", "--quiet"});
        ASSERT_TRUE(server_->ok()) << server_->log();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    uint16_t port() const { return server_->port(); }
    std::string room(const std::string& s) const {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + s;
    }

    // Two players in a room who check, after some misbehaviour elsewhere, that they still
    // hear each other and that the server still answers.
    struct Bystanders {
        Client a, b;
        int32_t actor_a = 0, actor_b = 0;
    };
    Bystanders bystanders(const std::string& name) {
        Bystanders w{hello(port()), hello(port())};
        w.actor_a = enter(*w.a, name, "ana", true);
        w.actor_b = enter(*w.b, name, "bob", false);
        EXPECT_TRUE(w.a->wait_for<msg::PlayerEntered>());
        return w;
    }
    void expect_unaffected(Bystanders& w, const std::string& tag) {
        w.a->send(msg::Call{1, "Chat", net::CallTarget::All, net::encode_values({std::string(tag)})});
        EXPECT_TRUE(got_call(*w.b, "Chat")) << tag << ": bystanders no longer hear each other";
        w.b->clear();
        EXPECT_EQ(http_get(port(), "/healthz").status, 200) << tag << ": the server stopped answering";
        EXPECT_FALSE(w.a->decode_failed() || w.b->decode_failed()) << tag;
    }

    static ServerProcess* server_;
};
ServerProcess* RoomServer::server_ = nullptr;

TEST_F(RoomServer, HealthAndMetricsShareTheGamePort) {
    auto h = http_get(port(), "/healthz");
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.body, "ok\n");
    auto m = http_get(port(), "/metrics");
    EXPECT_EQ(m.status, 200);
    for (const char* name : {"quellmir_connections ", "quellmir_rooms ", "quellmir_players ",
                             "quellmir_messages_in_per_second ", "quellmir_bytes_out_per_second ",
                             "quellmir_dropped_frames_total "})
        EXPECT_NE(m.body.find(name), std::string::npos) << name;
    EXPECT_EQ(http_get(port(), "/nothing").status, 404);
}

TEST_F(RoomServer, HelloChoosesOrRefusesTheRegion) {
    auto c = std::make_unique<WsClient>();
    ASSERT_TRUE(c->connect(port()));
    c->send(msg::Hello{"quellmir", "1", ""});
    auto w = c->wait_for<msg::Welcome>();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->region, "eu");

    auto bad = std::make_unique<WsClient>();
    ASSERT_TRUE(bad->connect(port()));
    bad->send(msg::Hello{"quellmir", "1", "mars"});
    auto closed = bad->wait_for<msg::Closed>();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->cause, net::DisconnectCause::InvalidRegion);
    EXPECT_TRUE(bad->wait_closed());
}

// A room spread over three loops: players, master hand-over, clean-up, and the event cache
// a late joiner replays.
TEST_F(RoomServer, RoomLifeAcrossLoops) {
    Client a = hello(port()), b = hello(port()), c = hello(port());
    ASSERT_EQ(enter(*a, room("r"), "ana", true), 1);
    ASSERT_EQ(enter(*b, room("r"), "bob", false), 2);
    ASSERT_EQ(enter(*c, room("r"), "cy", false), 3);
    EXPECT_TRUE(b->wait_for<msg::PlayerEntered>([](auto& m) { return m.player.actor == 3 && m.player.nickname == "cy"; }));

    a->send(spawn_of(1001, "Player_"));
    b->send(spawn_of(2001, "Player_"));
    b->send(spawn_of(2002, "Car0", net::OwnershipRule::Takeover));
    a->send(msg::Destroy{1001});
    a->send(spawn_of(1002, "Player_"));
    ASSERT_TRUE(c->wait_for<msg::Spawned>([](auto& m) { return m.view_id == 1002; }));
    a->send(msg::TakeOwnership{2002});  // the car changes hands
    ASSERT_TRUE(c->wait_for<msg::OwnerChanged>([](auto& m) { return m.view_id == 2002 && m.owner == 1; }));

    // The master leaves: the lowest remaining number takes over, its objects go, and the
    // car it had taken returns to its creator.
    a->send(msg::LeaveRoom{false});
    ASSERT_TRUE(a->wait_for<msg::RoomLeft>());
    EXPECT_TRUE(c->wait_for<msg::PlayerLeft>([](auto& m) { return m.actor == 1; }));
    EXPECT_TRUE(c->wait_for<msg::MasterChanged>([](auto& m) { return m.actor == 2; }));
    EXPECT_TRUE(c->wait_for<msg::Destroyed>([](auto& m) { return m.view_id == 1002; }));
    EXPECT_TRUE(c->wait_for<msg::OwnerChanged>([](auto& m) { return m.view_id == 2002 && m.owner == 2; }));

    Client d = hello(port());
    ASSERT_EQ(enter(*d, room("r"), "dee", false), 4);
    // The replay comes with the join; a refused call sent after it is answered after it.
    d->send(msg::Call{1999, "Del", net::CallTarget::All, net::encode_values({})});
    ASSERT_TRUE(d->wait_for<wire::Error>());
    std::vector<std::pair<int32_t, int32_t>> replay;  // view, owner
    for (auto& m : d->poll())
        if (auto* s = std::get_if<msg::Spawned>(&m)) replay.emplace_back(s->view_id, s->owner);
    EXPECT_EQ(replay, (std::vector<std::pair<int32_t, int32_t>>{{2001, 2}, {2002, 2}}));
    auto j = d->wait_for<msg::RoomJoined>(0ms);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->master, 2);
    EXPECT_EQ(j->players.size(), 3u);
}

TEST_F(RoomServer, TheServerStampsTheSender) {
    auto w = bystanders(room("r"));
    Client c = hello(port());
    ASSERT_EQ(enter(*c, room("r"), "cy", false), 3);
    w.b->send(spawn_of(2001, "Player_"));
    ASSERT_TRUE(c->wait_for<msg::Spawned>());
    // A forged sender in a stream update and a broadcast call: receivers see who really sent it.
    w.b->send(msg::Streams{{{2001, 1, segments(7)}}});
    auto s = c->wait_for<msg::Streams>();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->updates.size(), 1u);
    EXPECT_EQ(s->updates[0].sender, 2);
    EXPECT_EQ(s->updates[0].payload, segments(7));
    w.b->send(msg::Call{2001, "Chat", net::CallTarget::All, net::encode_values({std::string("hi")})});
    for (WsClient* r : {w.a.get(), c.get()}) {
        auto call = r->wait_for<msg::CallReceived>();
        ASSERT_TRUE(call);
        EXPECT_EQ(call->sender, 2);
    }
    EXPECT_EQ(w.b->count<msg::CallReceived>(), 0u) << "All: the sender runs its own copy at once";
}

// What a public server must not let a client do to others. Each row is one attempt by the
// second player on the first player's objects, or by the master on what the room holds; the
// other player must see nothing of it.
TEST_F(RoomServer, SendersMayOnlyActOnWhatTheyControl) {
    struct Case {
        const char* name;
        wire::ClientMessage attempt;
        wire::Refusal refusal;
        bool by_master = false;
    };
    auto room_object = [](int32_t view, const char* path) {
        auto s = spawn_of(view, path);
        s.room_owned = true;
        return s;
    };
    const Case cases[] = {
        {"stream of another's player", msg::Streams{{{1001, 0, segments(1)}}}, wire::Refusal::NotOwner},
        {"destroy of another's player", msg::Destroy{1001}, wire::Refusal::NotOwner},
        {"takeover of a player", msg::TakeOwnership{1001}, wire::Refusal::TakeoverDenied},
        {"stream of a scene object by a non-master", msg::Streams{{{5, 0, segments(1)}}}, wire::Refusal::NotOwner},
        {"destroy of a scene object by a non-master", msg::Destroy{5}, wire::Refusal::BadArgument},
        {"call on no object", msg::Call{1999, "Del", net::CallTarget::All, net::encode_values({})},
         wire::Refusal::NoSuchObject},
        {"room object from a non-master", room_object(2005, "AI/Mos0"), wire::Refusal::NotMaster},
        {"a non-master makes itself master", msg::SetMaster{2}, wire::Refusal::NotMaster},
        {"destroy of a scene object by the master", msg::Destroy{5}, wire::Refusal::BadArgument, true},
        {"room object of a template that is none, by the master", room_object(1005, "Player_"),
         wire::Refusal::BadArgument, true},
    };
    auto w = bystanders(room("r"));
    w.a->send(spawn_of(1001, "Player_"));
    ASSERT_TRUE(w.b->wait_for<msg::Spawned>());
    for (const Case& c : cases) {
        WsClient& from = c.by_master ? *w.a : *w.b;
        WsClient& other = c.by_master ? *w.b : *w.a;
        w.a->clear();
        w.b->clear();
        from.send(c.attempt);
        auto e = from.wait_for<wire::Error>();
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->code, c.refusal) << c.name << ": " << e->message;
        other.poll(100ms);
        for (auto& m : other.poll())
            EXPECT_TRUE(std::holds_alternative<msg::CallReceived>(m) == false &&
                        std::holds_alternative<msg::Streams>(m) == false &&
                        std::holds_alternative<msg::Destroyed>(m) == false &&
                        std::holds_alternative<msg::OwnerChanged>(m) == false &&
                        std::holds_alternative<msg::MasterChanged>(m) == false &&
                        std::holds_alternative<msg::Spawned>(m) == false)
                << c.name << ": the other player saw the refused attempt";
        expect_unaffected(w, c.name);
    }
    // The refused destroy gave the object back to the one who removed its copy too early.
    w.b->send(msg::Destroy{1001});
    EXPECT_TRUE(w.b->wait_for<msg::Spawned>([](auto& m) { return m.view_id == 1001 && m.owner == 1; }));
    // A late joiner finds the room as it was: the scene object not destroyed, the master the same.
    Client c = hello(port());
    ASSERT_EQ(enter(*c, room("r"), "cy", false), 3);
    auto j = c->wait_for<msg::RoomJoined>(0ms);
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->destroyed_scene_views.empty());
    EXPECT_EQ(j->master, 1);
    // The game's own room objects are what a master may spawn by default.
    w.a->send(room_object(1006, "AI/Mos2"));
    EXPECT_TRUE(c->wait_for<msg::Spawned>([](auto& m) { return m.view_id == 1006 && m.owner == 0; }));
}

// A refused message gets one Error, however many refused updates it carries: replies that
// grow with the content of a message would let a client multiply its output on the server.
TEST_F(RoomServer, OneErrorPerRefusedMessage) {
    auto w = bystanders(room("r"));
    w.a->send(spawn_of(1001, "Player_"));
    ASSERT_TRUE(w.b->wait_for<msg::Spawned>());
    w.b->clear();
    std::vector<msg::ViewUpdate> updates;
    for (int i = 0; i < 512; ++i) updates.push_back({i % 2 ? 1001 : 1500 + i, 0, segments(1)});
    w.b->send(msg::Streams{updates});
    w.b->send(wire::Ping{99});
    ASSERT_TRUE(w.b->wait_for<wire::Pong>([](auto& p) { return p.nonce == 99; }));
    EXPECT_EQ(w.b->count<wire::Error>(), 1u);
    auto e = w.b->wait_for<wire::Error>(0ms);
    ASSERT_TRUE(e);
    EXPECT_NE(e->message.find("511 more"), std::string::npos) << e->message;
    expect_unaffected(w, "refused updates");
}

TEST_F(RoomServer, ARoomNeverExceedsItsMaximum) {
    net::RoomOptions two;
    two.max_players = 2;
    Client a = hello(port()), b = hello(port()), c = hello(port());
    ASSERT_EQ(enter(*a, room("r"), "a", true, two), 1);
    ASSERT_EQ(enter(*b, room("r"), "b", false), 2);
    c->send(msg::JoinRoom{room("r"), "c"});
    auto f = c->wait_for<msg::OperationFailed>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->code, net::ErrorCode::RoomFull);
    // A second create under a taken name fails too, and leaves the player where it was.
    c->send(msg::CreateRoom{room("r"), {}, {kLobby, net::LobbyType::Default}, "c"});
    auto g = c->wait_for<msg::OperationFailed>([](auto& m) { return m.op == msg::Operation::CreateRoom; });
    ASSERT_TRUE(g);
    EXPECT_EQ(g->code, net::ErrorCode::NameTaken);
}

// A table of broken input, each from a fresh connection that has joined the bystanders'
// room, so that its removal is part of what must go cleanly.
TEST_F(RoomServer, MalformedInputClosesOnlyTheSender) {
    const std::string destroy = wire::encode_packet(wire::ClientMessage{msg::Destroy{1001}});
    auto with = [](std::string s, size_t at, char b) {
        s[at] = b;
        return s;
    };
    struct Case {
        const char* name;
        std::function<void(WsClient&, int32_t actor)> send;
        bool expect_closed_message;  // a Closed message before the close (the framing still holds)
    };
    auto packet = [](std::string bytes) { return [bytes](WsClient& c, int32_t) { c.send_packet(bytes); }; };
    const Case cases[] = {
        {"truncated message", packet(destroy.substr(0, 4)), true},
        {"unknown kind", packet(with(destroy, 0, '\x3e')), true},
        {"server kind from a client", packet(with(destroy, 0, '\x4d')), true},
        {"wrong field type", packet(with(destroy, 2, '\x04')), true},
        {"bool that is not 0 or 1", packet(std::string("\x07\x02\x01\x05", 4)), true},
        {"trailing bytes", packet(destroy.substr(0, 1) + "\x06" + destroy.substr(2) + "x"), true},
        {"empty packet", packet(""), true},
        {"oversized message", packet(std::string(70000, '\x10')), false},
        {"stream update that is not a value list",
         [](WsClient& c, int32_t actor) {
             c.send(msg::Streams{{{actor * 1000 + 1, 0, "\x01\x09"}}});
         },
         true},
        {"spawn in another player's id block",
         [](WsClient& c, int32_t) { c.send(spawn_of(1007, "Player_")); }, true},
        {"spawn data that is not a value list",
         [](WsClient& c, int32_t actor) {
             auto s = spawn_of(actor * 1000 + 1, "Player_");
             s.data = "\x05";
             c.send(s);
         },
         true},
        {"text frame", [](WsClient& c, int32_t) { c.send_frame(0x1, "hello"); }, false},
        {"unmasked frame", [destroy](WsClient& c, int32_t) { c.send_frame(0x2, destroy, true, false); }, false},
        {"reserved bits", [destroy](WsClient& c, int32_t) { c.send_frame(0x42, destroy); }, false},
        {"fragmented ping", [](WsClient& c, int32_t) { c.send_frame(0x9, "p", false); }, false},
        {"continuation without a start", [destroy](WsClient& c, int32_t) { c.send_frame(0x0, destroy); }, false},
        {"unknown opcode", [destroy](WsClient& c, int32_t) { c.send_frame(0x3, destroy); }, false},
        {"a second Hello", [](WsClient& c, int32_t) { c.send(msg::Hello{"quellmir", "1", "eu"}); }, true},
        {"fragments that add up past the limit",
         [](WsClient& c, int32_t) {
             c.send_frame(0x2, std::string(40000, '\x10'), false);
             c.send_frame(0x0, std::string(40000, '\x10'));
         },
         false},
        // Its length wraps the sums of a careless reader: the frame looks complete and within
        // the limit, and unmasking it runs far past the read buffer.
        {"a continuation declaring 2^64 - 2 bytes",
         [](WsClient& c, int32_t) {
             c.send_frame(0x2, "ab", false);
             c.send_raw(std::string("\x80\xff\xff\xff\xff\xff\xff\xff\xff\xfe\x01\x02\x03\x04", 14) +
                        std::string(64, 'x'));
         },
         false},
    };
    auto w = bystanders(room("r"));
    for (const Case& c : cases) {
        Client bad = hello(port());
        const int32_t actor = enter(*bad, room("r"), "bad", false);
        ASSERT_EQ(actor, 3 + static_cast<int32_t>(&c - cases));
        ASSERT_TRUE(w.a->wait_for<msg::PlayerEntered>([&](auto& m) { return m.player.nickname == "bad"; }));
        w.a->clear();
        bad->clear();
        c.send(*bad, actor);
        EXPECT_TRUE(bad->wait_closed()) << c.name << ": the sender was not closed";
        if (c.expect_closed_message) {
            auto closed = bad->wait_for<msg::Closed>(0ms);
            ASSERT_TRUE(closed) << c.name;
            EXPECT_EQ(closed->cause, net::DisconnectCause::Kicked) << c.name;
            EXPECT_FALSE(closed->reason.empty()) << c.name;
        }
        EXPECT_TRUE(w.a->wait_for<msg::PlayerLeft>()) << c.name << ": the sender's player did not leave";
        expect_unaffected(w, c.name);
    }
}

TEST_F(RoomServer, AMessageBeforeHelloIsAFault) {
    WsClient c;
    ASSERT_TRUE(c.connect(port()));
    c.send(msg::JoinLobby{{kLobby, net::LobbyType::Default}});
    auto closed = c.wait_for<msg::Closed>();
    ASSERT_TRUE(closed);
    EXPECT_NE(closed->reason.find("before Hello"), std::string::npos) << closed->reason;
}

TEST_F(RoomServer, AFloodIsRefusedAndThenDropped) {
    auto w = bystanders(room("r"));
    Client bad = hello(port());
    ASSERT_EQ(enter(*bad, room("r"), "flood", false), 3);
    std::string packet;
    for (int i = 0; i < 1200; ++i) wire::encode(wire::ClientMessage{wire::Ping{i}}, packet);
    bad->send_packet(packet);
    auto e = bad->wait_for<wire::Error>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, wire::Refusal::RateLimited);
    EXPECT_TRUE(bad->wait_closed());
    auto closed = bad->wait_for<msg::Closed>(0ms);
    ASSERT_TRUE(closed);
    EXPECT_NE(closed->reason.find("flood"), std::string::npos) << closed->reason;
    expect_unaffected(w, "flood");
}

TEST_F(RoomServer, LobbyMembersGetTheRoomListWhenItChanges) {
    Client l = hello(port());
    l->send(msg::JoinLobby{{kLobby + "-lists", net::LobbyType::Default}});
    ASSERT_TRUE(l->wait_for<msg::LobbyJoined>());
    ASSERT_TRUE(l->wait_for<msg::RoomList>([](auto& m) { return m.rooms.empty(); }));
    Client a = hello(port());
    a->send(msg::CreateRoom{"ch3", {}, {kLobby + "-lists", net::LobbyType::Default}, "a"});
    ASSERT_TRUE(a->wait_for<msg::RoomJoined>());
    auto list = l->wait_for<msg::RoomList>([](auto& m) { return !m.rooms.empty(); });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->rooms[0].name, "ch3");
    EXPECT_EQ(list->rooms[0].player_count, 1);
    l->clear();
    a->send(msg::LeaveRoom{false});
    EXPECT_TRUE(l->wait_for<msg::RoomList>([](auto& m) { return m.rooms.empty(); }));
}

// Random joins fill the oldest room with space first, wherever its loop, and rooms the
// service names get unique names.
TEST_F(RoomServer, RandomJoinsFillOneRoomAcrossLoops) {
    const net::TypedLobby lobby{kLobby + "-random", net::LobbyType::Default};
    Client first = hello(port());
    first->send(msg::JoinRandom{lobby, "p0"});
    auto f = first->wait_for<msg::OperationFailed>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->code, net::ErrorCode::NoMatch);
    first->send(msg::CreateRoom{"", {}, lobby, "p0"});
    auto made = first->wait_for<msg::RoomJoined>();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->room.name.rfind("room-", 0), 0u) << made->room.name;
    std::vector<Client> others;
    for (int i = 1; i < 6; ++i) {
        others.push_back(hello(port()));
        others.back()->send(msg::JoinRandom{lobby, "p" + std::to_string(i)});
        auto j = others.back()->wait_for<msg::RoomJoined>();
        ASSERT_TRUE(j) << i;
        EXPECT_EQ(j->room.name, made->room.name);
        EXPECT_EQ(j->local_actor, i + 1);
    }
    // Everyone hears everyone, whichever loop each connection started on.
    others.back()->send(msg::Call{1, "Chat", net::CallTarget::All, net::encode_values({std::string("x")})});
    EXPECT_TRUE(got_call(*first, "Chat"));
    for (size_t i = 0; i + 1 < others.size(); ++i) EXPECT_TRUE(got_call(*others[i], "Chat")) << i;
}

// Seats held after a drop are in seats_test.cpp; a room without a grace time is as before.
TEST_F(RoomServer, ADroppedConnectionInARoomThatHoldsNoSeatLeavesAndItsObjectsGo) {
    net::RoomOptions no_grace;
    no_grace.rejoin_grace_ms = 0;
    Bystanders w{hello(port()), hello(port())};
    ASSERT_EQ(enter(*w.a, room("r"), "ana", true, no_grace), 1);
    ASSERT_EQ(enter(*w.b, room("r"), "bob", false), 2);
    Client gone = hello(port());
    ASSERT_EQ(enter(*gone, room("r"), "gone", false), 3);
    gone->send(spawn_of(3001, "Player_"));
    ASSERT_TRUE(w.a->wait_for<msg::Spawned>());
    gone->close();  // as a process killed outright: the kernel closes the socket
    EXPECT_TRUE(w.a->wait_for<msg::PlayerLeft>([](auto& m) { return m.actor == 3 && !m.inactive; }));
    EXPECT_TRUE(w.b->wait_for<msg::Destroyed>([](auto& m) { return m.view_id == 3001; }));
    expect_unaffected(w, "drop");
}

// ---- servers of their own: settings that change timing ----

TEST(RoomServerTiming, LatestStreamWinsWithinAFlushAndOrderHolds) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--flush-ms", "60", "--quiet"});
    ASSERT_TRUE(server.ok());
    Client a = hello(server.port()), b = hello(server.port());
    ASSERT_EQ(enter(*a, "lw", "a", true), 1);
    ASSERT_EQ(enter(*b, "lw", "b", false), 2);
    b->send(spawn_of(2001, "Car0"));
    ASSERT_TRUE(a->wait_for<msg::Spawned>());
    // What `a` is sent up to and including the update carrying `last`, streams and calls in order.
    auto received_until = [&](const std::string& last) {
        std::vector<std::string> got;
        a->wait_for<msg::Streams>([&](const msg::Streams& s) {
            return std::any_of(s.updates.begin(), s.updates.end(), [&](auto& u) { return u.payload == last; });
        });
        for (auto& m : a->poll()) {
            if (auto* s = std::get_if<msg::Streams>(&m))
                for (auto& u : s->updates) got.push_back(u.payload);
            if (std::holds_alternative<msg::CallReceived>(m)) got.push_back("call");
        }
        return got;
    };
    // The updates go in one packet, so they reach the server within one flush however busy the
    // machine is.
    a->clear();
    std::string packet;
    for (float v : {1.f, 2.f, 3.f}) wire::encode(wire::ClientMessage{msg::Streams{{{2001, 0, segments(v)}}}}, packet);
    b->send_packet(packet);
    EXPECT_EQ(received_until(segments(3)), std::vector<std::string>{segments(3)})
        << "only the newest update of an object goes out";

    // A reliable message between two updates keeps both, in order.
    a->clear();
    packet.clear();
    wire::encode(wire::ClientMessage{msg::Streams{{{2001, 0, segments(4)}}}}, packet);
    wire::encode(wire::ClientMessage{msg::Call{2001, "Honk", net::CallTarget::All, net::encode_values({})}}, packet);
    wire::encode(wire::ClientMessage{msg::Streams{{{2001, 0, segments(5)}}}}, packet);
    b->send_packet(packet);
    EXPECT_EQ(received_until(segments(5)), (std::vector<std::string>{segments(4), "call", segments(5)}));
}

TEST(RoomServerTiming, SilentConnectionsTimeOutUnlessTheyAskedToBeKept) {
    ServerProcess server(QUELLMIR_SERVER_BIN,
                         {"--threads", "1", "--idle-timeout-ms", "400", "--ping-ms", "100000", "--quiet"});
    ASSERT_TRUE(server.ok());
    Client silent = hello(server.port()), kept = hello(server.port());
    // The server cannot have the keep-alive before it was sent, so the connection must outlive
    // this moment by what was asked, however long anything else takes.
    const auto asked = std::chrono::steady_clock::now();
    kept->send(wire::KeepAlive{2500});
    ASSERT_TRUE(silent->wait_closed()) << "a silent connection was kept";
    ASSERT_TRUE(kept->wait_closed()) << "the keep-alive outlived what was asked";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 2500ms) << "the background keep-alive was not honoured";
}

// A player who stops reading in a busy room: what waits for it is bounded whether or not the
// socket is waiting for writability, and it is dropped with a reason instead of growing the
// server.
TEST(RoomServerTiming, AClientThatDoesNotReadIsDroppedAndItsBacklogBounded) {
    constexpr size_t kBacklog = 65536;
    ServerProcess server(QUELLMIR_SERVER_BIN,
                         {"--threads", "1", "--max-backlog-bytes", std::to_string(kBacklog), "--rate", "1000000",
                          "--burst", "1000000", "--byte-rate", "1e9", "--byte-burst", "1e9", "--quiet"});
    ASSERT_TRUE(server.ok());
    Client talker = hello(server.port());
    ASSERT_EQ(enter(*talker, "deaf", "t", true), 1);
    auto deaf = std::make_unique<WsClient>();
    deaf->set_receive_buffer(4096);
    ASSERT_TRUE(deaf->hello(server.port()));
    ASSERT_EQ(enter(*deaf, "deaf", "d", false), 2);
    ASSERT_TRUE(talker->wait_for<msg::PlayerEntered>());
    // From here on the deaf client reads nothing; every call of the talker is relayed to it.
    talker->send(spawn_of(1001, "Player_"));
    std::string packet;
    for (int i = 0; i < 7; ++i)
        wire::encode(wire::ClientMessage{msg::Call{1001, "Say", net::CallTarget::All,
                                                   net::encode_values({std::string(8000, 'x')})}},
                     packet);
    double most_pending = 0;
    size_t sent = 0;
    bool left = false;
    for (int i = 0; sent < (32u << 20) && !left; ++i) {
        talker->send_packet(packet);
        sent += packet.size();
        left = talker->poll().size() && talker->count<msg::PlayerLeft>() > 0;
        if (i % 16 == 0) most_pending = std::max(most_pending, metric(server.port(), "quellmir_pending_output_bytes"));
    }
    ASSERT_TRUE(left || talker->wait_for<msg::PlayerLeft>()) << "never dropped after " << sent << " bytes";
    EXPECT_LE(most_pending, static_cast<double>(kBacklog));
    EXPECT_EQ(metric(server.port(), "quellmir_slow_readers_dropped_total"), 1);
    EXPECT_TRUE(server.log_contains("slow reader")) << server.log();
    // Its backlog is freed with it, and the talker carries on.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (metric(server.port(), "quellmir_pending_output_bytes") > 0 && std::chrono::steady_clock::now() < deadline)
        talker->poll(20ms);
    EXPECT_EQ(metric(server.port(), "quellmir_pending_output_bytes"), 0);
    EXPECT_EQ(http_get(server.port(), "/healthz").status, 200);
}

// Repeats `attempt` until it holds or `wait` passes: for what the server does on its own time.
template <class F>
bool eventually(F attempt, std::chrono::milliseconds wait = kPatience) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!attempt()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A raw connection that sends `bytes` and then holds; true when the server closed it within `wait`.
bool cut_within(uint16_t port, const std::string& bytes, std::chrono::milliseconds wait) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool cut = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        pollfd p{fd, POLLIN, 0};
        char b[256];
        cut = ::poll(&p, 1, static_cast<int>(wait.count())) == 1 && ::recv(fd, b, sizeof b, 0) <= 0;
    }
    ::close(fd);
    return cut;
}

Client upgrade(uint16_t port, const std::string& forwarded_for = "") {
    auto c = std::make_unique<WsClient>();
    if (!forwarded_for.empty()) c->set_extra_headers("X-Forwarded-For: " + forwarded_for + "\r\n");
    if (c->connect(port)) c->send(msg::Hello{"quellmir", "1", "eu"});
    return c;
}

// One address holding many connections, or a full table: others still get in, health and
// metrics still answer, and a refused client gets an answer that says why.
TEST(RoomServerTiming, ConnectionLimitsKeepOneAddressFromLockingOthersOut) {
    {
        ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "2", "--max-connections-per-address", "3", "--quiet"});
        ASSERT_TRUE(server.ok());
        std::vector<Client> held;
        // Without a trusted proxy the header is a claim anyone can make: it changes nothing.
        for (const char* forged : {"198.51.100.1", "198.51.100.2", "198.51.100.3"}) {
            held.push_back(upgrade(server.port(), forged));
            ASSERT_TRUE(held.back()->wait_for<msg::Welcome>()) << forged;
        }
        Client extra = upgrade(server.port(), "198.51.100.4");
        EXPECT_EQ(extra->upgrade_status(), 429);
        EXPECT_EQ(http_get(server.port(), "/healthz").status, 200);
        EXPECT_EQ(http_get(server.port(), "/metrics").status, 200);
        held.pop_back();
        EXPECT_TRUE(eventually([&] { return upgrade(server.port())->wait_for<msg::Welcome>(1000ms).has_value(); }))
            << "a freed slot was not given back";
    }
    {
        ServerProcess server(QUELLMIR_SERVER_BIN,
                             {"--threads", "2", "--max-connections", "4", "--request-timeout-ms", "30000", "--quiet"});
        ASSERT_TRUE(server.ok());
        std::vector<Client> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(upgrade(server.port()));
            ASSERT_TRUE(held.back()->wait_for<msg::Welcome>()) << i;
        }
        EXPECT_EQ(upgrade(server.port())->upgrade_status(), 503);
        EXPECT_EQ(http_get(server.port(), "/healthz").status, 200) << "health failed under a full table";
        // The refused upgrade may still be closing: its slot is given back soon after.
        EXPECT_TRUE(eventually([&] { return metric(server.port(), "quellmir_connections") == 5; }))
            << "not 4 players and the metrics request";
        EXPECT_TRUE(cut_within(server.port(), "GET /healthz HTTP/1.1\r\n", 10000ms))
            << "a half-sent request held a reserved slot as long as a normal one";
    }
    {
        // Connects in a burst, before any of them reached its loop, still meet the cap.
        ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "3", "--max-connections", "5",
                                                   "--reserved-http-slots", "0", "--quiet"});
        ASSERT_TRUE(server.ok());
        std::vector<int> fds;
        for (int i = 0; i < 20; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(server.port());
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) fds.push_back(fd);
            else ::close(fd);
        }
        size_t open = 0;
        for (int fd : fds) {
            pollfd p{fd, POLLIN, 0};
            char b[16];
            // A refused connection is closed at once; an admitted one waits for its request.
            if (!(::poll(&p, 1, 300) == 1 && ::recv(fd, b, sizeof b, 0) <= 0)) ++open;
            ::close(fd);
        }
        EXPECT_EQ(open, 5u) << "of 20 connections made at once";
    }
}

// Behind a proxy the operator trusts, each forwarded client has its own limit.
TEST(RoomServerTiming, ATrustedProxysClientsAreLimitedOneByOne) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "2", "--max-connections-per-address", "2",
                                               "--trusted-proxies", "127.0.0.1"});
    ASSERT_TRUE(server.ok());
    std::vector<Client> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(upgrade(server.port(), "6.6.6.6, 198.51.100.1"));
        ASSERT_TRUE(held.back()->wait_for<msg::Welcome>()) << i;
    }
    EXPECT_EQ(upgrade(server.port(), "198.51.100.1")->upgrade_status(), 429);
    Client other = upgrade(server.port(), "198.51.100.2");
    EXPECT_TRUE(other->wait_for<msg::Welcome>()) << "another client of the proxy was refused";
    EXPECT_TRUE(server.log_contains("peer=198.51.100.1 via=127.0.0.1:")) << server.log();
    held.pop_back();
    EXPECT_TRUE(eventually(
        [&] { return upgrade(server.port(), "198.51.100.1")->wait_for<msg::Welcome>(1000ms).has_value(); }));
}

// A request that never finishes holds a slot and gives nothing: it is cut long before an idle
// player would be.
TEST(RoomServerTiming, HalfSentRequestsAreCutBeforeIdlePlayers) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--request-timeout-ms", "300", "--idle-timeout-ms",
                                               "20000", "--ping-ms", "100000", "--quiet"});
    ASSERT_TRUE(server.ok());
    Client idle = hello(server.port());
    EXPECT_TRUE(cut_within(server.port(), "GET /healthz HTTP/1.1\r\nHost: a\r\n", 10000ms))
        << "a half-sent request was kept for 10 s";
    EXPECT_FALSE(idle->wait_closed(0ms)) << "the idle player was cut with it";
    idle->send(wire::Ping{5});
    EXPECT_TRUE(idle->wait_for<wire::Pong>());
}

// A browser's WebSocket answers pings by itself and sends nothing else while its player stands
// alone in a room: those pongs are a sign of life.
TEST(RoomServerTiming, AClientThatOnlyAnswersPingsStays) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--idle-timeout-ms", "400", "--ping-ms", "100",
                                               "--max-keepalive-ms", "0", "--quiet"});
    ASSERT_TRUE(server.ok());
    Client c = hello(server.port());
    ASSERT_EQ(enter(*c, "alone", "a", true), 1);
    EXPECT_FALSE(c->wait_closed(2000ms)) << "a client that answered every ping was dropped";
}

TEST(RoomServerTiming, SigtermTellsClientsThenExits) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "2"});
    ASSERT_TRUE(server.ok());
    Client a = hello(server.port()), b = hello(server.port());
    ASSERT_EQ(enter(*a, "bye", "a", true), 1);
    ASSERT_EQ(enter(*b, "bye", "b", false), 2);
    EXPECT_EQ(server.terminate(), 0);
    for (WsClient* c : {a.get(), b.get()}) {
        auto closed = c->wait_for<msg::Closed>();
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->cause, net::DisconnectCause::ServerShutdown);
    }
    EXPECT_TRUE(server.log_contains("join conn="));
    EXPECT_TRUE(server.log_contains("leave conn="));
    EXPECT_TRUE(server.log_contains("stopped"));
}

TEST(RoomServerTiming, BadLimitSettingsExitWithAMessage) {
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"--trusted-proxies 127.0.0.1,proxy.example", "--trusted-proxies: 'proxy.example' is not an IP address"},
        {"--max-connections-per-address -1", "--max-connections-per-address: '-1' is outside"},
        {"--flood-window-ms 0", "--flood-window-ms: '0' is outside"},
        {"--rejoin-grace-ms 300001", "--rejoin-grace-ms: '300001' is outside"},
    };
    for (const Case& c : cases) {
        std::string cmd = std::string(QUELLMIR_SERVER_BIN) + " " + c.args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        std::string out;
        char b[512];
        while (fgets(b, sizeof b, p)) out += b;
        int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
}

TEST(RoomServerTiming, ABusyPortIsNamedInTheError) {
    ServerProcess first(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(first.ok());
    std::string cmd = std::string(QUELLMIR_SERVER_BIN) + " --port " + std::to_string(first.port()) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char b[512];
    while (fgets(b, sizeof b, p)) out += b;
    int status = pclose(p);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos) << out;
}

}  // namespace
}  // namespace quellmir::test
