// The room rules of one node of a cluster, with a cluster of our own making: other nodes'
// rooms in the directory, redirects with tickets, names claimed across nodes, and what the
// rules refuse while the cluster's store is away. The same rules against a real store and
// real nodes are in tests/server/room/cluster_test.cpp.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "platform/room/recording_output.h"

namespace quellmir::testing {
namespace {

using namespace net::msg;
using net::ErrorCode;

// Tickets in clear ("ticket:<n>"), claims in a set: what a store would do, in memory.
struct FakeCluster : room::Cluster {
    std::string id = "a";
    bool up = true;
    // Full room keys, not bare names. locate says they belong to node "b".
    std::set<std::string> claimed_elsewhere;  // names another node holds
    // Plain records for the tests to read. Releasing a name does not take it out of claims, so a
    // test can see that both happened.
    std::set<std::string> claims, released;
    std::string new_rooms_go_to;              // "" : here
    // A ticket's number is its index here, and spent holds the numbers already redeemed. Tickets
    // are therefore numbered in the order they were issued, starting at 0.
    std::vector<room::SeatTicket> issued;
    std::set<size_t> spent;
    int redirects = 0;

    const std::string& node_id() const override { return id; }
    bool available() const override { return up; }
    Claim claim(const std::string& key) override {
        // An unreachable store is reported before the name is looked at, so with up set to false
        // even a free name cannot be claimed.
        if (!up) return Claim::Unavailable;
        if (claimed_elsewhere.count(key)) return Claim::Taken;
        claims.insert(key);
        return Claim::Ok;
    }
    std::optional<std::string> locate(const std::string& key) override {
        if (claimed_elsewhere.count(key)) return "b";
        return std::nullopt;
    }
    void release(const std::string& key) override { released.insert(key); }
    std::string node_for_new_room() override { return new_rooms_go_to; }
    std::optional<std::string> address_of(const std::string& node) override {
        // "ghost" stands for a node that the directory lists but that has no address to send a
        // client to.
        if (node == "ghost") return std::nullopt;
        return "ws://" + node + ":7350/";
    }
    std::string issue(room::SeatTicket t) override {
        issued.push_back(t);
        return "ticket:" + std::to_string(issued.size() - 1);
    }
    room::Redeemed redeem(std::string_view sealed) override {
        room::Redeemed r;
        // Text without the prefix gets the number issued.size(), which the range check on the next
        // line refuses just like a number never issued. Text after the prefix must start with
        // digits, since std::stoul throws otherwise.
        size_t n = sealed.rfind("ticket:", 0) == 0 ? std::stoul(std::string(sealed.substr(7))) : issued.size();
        if (n >= issued.size()) r.error = "its seal does not match";
        else if (!spent.insert(n).second) r.error = "it has been used already";
        else r.ticket = issued[n];
        return r;
    }
    void redirected() override { ++redirects; }
    void changed() override { ++changes; }
    bool refresh() override { return false; }
    int changes = 0;
};

// Region "eu" and version "1" match the Hello that connect sends. A key made with other values
// would name a different room.
std::string key(const std::string& name) { return room::room_key("eu", "1", name); }
std::string lobby() { return room::lobby_key("eu", "1", {}); }

// Capacity is fixed at 20, so a remote room with 20 players is full.
room::RoomEntry remote(const std::string& name, const std::string& node, int players, bool open = true) {
    room::RoomEntry e;
    e.key = key(name);
    e.lobby_key = lobby();
    e.node = node;
    e.info = net::RoomInfo{name, players, 20, open, true};
    return e;
}

// One node with its cluster, directory and recorded output. The loop is built from the members
// declared above it, so they must stay ahead of it: members are constructed in declaration order
// and destroyed in reverse.
struct Node {
    room::Limits limits;
    room::Directory directory{limits.max_rooms};
    FakeCluster cluster;
    room::Counters counters;
    RecordingOutput out;
    room::Loop loop{0, limits, directory, counters, out};
    double now = 1;

    // A deque keeps its elements in place when more are added at the end, so a reference from
    // fresh() remains good after later calls.
    std::deque<room::Client> clients;  // the output records by address: one address per client

