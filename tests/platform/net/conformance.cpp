// The conformance suite of the networking service (see conformance.h).
#include "conformance.h"

#include <algorithm>
#include <cstdio>

#include "platform/log/log.h"
#include "platform/net/stream.h"
#include "platform/scene/animator.h"

namespace quellmir::test {

using namespace platform;
using namespace platform::net;
using scene::Object;

// ---------------------------------------------------------------------------------------------
// [SECTION] Test components, templates and scene

namespace {

// Streams one value of every type; `misread` makes this copy expect a float first.
class Probe : public Component {
public:
    int32_t i = 0;
    float f = 0;
    bool b = false;
    std::string s;
    Vec3 v{0, 0, 0};
    Quat q{1, 0, 0, 0};
    bool misread = false;
    // Each counter rises by at most one per on_stream call, so failed_reads counts updates that
    // failed, not fields. Tests use them to tell an owner, which only writes, from a copy, which
    // only reads.
    int writes = 0, reads = 0, failed_reads = 0;
    // Taken inside on_create, so a test can tell that the spawn data and the id were there before
    // the component first ran, and not merely some time later.
    Values data_at_create;
    // Stays -1 when on_create finds no view on the object.
    int32_t id_at_create = -1;

    void on_create() override {
        if (auto* nv = net_view(*this)) {
            data_at_create = nv->spawn_data();
            id_at_create = nv->id();
        }
    }
    // Writer and reader must name the fields in the same order, i, f, b, s, v, q, because the
    // stream holds bare values. A field added to one branch has to be added at the same place in
    // the other.
    void on_stream(Stream& st) override {
        if (st.is_writing()) {
            ++writes;
            st.send(i);
            st.send(f);
            st.send(b);
            st.send(s);
            st.send(v);
            st.send(q);
            return;
        }
        ++reads;
        // The first value sent is the int32 i, so asking for a float fails at once. The failure
        // sticks, the six reads below change nothing, and the fields keep what the last good
        // update gave them.
        if (misread) {
            float wrong = 0;
            st.serialize(wrong);
        }
        st.serialize(i);
        st.serialize(f);
        st.serialize(b);
        st.serialize(s);
        st.serialize(v);
        st.serialize(q);
        failed_reads += st.failed();
    }
};

// A second observed component: its update must survive a protocol error in the first.
class Tail : public Component {
public:
    float x = 0;
    // serialize writes x on the owner and reads it on a copy, so this one line serves both
    // directions, unlike Probe, which keeps two branches to count them.
    void on_stream(Stream& st) override { st.serialize(x); }
};

class Caller : public Component {
public:
    std::vector<std::string> lines;
    int dels = 0;
    std::vector<std::string> typed;

