// The conformance suite on the in-process loopback, and what only the loopback can show:
// the server's refusals of hand-made messages, latest-value-wins under backlog, determinism.
#include <gtest/gtest.h>

#include "conformance.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/stream.h"

using namespace quellmir;
using namespace quellmir::platform;
using namespace quellmir::platform::net;
using quellmir::test::NetConformance;
using quellmir::test::PeerFactory;
using quellmir::test::GatedTransport;
using quellmir::test::Peers;

namespace {

// Owns the server and the runtimes; each Network sits inside its runtime and owns a gate, which
// owns the loopback transport. The raw pointer vectors only observe those objects, share one index
// per peer and stay valid as long as rts_ does.
class LoopbackPeers : public Peers {
public:
    explicit LoopbackPeers(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // The constructor argument differs per peer but is the same on each run (1000, 1001,
            // ...), so two LoopbackPeers of equal size start alike.
            rts_.push_back(std::make_unique<scene::Runtime>(1000 + i));
            auto t = server_.make_transport();
            // The pointer has to be taken before t moves into the gate. It is the way back to the
            // concrete loopback type, which drop() and send_raw() need while the Network sees just
            // the gate.
            transports_.push_back(t.get());
            auto gate = std::make_unique<GatedTransport>(std::move(t));
            gates_.push_back(gate.get());
            nets_.push_back(
                &rts_.back()->install<Network>(std::make_unique<Network>(*rts_.back(), std::move(gate))));
        }
    }
    size_t size() const override { return rts_.size(); }
    scene::Runtime& runtime(size_t i) override { return *rts_[i]; }
    Network& network(size_t i) override { return *nets_[i]; }
    void step(double dt) override {
        // The server steps after the peers, so it sees what they sent in this frame, and what it
        // does in its step can reach a peer no earlier than the next frame's tick.
        for (auto& r : rts_) r->tick(dt);
        server_.step(dt);
    }
    bool drop_connection(size_t i) override {
        // The server is given its own transport, not the gate around it, and the gate's blocked
        // flag is left alone: a test that wants reconnects to fail as well must set that flag
        // itself.
        server_.drop(*transports_[i]);
        return true;
    }
    // Goes straight to the inner transport, past both the Network and the gate.
    void send_raw(size_t i, msg::ClientMessage m) override { transports_[i]->send(std::move(m)); }
    GatedTransport& gate(size_t i) override { return *gates_[i]; }
    LoopbackServer& server() { return server_; }

private:
    // Static because it runs inside the initialiser of server_, before the other members exist.
    static ServerConfig config() {
        ServerConfig c;
        c.room_object_templates = {"NetTest/Box"};
        return c;
    }
    LoopbackServer server_{config()};  // declared first: the runtimes (and their transports) go before it
    std::vector<std::unique_ptr<scene::Runtime>> rts_;
    std::vector<Network*> nets_;
    std::vector<LoopbackTransport*> transports_;
    std::vector<GatedTransport*> gates_;
};

// Leaves regions at the default of PeerFactory, "eu" and "us".
PeerFactory loopback_factory() {
    PeerFactory f;
    f.name = "Loopback";
    f.make = [](size_t n) { return std::make_unique<LoopbackPeers>(n); };
    return f;
}

}  // namespace