    Node() { directory.attach(&cluster); }
    room::Client& fresh() {
        connect(clients.emplace_back());
        return clients.back();
    }
    void connect(room::Client& c) {
        loop.open(c, now);
        // Hello comes first because it gives the client's version and region, on which room keys
        // and the region check for tickets depend.
        send(c, Hello{"", "1", "eu"});
    }
    void send(room::Client& c, const wire::ClientMessage& m) { loop.handle(c, {m}, 0, now); }
    template <class T>
    const T* last(room::Client& c) {
        // Searches from the newest message back and gives nullptr if none has the type. Older
        // messages still count, so a test that sends several requests from one client may find an
        // earlier answer. Read the result before sending more, as it points into the record.
        auto& got = out.of(c).got;
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (auto* m = std::get_if<T>(&*it)) return m;
        return nullptr;
    }
};

TEST(ClusterRules, JoinsOfAnotherNodesRoomAreRedirectedWithATicket) {
    Node n;
    // Four ways to look up a room: "far" is in the directory with a reachable node, "unlisted" is
    // known only through its claim, "lost" is listed on a node without an address, and "none" is
    // known nowhere. The first two lead to a redirect, the last two to NoSuchRoom.
    n.directory.set_remote({remote("far", "c", 3), remote("lost", "ghost", 1)});
    n.cluster.claimed_elsewhere.insert(key("unlisted"));
    struct Case {
        const char* room;
        const char* node;   // redirected there
        ErrorCode refused;  // when not redirected
    } cases[] = {{"far", "c", ErrorCode::Ok},
                 {"unlisted", "b", ErrorCode::Ok},  // made a moment ago, not yet published
                 {"lost", "", ErrorCode::NoSuchRoom},
                 {"none", "", ErrorCode::NoSuchRoom}};
    for (const Case& c : cases) {
        // A new client for each case, so last() cannot find a redirect or failure left by the case
        // before.
        room::Client& x = n.fresh();
        n.send(x, JoinRoom{c.room, "ann"});
        auto* redirect = n.last<wire::Redirect>(x);
        if (*c.node) {
            ASSERT_TRUE(redirect) << c.room;
            EXPECT_EQ(redirect->address, "ws://" + std::string(c.node) + ":7350/");
            const room::SeatTicket& t = n.cluster.issued.back();
            EXPECT_EQ(t.node, c.node);
            EXPECT_EQ(t.room, c.room);
            EXPECT_EQ(t.nickname, "ann");
            EXPECT_EQ(t.region, "eu");
            EXPECT_EQ(t.op, room::SeatTicket::Op::JoinRoom);
        } else {
            EXPECT_FALSE(redirect) << c.room;
            auto* f = n.last<OperationFailed>(x);
            ASSERT_TRUE(f) << c.room;
            EXPECT_EQ(f->code, c.refused) << c.room << ": " << f->message;
        }
    }
    EXPECT_EQ(n.cluster.redirects, 2);
}

TEST(ClusterRules, ARejoinThroughAnotherNodeIsSentToTheSeatWithItsToken) {
    Node n;
    n.directory.set_remote({remote("far", "c", 3)});
    n.cluster.claimed_elsewhere.insert(key("new"));
    // The directory knows "far", while "new" can be found only through its claim. On both routes
    // the ticket must carry the actor number and token unchanged, because the seat is held by the
    // other node.
    for (const char* room_name : {"far", "new"}) {
        room::Client& x = n.fresh();
        n.send(x, RejoinRoom{room_name, 2, "token-of-2"});
        ASSERT_TRUE(n.last<wire::Redirect>(x)) << room_name;
        const room::SeatTicket& t = n.cluster.issued.back();
        EXPECT_EQ(t.op, room::SeatTicket::Op::Rejoin);
        EXPECT_EQ(t.room, room_name);
        EXPECT_EQ(t.actor, 2);
        EXPECT_EQ(t.token, "token-of-2");
    }
    room::Client& lost = n.fresh();
    n.send(lost, RejoinRoom{"nowhere", 2, "t"});
    auto* f = n.last<OperationFailed>(lost);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->code, ErrorCode::NoSuchRoom);
}

TEST(ClusterRules, TheLobbyListsEveryNodesRoomsAndHearsWhenTheyChange) {
    Node n;
    room::Client here, watcher;
    n.connect(here);
    n.connect(watcher);
    n.send(here, CreateRoom{"near", {}, {}, "ann"});
    n.send(watcher, JoinLobby{});
    n.directory.set_remote({remote("far", "c", 3)});
    // Changes to the directory reach lobby clients when the loop ticks, so each set_remote below
    // is followed by a tick.
    n.loop.tick(n.now);
    auto* list = n.last<RoomList>(watcher);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rooms.size(), 2u);
    // Rooms held here come before those of other nodes.
    EXPECT_EQ(list->rooms[0].name, "near");
    EXPECT_EQ(list->rooms[1].name, "far");
    EXPECT_EQ(list->rooms[1].player_count, 3);
    // The same view again sends nothing; a new count does.
    size_t before = n.out.of(watcher).got.size();
    n.directory.set_remote({remote("far", "c", 3)});
    n.loop.tick(n.now);
    EXPECT_EQ(n.out.of(watcher).got.size(), before);
    n.directory.set_remote({});
    n.loop.tick(n.now);
    ASSERT_EQ(n.last<RoomList>(watcher)->rooms.size(), 1u);
}