    // The view is used without a null check, so a Caller belongs on an object that also has a
    // NetView, as in the three definitions below. A call finds its method by the name bound here,
    // not by the C++ name.
    void on_create() override {
        NetView* nv = net_view(*this);
        nv->bind("Chat", this, &Caller::Chat);
        nv->bind("Del", this, &Caller::Del);
        nv->bind("Typed", this, &Caller::Typed);
    }
    // Produces "nickname:line@actor", for example "bob:hi@2". A player with an empty nickname
    // gives ":yo@3", and a call run outside a room has no sender and gives ":solo@?".
    void Chat(const std::string& line, const CallInfo& mi) {
        std::string who = mi.sender ? mi.sender->nickname : "";
        std::string num = mi.sender ? std::to_string(mi.sender->actor) : "?";
        lines.emplace_back(who + ":" + line + "@" + num);
    }
    // Takes no arguments, so besides being a call of its own it serves as a marker: sent behind
    // another call, its arrival shows that the earlier one has been dealt with.
    void Del() { ++dels; }
    // The CallInfo stands between the two arguments on purpose: it is filled in by the receiver
    // and takes no place in the value list, so a call with {3, 1.5f} gives "3/1.500000".
    void Typed(int32_t a, const CallInfo&, float b) {
        typed.push_back(std::to_string(a) + "/" + std::to_string(b));
    }
};

// SetUp runs this before each test, but templates and scenes are registered for the whole process,
// so the flag lets only the first call through.
void define_content() {
    static bool done = false;
    if (done) return;
    done = true;
    scene::define_template("NetTest/Box", [](Object& root) {
        auto& nv = root.add<NetView>();
        auto& p = root.add<Probe>();
        auto& t = root.add<Tail>();
        root.add<Caller>();
        auto& anim = root.add<Animator>();
        // Only these names travel. The transform test also sets "a_Local" and expects the copy not
        // to have it.
        anim.synced = {"a_IntTool", "a_Shoot", "a_Speed"};
        // The order matters: the Probe's update comes before the Tail's, so a Probe that misreads
        // shows whether an error in one component spoils the next.
        nv.observed = {&p, &t};
        nv.sync_transform = true;
        nv.sync_animator = true;
        // Distance above which a copy jumps instead of gliding. The transform test stays below it
        // with moves of 1 and goes beyond it with a move of 48.
        nv.teleport_distance = 5;
    });
    // Unlike the box, anyone in the room may take this one over. No observed list is set here, yet
    // the ownership test expects the Probe's values to travel, so a view without a list must still
    // stream its components.
    scene::define_template("NetTest/Car", [](Object& root) {
        auto& nv = root.add<NetView>();
        root.add<Probe>();
        root.add<Caller>();
        nv.ownership = OwnershipRule::Takeover;
    });
    scene::define_scene("NetTest/Room", [](scene::Runtime& r) {
        Object& d = r.create("Director");
        auto& nv = d.add<NetView>();
        // A fixed id in place of one handed out by a spawn: peers that load this scene each have
        // their own Director, and the shared number 1 is what ties the copies together.
        nv.view_id = 1;
        d.add<Probe>();
        d.add<Caller>();
    });
    // A scene with nothing in it, for a peer to stand in before it loads the real one.
    scene::define_scene("NetTest/Empty", [](scene::Runtime&) {});
}

// A null view gives a null component, but many tests use the result without a check, so they first
// wait until the view exists.
template <class T>
T* comp(NetView* v) {
    return v ? v->object().get<T>() : nullptr;
}

// Begins with a NUL and runs through the control characters, so text handled as a C string
// anywhere on the way would arrive empty.
std::string bot_text() {
    std::string s;
    for (int c = 0; c <= 0x70; ++c) s.push_back(static_cast<char>(c));
    return s;
}

// A listener made of lambdas, for tests that act inside an event.
class OnJoined : public Callbacks {
public:
    // May be left empty: the event then does nothing, since calling an empty std::function would
    // throw. The listener must be removed before it goes out of scope, because the Network
    // outlives the test body.
    std::function<void()> fn;
    void on_joined_room() override {
        if (fn) fn();
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Event log and fixture

bool EventLog::has(const std::string& e) const { return find(e) != std::string::npos; }
// Matches whole lines, so "left:2" is not counted for "left_inactive:2" and "master:1" not for
// "master:10".
size_t EventLog::count(const std::string& e) const { return std::count(lines.begin(), lines.end(), e); }
// Gives the first match at or after `from`, which lets a test leave out what happened before a
// mark. A miss gives npos, the largest size_t, so find(a) < find(b) also requires that a was seen.
size_t EventLog::find(const std::string& e, size_t from) const {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == e) return i;
    return std::string::npos;
}
void EventLog::on_connected() { lines.emplace_back("connected"); }
void EventLog::on_connected_to_master() { lines.emplace_back("connected_to_master"); }
void EventLog::on_disconnected(DisconnectCause c) {
    lines.emplace_back("disconnected:" + std::string(to_string(c)));
}
void EventLog::on_joined_lobby() { lines.emplace_back("joined_lobby"); }
void EventLog::on_left_lobby() { lines.emplace_back("left_lobby"); }
// Two records are kept: the line gives the update its place among the other events, and the copy
// in `lists` gives its content. lists.back() is the newest list, and an empty list is recorded as
// well.
void EventLog::on_room_list_update(const std::vector<RoomInfo>& rooms) {
    lines.emplace_back("room_list");
    lists.emplace_back(rooms);
}
void EventLog::on_created_room() { lines.emplace_back("created_room"); }
// The message check sits in the log, so it applies to each failed create in any test, and likewise
// for joins and random joins below. The text itself is left out of the line, where only the code
// matters.
void EventLog::on_create_room_failed(ErrorCode c, const std::string& m) {
    EXPECT_FALSE(m.empty());
    lines.emplace_back("create_failed:" + std::string(to_string(c)));
}
void EventLog::on_joined_room() { lines.emplace_back("joined_room"); }
void EventLog::on_join_room_failed(ErrorCode c, const std::string& m) {
    EXPECT_FALSE(m.empty());
    lines.emplace_back("join_failed:" + std::string(to_string(c)));
}
void EventLog::on_join_random_failed(ErrorCode c, const std::string& m) {
    EXPECT_FALSE(m.empty());
    lines.emplace_back("random_failed:" + std::string(to_string(c)));
}
void EventLog::on_left_room() { lines.emplace_back("left_room"); }
void EventLog::on_player_entered_room(const Player& p) {
    lines.emplace_back("entered:" + std::to_string(p.actor));
}
// One event gives two different lines: a player whose seat is still held is "left_inactive:2", one
// who is gone for good is "left:2". Tests wait for the first and later for the second.
void EventLog::on_player_left_room(const Player& p) {
    lines.emplace_back((p.is_inactive ? "left_inactive:" : "left:") + std::to_string(p.actor));
}
void EventLog::on_player_properties_changed(const Player& p) { lines.emplace_back("renamed:" + p.nickname); }
void EventLog::on_master_client_switched(const Player& p) {
    lines.emplace_back("master:" + std::to_string(p.actor));
}
void EventLog::on_application_pause(bool paused) { lines.emplace_back(paused ? "pause:1" : "pause:0"); }
// A report with no time left would be pointless, so the value must be above zero. The number is
// not put in the line, which keeps the line the same from run to run.
void EventLog::on_reconnecting(double seconds_left) {
    EXPECT_GT(seconds_left, 0);
    lines.emplace_back("reconnecting");
}
void EventLog::on_rejoined() { lines.emplace_back("rejoined"); }
void EventLog::on_player_returned(const Player& p) { lines.emplace_back("returned:" + std::to_string(p.actor)); }

// Refused attempts are counted too, so tests can see retries. `blocked` is looked at only here:
// setting it does not end a live connection, so tests set it first and then drop the connection,
// and the next open is turned away.
void GatedTransport::open(const msg::Hello& hello) {
    ++opens;
    if (!blocked) return inner_->open(hello);
    inner_->close();
    refused_ = true;
}
// Between a refused open and the Closed that reports it, messages are dropped, as there is no
// connection for them to travel on.
void GatedTransport::send(msg::ClientMessage m) {
    if (!refused_) inner_->send(std::move(m));
}
// Forgets a refusal that has not been reported yet, so after close() no late Closed comes out of
// poll.
void GatedTransport::close() {
    refused_ = false;
    inner_->close();
}
void GatedTransport::poll(std::vector<msg::ServerMessage>& out) {
    // `out` may already hold messages from before. Only those added by this poll are looked at
    // below, otherwise a token or failure still lying in the vector would be recorded twice.
    size_t from = out.size();
    if (refused_) {
        // Cleared before the Closed is handed out, so each refused open is reported once and not
        // again with every poll.
        refused_ = false;
        out.emplace_back(msg::Closed{DisconnectCause::ConnectFailed, "the test keeps this peer off the network"});
        return;
    }
    inner_->poll(out);
    for (size_t k = from; k < out.size(); ++k) {
        // The token is copied and the message stays in `out`, so the Network still gets it. Tokens
        // are kept in order of arrival: the one from the join first, then one for each rejoin.
        if (auto* t = std::get_if<msg::SeatToken>(&out[k])) seat_tokens.push_back(t->token);
        if (auto* f = std::get_if<msg::OperationFailed>(&out[k])) failures.push_back(*f);
    }
}

// The templates have to exist before a test makes its peers. Log output is silenced because many
// tests provoke errors on purpose, and a log Capture still sees those lines.
void NetConformance::SetUp() {
    define_content();
    log::set_quiet(true);
}

void NetConformance::TearDown() {
    // The networks hold references to the event logs as listeners, so the peers must be destroyed
    // before the logs.
    peers_.reset();
    logs_.clear();
    log::set_quiet(false);
}

// The factory may give null, for instance when its server did not start, and the test then fails
// here.
void NetConformance::make(size_t n) {
    peers_ = GetParam().make(n);
    ASSERT_TRUE(peers_);
    ASSERT_EQ(peers_->size(), n);
    for (size_t i = 0; i < n; ++i) {
        // Each log is allocated on its own, so its address stays valid for the Network while the
        // vector grows.
        logs_.push_back(std::make_unique<EventLog>());
        net(i).add_listener(*logs_.back());
        // Peers are called "p0", "p1" and so on, which several tests expect to find as the sender
        // or owner. Peer i becomes player i + 1 only if it also joins in that order.
        net(i).set_nickname("p" + std::to_string(i));
    }
}

// A step advances all peers together by one frame. The send-rate test takes 120 of them as two
// seconds, so kDt stands for a sixtieth of a second.
void NetConformance::step(int frames) {
    for (int k = 0; k < frames; ++k) peers_->step(kDt);
}

// The condition is tested before each frame and once more after the last, so one that already
// holds costs no frame, and one that comes true in the final frame still counts. The limit is
// turned into frames: 3 seconds are about 180.
bool NetConformance::step_until(const std::function<bool()>& pred, double max_s) {
    for (int k = 0, n = static_cast<int>(max_s / kDt); k < n; ++k) {
        if (pred()) return true;
        peers_->step(kDt);
    }
    return pred();
}

// The same suffix gives the same name throughout a test, so tests call this again instead of
// storing the result. The suite name is part of the hash, which keeps apart the rooms of one test
// run against two backends on a shared server.
std::string NetConformance::room(const std::string& suffix) const {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string n = std::string(info->test_suite_name()) + "." + info->name() + "." + suffix;
    // Room names have a length limit: a short stem and a stable hash of the whole name.
    uint32_t h = 2166136261u;
    // This is the 32-bit FNV-1a hash. The multiplication wraps around, which is well defined for
    // an unsigned type, so the value is the same on each run and platform.
    for (unsigned char c : n) h = (h ^ c) * 16777619u;
    // Eight hex digits and the ending NUL.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    std::string stem = std::string(info->name()).substr(0, 24);
    // At most 24 + 1 + 8 + 1 + 12 = 46 characters. Two tests that share their first 24 letters, or
    // two suffixes cut at 12, still differ by the hash, which is taken over the uncut text.
    return stem + "-" + hex + (suffix.empty() ? "" : "-" + suffix.substr(0, 12));
}

// Starting to connect only says that the attempt began. The wait is for OnMaster, the state in
// which rooms can be created and joined.
void NetConformance::connect(size_t i) {
    ASSERT_TRUE(net(i).connect_using_settings());
    ASSERT_TRUE(step_until([&] { return net(i).state() == ClientState::OnMaster; })) << "peer " << i;
}

void NetConformance::connect_all() {
    // The attempts are started together and waited for together, so many peers take about as long
    // as one.
    for (size_t i = 0; i < peers_->size(); ++i) ASSERT_TRUE(net(i).connect_using_settings());
    ASSERT_TRUE(step_until([&] {
        for (size_t i = 0; i < peers_->size(); ++i)
            if (net(i).state() != ClientState::OnMaster) return false;
        return true;
    }));
}

void NetConformance::into_room(const std::vector<size_t>& who, const std::string& name,
                               const RoomOptions& options) {
    // The first peer in `who` creates the room and so becomes player 1 and its master. The list
    // must not be empty, and each peer in it must already be connected and outside a room.
    ASSERT_TRUE(net(who[0]).create_room(name, options));
    ASSERT_TRUE(step_until([&] { return net(who[0]).in_room(); })) << "create " << name;
    // The joins run one after another, each waited for, so player numbers follow the order of
    // `who`: {0, 1, 2} become players 1, 2 and 3.
    for (size_t k = 1; k < who.size(); ++k) {
        ASSERT_TRUE(net(who[k]).join_room(name));
        ASSERT_TRUE(step_until([&] { return net(who[k]).in_room(); })) << "join " << name;
    }
    // Being in the room is not enough: a peer that came early may not have heard of the later ones
    // yet. The sizes must match exactly, so this helper does not fit a room that already holds
    // other players.
    ASSERT_TRUE(step_until([&] {
        for (size_t i : who)
            if (net(i).players().size() != who.size()) return false;
        return true;
    }));
}

// Used to show that something does not happen, where there is no event to wait for: 0.3 seconds is
// about 18 frames in which an unwanted message would arrive. It proves nothing about later ones.
void NetConformance::settle(double seconds) { step(static_cast<int>(seconds / kDt)); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Connection, lobby and room joining

TEST_P(NetConformance, ConnectingReportsTheRawConnectionThenTheMasterServer) {
    make(1);
    EXPECT_FALSE(net(0).is_connected());
    connect(0);
    EXPECT_TRUE(net(0).is_connected());
    EXPECT_FALSE(net(0).region().empty());
    // The whole log is compared, so an extra or repeated event fails as well as a wrong order.
    ASSERT_EQ(events(0).lines, (std::vector<std::string>{"connected", "connected_to_master"}));
    EXPECT_FALSE(net(0).connect_using_settings()) << "a second connect while connected is refused";
    net(0).disconnect();
    EXPECT_FALSE(net(0).is_connected());
    // The state changes within disconnect(), while the event may come in a later frame, hence the
    // wait.
    ASSERT_TRUE(step_until([&] { return events(0).has("disconnected:ClientDisconnect"); }));
    connect(0);  // a fresh connection after a disconnect
    // The log was not cleared, so the count includes the first connection.
    EXPECT_EQ(events(0).count("connected_to_master"), 2u);
}

TEST_P(NetConformance, RegionsVersionsAndIdentityKeepPeersApart) {
    make(3);
    const auto& regions = GetParam().regions;
    // The test needs two regions the backend really has, and the factory supplies their names.
    ASSERT_GE(regions.size(), 2u);
    net(0).settings().fixed_region = regions[0];
    net(1).settings().fixed_region = regions[1];
    net(2).settings().fixed_region = regions[0];
    // Each outsider differs from peer 0 in one thing: peer 1 in its region, peer 2 in its version.
    // If one of them found the room, it would be clear which of the two failed to separate them.
    net(2).settings().app_version = net(0).settings().app_version + "-other";
    connect_all();
    EXPECT_EQ(net(0).region(), regions[0]);
    EXPECT_EQ(net(1).region(), regions[1]);
    into_room({0}, room());
    ASSERT_TRUE(net(1).join_room(room()));
    ASSERT_TRUE(net(2).join_room(room()));
    // The answer is the one for a room that does not exist, so peers kept apart do not learn that
    // the name is in use elsewhere.
    ASSERT_TRUE(step_until(
        [&] { return events(1).has("join_failed:NoSuchRoom") && events(2).has("join_failed:NoSuchRoom"); }));
    EXPECT_EQ(net(1).state(), ClientState::OnMaster);

    net(1).disconnect();
    // The settings are read when connecting, so the peer disconnects first and the new region
    // counts from the next attempt. Starting that attempt succeeds, and the refusal arrives as a
    // disconnect event.
    net(1).settings().fixed_region = "no-such-region";
    step();
    ASSERT_TRUE(net(1).connect_using_settings());
    ASSERT_TRUE(step_until([&] { return events(1).has("disconnected:InvalidRegion"); }));
    EXPECT_FALSE(net(1).is_connected());
}

TEST_P(NetConformance, CreateThenJoinGivesNumbersInJoinOrderAndTheFirstIsMaster) {
    make(3);
    connect_all();
    // Set after connecting and before joining, so the name seen by the others must have come with
    // the join and not with the connection.
    net(1).set_nickname("bob");
    into_room({0, 1, 2}, room());
    EXPECT_LT(events(0).find("created_room"), events(0).find("joined_room"));
    EXPECT_FALSE(events(1).has("created_room"));
    EXPECT_TRUE(events(1).has("joined_room"));
    for (size_t i = 0; i < 3; ++i) {
        // Peer indexes start at 0 and player numbers at 1.
        EXPECT_EQ(net(i).local_actor(), static_cast<int32_t>(i + 1));
        ASSERT_TRUE(net(i).master());
        EXPECT_EQ(net(i).master()->actor, 1);
        EXPECT_EQ(net(i).is_master(), i == 0);
        auto r = net(i).current_room();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name, room());
        EXPECT_EQ(r->player_count, 3);
        ASSERT_EQ(net(i).players().size(), 3u);
        EXPECT_EQ(net(i).find_player(2)->nickname, "bob");
        EXPECT_EQ(net(i).others().size(), 2u);
        EXPECT_TRUE(net(i).local_player()->is_local);
    }
    EXPECT_EQ(events(0).find("entered:2") < events(0).find("entered:3"), true);
    EXPECT_TRUE(events(1).has("entered:3"));
    EXPECT_FALSE(events(1).has("entered:1"))
        << "a joiner learns the players already there from the room, not as entries";
}

TEST_P(NetConformance, FailedJoinsAndCreatesReportACodeAndLeaveThePeerReady) {
    make(2);
    connect_all();
    RoomOptions closed;
    // Closed rooms refuse joins, but the creator still gets in, so this room has one player while
    // peer 1 is turned away.
    closed.is_open = false;
    into_room({0}, room("closed"), closed);
    // A lobby of this test's own that holds no room. The random join below then has nothing to
    // match even while other rooms exist on the server, and being in it lets each case check that
    // a failure keeps the lobby.
    const TypedLobby nowhere{room("empty-lobby")};
    ASSERT_TRUE(net(1).join_lobby(nowhere));
    ASSERT_TRUE(step_until([&] { return net(1).in_lobby(); }));

    struct Case {
        const char* what;
        std::function<bool()> op;
        const char* event;
    };
    // The odd bytes are added after room() returns, so its cutting and hashing cannot touch them.
    // Each operation is accepted locally and refused by an answer, so `op` returns true even for a
    // bad name.
    const Case cases[] = {
        {"no such room", [&] { return net(1).join_room(room("missing")); }, "join_failed:NoSuchRoom"},
        {"closed room", [&] { return net(1).join_room(room("closed")); }, "join_failed:RoomClosed"},
        {"taken name", [&] { return net(1).create_room(room("closed"), {}); }, "create_failed:NameTaken"},
        {"random with no room", [&] { return net(1).join_random_room(); }, "random_failed:NoMatch"},
        // Every lobby lists a room's name as it stands: text that would show wrong is refused.
        {"room name with an overlong sequence", [&] { return net(1).create_room(room("a") + "\xc0\xaf", {}); },
         "create_failed:InvalidArgument"},
        {"room name with a surrogate", [&] { return net(1).create_room(room("b") + "\xed\xa0\x80", {}); },
         "create_failed:InvalidArgument"},
        {"room name cut in a character", [&] { return net(1).create_room(room("c") + "\xe2\x82", {}); },
         "create_failed:InvalidArgument"},
        {"room name with a C1 control", [&] { return net(1).create_room(room("d") + "\xc2\x9b", {}); },
         "create_failed:InvalidArgument"},
        {"room name with a right-to-left override",
         [&] { return net(1).create_room(room("e") + "\xe2\x80\xae", {}); }, "create_failed:InvalidArgument"},
        {"room name with an isolate", [&] { return net(1).create_room(room("f") + "\xe2\x81\xa8", {}); },
         "create_failed:InvalidArgument"},
    };
    for (const Case& c : cases) {
        // The log is emptied for each case because the exact comparison below allows one event
        // only. This also shows that the second operation, refused on the spot, reports nothing of
        // its own.
        events(1).clear();
        ASSERT_TRUE(c.op()) << c.what;
        EXPECT_EQ(net(1).state(), ClientState::Joining) << c.what;
        EXPECT_FALSE(net(1).join_room(room("other"))) << c.what << ": one operation at a time";
        ASSERT_TRUE(step_until([&] { return net(1).state() != ClientState::Joining; })) << c.what;
        EXPECT_EQ(events(1).lines, (std::vector<std::string>{c.event})) << c.what;
        EXPECT_EQ(net(1).state(), ClientState::OnMaster) << c.what;
        EXPECT_TRUE(net(1).in_lobby()) << c.what << ": a failed join keeps the lobby";
    }
}

TEST_P(NetConformance, AFullRoomRefusesAJoinAndItsNameRefusesACreate) {
    make(3);
    connect_all();
    RoomOptions two;
    // With two places and two players the room is exactly full, so the third peer is the first to
    // be refused.
    two.max_players = 2;
    into_room({0, 1}, room(), two);
    ASSERT_TRUE(net(2).join_room(room()));
    ASSERT_TRUE(step_until([&] { return events(2).has("join_failed:RoomFull"); }));
    // What the lobby controller does next: create under the same name, which is taken.
    ASSERT_TRUE(net(2).create_room(room(), two));
    // The name is judged before anything else matters: the room being full does not free it.
    ASSERT_TRUE(step_until([&] { return events(2).has("create_failed:NameTaken"); }));
    EXPECT_EQ(net(2).state(), ClientState::OnMaster);
    EXPECT_EQ(net(0).players().size(), 2u);
}

TEST_P(NetConformance, RandomJoinTakesTheOldestOpenVisibleRoomWithSpace) {
    make(4);
    connect_all();
    const TypedLobby lobby{room("lobby")};
    RoomOptions hidden;
    hidden.is_visible = false;
    RoomOptions two;
    two.max_players = 2;
    // The rooms are made one at a time, each create waited for, so their ages are certain: hidden,
    // then "a", then "b". The hidden one is the oldest, so choosing "a" shows that it was passed
    // over.
    ASSERT_TRUE(net(0).create_room(room("hidden"), hidden, lobby));
    ASSERT_TRUE(step_until([&] { return net(0).in_room(); }));
    ASSERT_TRUE(net(1).create_room(room("a"), two, lobby));
    ASSERT_TRUE(step_until([&] { return net(1).in_room(); }));
    ASSERT_TRUE(net(2).create_room(room("b"), {}, lobby));
    ASSERT_TRUE(step_until([&] { return net(2).in_room(); }));

    ASSERT_TRUE(net(3).join_lobby(lobby));
    ASSERT_TRUE(step_until([&] { return net(3).in_lobby(); }));
    // "a" holds one player of two, so it has one place left and this join fills it.
    ASSERT_TRUE(net(3).join_random_room());
    ASSERT_TRUE(step_until([&] { return net(3).in_room(); }));
    EXPECT_EQ(net(3).current_room()->name, room("a")) << "the oldest visible room with space";
    EXPECT_FALSE(net(3).in_lobby()) << "joining a room leaves the lobby";

    // "a" is full now; the next random join goes to "b".
    ASSERT_TRUE(net(0).leave_room());
    ASSERT_TRUE(step_until([&] { return net(0).state() == ClientState::OnMaster; }));
    // Leaving a room does not bring the lobby back, so it is joined again before the random join
    // that should look in it.
    ASSERT_TRUE(net(0).join_lobby(lobby));
    ASSERT_TRUE(step_until([&] { return net(0).in_lobby(); }));
    ASSERT_TRUE(net(0).join_random_room());
    ASSERT_TRUE(step_until([&] { return net(0).in_room(); }));
    EXPECT_EQ(net(0).current_room()->name, room("b"));
}

TEST_P(NetConformance, TheLobbyListsVisibleRoomsWithTheirCounts) {
    make(3);
    connect_all();
    const TypedLobby lobby{room("lobby")};
    ASSERT_TRUE(net(0).join_lobby(lobby));
    // The first list has to arrive before any room is made, otherwise the check that it is empty
    // would depend on timing.
    ASSERT_TRUE(step_until([&] { return events(0).has("room_list"); }));
    EXPECT_LT(events(0).find("joined_lobby"), events(0).find("room_list"));
    EXPECT_TRUE(events(0).lists.back().empty());

    RoomOptions hidden;
    hidden.is_visible = false;
    ASSERT_TRUE(net(1).create_room(room("ch7"), {}, lobby));
    ASSERT_TRUE(net(2).create_room(room("hidden"), hidden, lobby));
    ASSERT_TRUE(step_until([&] { return net(1).in_room() && net(2).in_room(); }));
    // Peer 2 makes the hidden room only to leave it for the visible one, whose count then rises to
    // 2.
    ASSERT_TRUE(net(2).leave_room());
    ASSERT_TRUE(step_until([&] { return net(2).state() == ClientState::OnMaster; }));
    ASSERT_TRUE(net(2).join_room(room("ch7")));
    // Looks at the newest list only and wants exactly one entry, so the hidden room showing up
    // beside "ch7" would fail as surely as a wrong count. The check for no lists at all guards the
    // call of back().
    auto shows = [&](int count) {
        if (events(0).lists.empty()) return false;
        auto& l = events(0).lists.back();
        return l.size() == 1 && l[0].name == room("ch7") && l[0].player_count == count;
    };
    ASSERT_TRUE(step_until([&] { return shows(2); }))
        << "the hidden room never shows, the count follows joins";
    EXPECT_EQ(events(0).lists.back()[0].max_players, 20) << "0 places means the server's limit of 20";
    EXPECT_TRUE(events(0).lists.back()[0].is_open);
    EXPECT_EQ(net(0).room_list(), events(0).lists.back());

    ASSERT_TRUE(net(1).leave_room());
    ASSERT_TRUE(net(2).leave_room());
    ASSERT_TRUE(step_until([&] { return !events(0).lists.empty() && events(0).lists.back().empty(); }))
        << "an empty room ends and leaves the list";
}

TEST_P(NetConformance, LeavingARoomReportsLeftRoomThenTheMasterServer) {
    make(2);
    connect_all();
    into_room({0, 1}, room());
    // Cleared so that the comparison below covers the leave alone: creating and joining have
    // already logged events.
    events(0).clear();
    ASSERT_TRUE(net(0).leave_room());
    ASSERT_TRUE(step_until([&] { return events(0).has("connected_to_master"); }));
    EXPECT_EQ(events(0).lines, (std::vector<std::string>{"left_room", "connected_to_master"}));
    EXPECT_FALSE(net(0).in_room());
    EXPECT_FALSE(net(0).in_lobby()) << "the lobby is joined again by the application";
    EXPECT_TRUE(net(0).players().empty());
    ASSERT_TRUE(step_until([&] { return events(1).has("left:1"); }));
    // The role passes on because player 1 was the master, and player 2 is the lowest number left.
    EXPECT_TRUE(events(1).has("master:2"));
    EXPECT_TRUE(net(1).is_master());
}

TEST_P(NetConformance, AnEmptyRoomEndsAtOnceUnlessItHasATimeToLive) {
    make(2);
    connect_all();
    into_room({0}, room("plain"));
    RoomOptions ttl;
    ttl.empty_room_ttl_ms = 1000;
    ASSERT_TRUE(net(0).leave_room());
    ASSERT_TRUE(step_until([&] { return net(0).state() == ClientState::OnMaster; }));
    // Peer 0 is player 1 of this room. Later peer 1 gets number 2 although nobody is inside, which
    // shows that the room lived on and was not made anew.
    into_room({0}, room("kept"), ttl);
    ASSERT_TRUE(net(0).leave_room());
    ASSERT_TRUE(step_until([&] { return net(0).state() == ClientState::OnMaster; }));

    // The failed join on "plain" runs while "kept" is counting down, so both joins have to be done
    // within the one second since peer 0 left.
    ASSERT_TRUE(net(1).join_room(room("plain")));
    ASSERT_TRUE(step_until([&] { return events(1).has("join_failed:NoSuchRoom"); }));
    ASSERT_TRUE(net(1).join_room(room("kept")));
    ASSERT_TRUE(step_until([&] { return net(1).in_room(); })) << "still there within its time-to-live";
    EXPECT_EQ(net(1).local_actor(), 2) << "numbers are never reused in a room";
    EXPECT_TRUE(net(1).is_master());
    ASSERT_TRUE(net(1).leave_room());
    ASSERT_TRUE(step_until([&] { return net(1).state() == ClientState::OnMaster; }));
    // The room ends when its time-to-live is over by the server's clock: the lobby lists it
    // until then.
    ASSERT_TRUE(net(0).join_lobby(TypedLobby{}));
    // Searches by name instead of expecting an empty list, because this is the default lobby and
    // it may also hold rooms of other tests.
    auto listed = [&] {
        auto rooms = net(0).room_list();
        return std::any_of(rooms.begin(), rooms.end(), [&](const RoomInfo& r) { return r.name == room("kept"); });
    };
    // Before the first list arrives, room_list() is empty and `listed` is already false, so the
    // wait also asks for a "room_list" event. Otherwise it could end at once, with the room still
    // alive.
    ASSERT_TRUE(step_until([&] { return events(0).has("room_list") && !listed(); }));
    // The log still holds the NoSuchRoom from "plain", which would satisfy the wait below before
    // the answer came.
    events(1).clear();
    ASSERT_TRUE(net(1).join_room(room("kept")));
    ASSERT_TRUE(step_until([&] { return events(1).has("join_failed:NoSuchRoom"); }));
}

TEST_P(NetConformance, NicknamesTravelAndRenamesReachTheOthers) {
    make(2);
    connect_all();
    // Replaces the "p0" given by make(), since an empty nickname is allowed and must arrive as
    // empty.
    net(0).set_nickname("");
    into_room({0, 1}, room());
    EXPECT_EQ(net(1).find_player(1)->nickname, "");
    net(0).set_nickname("ann");
    ASSERT_TRUE(step_until([&] { return events(1).has("renamed:ann"); }));
    EXPECT_EQ(net(1).find_player(1)->nickname, "ann");
    EXPECT_EQ(net(0).local_player()->nickname, "ann");

    // What would show wrong on the others' screens is dropped; the rest of the name stays.
    struct Case {
        std::string sent, seen;
    };
    // Several literals are split because a hex escape takes in every hex digit that follows: \x80
    // followed directly by b would be read as one escape. In the last case sent and seen are
    // equal, so cleaning must not touch ordinary text outside ASCII.
    const Case cases[] = {
        {"b\xc0\xafo\xed\xa0\x80" "b", "bob"},                  // overlong, surrogate
        {"\xe2\x80\xae" "cy\xe2\x81\xa6", "cy"},                  // override, isolate
        {"d\xc2\x85" "e\x1b" "e\xe2\x82", "dee"},                   // C1, C0, a cut sequence
        {"\xd0\x98\xe0\xb8\xaa\xe7\x8e\xa9\xf0\x9f\x98\x80", "\xd0\x98\xe0\xb8\xaa\xe7\x8e\xa9\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        net(0).set_nickname(c.sent);
        ASSERT_TRUE(step_until([&] { return events(1).has("renamed:" + c.seen); })) << c.seen;
        EXPECT_EQ(net(1).find_player(1)->nickname, c.seen);
    }
    // This peer comes back as player 3, since number 1 is not given out again, so the cleaned name
    // is looked up under 3.
    net(0).set_nickname("\xe2\x80\xae" "eve");
    ASSERT_TRUE(net(0).leave_room());
    ASSERT_TRUE(step_until([&] { return net(0).state() == ClientState::OnMaster; }));
    ASSERT_TRUE(net(0).join_room(room()));
    ASSERT_TRUE(step_until([&] { return net(1).players().size() == 2; }));
    EXPECT_EQ(net(1).find_player(3)->nickname, "eve") << "a joiner's nickname is cleaned too";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Players and the room master

TEST_P(NetConformance, NextPlayerWrapsAndSetMasterReachesEveryone) {
    make(3);
    connect_all();
    into_room({0}, room());
    EXPECT_FALSE(net(0).next_player(*net(0).local_player())) << "none with fewer than two players";
    ASSERT_TRUE(net(1).join_room(room()));
    ASSERT_TRUE(step_until([&] { return net(1).in_room(); }));
    ASSERT_TRUE(net(2).join_room(room()));
    ASSERT_TRUE(step_until([&] { return net(2).in_room() && net(0).players().size() == 3; }));

    struct Case {
        int32_t from, next;
    };
    // The same ring is computed on each of the three peers: 1 to 2, 2 to 3, and from the highest
    // number back to 1.
    for (Case c : {Case{1, 2}, Case{2, 3}, Case{3, 1}})
        for (size_t i = 0; i < 3; ++i) {
            auto p = net(i).find_player(c.from);
            ASSERT_TRUE(p);
            auto n = net(i).next_player(*p);
            ASSERT_TRUE(n);
            EXPECT_EQ(n->actor, c.next) << "peer " << i << " after " << c.from;
        }

    // Only the master hands the role on; asking for the master of now is no change.
    EXPECT_FALSE(net(1).set_master(*net(1).find_player(3)));
    // Returns true although peer 1 is not the master: naming the present master asks for no
    // change, so there is nothing to refuse.
    EXPECT_TRUE(net(1).set_master(*net(1).find_player(1)));
    ASSERT_TRUE(net(0).set_master(*net(0).find_player(3)));
    ASSERT_TRUE(step_until(
        [&] { return events(0).has("master:3") && events(1).has("master:3") && events(2).has("master:3"); }));
    // The peer that handed the role on may know of it first, but must report it only once, not
    // again when the server's word arrives.
    EXPECT_EQ(events(0).count("master:3"), 1u);
    EXPECT_TRUE(net(2).is_master());
    EXPECT_FALSE(net(0).is_master());

    // Player 2 leaves a gap in the numbers. The successor of 1 is then 3, so the ring goes by who
    // is present and not by adding one.
    ASSERT_TRUE(net(1).leave_room());
    ASSERT_TRUE(step_until([&] { return net(0).players().size() == 2 && net(2).players().size() == 2; }));
    EXPECT_EQ(net(2).master()->actor, 3);
    EXPECT_EQ(net(0).next_player(*net(0).find_player(1))->actor, 3);
    EXPECT_EQ(net(0).next_player(*net(0).find_player(3))->actor, 1);
}

TEST_P(NetConformance, TheLowestNumberedPlayerLeftBecomesMasterAndKeepsRoomObjects) {
    make(3);
    connect_all();
    into_room({0, 1, 2}, room());
    Object* bot = net(0).spawn_room_object("NetTest/Box", {1, 0, 0}, quat_identity());
    ASSERT_TRUE(bot);
    // The id is the same on all peers, so it serves to find each peer's own copy.
    int32_t id = bot->get<NetView>()->id();
    EXPECT_FALSE(net(1).spawn_room_object("NetTest/Box", {}, quat_identity()))
        << "only the master makes room objects";
    ASSERT_TRUE(step_until([&] { return net(1).find_view(id) && net(2).find_view(id); }));
    EXPECT_TRUE(net(1).find_view(id)->is_room_object());
    EXPECT_FALSE(net(1).find_view(id)->is_mine());

    ASSERT_TRUE(net(0).leave_room());
    // Player 2 takes over as the lowest number left, and player 3 must come to the same result.
    ASSERT_TRUE(step_until([&] { return events(1).has("master:2") && events(2).has("master:2"); }));
    EXPECT_TRUE(net(1).is_master());
    ASSERT_TRUE(net(1).find_view(id)) << "room objects outlive the master that made them";
    ASSERT_TRUE(net(2).find_view(id));
    EXPECT_TRUE(net(1).find_view(id)->is_mine());
    EXPECT_FALSE(net(2).find_view(id)->is_mine());

    // The new master's copy now streams.
    comp<Probe>(net(1).find_view(id))->i = 77;
    ASSERT_TRUE(step_until([&] { return comp<Probe>(net(2).find_view(id))->i == 77; }));
}

TEST_P(NetConformance, ASceneObjectIsARoomObjectThatFollowsTheMaster) {
    make(2);
    connect_all();
    // Each peer loads the scene itself. No spawn is sent for the Director, and its copies are
    // matched by view id 1.
    for (size_t i = 0; i < 2; ++i) rt(i).load_scene_now("NetTest/Room");
    NetView* d0 = net(0).find_view(1);
    ASSERT_TRUE(d0);
    EXPECT_TRUE(d0->is_mine()) << "outside a room every object is this peer's";
    // The pointer d0 is kept across the join: entering a room must not replace the scene's
    // objects, only settle who controls them.
    into_room({0, 1}, room());
    NetView* d1 = net(1).find_view(1);
    ASSERT_TRUE(d1);
    EXPECT_TRUE(d0->is_mine());
    EXPECT_FALSE(d1->is_mine());
    comp<Probe>(d0)->f = 12.5f;
    ASSERT_TRUE(step_until([&] { return comp<Probe>(d1)->f == 12.5f; }));
    // The 99 must still be in the copy after the pause, because the last check waits for it to
    // reach peer 0 once peer 1 is master. The test therefore also relies on the owner's unchanged
    // 12.5 not being written over it meanwhile.
    comp<Probe>(d1)->f = 99;  // a copy's own change never travels
    settle(0.3);
    EXPECT_EQ(comp<Probe>(d0)->f, 12.5f);

    ASSERT_TRUE(net(0).set_master(*net(0).find_player(2)));
    ASSERT_TRUE(step_until([&] { return net(1).is_master(); }));
    EXPECT_TRUE(d1->is_mine());
    // The new master knows of its role before the old one may have heard, so peer 0 is waited for
    // separately.
    ASSERT_TRUE(step_until([&] { return !d0->is_mine(); }));
    ASSERT_TRUE(step_until([&] { return comp<Probe>(d0)->f == 99; }))
        << "the new master streams the scene object";
}

// What a hostile client may try, sent past its own Network's checks. Each attempt leaves the
// room as it was, for those in it and for a late joiner: the master stays, the scene's own
// networked object stays, and no room object of a template that is none appears.
TEST_P(NetConformance, NoPlayerTakesTheRoleOrTheScenesObjects) {
    make(4);
    connect_all();
    for (size_t i = 0; i < 4; ++i) rt(i).load_scene_now("NetTest/Room");
    into_room({0, 1, 2}, room());
    // The master's ids begin at kViewsPerActor + 1, so this one is within its rights. That leaves
    // the template as the only ground for refusing the spawn.
    const int32_t stray = kViewsPerActor + 900;  // in the master's own block
    msg::Spawn second_player;
    second_player.view_id = stray;
    second_player.path = "NetTest/Car";
    second_player.data = encode_values({});
    second_player.room_owned = true;
    struct Case {
        const char* what;
        size_t from;
        msg::ClientMessage attempt;
    };
    // Sent raw, since the peer's own Network would turn such requests down before they left. The
    // numbers in SetMaster are player numbers: 2 is the sender itself, peer 1.
    const Case cases[] = {
        {"a player makes itself master", 1, msg::SetMaster{2}},
        {"a player hands the role to a third", 1, msg::SetMaster{3}},
        {"the master destroys a scene object", 0, msg::Destroy{1}},
        {"the master spawns a room object of a template that is none", 0, second_player},
    };
    auto room_as_it_was = [&](size_t i, const char* what) {
        ASSERT_TRUE(net(i).master()) << what << " on peer " << i;
        EXPECT_EQ(net(i).master()->actor, 1) << what << " on peer " << i;
        EXPECT_TRUE(net(i).find_view(1)) << what << ": the scene object is gone on peer " << i;
        if (i != 0) {
            EXPECT_FALSE(net(i).find_view(stray)) << what << " on peer " << i;
        }
    };
    for (const Case& c : cases) {
        peers().send_raw(c.from, c.attempt);
        // A refusal gives the others no event to wait for, so the room is given time and then
        // compared with how it was.
        settle(0.3);
        for (size_t i = 0; i < 3; ++i) room_as_it_was(i, c.what);
    }
    // The checks above see the master only at certain moments. A role that had gone to someone
    // else and come back in between would have left a "master:1" in a log.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(events(i).count("master:1"), 0u) << "the master never changed";

    // A newcomer builds its picture from what the server holds, so this catches an attempt that
    // changed the server's record without being passed on to those present.
    ASSERT_TRUE(net(3).join_room(room()));
    ASSERT_TRUE(step_until([&] { return net(3).in_room() && net(0).players().size() == 4; }));
    settle(0.3);
    room_as_it_was(3, "a late joiner");
    comp<Probe>(net(0).find_view(1))->i = 41;
    ASSERT_TRUE(step_until([&] {
        for (size_t i = 1; i < 4; ++i)
            if (comp<Probe>(net(i).find_view(1))->i != 41) return false;
        return true;
    })) << "the scene object still carries the master's stream";

    // Through the Network: its own checks, and the server's for what it cannot know.
    EXPECT_FALSE(net(0).destroy(net(0).find_view(1))) << "a scene object is not destroyed over the network";
    EXPECT_TRUE(net(0).find_view(1));
    // The client makes its copy before the server has answered. When the refusal arrives the copy
    // is removed, so a pointer from a room spawn may stop being valid a few frames later.
    Object* car = net(0).spawn_room_object("NetTest/Car", {}, quat_identity());
    ASSERT_TRUE(car) << "the client cannot know the server's templates: its copy is made";
    const int32_t car_id = car->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return !net(0).find_view(car_id); })) << "and taken down again";
    EXPECT_FALSE(net(1).find_view(car_id));
    // The counterpart to the car: a template that the server does accept goes through the same
    // path and reaches the late joiner.
    Object* box = net(0).spawn_room_object("NetTest/Box", {}, quat_identity());
    ASSERT_TRUE(box);
    const int32_t box_id = box->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(3).find_view(box_id); })) << "a declared template is a room object";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Spawns, the event cache and clean-up