// The generator returns the factory's name, which becomes the last part of each test's name.
// GoogleTest accepts only letters, digits and underscores there, and names must not repeat within
// one instantiation.
INSTANTIATE_TEST_SUITE_P(Loopback, NetConformance, ::testing::Values(loopback_factory()),
                         [](const ::testing::TestParamInfo<PeerFactory>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// [SECTION] The server against hand-made messages

namespace {

// By default the data is an encoded empty list, not zero bytes, so that a spawn meant to be well
// formed is not refused for its payload. Tests of malformed data pass their own bytes.
msg::Spawn spawn_msg(int32_t id, std::string path, bool room_owned = false, Bytes data = encode_values({})) {
    msg::Spawn s;
    s.view_id = id;
    s.path = std::move(path);
    s.data = std::move(data);
    s.room_owned = room_owned;
    return s;
}

// A client with no Network: it sends whatever a test writes, as a hostile peer could.
struct RawClient {
    explicit RawClient(LoopbackServer& s) : t(s.make_transport()) {}
    std::unique_ptr<LoopbackTransport> t;
    std::vector<msg::ServerMessage> got;

    void hello(std::string region = "") { t->open(msg::Hello{"", "1", std::move(region)}); }
    void send(msg::ClientMessage m) { t->send(std::move(m)); }
    // Messages pile up in got over the client's whole life, so count() gives totals since the
    // start and tests compare against those.
    void poll() { t->poll(got); }
    template <class T>
    const T* last() const {
        // Searches from the back to find the newest T. The pointer leads into got, so a later
        // poll() may invalidate it when the vector grows: copy what has to outlive the next poll.
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (auto* x = std::get_if<T>(&*it)) return x;
        // Null means that no T has arrived yet, which is why tests assert on the pointer before
        // reading through it.
        return nullptr;
    }
    template <class T>
    size_t count() const {
        size_t n = 0;
        for (auto& m : got) n += std::holds_alternative<T>(m);
        return n;
    }
};

class ServerRules : public ::testing::Test {
protected:
    // The quiet switch belongs to the log and not to the fixture, so it outlives a test unless
    // TearDown resets it.
    void SetUp() override { log::set_quiet(true); }
    void TearDown() override { log::set_quiet(false); }

    // Stepping before polling lets one round carry what the clients have already sent and bring
    // back the answers.
    void round() {
        server.step(0.01);
        a.poll();
        b.poll();
    }
    // a creates room "r" (player 1, master), b joins (player 2).
    void two_in_a_room() {
        a.hello();
        b.hello();
        // Hello and CreateRoom can go out together because one client's messages are handled in
        // the order sent. The join below waits for a round so that the room exists by then.
        a.send(msg::CreateRoom{"r", {}, {}, "a"});
        round();
        b.send(msg::JoinRoom{"r", "b"});
        round();
        ASSERT_TRUE(a.last<msg::RoomJoined>());
        ASSERT_TRUE(b.last<msg::RoomJoined>());
        ASSERT_EQ(b.last<msg::RoomJoined>()->local_actor, 2);
    }
    // After a refusal the server still serves a fresh client.
    void still_answers() {
        RawClient c(server);
        c.hello();
        server.step(0.01);
        c.poll();
        EXPECT_TRUE(c.last<msg::Welcome>());
    }

    // Declared before the clients because their initialisers take transports from it; members are
    // destroyed in reverse, so the clients also go first.
    LoopbackServer server;
    RawClient a{server}, b{server};
};

}  // namespace

TEST_F(ServerRules, MisbehavingClientsAreDroppedWithAReason) {
    // Limits small enough for one step to break: 50 messages exceed the burst of 20, and 5000
    // characters exceed 1000 bytes. The other cases send at most four messages, Hello included, so
    // they fail for their own reason and not for flooding.
    ServerConfig small;
    small.max_packet_bytes = 1000;
    small.max_messages_per_s = 10;
    small.max_message_burst = 20;
    struct Case {
        const char* name;
        std::function<void(RawClient&)> act;
        const char* reason;
    };
    const Case cases[] = {
        {"a second Hello",
         [](RawClient& c) {
             // The loop below has already sent the first Hello when act runs.
             c.send(msg::Hello{"", "1", ""});
         },
         "second Hello"},
        {"an oversized message", [](RawClient& c) { c.send(msg::SetNickname{std::string(5000, 'x')}); },
         "packet of 5006 bytes is over 1000"},
        {"a flood",
         [](RawClient& c) {
             for (int i = 0; i < 50; ++i) c.send(msg::LeaveLobby{});
         },
         "messages per second"},
        {"a spawn in another's id block",
         [](RawClient& c) {
             c.send(msg::CreateRoom{"x", {}, {}, ""});
             // The client creates the room and so is player 1, whose ids lie just above
             // kViewsPerActor. This id is the first one of player 2's block.
             c.send(spawn_msg(2 * kViewsPerActor + 1, "Box"));
         },
         "outside the sender's block"},
        {"a reused live id",
         [](RawClient& c) {
             c.send(msg::CreateRoom{"y", {}, {}, ""});
             c.send(spawn_msg(kViewsPerActor + 1, "Box"));
             // The first spawn of this id is valid and makes it live, so the repetition alone
             // causes the refusal.
             c.send(spawn_msg(kViewsPerActor + 1, "Box"));
         },
         "already live"},
    };
    for (const Case& k : cases) {
        // A new server for each case, so neither a closed client nor a used-up message budget
        // carries over to the next.
        LoopbackServer s(small);
        RawClient c(s);
        c.hello();
        k.act(c);
        s.step(0.01);
        c.poll();
        auto* closed = c.last<msg::Closed>();
        ASSERT_TRUE(closed) << k.name;
        EXPECT_EQ(closed->cause, DisconnectCause::Kicked) << k.name;
        // The reason is matched as a substring, so the server may add details such as ids or rates
        // around it.
        EXPECT_NE(closed->reason.find(k.reason), std::string::npos) << k.name << ": " << closed->reason;
        RawClient fresh(s);
        fresh.hello();
        s.step(0.01);
        fresh.poll();
        EXPECT_TRUE(fresh.last<msg::Welcome>()) << k.name << ": the server still answers";
    }
}

TEST_F(ServerRules, RefusedOperationsChangeNothingForTheOthers) {
    two_in_a_room();
    a.send(spawn_msg(kViewsPerActor + 1, "Box"));
    round();
    ASSERT_EQ(b.count<msg::Spawned>(), 1u);
    // The test looks at the difference from here on, so that rejections during the setup would not
    // count.
    uint64_t before = server.rejected_count();

    // b streams, destroys and takes a's fixed object; a room-owned spawn by a non-master.
    b.send(msg::Streams{{msg::ViewUpdate{kViewsPerActor + 1, 1, Bytes(1, '\0')}}});
    b.send(msg::Destroy{kViewsPerActor + 1});
    b.send(msg::TakeOwnership{kViewsPerActor + 1});
    // The id is in b's own block, so being room-owned while b is not the master is what makes this
    // spawn fail.
    b.send(spawn_msg(2 * kViewsPerActor + 1, "Box", true));
    b.send(msg::Destroy{5});  // a scene object, but b is not master
    round();
    // One rejection for each of the five messages above. Unlike the cases of the previous test,
    // these do not close the connection: b still receives the corrections checked below.
    EXPECT_EQ(server.rejected_count() - before, 5u);
    EXPECT_EQ(a.count<msg::Streams>(), 0u);
    EXPECT_EQ(a.count<msg::Destroyed>(), 0u);
    EXPECT_EQ(a.count<msg::OwnerChanged>(), 0u);
    // Zero even though a spawned an object itself: the server does not echo a spawn to its sender,
    // and b's refused one is not passed on.
    EXPECT_EQ(a.count<msg::Spawned>(), 0u);
    // b is told the truth: its copy comes back, its owner stays, its room spawn goes.
    EXPECT_EQ(b.count<msg::Spawned>(), 2u);
    // b holds two Spawned by now: the first announced a's object, the second restored it after the
    // refused Destroy.
    ASSERT_TRUE(b.last<msg::OwnerChanged>());
    EXPECT_EQ(b.last<msg::OwnerChanged>()->owner, 1);
    ASSERT_TRUE(b.last<msg::Destroyed>());
    EXPECT_EQ(b.last<msg::Destroyed>()->view_id, 2 * kViewsPerActor + 1);
    still_answers();
}

TEST_F(ServerRules, TheServerStampsTheSenderWhateverTheClientClaims) {
    two_in_a_room();
    b.send(spawn_msg(2 * kViewsPerActor + 1, "Box"));
    // The middle field of ViewUpdate is the sender, so b (player 2) claims here to be player 1.
    // The payload is well formed, which leaves the sender as the one thing to correct.
    b.send(msg::Streams{{msg::ViewUpdate{2 * kViewsPerActor + 1, 1, encode_segments({{1.0f}})}}});
    b.send(msg::Call{2 * kViewsPerActor + 1, "Chat", CallTarget::All, encode_values({std::string("hi")})});
    round();
    ASSERT_TRUE(a.last<msg::Streams>());
    EXPECT_EQ(a.last<msg::Streams>()->updates.at(0).sender, 2) << "a claimed sender 1 is overwritten";
    ASSERT_TRUE(a.last<msg::CallReceived>());
    EXPECT_EQ(a.last<msg::CallReceived>()->sender, 2);
    EXPECT_EQ(b.count<msg::CallReceived>(), 0u) << "the sender ran it itself";
}

TEST_F(ServerRules, PeersSurviveMalformedPayloadsFromAHostilePeer) {
    // A real peer in a room with a raw one that sends garbage in a payload: the raw one is
    // closed, the real one keeps its room and never sees the garbage.
    scene::define_template("NetTest/Plain", [](scene::Object& root) { root.add<NetView>(); });
    // The real peer creates the room and is player 1, so the raw client becomes player 2 and this
    // is the first id of its block. The spawn case uses id + 1 because id is live by then and
    // would be refused as a duplicate before its data mattered.
    const int32_t id = 2 * kViewsPerActor + 1;
    struct Case {
        const char* name;
        msg::ClientMessage garbage;
        const char* reason;
    };
    const Case cases[] = {
        {"spawn data", spawn_msg(id + 1, "NetTest/Plain", false, "\x05\x09garbage"), "spawn data"},
        {"a stream payload", msg::Streams{{msg::ViewUpdate{id, 0, "\xff\xff\xff"}}}, "stream update"},
        {"call arguments", msg::Call{id, "Chat", CallTarget::All, "\x01\x04\xff\xff\xff\xff\x0f"},
         "arguments of call"},
    };
    for (const Case& k : cases) {
        LoopbackServer s;
        RawClient evil(s);
        // Declared after the server so that the runtime, with its Network and transport, is
        // destroyed first.
        scene::Runtime rt;
        auto& net = rt.install<Network>(std::make_unique<Network>(rt, s.make_transport()));
        net.connect_using_settings();
        auto frame = [&] {
            rt.tick(1.0 / 60);
            s.step(1.0 / 60);
            evil.poll();
        };
        // A few frames are enough here because the loopback answers within a frame or so; the
        // shared suite steps until a condition holds instead.
        for (int f = 0; f < 3; ++f) frame();
        ASSERT_TRUE(net.create_room("r", {}));
        for (int f = 0; f < 3; ++f) frame();
        ASSERT_TRUE(net.in_room());
        evil.hello();
        evil.send(msg::JoinRoom{"r", "evil"});
        frame();
        // A valid spawn first, so that the stream and call cases address a live view and can fail
        // only on their payload.
        evil.send(spawn_msg(id, "NetTest/Plain"));
        evil.send(k.garbage);
        // Capturing starts before the next frame, and nothing sent above has been processed until
        // then, so the log lines about the garbage are included.
        log::Capture cap;
        for (int f = 0; f < 5; ++f) frame();
        auto* closed = evil.last<msg::Closed>();
        ASSERT_TRUE(closed) << k.name;
        EXPECT_EQ(closed->cause, DisconnectCause::Kicked) << k.name;
        EXPECT_NE(closed->reason.find(k.reason), std::string::npos) << k.name << ": " << closed->reason;
        // Holds in each case, since id + 1 is used by the malformed spawn alone.
        EXPECT_FALSE(net.find_view(id + 1)) << k.name << ": malformed spawn data is never spawned";
        for (auto& l : cap.lines()) EXPECT_EQ(l.text.find('\xff'), std::string::npos) << "no raw bytes in the log";
        EXPECT_TRUE(net.in_room()) << k.name;
    }
}

TEST_F(ServerRules, AnUnknownCallNameReachesThePeersLogQuoted) {
    scene::define_template("NetTest/Plain", [](scene::Object& root) { root.add<NetView>(); });
    scene::Runtime rt;
    auto& net = rt.install<Network>(std::make_unique<Network>(rt, server.make_transport()));
    net.connect_using_settings();
    auto frame = [&] {
        rt.tick(1.0 / 60);
        server.step(1.0 / 60);
        a.poll();
    };
    for (int k = 0; k < 3; ++k) frame();
    ASSERT_TRUE(net.create_room("r", {}));
    for (int k = 0; k < 3; ++k) frame();
    a.hello();
    a.send(msg::JoinRoom{"r", "evil"});
    frame();
    const int32_t id = 2 * kViewsPerActor + 1;
    a.send(spawn_msg(id, "NetTest/Plain"));
    // The explicit length of 8 keeps the zero byte and what follows it; built from the bare
    // literal, the string would end at "No". The arguments are valid, so the name is the one odd
    // thing about the call.
    a.send(msg::Call{id, std::string("No\0Such\x1b", 8), CallTarget::All, encode_values({})});
    log::Capture cap;
    for (int k = 0; k < 5; ++k) frame();
    // The spawn sent just before the call must have arrived, otherwise the error could come from a
    // missing view instead of a missing method.
    EXPECT_TRUE(net.find_view(id));
    size_t errors = 0;
    for (auto& l : cap.lines()) errors += l.level == log::Level::Error;
    EXPECT_GE(errors, 1u) << "the peer says it has no such method";
    for (auto& l : cap.lines()) EXPECT_EQ(l.text.find('\x1b'), std::string::npos) << "no raw bytes in the log";
    EXPECT_TRUE(net.in_room());
}

// A dropped peer's seat is held by the loopback as by the real server, and taken back on a
// fresh connection; a half-open connection is replaced by the rejoin.
TEST_F(ServerRules, ADroppedOrHalfOpenConnectionLeavesASeatToTakeBack) {
    for (bool half_open : {false, true}) {
        LoopbackServer s;
        RawClient x{s}, y{s};
        x.hello();
        y.hello();
        x.send(msg::CreateRoom{"r", {}, {}, "x"});
        s.step(0.01);
        y.send(msg::JoinRoom{"r", "y"});
        s.step(0.01);
        x.poll();
        y.poll();
        ASSERT_TRUE(y.last<msg::SeatToken>());
        // Copied, not referenced: y polls again below, which may move the messages that last()
        // points into.
        const Bytes token = y.last<msg::SeatToken>()->token;
        y.send(spawn_msg(2 * kViewsPerActor + 1, "NetTest/Box"));
        s.step(0.01);

        if (half_open)
            s.half_open(*y.t);
        else
            s.drop(*y.t);
        s.step(0.01);
        y.poll();
        // In both variants y itself learns that the link is gone; the difference lies in what the
        // server knows, which x's messages show.
        ASSERT_TRUE(y.last<msg::Closed>());
        EXPECT_EQ(y.last<msg::Closed>()->cause, DisconnectCause::ConnectionLost);
        x.poll();
        EXPECT_EQ(x.count<msg::PlayerLeft>(), half_open ? 0u : 1u) << "the server hears of a drop, not of a half-open link";

        RawClient back{s};
        back.hello();
        // A rejoin names the room, the old player number and the token of that seat. It arrives on
        // a new connection that has sent no JoinRoom.
        back.send(msg::RejoinRoom{"r", 2, token});
        s.step(0.01);
        back.poll();
        x.poll();
        ASSERT_TRUE(back.last<msg::RoomJoined>()) << half_open;
        EXPECT_EQ(back.last<msg::RoomJoined>()->local_actor, 2);
        // The object y spawned outlived the connection and is announced again to the returning
        // client, still owned by player 2. x got no Destroyed for it in the meantime.
        ASSERT_TRUE(back.last<msg::Spawned>());
        EXPECT_EQ(back.last<msg::Spawned>()->owner, 2);
        EXPECT_TRUE(x.last<msg::PlayerReturned>());
        EXPECT_EQ(x.count<msg::PlayerEntered>(), 1u) << "y entered once, and only once";
        EXPECT_EQ(x.count<msg::Destroyed>(), 0u);
        s.step(0.01);  // the replaced connection is swept
        // Sent after the sweep to show that removing the old connection does not take the seat
        // from the new one: a call to the others must still reach it.
        x.send(msg::Call{1, "Chat", CallTarget::Others, encode_values({})});
        s.step(0.01);
        back.poll();
        EXPECT_TRUE(back.last<msg::CallReceived>());
    }
}

TEST(Loopback, OnlyTheLatestOfSeveralPendingUpdatesIsApplied) {
    log::set_quiet(true);
    struct Counter : Component {
        int32_t n = 0;
        int reads = 0;
        void on_stream(Stream& s) override {
            // on_stream serves writing as well as reading, so reads counts just the updates
            // applied to this copy.
            if (s.is_reading()) ++reads;
            s.serialize(n);
        }
    };
    scene::define_template("NetTest/Counter", [](scene::Object& root) {
        root.add<NetView>();
        root.add<Counter>();
    });
    // Declared before both runtimes, whose transports must be gone before the server is.
    LoopbackServer server;
    scene::Runtime a, b;
    auto& na = a.install<Network>(std::make_unique<Network>(a, server.make_transport()));
    auto& nb = b.install<Network>(std::make_unique<Network>(b, server.make_transport()));
    const double dt = 1.0 / 60;
    auto both = [&](int frames) {
        for (int k = 0; k < frames; ++k) {
            a.tick(dt);
            b.tick(dt);
            server.step(dt);
        }
    };
    na.connect_using_settings();
    nb.connect_using_settings();
    both(3);
    na.create_room("r", {});
    both(3);
    nb.join_room("r");
    both(3);
    Counter* mine = na.spawn("NetTest/Counter", {}, quat_identity())->get<Counter>();
    int32_t id = mine->object().get<NetView>()->id();
    // Gives the spawn and the first updates time to arrive, so that b's copy exists and the
    // baseline below is taken after its initial reads.
    both(12);
    Counter* theirs = nb.find_view(id)->object().get<Counter>();
    int reads_before = theirs->reads;
    // b stalls for a second while a keeps changing and sending.
    for (int k = 0; k < 60; ++k) {
        // n climbs from 100 to 150 at k = 50 and stays there for the last ten frames, so the final
        // value does not depend on which of those frames sends. b is not ticked, so its updates
        // pile up unread.
        mine->n = std::min(k + 100, 150);  // steady for the last sends
        a.tick(dt);
        server.step(dt);
    }
    // A single tick meets the whole backlog, so reads may grow by one and the value must already
    // be the last one, 150.
    b.tick(dt);
    EXPECT_EQ(theirs->n, 150);
    EXPECT_EQ(theirs->reads - reads_before, 1) << "stale updates behind a newer one are dropped";
    log::set_quiet(false);
}

TEST(Loopback, TheSameScriptGivesTheSameWorld) {
    log::set_quiet(true);
    scene::define_template("NetTest/Mover", [](scene::Object& root) {
        auto& nv = root.add<NetView>();
        nv.sync_transform = true;
        // Lets peer 2 take the object with take_ownership() at frame 30, without the owner's part
        // in it.
        nv.ownership = OwnershipRule::Takeover;
    });
    auto run = [] {
        // Server and peers are rebuilt for each run, so the second cannot inherit ids, positions
        // or time from the first.
        LoopbackPeers peers(3);
        auto step = [&](int n) {
            for (int k = 0; k < n; ++k) peers.step(1.0 / 60);
        };
        for (size_t i = 0; i < 3; ++i) peers.network(i).connect_using_settings();
        step(3);
        peers.network(0).create_room("r", {});
        step(3);
        peers.network(1).join_room("r");
        peers.network(2).join_room("r");
        step(3);
        // An empty result makes the check on first fail; without it, two runs that never got into
        // the room could compare equal.
        if (!peers.network(2).in_room()) return std::string();
        // One peer takes another's object over midway, so ownership moves are in the script.
        std::vector<scene::Object*> mine;
        for (size_t i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                if (auto* o =
                        peers.network(i).spawn("NetTest/Mover", {float(k), 0, float(i)}, quat_identity()))
                    mine.push_back(o);
        // Owners move their objects by 0.01 * k per frame, k being the index in mine: the last of
        // nine goes from x = 2 by 0.08 a frame to about 9.2. Object 0, the one taken over, has a
        // step of zero, so the takeover shows in its owner number.
        for (int f = 0; f < 90; ++f) {
            for (size_t k = 0; k < mine.size(); ++k)
                if (mine[k] && mine[k]->get<NetView>()->is_mine())
                    mine[k]->translate({0.01f * float(k), 0, 0});
            if (f == 30)
                if (NetView* v = peers.network(2).find_view(mine[0]->get<NetView>()->id()))
                    peers.network(2).take_ownership(*v);
            step(1);
        }
        // The string covers each peer's copies and not just the owners', in the order the runtime
        // lists them. A difference in ids, ownership, object order or received positions therefore
        // makes the runs unequal.
        std::string world;
        for (size_t i = 0; i < 3; ++i)
            for (auto* o : peers.runtime(i).objects())
                if (o && !o->is_template())
                    if (auto* v = o->get<NetView>())
                        world += std::to_string(v->id()) + ":" + std::to_string(v->owner_actor()) + "@" +
                                 std::to_string(o->position().x) + ";";
        return world;
    };
    std::string first = run();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, run());
    log::set_quiet(false);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Reconnecting to a held seat, in game time

namespace {

// Two loopback peers and a clock that advances by kDt per step. Waits are measured on that clock,
// so twelve seconds of grace pass as fast as the frames can be computed.
class Rejoining : public ::testing::Test {
protected:
    static constexpr double kDt = 1.0 / 60;

    void SetUp() override {
        log::set_quiet(true);
        // Listeners are attached before the first connect, so the logs also hold the events of the
        // setup; tests that look for a later event must search past those or clear the log.
        for (size_t i = 0; i < 2; ++i) net(i).add_listener(logs[i]);
    }
    void TearDown() override { log::set_quiet(false); }

    Network& net(size_t i) { return peers.network(i); }
    void step() {
        peers.step(kDt);
        now_s += kDt;
    }
    bool until(const std::function<bool()>& pred, double max_s = 30) {
        // The predicate runs before each step and once more after the last, so an outcome reached
        // in the final frame still counts. On success no further step follows, which leaves now_s
        // at the moment the condition was noticed.
        for (double end = now_s + max_s; now_s < end; step())
            if (pred()) return true;
        return pred();
    }
    void into_room(const RoomOptions& options = {}) {
        for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(net(i).connect_using_settings());
        ASSERT_TRUE(until([&] { return net(0).state() == ClientState::OnMaster && net(1).is_connected(); }));
        ASSERT_TRUE(net(0).create_room("r", options));
        ASSERT_TRUE(until([&] { return net(0).in_room(); }));
        ASSERT_TRUE(net(1).join_room("r"));
        // The seat token is a message of its own, so being in the room is not enough: a drop
        // before it arrives would leave peer 1 without what a rejoin has to present.
        ASSERT_TRUE(until([&] { return net(1).in_room() && !peers.gate(1).seat_tokens.empty(); }));
    }

    LoopbackPeers peers{2};
    quellmir::test::EventLog logs[2];
    double now_s = 0;
};

TEST_F(Rejoining, AttemptsBackOffFromAQuarterSecondToFourUntilTheGraceIsSpent) {
    RoomOptions o;
    o.rejoin_grace_ms = 12000;
    into_room(o);
    // Shut before the drop so that no attempt can get through and end the series early.
    peers.gate(1).blocked = true;
    peers.drop_connection(1);
    ASSERT_TRUE(until([&] { return net(1).is_reconnecting(); }));
    double dropped_s = now_s;
    std::vector<double> at;
    // The gate counts refused attempts too, which is what makes them visible here. Starting from
    // the current value leaves out the original connection.
    int seen = peers.gate(1).opens;
    // The predicate also records: it runs once per frame, so an attempt is noted with the time of
    // the frame in which the counter changed.
    ASSERT_TRUE(until([&] {
        if (peers.gate(1).opens != seen) {
            seen = peers.gate(1).opens;
            at.push_back(now_s - dropped_s);
        }
        return logs[1].has("disconnected:ConnectionLost");
    }));
    EXPECT_NEAR(now_s - dropped_s, 12, 0.1) << "the seat's grace time, in game time";
    // Without jitter these waits add up to 11.75 s, so six attempts fit into 12 s. With each wait
    // a fifth longer the fifth attempt comes at 9.3 s and the sixth would come at 14.1 s, hence at
    // least five.
    const double base[] = {0.25, 0.5, 1, 2, 4, 4};
    ASSERT_GE(at.size(), 5u);
    ASSERT_LE(at.size(), 7u);
    double prev = 0;
    for (size_t k = 0; k < at.size() && k < std::size(base); ++k) {
        // Measured from the previous attempt and not from the drop, so that jitter does not add
        // up. For k = 2 the allowed range is about 0.78 to 1.23 s.
        double wait = at[k] - prev;
        // A fifth of jitter either way, plus the frame that notices.
        EXPECT_GE(wait, base[k] * 0.8 - kDt) << "attempt " << k;
        EXPECT_LE(wait, base[k] * 1.2 + 2 * kDt) << "attempt " << k;
        prev = at[k];
    }
}

TEST_F(Rejoining, LeavingOrDisconnectingMeanwhileEndsTheWait) {
    into_room();
    // Leaving while away: the leave waits for the seat, so the others see a leave, not a
    // player inactive for the grace time.
    peers.drop_connection(1);
    ASSERT_TRUE(until([&] { return net(1).is_reconnecting(); }));
    ASSERT_TRUE(net(1).leave_room(false));
    EXPECT_FALSE(net(1).in_room());
    // The search for connected_to_master begins at left_room because the first connect logged the
    // same event, which would satisfy the condition at once.
    ASSERT_TRUE(until([&] {
        return logs[1].find("connected_to_master", logs[1].find("left_room")) != std::string::npos &&
               logs[0].has("left:2");
    }, 5));
    EXPECT_FALSE(logs[1].has("rejoined")) << "the game asked to leave";
    EXPECT_EQ(net(1).state(), ClientState::OnMaster);

    // Disconnecting while away: nothing of the seat follows.
    ASSERT_TRUE(net(1).join_room("r"));
    // Also waits for peer 0 to list two players, so that the next drop concerns a player it
    // already knows.
    ASSERT_TRUE(until([&] { return net(1).in_room() && net(0).players().size() == 2; }));
    peers.drop_connection(1);
    ASSERT_TRUE(until([&] { return net(1).is_reconnecting(); }));
    net(1).disconnect();
    ASSERT_TRUE(until([&] { return logs[1].has("disconnected:ClientDisconnect"); }, 5));
    // The baseline is taken after the disconnect is reported. The 120 frames that follow are two
    // seconds, in which a running back-off would have made its first attempts, due after 0.25 s
    // and another 0.5 s.
    int opens = peers.gate(1).opens;
    for (int k = 0; k < 120; ++k) step();
    EXPECT_EQ(peers.gate(1).opens, opens) << "no attempt after the player's own disconnect";
    EXPECT_EQ(logs[1].count("rejoined"), 0u);
    // Peer 1 left as player 2 and joined again as player 3: numbers are not reused in a room.
    ASSERT_TRUE(until([&] { return logs[0].has("left:3"); }));
}

TEST_F(Rejoining, ALostConnectionOutsideARoomOrWithNoGraceIsTheOldPath) {
    RoomOptions none;
    none.rejoin_grace_ms = 0;
    into_room(none);
    peers.drop_connection(1);
    ASSERT_TRUE(until([&] { return logs[1].has("disconnected:ConnectionLost"); }, 5));
    EXPECT_FALSE(logs[1].has("reconnecting"));
    ASSERT_TRUE(until([&] { return logs[0].has("left:2"); }, 5));

    peers.drop_connection(0);  // the creator's seat neither
    // Accepts either outcome so that a wrongly held seat fails at the next check with its message,
    // not by running out of time here.
    ASSERT_TRUE(until([&] { return logs[0].has("rejoined") || logs[0].has("disconnected:ConnectionLost"); }, 5));
    EXPECT_TRUE(logs[0].has("disconnected:ConnectionLost")) << "a room with no grace holds no seat";

    ASSERT_TRUE(net(1).connect_using_settings());
    ASSERT_TRUE(until([&] { return net(1).state() == ClientState::OnMaster; }));
    // Cleared so that the exact comparison below covers this drop alone. Outside a room a lost
    // connection must give a single event, with neither reconnecting nor left_room beside it.
    logs[1].clear();
    peers.drop_connection(1);
    ASSERT_TRUE(until([&] { return logs[1].has("disconnected:ConnectionLost"); }, 5));
    EXPECT_EQ(logs[1].lines, (std::vector<std::string>{"disconnected:ConnectionLost"}));
}

}  // namespace