TEST(ClusterRules, RandomJoinsPreferRoomsHereThenOtherNodes) {
    Node n;
    // "full" comes first but has 20 of 20 players, so a random join must pass over it and pick
    // "far".
    n.directory.set_remote({remote("full", "b", 20), remote("far", "c", 5)});
    room::Client x, y, z;
    n.connect(x);
    n.send(x, JoinRandom{{}, "xa"});
    ASSERT_TRUE(n.last<wire::Redirect>(x));
    EXPECT_EQ(n.cluster.issued.back().room, "far");
    EXPECT_EQ(n.cluster.issued.back().op, room::SeatTicket::Op::JoinRandom);
    n.connect(y);
    n.send(y, CreateRoom{"near", {}, {}, "ya"});
    ASSERT_TRUE(n.last<RoomJoined>(y));
    n.connect(z);
    // "far" still has space, so landing in "near" shows that a room here goes before a remote one.
    n.send(z, JoinRandom{{}, "za"});
    auto* j = n.last<RoomJoined>(z);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->room.name, "near");
}

TEST(ClusterRules, ANewRoomGoesToTheLeastLoadedNodeWithItsOptions) {
    Node n;
    n.cluster.new_rooms_go_to = "b";
    room::Client x;
    n.connect(x);
    net::RoomOptions o;
    o.max_players = 8;
    o.is_visible = false;
    // The options differ from an ordinary request, with 8 players, hidden and in the lobby
    // "other". A ticket that dropped them would make a different room on node "b".
    n.send(x, CreateRoom{"new", o, {"other", net::LobbyType::Default}, "ann"});
    ASSERT_TRUE(n.last<wire::Redirect>(x));
    const room::SeatTicket& t = n.cluster.issued.back();
    EXPECT_EQ(t.op, room::SeatTicket::Op::CreateRoom);
    EXPECT_EQ(t.node, "b");
    EXPECT_EQ(t.room, "new");
    EXPECT_EQ(t.options.max_players, 8);
    EXPECT_FALSE(t.options.is_visible);
    EXPECT_EQ(t.lobby.name, "other");
    EXPECT_TRUE(n.cluster.claims.empty()) << "the node that makes the room claims its name";
}

TEST(ClusterRules, NamesAreClaimedAcrossTheClusterAndGivenBack) {
    Node n;
    n.cluster.claimed_elsewhere.insert(key("taken"));
    n.cluster.claimed_elsewhere.insert(key("room-1"));
    // "listed" is not in claimed_elsewhere, so the fake store would grant it. The NameTaken
    // expected for it has to come from the directory.
    n.directory.set_remote({remote("listed", "c", 1)});
    struct Case {
        const char* name;
        ErrorCode expect;
    } cases[] = {{"taken", ErrorCode::NameTaken}, {"listed", ErrorCode::NameTaken}, {"mine", ErrorCode::Ok}};
    for (const Case& c : cases) {
        room::Client& x = n.fresh();
        n.send(x, CreateRoom{c.name, {}, {}, "ann"});
        if (c.expect == ErrorCode::Ok) {
            ASSERT_TRUE(n.last<RoomJoined>(x)) << c.name;
            EXPECT_TRUE(n.cluster.claims.count(key(c.name)));
            // Its maker is the only player, so leaving closes the room, and only then may another
            // node take the name.
            n.send(x, LeaveRoom{false});
            EXPECT_TRUE(n.cluster.released.count(key(c.name))) << "a closed room gives its name back";
        } else {
            auto* f = n.last<OperationFailed>(x);
            ASSERT_TRUE(f) << c.name;
            EXPECT_EQ(f->code, c.expect) << c.name;
        }
    }
    // A name of the server's choosing that another node took meanwhile: the next one is tried.
    room::Client y;
    n.connect(y);
    // An empty name asks the server to choose. "room-1" was marked as taken elsewhere above, so
    // the claim for it fails and "room-2" is the next try.
    n.send(y, CreateRoom{"", {}, {}, "yan"});
    auto* j = n.last<RoomJoined>(y);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->room.name, "room-2");
}