TEST_P(NetConformance, ASpawnAppearsEverywhereWithItsDataOwnerAndId) {
    make(3);
    connect_all();
    into_room({0, 1, 2}, room());
    // The data holds an int32, a string with a NUL inside, a null and a vector, so it shows that
    // spawn data keeps types and nulls as well as numbers.
    Values data = {int32_t{2}, std::string("x\0y", 3), std::monostate{}, Vec3(1, 2, 3)};
    // Spawned by peer 1, which is player 2 and not the master, so the owner number cannot be right
    // by accident.
    Object* o = net(1).spawn("NetTest/Box", {3, 0, -2}, quat_identity(), 0, data);
    ASSERT_TRUE(o);
    NetView* mine = o->get<NetView>();
    int32_t id = mine->id();
    EXPECT_GT(id, 0);
    EXPECT_TRUE(mine->is_mine());
    EXPECT_EQ(mine->owner_actor(), 2);
    // Checked before any frame has run: on the spawning peer on_create runs inside spawn() itself.
    EXPECT_EQ(o->get<Probe>()->data_at_create, data) << "spawn data is there when on_create runs";
    EXPECT_EQ(o->get<Probe>()->id_at_create, id);
    ASSERT_TRUE(step_until([&] { return net(0).find_view(id) && net(2).find_view(id); }));
    for (size_t i : {0u, 2u}) {
        NetView* v = net(i).find_view(id);
        EXPECT_FALSE(v->is_mine());
        EXPECT_EQ(v->owner_actor(), 2);
        EXPECT_EQ(v->owner()->nickname, "p1");
        EXPECT_EQ(v->spawn_data(), data);
        EXPECT_EQ(comp<Probe>(v)->data_at_create, data);
        EXPECT_EQ(v->path(), "NetTest/Box");
        // An exact comparison is possible because the pose comes with the spawn and the object has
        // not moved.
        EXPECT_EQ(v->object().position(), Vec3(3, 0, -2));
    }
    EXPECT_FALSE(net(0).spawn("No/Such/Template", {}, quat_identity()))
        << "an unknown template spawns nothing";
}