TEST(ClusterRules, WithoutTheStoreRoomsHereGoOnAndNewOnesAreRefused) {
    Node n;
    room::Client a, b, c;
    n.connect(a);
    n.connect(b);
    n.connect(c);
    n.send(a, CreateRoom{"kept", {}, {}, "ann"});
    // "kept" was claimed while the store was still up. Joining it needs no new claim, but creating
    // "new" does, and that claim now comes back as Unavailable.
    n.cluster.up = false;
    n.send(b, JoinRoom{"kept", "bob"});
    EXPECT_TRUE(n.last<RoomJoined>(b)) << "a room held here needs no store";
    n.send(c, CreateRoom{"new", {}, {}, "cy"});
    auto* f = n.last<OperationFailed>(c);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->code, ErrorCode::ServerFull);
    EXPECT_NE(f->message.find("unreachable"), std::string::npos) << f->message;
}

TEST(ClusterRules, ATicketSeatsItsHolderOnceAndIsNeverRedirectedAgain) {
    Node n;
    room::Client owner;
    n.connect(owner);
    n.send(owner, CreateRoom{"here", {}, {}, "own"});
    // This node's view says the room it is asked to seat is elsewhere, and new rooms belong
    // elsewhere too: a ticket is honoured here or refused, never sent on.
    n.cluster.new_rooms_go_to = "b";
    auto ticket = [](room::SeatTicket::Op op, const char* region, const char* room_name) {
        room::SeatTicket t;
        t.op = op;
        t.node = "a";
        t.region = region;
        t.version = "1";
        t.room = room_name;
        t.nickname = "tia";
        return t;
    };
    // The four tickets get the numbers 0 to 3 in this order, and the table below refers to them by
    // number. Add a new ticket after these, or those numbers shift.
    n.cluster.issue(ticket(room::SeatTicket::Op::JoinRoom, "eu", "here"));
    n.cluster.issue(ticket(room::SeatTicket::Op::CreateRoom, "eu", "made"));
    n.cluster.issue(ticket(room::SeatTicket::Op::JoinRandom, "eu", "gone"));
    n.cluster.issue(ticket(room::SeatTicket::Op::JoinRoom, "us", "here"));
    // The order of the rows matters: the second use of ticket 0 is refused only because the first
    // row spent it. Ticket 3 names region "us" while the client said "eu", and "forged" has no
    // valid number, so it fails the seal check.
    struct Case {
        const char* ticket;
        const char* expect_room;  // "" : refused
        const char* detail;
    } cases[] = {{"ticket:0", "here", ""},
                 {"ticket:0", "", "used already"},
                 {"ticket:1", "made", ""},
                 {"ticket:2", "here", ""},  // its room is gone: any room here with space
                 {"ticket:3", "", "another region"},
                 {"forged", "", "seal"}};
    for (const Case& c : cases) {
        room::Client& x = n.fresh();
        n.send(x, wire::UseTicket{c.ticket});
        // Matters above all for ticket 1: an ordinary CreateRoom would be sent on to "b" with this
        // setup, but with a ticket the room must be made here.
        EXPECT_FALSE(n.last<wire::Redirect>(x)) << c.ticket;
        if (*c.expect_room) {
            auto* j = n.last<RoomJoined>(x);
            ASSERT_TRUE(j) << c.ticket;
            EXPECT_EQ(j->room.name, c.expect_room);
        } else {
            auto* f = n.last<OperationFailed>(x);
            ASSERT_TRUE(f) << c.ticket;
            EXPECT_EQ(f->code, ErrorCode::InvalidArgument);
            EXPECT_NE(f->message.find(c.detail), std::string::npos) << f->message;
        }
    }
}

}  // namespace
}  // namespace quellmir::testing