TEST_P(NetConformance, ALateJoinerGetsEveryLiveSpawnInCreationOrder) {
    make(2);
    connect_all();
    into_room({0}, room());
    std::vector<int32_t> ids;
    // Even rounds make a player's car and odd rounds a room object, so the replay has to keep one
    // order across both kinds.
    for (int k = 0; k < 5; ++k) {
        Object* o = k % 2 ? net(0).spawn_room_object("NetTest/Box", {float(k), 0, 0}, quat_identity(), 0,
                                                     {int32_t{k}})
                          : net(0).spawn("NetTest/Car", {float(k), 0, 0}, quat_identity(), 0, {int32_t{k}});
        ASSERT_TRUE(o);
        ids.push_back(o->get<NetView>()->id());
    }
    ASSERT_TRUE(net(0).destroy(net(0).find_view(ids[2])));
    step();
    ASSERT_TRUE(net(1).join_room(room()));
    ASSERT_TRUE(step_until([&] { return net(1).view_count() == 4; }));
    // A replayed fifth object could arrive after the wait above was satisfied, so the count is
    // taken again after a pause.
    settle(0.2);
    EXPECT_EQ(net(1).view_count(), 4u);
    EXPECT_FALSE(net(1).find_view(ids[2])) << "a destroyed spawn is not replayed";
    // Creation order on the joiner is the room's creation order.
    std::vector<int32_t> seen;
    // The order of rt(1).objects() is taken as the order of creation. The list can hold null
    // entries and templates, which are skipped.
    for (Object* o : rt(1).objects())
        if (o && !o->is_template())
            if (auto* v = o->get<NetView>()) seen.push_back(v->id());
    EXPECT_EQ(seen, (std::vector<int32_t>{ids[0], ids[1], ids[3], ids[4]}));
    for (int32_t id : seen) EXPECT_EQ(net(1).find_view(id)->spawn_data(), net(0).find_view(id)->spawn_data());
}

TEST_P(NetConformance, ALeavingPlayersObjectsGoWithItUnlessTheRoomKeepsThem) {
    make(3);
    connect_all();
    into_room({0, 1}, room("clean"));
    RoomOptions keep;
    // With the clean-up off, what a leaver spawned passes to the room instead of being destroyed.
    // The room "clean" keeps the default, so the two are compared in one test.
    keep.cleanup_on_leave = false;
    into_room({2}, room("keep"), keep);

    int32_t gone = net(1).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(0).find_view(gone); }));
    ASSERT_TRUE(net(1).leave_room());
    ASSERT_TRUE(step_until([&] { return !net(0).find_view(gone); }));
    EXPECT_EQ(net(1).view_count(), 0u) << "the leaver's own copies go too";

    ASSERT_TRUE(net(0).leave_room());
    ASSERT_TRUE(step_until([&] { return net(0).state() == ClientState::OnMaster; }));
    ASSERT_TRUE(net(0).join_room(room("keep")));
    ASSERT_TRUE(step_until([&] { return net(0).in_room(); }));
    int32_t kept = net(2).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(0).find_view(kept); }));
    ASSERT_TRUE(net(2).leave_room());
    ASSERT_TRUE(step_until([&] { return net(0).players().size() == 1; }));
    // The object would vanish with or shortly after the player, so the check waits a little beyond
    // the player's departure.
    settle(0.2);
    NetView* v = net(0).find_view(kept);
    ASSERT_TRUE(v) << "the room keeps the objects of a player who left";
    EXPECT_TRUE(v->is_room_object());
    EXPECT_TRUE(v->is_mine()) << "and the master controls them";
}

TEST_P(NetConformance, AnInactivePlayerStaysListedForItsTimeToLive) {
    make(2);
    connect_all();
    RoomOptions ttl;
    ttl.player_ttl_ms = 1000;
    into_room({0, 1}, room(), ttl);
    int32_t id = net(1).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(0).find_view(id); }));
    // The argument asks to leave as an inactive player, so the seat and its objects last for the
    // room's player_ttl_ms. leave_room(false) gives the seat up.
    ASSERT_TRUE(net(1).leave_room(true));
    ASSERT_TRUE(step_until([&] { return events(0).has("left_inactive:2"); }));
    EXPECT_TRUE(net(0).find_view(id)) << "an inactive player's objects stay";
    // players() lists only those present, and players(true) adds the inactive ones, so code that
    // counts players must choose which it means.
    EXPECT_EQ(net(0).players().size(), 1u);
    EXPECT_EQ(net(0).players(true).size(), 2u);
    EXPECT_TRUE(net(0).find_player(2)->is_inactive);
    // Three seconds allow for the one second the seat is held, with time to spare for the news to
    // arrive.
    ASSERT_TRUE(step_until([&] { return events(0).has("left:2"); }, 3));
    EXPECT_FALSE(net(0).find_view(id));
    EXPECT_FALSE(net(0).find_player(2));
}

TEST_P(NetConformance, OnlyTheOwnerDestroysAndTheDestroyReachesEveryone) {
    make(3);
    connect_all();
    into_room({0, 1, 2}, room());
    int32_t box = net(0).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    int32_t bot = net(0).spawn_room_object("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    // Waiting for `bot` is enough: both spawns come from one peer, whose messages arrive in order,
    // and the box was spawned first.
    ASSERT_TRUE(step_until([&] { return net(1).find_view(bot) && net(2).find_view(bot); }));
    // Refused by the peer itself, which knows it does not control these objects, so the copies
    // must still be there on all three peers.
    EXPECT_FALSE(net(1).destroy(net(1).find_view(box)));
    EXPECT_FALSE(net(1).destroy(net(1).find_view(bot)));
    settle(0.2);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(net(i).find_view(box)) << i;
        EXPECT_TRUE(net(i).find_view(bot)) << i;
    }
    // destroy takes the object or its view, and each form is used once.
    EXPECT_TRUE(net(0).destroy(&net(0).find_view(box)->object()));
    EXPECT_TRUE(net(0).destroy(net(0).find_view(bot)));
    EXPECT_FALSE(net(0).find_view(box)) << "the owner's copy goes at once";
    ASSERT_TRUE(step_until([&] {
        return !net(1).find_view(box) && !net(2).find_view(box) && !net(1).find_view(bot) &&
               !net(2).find_view(bot);
    }));
    step();  // the removal itself happens at the end of a frame
    // Looks for the components and not the view, so it shows that the whole objects are gone from
    // the scene and not just their network ids.
    EXPECT_TRUE(rt(1).find_components<Probe>().empty());
}

TEST_P(NetConformance, OwnershipMovesOnlyWhereTheTemplateAllows) {
    make(3);
    connect_all();
    into_room({0, 1, 2}, room());
    int32_t car = net(0).spawn("NetTest/Car", {}, quat_identity())->get<NetView>()->id();
    int32_t box = net(0).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(1).find_view(box) && net(2).find_view(box); }));

    EXPECT_FALSE(net(1).take_ownership(*net(1).find_view(box))) << "the box's template fixes its owner";
    ASSERT_TRUE(net(1).take_ownership(*net(1).find_view(car)));
    // The taker does not wait for the server, so for a moment two peers may both count the car as
    // theirs. The wait below ends that.
    EXPECT_TRUE(net(1).find_view(car)->is_mine()) << "the taker drives at once";
    ASSERT_TRUE(step_until([&] { return !net(0).find_view(car)->is_mine(); }));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(net(i).find_view(car)->owner_actor(), 2) << i;
        EXPECT_EQ(net(i).find_view(box)->owner_actor(), 1) << i;
        // Taking over changes the owner only. The creator stays player 1, and that decides where
        // the car goes when the taker leaves.
        EXPECT_EQ(net(i).find_view(car)->creator_actor(), 1) << i;
    }
    comp<Probe>(net(1).find_view(car))->i = 5;
    ASSERT_TRUE(step_until([&] {
        return comp<Probe>(net(0).find_view(car))->i == 5 && comp<Probe>(net(2).find_view(car))->i == 5;
    }));
    comp<Probe>(net(0).find_view(car))->i = 9;  // the former owner no longer streams it
    // The 9 would need a few frames to reach peer 2. If the former owner were still streaming, it
    // would replace the 5 in this time.
    settle(0.3);
    EXPECT_EQ(comp<Probe>(net(2).find_view(car))->i, 5);

    // The taker leaves: the car stays with the room (its creator is still there) and returns to it.
    ASSERT_TRUE(net(1).leave_room());
    ASSERT_TRUE(step_until([&] { return net(0).find_view(car) && net(0).find_view(car)->is_mine(); }));
    EXPECT_EQ(net(2).find_view(car)->owner_actor(), 1);
}

TEST_P(NetConformance, LoadingALevelHoldsDeliveryUntilTheSceneIsIn) {
    make(2);
    connect_all();
    into_room({0}, room());
    int32_t box = net(0).spawn("NetTest/Box", {2, 0, 0}, quat_identity())->get<NetView>()->id();
    step();
    // Peer 1 starts in a scene that load_level replaces. A spawn delivered too early would be
    // created here and disappear with it.
    rt(1).load_scene_now("NetTest/Empty");
    OnJoined on_joined;
    // The level is loaded from inside the join event, and the room's spawns follow right behind
    // the join, so delivery must be held back from that very moment and resumed in the new scene.
    on_joined.fn = [&] { EXPECT_TRUE(net(1).load_level("NetTest/Room")); };
    net(1).add_listener(on_joined);
    ASSERT_TRUE(net(1).join_room(room()));
    ASSERT_TRUE(step_until([&] { return net(1).find_view(box) != nullptr; }));
    EXPECT_EQ(rt(1).scene_name(), "NetTest/Room");
    settle(0.2);
    ASSERT_TRUE(net(1).find_view(box)) << "the replayed spawn landed in the new scene, not the old one";
    EXPECT_TRUE(net(1).find_view(1)) << "and the new scene's own networked object is there";
    // `on_joined` lives in this test body while the Network lasts until TearDown, so it has to be
    // taken off the list here.
    net(1).remove_listener(on_joined);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] State streams, transform and animator synchronisation

TEST_P(NetConformance, StreamsCarryEveryTypeInOrderAndTextUnchanged) {
    make(3);
    connect_all();
    into_room({0, 1, 2}, room());
    Object* o = net(0).spawn("NetTest/Box", {}, quat_identity());
    int32_t id = o->get<NetView>()->id();
    Probe* p = o->get<Probe>();
    // The fields are set before any frame runs, so the first update a copy reads already holds all
    // of them. That is why waiting for reads > 0 is enough.
    p->i = -123456;
    p->f = 0.1f;
    p->b = true;
    // 113 characters followed by a NUL and "end", 117 in all, so there is a NUL both at the start
    // and further inside.
    p->s = bot_text() + std::string("\0end", 4);
    p->v = Vec3(-1.5f, 2, 1e6f);
    p->q = glm::normalize(Quat(0.9f, 0.1f, 0.2f, 0.3f));
    o->get<Tail>()->x = 4.5f;
    for (size_t i : {1u, 2u}) {
        ASSERT_TRUE(
            step_until([&] { return net(i).find_view(id) && comp<Probe>(net(i).find_view(id))->reads > 0; }));
        Probe* r = comp<Probe>(net(i).find_view(id));
        EXPECT_EQ(r->i, p->i);
        // Compared exactly, as floats travel by their bits: even 0.1f must not be off in the last
        // place.
        EXPECT_EQ(r->f, p->f);
        EXPECT_EQ(r->b, p->b);
        EXPECT_EQ(r->s, p->s) << "NUL and control characters travel unchanged";
        EXPECT_EQ(r->v, p->v);
        EXPECT_EQ(r->q, p->q);
        EXPECT_EQ(comp<Tail>(net(i).find_view(id))->x, 4.5f);
        EXPECT_EQ(r->failed_reads, 0);
        EXPECT_EQ(r->writes, 0) << "copies never write";
    }
    EXPECT_EQ(p->reads, 0) << "the owner never reads";
}

TEST_P(NetConformance, TheOwnerWritesAtTheSendRate) {
    make(2);
    connect_all();
    into_room({0, 1}, room());
    Object* o = net(0).spawn("NetTest/Box", {}, quat_identity());
    Probe* p = o->get<Probe>();
    step();
    for (float hz : {10.0f, 4.0f}) {
        net(0).set_send_rate_hz(hz);
        // The wait for the next write may still follow the old rate, so a few frames pass before
        // counting starts.
        step(6);
        int before = p->writes;
        step(120);  // two seconds
        // 20 writes are expected at 10 per second and 8 at 4 per second, each give or take one,
        // depending on where the window starts. The Probe does not change here, so the owner
        // writes on schedule even when nothing is new.
        EXPECT_NEAR(p->writes - before, 2 * hz, 1) << hz << " per second";
    }
}

TEST_P(NetConformance, AWronglyTypedReadIsAProtocolErrorThatKeepsTheFields) {
    make(2);
    connect_all();
    into_room({0, 1}, room());
    Object* o = net(0).spawn("NetTest/Box", {}, quat_identity());
    int32_t id = o->get<NetView>()->id();
    o->get<Probe>()->i = 1;
    o->get<Probe>()->s = "first";
    ASSERT_TRUE(
        step_until([&] { return net(1).find_view(id) && comp<Probe>(net(1).find_view(id))->i == 1; }));
    Probe* r = comp<Probe>(net(1).find_view(id));
    // Set only after a good update, so the fields hold known values, 1 and "first", that the
    // failed one must leave alone.
    r->misread = true;
    // Captures from here on, so an error logged later is known to come from the misread.
    log::Capture cap;
    o->get<Probe>()->i = 2;
    o->get<Probe>()->s = "second";
    o->get<Tail>()->x = 8;
    ASSERT_TRUE(step_until([&] { return r->failed_reads > 0; }));
    EXPECT_EQ(r->i, 1) << "fields after the bad read keep their values";
    EXPECT_EQ(r->s, "first");
    // Checked without a further wait: the Tail's value travels with the failed Probe update and
    // must be in place once the failure has been counted.
    EXPECT_EQ(comp<Tail>(net(1).find_view(id))->x, 8) << "the next component's update still applies";
    bool logged = false;
    for (auto& l : cap.lines())
        logged |= l.level == log::Level::Error && l.text.find("protocol error") != std::string::npos;
    EXPECT_TRUE(logged);
    r->misread = false;
    o->get<Probe>()->i = 3;
    ASSERT_TRUE(step_until([&] { return r->i == 3; })) << "the next update reads normally again";
    // Only i was changed after the failed update, yet "second" arrives too, because an update
    // carries all of the Probe's fields and so makes up for one that was lost.
    EXPECT_EQ(r->s, "second");
}

TEST_P(NetConformance, TransformsGlideOrJumpAndSyncedAnimatorParametersFollow) {
    make(2);
    connect_all();
    into_room({0, 1}, room());
    Object* o = net(0).spawn("NetTest/Box", {0, 0, 0}, quat_identity());
    int32_t id = o->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(1).find_view(id); }));
    Object& copy = net(1).find_view(id)->object();

    o->set_pose({1, 0, 0}, euler_deg(0, 90, 0));
    auto* anim = o->get<Animator>();
    anim->SetInteger("a_IntTool", 17);
    anim->SetBool("a_Shoot", true);
    anim->SetFloat("a_Speed", 2.5f);
    anim->SetInteger("a_Local", 5);  // not in the synced list
    ASSERT_TRUE(step_until([&] { return glm::distance(copy.position(), Vec3(1, 0, 0)) < 1e-4f; }));
    // The four components are compared as plain numbers, so the copy must end on the same sign as
    // well. The opposite quaternion stands for the same rotation but would fail here.
    EXPECT_LT(
        glm::length(glm::vec4(copy.rotation().w, copy.rotation().x, copy.rotation().y, copy.rotation().z) -
                    glm::vec4(o->rotation().w, o->rotation().x, o->rotation().y, o->rotation().z)),
        1e-3f);
    auto* canim = copy.get<Animator>();
    EXPECT_EQ(canim->GetInteger("a_IntTool"), 17);
    EXPECT_TRUE(canim->GetBool("a_Shoot"));
    EXPECT_EQ(canim->GetFloat("a_Speed"), 2.5f);
    // Asks whether the parameter exists, because GetInteger alone could not tell an absent one
    // from a value of 0.
    EXPECT_FALSE(canim->has("a_Local"));

    // A small move glides: the copy is between the poses for a while.
    o->set_position({2, 0, 0});
    // Remembers whether any frame showed the copy between 1.01 and 1.99. A jump from 1 to 2 would
    // reach the goal without ever setting it.
    bool between = false;
    ASSERT_TRUE(step_until([&] {
        float x = copy.position().x;
        between |= x > 1.01f && x < 1.99f;
        return std::abs(x - 2) < 1e-4f;
    }));
    EXPECT_TRUE(between);
    // Beyond the teleport distance it jumps on arrival.
    o->set_position({50, 0, 0});
    // The wait ends with the first frame beyond 2.5, and there x must already be 50. A glide over
    // the 48 units would be caught part of the way.
    ASSERT_TRUE(step_until([&] { return copy.position().x > 2.5f; }));
    EXPECT_NEAR(copy.position().x, 50, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Broadcast calls

TEST_P(NetConformance, CallsReachEveryoneWithTheSendersIdentity) {
    make(3);
    connect_all();
    net(1).set_nickname("bob");
    net(2).set_nickname("");
    into_room({0, 1, 2}, room());
    int32_t id = net(0).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(1).find_view(id) && net(2).find_view(id); }));

    ASSERT_TRUE(net(1).find_view(id)->call_all("Chat", std::string("hi")));
    // No frame has run since the call, so the line can only come from the sender running it inside
    // call_all.
    EXPECT_EQ(comp<Caller>(net(1).find_view(id))->lines, (std::vector<std::string>{"bob:hi@2"}))
        << "the sender runs it at once";
    // The same kind of call in its general form, with the target named and the arguments as a
    // value list.
    ASSERT_TRUE(net(2).find_view(id)->call("Chat", CallTarget::All, {std::string("yo")}));
    ASSERT_TRUE(step_until([&] {
        return comp<Caller>(net(0).find_view(id))->lines.size() == 2 &&
               comp<Caller>(net(1).find_view(id))->lines.size() == 2;
    }));
    // Calls of two senders sent in the same frame have no order between them on a real network
    // (they travel on two connections); each sender's own copy runs first.
    auto at_zero = comp<Caller>(net(0).find_view(id))->lines;
    // Sorted because either call may reach peer 0 first. ':' comes before 'b', which fixes the
    // expected order.
    std::sort(at_zero.begin(), at_zero.end());
    EXPECT_EQ(at_zero, (std::vector<std::string>{":yo@3", "bob:hi@2"}));
    EXPECT_EQ(comp<Caller>(net(1).find_view(id))->lines, (std::vector<std::string>{"bob:hi@2", ":yo@3"}));
    EXPECT_EQ(comp<Caller>(net(2).find_view(id))->lines, (std::vector<std::string>{":yo@3", "bob:hi@2"}));

    ASSERT_TRUE(net(0).find_view(id)->call("Del", CallTarget::Others));
    ASSERT_TRUE(step_until([&] {
        return comp<Caller>(net(1).find_view(id))->dels == 1 && comp<Caller>(net(2).find_view(id))->dels == 1;
    }));
    EXPECT_EQ(comp<Caller>(net(0).find_view(id))->dels, 0) << "Others leaves the sender out";

    // The good call, the bad one and the marker leave by one connection in this order, so once the
    // marker has run the bad call has been handled. The count waited for is 2: one Del from the
    // call to Others and one from this marker.
    ASSERT_TRUE(net(0).find_view(id)->call("Typed", CallTarget::All, {int32_t{3}, 1.5f}));
    ASSERT_TRUE(net(0).find_view(id)->call("Typed", CallTarget::All, {std::string("3"), 1.5f}));
    ASSERT_TRUE(net(0).find_view(id)->call("Del", CallTarget::All));  // a marker behind the bad one
    ASSERT_TRUE(step_until([&] { return comp<Caller>(net(2).find_view(id))->dels == 2; }));
    EXPECT_EQ(comp<Caller>(net(2).find_view(id))->typed, (std::vector<std::string>{"3/1.500000"}))
        << "arguments of the wrong types are dropped, not forced";
}

TEST_P(NetConformance, CallsFromOnePeerArriveInTheOrderSent) {
    make(2);
    connect_all();
    into_room({0, 1}, room());
    int32_t id = net(0).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    // The calls go out in the frame of the spawn, before peer 1 can have the object, so they must
    // stay behind the spawn and not be dropped for want of a view.
    for (int k = 0; k < 20; ++k) net(0).find_view(id)->call_all("Chat", std::to_string(k));
    ASSERT_TRUE(step_until(
        [&] { return net(1).find_view(id) && comp<Caller>(net(1).find_view(id))->lines.size() == 20; }));
    auto& lines = comp<Caller>(net(1).find_view(id))->lines;
    for (int k = 0; k < 20; ++k) EXPECT_EQ(lines[k], "p0:" + std::to_string(k) + "@1");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Losing the connection, the background, offline use

TEST_P(NetConformance, APlayerWhoLeavesOnPurposeHoldsNoSeat) {
    make(4);
    connect_all();
    into_room({0, 1, 2}, room());
    int32_t a = net(1).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(0).find_view(a); }));
    ASSERT_FALSE(peers().gate(1).seat_tokens.empty()) << "every join gives a seat token";
    // Player 2's first entry is already in the log, so the searches at the end start from this
    // point.
    size_t mark = events(0).lines.size();
    net(1).disconnect();
    ASSERT_TRUE(step_until([&] { return events(1).has("disconnected:ClientDisconnect"); }));
    EXPECT_EQ(net(1).view_count(), 0u);
    ASSERT_TRUE(step_until([&] { return events(0).has("left:2") && !net(0).find_view(a); }));
    ASSERT_TRUE(net(2).leave_room(false));
    ASSERT_TRUE(step_until([&] { return events(0).has("left:3"); }));
    // Both ways of leaving on purpose, disconnect() and leave_room(false), must skip the inactive
    // stage in which a seat is held.
    EXPECT_FALSE(events(0).has("left_inactive:2") || events(0).has("left_inactive:3"));
    EXPECT_FALSE(events(1).has("reconnecting") || events(2).has("reconnecting"));

    // The token of a player who left is good for nothing.
    peers().send_raw(3, msg::RejoinRoom{room(), 2, peers().gate(1).seat_tokens.back()});
    // The answer is read at the gate, because the peer's Network did not ask for this rejoin.
    ASSERT_TRUE(step_until([&] { return !peers().gate(3).failures.empty(); }));
    EXPECT_EQ(peers().gate(3).failures.back().op, msg::Operation::Rejoin);
    EXPECT_FALSE(peers().gate(3).failures.back().message.empty());
    settle(0.2);
    EXPECT_EQ(net(0).players().size(), 1u);
    EXPECT_EQ(events(0).find("returned:2", mark), std::string::npos);
    EXPECT_EQ(events(0).find("entered:2", mark), std::string::npos);
}

TEST_P(NetConformance, ADroppedPlayerTakesItsSeatBackWithItsObjects) {
    make(2);
    connect_all();
    into_room({0, 1}, room());
    Object* mine = net(0).spawn("NetTest/Box", {1, 0, 0}, quat_identity());
    NetView* mine_view = mine->get<NetView>();
    int32_t box = mine_view->id();
    int32_t car = net(1).spawn("NetTest/Car", {}, quat_identity())->get<NetView>()->id();
    // Three objects for three outcomes: the box stays with its owner, the car has changed hands
    // before the drop, and this one is destroyed by the other peer during the gap.
    int32_t gone = net(1).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(0).find_view(car) && net(0).find_view(gone) && net(1).find_view(box); }));
    ASSERT_TRUE(net(0).take_ownership(*net(0).find_view(car)));
    ASSERT_TRUE(step_until([&] { return net(1).find_view(car)->owner_actor() == 1; }));
    // The logs already hold events of the first join, so later checks count from these marks.
    size_t mark0 = events(0).lines.size(), mark1 = events(1).lines.size();

    ASSERT_TRUE(peers().drop_connection(0));
    ASSERT_TRUE(step_until([&] { return net(0).is_reconnecting(); }));
    EXPECT_TRUE(events(0).has("reconnecting"));
    EXPECT_TRUE(net(0).in_room()) << "the room stays as it was through the gap";
    EXPECT_EQ(net(0).local_actor(), 1);
    EXPECT_GT(net(0).reconnect_seconds_left(), 0);
    // What the game does meanwhile is held back, not lost.
    mine->get<Probe>()->i = 42;
    ASSERT_TRUE(mine_view->call_all("Chat", std::string("away")));
    Object* late = net(0).spawn("NetTest/Box", {}, quat_identity());
    ASSERT_TRUE(late);
    NetView* late_view = late->get<NetView>();
    int32_t late_id = late_view->id();

    // The room goes on without the dropped player.
    ASSERT_TRUE(step_until([&] { return events(1).has("left_inactive:1") && events(1).has("master:2"); }));
    EXPECT_TRUE(net(1).find_view(box)) << "a held seat keeps its objects";
    ASSERT_TRUE(net(1).destroy(net(1).find_view(gone)));
    int32_t fresh = net(1).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();

    ASSERT_TRUE(step_until([&] { return events(0).has("rejoined"); }));
    EXPECT_FALSE(net(0).is_reconnecting());
    EXPECT_EQ(net(0).local_actor(), 1);
    // Pointers are compared, not just ids: game code may hold on to its objects and views through
    // a gap, so a rejoin must not rebuild them.
    EXPECT_EQ(net(0).find_view(box), mine_view) << "the player's own objects are the same objects";
    EXPECT_EQ(mine_view->owner_actor(), 1);
    EXPECT_EQ(net(0).find_view(car)->owner_actor(), 1) << "what it had taken over stays its own";
    ASSERT_TRUE(net(0).master());
    EXPECT_EQ(net(0).master()->actor, 2) << "the master role moved on and does not come back";
    EXPECT_FALSE(net(0).find_view(gone)) << "destroyed while away";
    ASSERT_TRUE(net(0).find_view(fresh)) << "spawned while away";
    EXPECT_EQ(net(0).find_view(late_id), late_view) << "its own spawn from the gap stays";
    EXPECT_LT(events(0).find("reconnecting", mark0), events(0).find("rejoined", mark0));
    EXPECT_TRUE(events(0).has("master:2"));
    // Game code that sets itself up in on_joined_room would otherwise do so twice, which is why
    // the return has an event of its own.
    EXPECT_EQ(events(0).find("joined_room", mark0), std::string::npos) << "no second join";
    EXPECT_FALSE(events(0).has("disconnected:ConnectionLost"));

    // The others get what was held back, and the newest state.
    ASSERT_TRUE(step_until([&] {
        NetView* v = net(1).find_view(box);
        return v && !comp<Caller>(v)->lines.empty() && comp<Probe>(v)->i == 42 && net(1).find_view(late_id);
    }));
    // Exactly one line: the held call must arrive once, neither lost nor sent again.
    EXPECT_EQ(comp<Caller>(net(1).find_view(box))->lines, (std::vector<std::string>{"p0:away@1"}));
    settle(0.3);
    EXPECT_EQ(net(1).master()->actor, 2);
    // Both sides hold four views: the box, the car, the one spawned by peer 1 during the gap and
    // the one spawned by peer 0. A doubled or leftover object would make the counts differ.
    EXPECT_EQ(net(0).view_count(), net(1).view_count());
    // Only what peer 1 logged after the drop. There the player may appear as returned, once, and
    // not as someone who newly entered, left for good or got the master role back.
    std::vector<std::string> after(events(1).lines.begin() + static_cast<long>(mark1), events(1).lines.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), "returned:1"), 1);
    for (const char* never : {"entered:1", "left:1", "master:1"})
        EXPECT_EQ(std::count(after.begin(), after.end(), never), 0) << never;
    EXPECT_TRUE(net(1).find_player(1) && !net(1).find_player(1)->is_inactive);
}

TEST_P(NetConformance, ASeatNotTakenBackInTimeIsGone) {
    make(2);
    connect_all();
    RoomOptions brief;
    brief.rejoin_grace_ms = 1000;
    into_room({0, 1}, room(), brief);
    int32_t id = net(1).spawn("NetTest/Box", {}, quat_identity())->get<NetView>()->id();
    ASSERT_TRUE(step_until([&] { return net(0).find_view(id); }));
    // Set before the cut, so no attempt can slip through and take the seat back first.
    peers().gate(1).blocked = true;
    ASSERT_TRUE(peers().drop_connection(1));
    ASSERT_TRUE(step_until([&] { return events(1).has("reconnecting"); }));
    EXPECT_LE(net(1).reconnect_seconds_left(), 1.0) << "the room's grace time, not the server's default";
    EXPECT_TRUE(net(1).find_view(id));
    // Ten seconds leave room for the one second of grace and for the last attempt to be given up.
    ASSERT_TRUE(step_until([&] { return events(1).has("disconnected:ConnectionLost"); }, 10));
    // The count includes the first connection, so three means at least two attempts during the
    // gap.
    EXPECT_GE(peers().gate(1).opens, 3) << "it kept trying meanwhile";
    EXPECT_FALSE(net(1).in_room());
    EXPECT_FALSE(net(1).is_connected());
    EXPECT_EQ(net(1).view_count(), 0u);
    EXPECT_FALSE(events(1).has("rejoined"));
    ASSERT_TRUE(step_until([&] { return events(0).has("left:2") && !net(0).find_view(id); }));
    EXPECT_LT(events(0).find("left_inactive:2"), events(0).find("left:2"));

    // The way back is the ordinary one, on the same transport.
    peers().gate(1).blocked = false;
    // The gate no longer refuses, so the peer connects and joins as anyone would. It gets number
    // 3, because its old seat and number are gone.
    connect(1);
    ASSERT_TRUE(net(1).join_room(room()));
    ASSERT_TRUE(step_until([&] { return net(1).in_room(); }));
    EXPECT_EQ(net(1).local_actor(), 3) << "a new player";
}

TEST_P(NetConformance, AWrongOrUsedSeatTokenIsRefused) {
    make(3);
    connect_all();
    into_room({0, 1}, room());
    size_t mark = events(0).lines.size();
    // A first drop and rejoin uses up the first token.
    ASSERT_TRUE(peers().drop_connection(1));
    ASSERT_TRUE(step_until([&] { return events(1).has("rejoined"); }));
    auto& tokens = peers().gate(1).seat_tokens;
    // One token came with the join and one with the rejoin. The vector is held by reference and
    // grows again at the last rejoin.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_NE(tokens[0], tokens[1]) << "each rejoin gives a new token";
    EXPECT_GE(tokens[1].size(), 16u) << "at least 128 bits";

    // Held again, while its player cannot get through.
    peers().gate(1).blocked = true;
    ASSERT_TRUE(peers().drop_connection(1));
    // The second drop is waited for by count, since the line from the first is already in the log.
    ASSERT_TRUE(step_until([&] { return events(0).count("left_inactive:2") == 2; }));
    Bytes wrong = tokens[1];
    // Changes a single bit, so the token has the right length and differs in one place only. The
    // copy leaves the recorded token as it was.
    wrong[0] ^= 1;
    for (const Bytes& t : {tokens[0], wrong}) {
        // Failures add up over the loop, so each round waits for one more than it began with.
        size_t before = peers().gate(2).failures.size();
        peers().send_raw(2, msg::RejoinRoom{room(), 2, t});
        ASSERT_TRUE(step_until([&] { return peers().gate(2).failures.size() > before; }));
        EXPECT_EQ(peers().gate(2).failures.back().op, msg::Operation::Rejoin);
    }
    settle(0.2);
    EXPECT_EQ(events(0).count("returned:2"), 1u) << "no refused token takes the seat";
    EXPECT_TRUE(net(0).find_player(2)->is_inactive);

    // The seat is still there for its player.
    peers().gate(1).blocked = false;
    // The refused attempts must not have used up the seat or its token: the rightful player, let
    // through again, gets back in with the second token.
    ASSERT_TRUE(step_until([&] { return events(1).count("rejoined") == 2; }));
    EXPECT_EQ(net(1).local_actor(), 2);
    ASSERT_TRUE(step_until([&] { return events(0).count("returned:2") == 2; }));
    EXPECT_EQ(events(0).find("entered:2", mark), std::string::npos);
}

TEST_P(NetConformance, ARefusedRejoinEndsOnTheDisconnectedPath) {
    make(3);
    connect_all();
    into_room({0, 1}, room());
    peers().gate(1).blocked = true;
    ASSERT_TRUE(peers().drop_connection(1));
    ASSERT_TRUE(step_until([&] { return events(0).has("left_inactive:2") && events(1).has("reconnecting"); }));
    // Another connection presents the token first: a token takes one seat once.
    peers().send_raw(2, msg::RejoinRoom{room(), 2, peers().gate(1).seat_tokens.back()});
    ASSERT_TRUE(step_until([&] { return events(0).has("returned:2"); }));
    peers().gate(1).blocked = false;
    // Once let through, peer 1 offers the same token and is refused. That must end the attempts
    // with the ordinary disconnect event, instead of going on until the grace time is over.
    ASSERT_TRUE(step_until([&] { return events(1).has("disconnected:ConnectionLost"); }));
    EXPECT_FALSE(events(1).has("rejoined"));
    EXPECT_FALSE(net(1).in_room());
    EXPECT_FALSE(net(1).is_connected());
}

TEST_P(NetConformance, APauseLongerThanTheKeepAliveDropsTheConnection) {
    make(2);
    connect_all();
    into_room({0, 1}, room());
    net(1).set_background_keep_alive_s(1);
    net(1).application_paused(true);
    // 20 frames are a third of a second, well inside the keep-alive time of one second.
    step(20);
    net(1).application_paused(false);
    settle(0.5);
    EXPECT_TRUE(net(1).in_room()) << "a short pause keeps the connection";
    EXPECT_EQ(events(1).count("pause:1"), 1u);
    EXPECT_EQ(events(1).count("pause:0"), 1u);
    net(1).application_paused(true);
    ASSERT_TRUE(step_until([&] { return events(1).has("disconnected:BackgroundTimeout"); }, 3));
    ASSERT_TRUE(step_until([&] { return events(0).has("left:2"); }));
}

TEST_P(NetConformance, OutsideARoomNothingIsSharedAndCallsRunHere) {
    make(1);
    rt(0).load_scene_now("NetTest/Room");
    EXPECT_FALSE(net(0).spawn("NetTest/Box", {}, quat_identity()));
    NetView* d = net(0).find_view(1);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is_mine());
    EXPECT_TRUE(d->call_all("Chat", std::string("solo")));
    // Outside a room the call still runs locally, but without a sender, so both the name and the
    // number fall back: "" and "?".
    EXPECT_EQ(comp<Caller>(d)->lines, (std::vector<std::string>{":solo@?"}));
    EXPECT_FALSE(net(0).join_room(room())) << "not connected";
    // A local copy of a networked template is not networked.
    Object& held = rt(0).clone(*rt(0).load("NetTest/Box"));
    step();
    EXPECT_FALSE(held.get<NetView>()->is_networked());
    // The one view is the scene's Director. The cloned box has a NetView component but no place in
    // the network, so it is not counted.
    EXPECT_EQ(net(0).view_count(), 1u);
}


// ---------------------------------------------------------------------------------------------
// [SECTION] Hostile input: what one server refuses, every server refuses

TEST_P(NetConformance, RefusedOperationsAreAnsweredWithAReason) {
    make(2);
    connect_all();
    into_room({0}, room());
    struct Case {
        const char* what;
        size_t from;  // peer 0 is in the room, peer 1 is not
        msg::ClientMessage sent;
        std::string said;  // the failed event, or the start of the sender's log line
    };
    msg::CreateRoom bell;
    bell.name = room() + "\x07";
    // The first case asks for an operation that has a failure event of its own. The others have
    // none, so their refusal is looked for in the log. The call names an id from peer 0's own
    // block that was never spawned, so the view is the only thing wrong with it.
    const Case cases[] = {
        {"a room name with a control character", 1, bell, "create_failed:InvalidArgument"},
        {"a leave outside a room", 1, msg::LeaveRoom{}, "net: the server refused LeaveRoom (not in a room)"},
        {"a destroy of a scene object", 0, msg::Destroy{1}, "net: the server refused Destroy (bad argument)"},
        {"a call on a view the room does not hold", 0,
         msg::Call{kViewsPerActor + 77, "Nope", CallTarget::All, encode_values({})},
         "net: the server refused Call (no such object)"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a line from an earlier refusal cannot pass for this one.
        log::Capture cap;
        events(c.from).clear();
        peers().send_raw(c.from, c.sent);
        // Accepts either the event or a log line that starts with the expected text, since rfind
        // with position 0 matches only at the beginning.
        auto said = [&] {
            if (events(c.from).has(c.said)) return true;
            for (auto& l : cap.lines())
                if (l.text.rfind(c.said, 0) == 0) return true;
            return false;
        };
        EXPECT_TRUE(step_until(said, 3)) << c.what;
        EXPECT_FALSE(events(c.from).has("disconnected:Kicked")) << c.what << ": a refusal keeps the connection";
    }
    EXPECT_FALSE(net(1).in_room());
    EXPECT_TRUE(net(0).in_room());
}

TEST_P(NetConformance, CappedRoomOptionsAreWhatTheRoomGets) {
    make(2);
    connect_all();
    RoomOptions o;
    // A thousand million milliseconds still fits in an int32, so what is tested is the server's
    // cap and not an overflow. The result is 300000 ms, five minutes.
    o.player_ttl_ms = 1000 * 1000 * 1000;
    o.empty_room_ttl_ms = 1000 * 1000 * 1000;
    into_room({0, 1}, room(), o);
    for (size_t i = 0; i < 2; ++i) {
        // Asked of the creator as well as the joiner: the creator must take over the capped values
        // in place of those it sent.
        EXPECT_EQ(net(i).room_options().player_ttl_ms, 300000) << "peer " << i;
        EXPECT_EQ(net(i).room_options().empty_room_ttl_ms, 300000) << "peer " << i;
    }
}

TEST_P(NetConformance, MalformedPayloadsAndFloodsCloseTheSenderOnly) {
    auto spawn = [](int32_t view, Bytes data) {
        msg::Spawn s;
        s.view_id = view;
        s.path = "NetTest/Box";
        s.data = std::move(data);
        return s;
    };
    // Peer k is player k + 1, so its ids start at (k + 1) * kViewsPerActor + 1.
    auto id = [](size_t k) { return static_cast<int32_t>(k + 1) * kViewsPerActor + 1; };
    struct Case {
        const char* what;
        std::function<std::vector<msg::ClientMessage>(int32_t id)> sent;
    };
    // Where the bad part is a stream or a call, a proper spawn goes first, so that the view exists
    // and the payload itself is judged. The last case sends 1200 messages, three times a burst of
    // 400.
    const Case cases[] = {
        {"spawn data that is no value list", [&](int32_t v) { return std::vector<msg::ClientMessage>{spawn(v, "\x05\x09garbage")}; }},
        {"a stream payload that is no segment list",
         [&](int32_t v) {
             return std::vector<msg::ClientMessage>{spawn(v, encode_values({})),
                                                    msg::Streams{{msg::ViewUpdate{v, 0, "\xff\xff\xff"}}}};
         }},
        {"call arguments that are no value list",
         [&](int32_t v) {
             return std::vector<msg::ClientMessage>{
                 spawn(v, encode_values({})), msg::Call{v, "Chat", CallTarget::All, "\x01\x04\xff\xff\xff\xff\x0f"}};
         }},
        {"three times the message burst at once",
         [](int32_t) { return std::vector<msg::ClientMessage>(1200, msg::ClientMessage{msg::LeaveLobby{}}); }},
    };
    const size_t n = std::size(cases);
    // One peer for each case, because a sender is closed and cannot be used again, plus peer 0,
    // which stays to watch the room.
    make(n + 1);
    connect_all();
    std::vector<size_t> all;
    for (size_t i = 0; i <= n; ++i) all.push_back(i);
    into_room(all, room());
    for (size_t k = 1; k <= n; ++k) {
        const Case& c = cases[k - 1];
        // Two messages mean a valid spawn came first, and peer 0 may rightly have seen it. Only
        // the other cases can claim that the view was never there.
        const bool spawned_first = c.sent(id(k)).size() == 2;
        for (const auto& m : c.sent(id(k))) peers().send_raw(k, m);
        EXPECT_TRUE(step_until([&] { return events(k).has("disconnected:Kicked"); })) << c.what;
        // The room shrinks by one with each case: with four cases it goes from 5 players to 4, 3,
        // 2 and finally 1.
        EXPECT_TRUE(step_until([&] { return net(0).players().size() == n + 1 - k; })) << c.what << ": the sender is gone";
        EXPECT_TRUE(net(0).in_room()) << c.what;
        if (!spawned_first) {
            EXPECT_FALSE(net(0).find_view(id(k))) << c.what << ": never spawned";
        }
    }
}

TEST_P(NetConformance, ABriefBurstIsRefusedButNotClosed) {
    make(2);
    connect_all();
    into_room({0, 1}, room());
    log::Capture cap;
    // Over the burst by a little: the surplus is refused, once said, and the sender stays.
    for (int i = 0; i < 450; ++i) peers().send_raw(1, msg::LeaveLobby{});
    auto refused = [&] {
        for (auto& l : cap.lines())
            if (l.text.rfind("net: the server refused LeaveLobby (rate limited)", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(step_until(refused, 3));
    // Half a second more, because a kick would come after the refusals and might not have arrived
    // yet.
    step(30);
    EXPECT_FALSE(events(1).has("disconnected:Kicked"));
    EXPECT_TRUE(net(1).in_room());
    EXPECT_EQ(net(0).players().size(), 2u);
}

}  // namespace quellmir::test
