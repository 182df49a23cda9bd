// Three quellmir-server nodes and one Redis store on loopback, all started here: one set of
// rooms across the nodes (unique names, lists, joins that land on the node holding the room,
// random joins), seat tickets, and the faults (a node killed, the store stopped and back).
// Without redis-server the tests are skipped and say why.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <memory>

#include "server/redis_process.h"
#include "server/server_process.h"

namespace quellmir::test {
namespace {

using namespace std::chrono_literals;
namespace msg = platform::net::msg;
using Client = std::unique_ptr<WsClient>;
using Clock = std::chrono::steady_clock;

// Shared by the created rooms, the random joins and the list watchers, so that they all meet in
// one lobby.
const net::TypedLobby kLobby{"lobby_quellmir1.1", net::LobbyType::Default};

// Reads one value from the node's metrics page, or -1 when the name is missing. The newline before
// the name and the space after it make the whole name match, so a longer name with the same start
// is not taken for it.
double metric(uint16_t port, const std::string& name) {
    std::string page = http_get(port, "/metrics").body;
    auto at = page.find("\n" + name + " ");
    // Skips the newline, the name and the space; stod then stops at the end of the number.
    return at == std::string::npos ? -1 : std::stod(page.substr(at + name.size() + 2));
}

// Tests the condition before looking at the clock, so it is tried at least once even with no time
// to wait.
template <class F>
bool eventually(F done, std::chrono::milliseconds wait = kPatience) {
    auto deadline = Clock::now() + wait;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

uint16_t port_of(const std::string& address) {
    auto colon = address.rfind(':');
    return static_cast<uint16_t>(std::stoi(address.substr(colon + 1)));
}

// Where a join or create ended, redirects followed as the client's networking follows them.
struct Seat {
    Client client;
    uint16_t port = 0;  // of the node that answered last
    int redirects = 0;
    // At most one of these two is set. Both stay empty when no answer came in time or a hello
    // failed.
    std::optional<msg::RoomJoined> joined;
    std::optional<msg::OperationFailed> failed;
};

// Sends one operation and follows redirects until a join or a failure arrives. Each redirect means
// a new connection to the named node, where the ticket takes the place of the operation. One
// deadline covers the whole chain.
Seat enter(uint16_t port, const wire::ClientMessage& op) {
    Seat s;
    s.port = port;
    s.client = std::make_unique<WsClient>();
    if (!s.client->hello(port)) return s;
    s.client->send(op);
    auto deadline = Clock::now() + kPatience;
    // The number of messages already looked at in the current client's growing list, so that each
    // is handled once.
    size_t seen = 0;
    while (Clock::now() < deadline) {
        auto& in = s.client->poll(20ms);
        for (; seen < in.size(); ++seen) {
            if (auto* j = std::get_if<msg::RoomJoined>(&in[seen])) s.joined = *j;
            if (auto* f = std::get_if<msg::OperationFailed>(&in[seen])) s.failed = *f;
            if (s.joined || s.failed) return s;
            if (auto* r = std::get_if<wire::Redirect>(&in[seen])) {
                ++s.redirects;
                s.port = port_of(r->address);
                auto next = std::make_unique<WsClient>();
                if (!next->hello(s.port)) return s;
                // The ticket still lives in the old client's message list, so it has to be sent
                // before that client is replaced.
                next->send(wire::UseTicket{r->ticket});
                s.client = std::move(next);
                seen = 0;
                // `in` and `r` belonged to the client just replaced, so the loop has to end before
                // either is touched again.
                break;
            }
        }
    }
    return s;
}

msg::CreateRoom create(const std::string& name, int32_t max_players = 0) {
    net::RoomOptions o;
    o.max_players = max_players;
    return msg::CreateRoom{name, o, kLobby, "maker"};
}

// Gives each test its own store and three nodes, and starts the test body only when each node
// counts all three. Without that wait a test could ask a node that does not yet know the others.
class Cluster : public ::testing::Test {
protected:
    void SetUp() override {
        if (!redis_server_binary()) GTEST_SKIP() << "redis-server is not installed (scripts/deps.sh installs it)";
        cluster_ = std::make_unique<ClusterProcesses>(QUELLMIR_SERVER_BIN);
        ASSERT_TRUE(cluster_->ok()) << cluster_->redis().output();
        std::string why;
        for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(cluster_->start(id, {}, why)) << why;
        for (const char* id : {"a", "b", "c"})
            ASSERT_TRUE(eventually([&] { return metric(port(id), "quellmir_cluster_nodes") == 3; }))
                << id << " never saw three nodes\n" << node(id).log();
    }
    // Also runs after a skipped SetUp, when cluster_ is still null and the reset does nothing.
    void TearDown() override { cluster_.reset(); }
    uint16_t port(const std::string& id) { return cluster_->port(id); }
    ServerProcess& node(const std::string& id) { return cluster_->node(id); }
    RedisProcess& redis() { return cluster_->redis(); }

    // A lobby member of `id` whose latest room list satisfies `pred`.
    bool list_shows(WsClient& member, const std::function<bool(const std::vector<net::RoomInfo>&)>& pred) {
        return member.wait_for<msg::RoomList>([&](const msg::RoomList& l) { return pred(l.rooms); }).has_value();
    }
    // A negative `players` matches the name alone, whatever the count.
    static bool has_room(const std::vector<net::RoomInfo>& rooms, const std::string& name, int players = -1) {
        for (auto& r : rooms)
            if (r.name == name && (players < 0 || r.player_count == players)) return true;
        return false;
    }
    Client lobby_member(const std::string& id) {
        auto c = std::make_unique<WsClient>();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return one.
        EXPECT_TRUE(c->hello(port(id)));
        c->send(msg::JoinLobby{kLobby});
        return c;
    }

    std::unique_ptr<ClusterProcesses> cluster_;
};

TEST_F(Cluster, ARoomOnOneNodeIsListedAndJoinedThroughAnother) {
    // An empty cluster makes a room where it was asked.
    Seat maker = enter(port("c"), create("far"));
    ASSERT_TRUE(maker.joined) << (maker.failed ? maker.failed->message : "no answer");
    EXPECT_EQ(maker.redirects, 0);
    EXPECT_EQ(maker.port, port("c"));

    // Once a lists the room, a has heard of it, so the guest's join below does not race with that
    // news.
    Client watcher = lobby_member("a");
    ASSERT_TRUE(list_shows(*watcher, [](auto& rooms) { return has_room(rooms, "far", 1); }));

    Seat guest = enter(port("a"), msg::JoinRoom{"far", "guest"});
    ASSERT_TRUE(guest.joined) << (guest.failed ? guest.failed->message : "no answer");
    EXPECT_EQ(guest.redirects, 1);
    EXPECT_EQ(guest.port, port("c")) << "the join lands on the node holding the room";
    EXPECT_EQ(guest.joined->room.name, "far");
    EXPECT_FALSE(guest.joined->created);
    ASSERT_EQ(guest.joined->players.size(), 2u);
    // Players are listed in the order they came in, so the guest follows the maker.
    EXPECT_EQ(guest.joined->players[1].nickname, "guest");
    EXPECT_TRUE(maker.client->wait_for<msg::PlayerEntered>().has_value());
    // The list on every node follows the count.
    ASSERT_TRUE(list_shows(*watcher, [](auto& rooms) { return has_room(rooms, "far", 2); }));
    EXPECT_GE(metric(port("a"), "quellmir_cluster_redirects_total"), 1);
    // Node b neither holds the room nor has a player on it, so its count of 2 must come from the
    // cluster.
    EXPECT_TRUE(eventually([&] { return metric(port("b"), "quellmir_cluster_players") == 2; }));
}

TEST_F(Cluster, ANameIsUniqueAcrossNodesEvenWhenClaimedAtOneMoment) {
    Seat first = enter(port("a"), create("one"));
    ASSERT_TRUE(first.joined);
    Seat again = enter(port("b"), create("one"));
    ASSERT_TRUE(again.failed);
    EXPECT_EQ(again.failed->code, net::ErrorCode::NameTaken) << again.failed->message;

    // Three nodes asked for one new name in the same instant: one room.
    std::vector<Client> racers;
    // All three connections are greeted first, so that the create requests can go out back to
    // back.
    for (const char* id : {"a", "b", "c"}) {
        racers.push_back(std::make_unique<WsClient>());
        ASSERT_TRUE(racers.back()->hello(port(id)));
    }
    for (auto& r : racers) r->send(create("race"));
    int joined = 0, taken = 0;
    for (auto& r : racers) {
        // A redirected racer follows its ticket to the node chosen for the room.
        Seat s;
        auto deadline = Clock::now() + kPatience;
        WsClient* c = r.get();
        Client followed;
        while (Clock::now() < deadline && !s.joined && !s.failed) {
            for (auto& m : c->poll(20ms)) {
                if (auto* j = std::get_if<msg::RoomJoined>(&m)) s.joined = *j;
                if (auto* f = std::get_if<msg::OperationFailed>(&m)) s.failed = *f;
                if (auto* red = std::get_if<wire::Redirect>(&m)) {
                    followed = std::make_unique<WsClient>();
                    ASSERT_TRUE(followed->hello(port_of(red->address)));
                    followed->send(wire::UseTicket{red->ticket});
                }
            }
            // Switches only after the loop over c's messages is done. The first connection stays
            // open in `racers` meanwhile.
            if (followed && c != followed.get()) c = followed.get();
        }
        joined += s.joined.has_value();
        // Only NameTaken counts, so a racer refused for another reason, or never answered, leaves
        // the total below 2.
        taken += s.failed && s.failed->code == net::ErrorCode::NameTaken;
    }
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(taken, 2);
}

// Two rooms of 20 start with their maker inside, leaving 19 + 19 = 38 seats. Exactly that many
// random joins follow, and one more must find nothing.
TEST_F(Cluster, RandomJoinsFillRoomsAcrossNodesAndNoneBeyondItsSize) {
    Seat on_b = enter(port("b"), create("fill-b", 20));
    ASSERT_TRUE(on_b.joined);
    Seat on_c = enter(port("c"), create("fill-c", 20));
    ASSERT_TRUE(on_c.joined);
    // With both rooms on one node, the test would show nothing about filling rooms across nodes.
    ASSERT_NE(on_b.port, on_c.port);
    Client watcher = lobby_member("a");
    ASSERT_TRUE(list_shows(*watcher, [](auto& rooms) { return has_room(rooms, "fill-b") && has_room(rooms, "fill-c"); }));

    // 38 more players through node a, which holds neither room: both fill to 20 and no more.
    std::vector<Seat> seats;
    std::map<std::string, int32_t> most;
    for (int i = 0; i < 38; ++i) {
        Seat s;
        auto deadline = Clock::now() + kPatience;
        // A list a moment old may send a player to a room that just filled: asked again, a
        // node whose list has caught up sends it to the other room.
        do s = enter(port("a"), msg::JoinRandom{kLobby, "p" + std::to_string(i)});
        // Only NoMatch is worth another try; any other failure ends the loop. The comma expression
        // sleeps and then yields true, and it is reached only when the other conditions hold.
        while (!s.joined && s.failed && s.failed->code == net::ErrorCode::NoMatch && Clock::now() < deadline &&
               (std::this_thread::sleep_for(50ms), true));
        ASSERT_TRUE(s.joined) << i << ": " << (s.failed ? s.failed->message : "no answer");
        EXPECT_NE(s.port, port("a"));
        auto& m = most[s.joined->room.name];
        // Keeps the largest player count seen on joining each room, which shows a room filled
        // beyond its size.
        m = std::max(m, static_cast<int32_t>(s.joined->players.size()));
        // Keeps the connection open, so that the player's seat stays taken for the rest of the
        // test.
        seats.push_back(std::move(s));
    }
    EXPECT_EQ(most["fill-b"], 20);
    EXPECT_EQ(most["fill-c"], 20);
    // The lookups above add a missing name to the map, so this line checks only that no third room
    // took a player.
    EXPECT_EQ(most.size(), 2u);
    Seat extra = enter(port("a"), msg::JoinRandom{kLobby, "late"});
    ASSERT_TRUE(extra.failed);
    EXPECT_EQ(extra.failed->code, net::ErrorCode::NoMatch);
}

// The order of the cases matters. The real ticket is first refused at the wrong node, which must
// not use it up, then accepted at the right one, and only then can it be refused as used.
TEST_F(Cluster, ForgedStaleAndReusedTicketsAreRefused) {
    Seat maker = enter(port("c"), create("guarded"));
    ASSERT_TRUE(maker.joined);
    Client watcher = lobby_member("a");
    ASSERT_TRUE(list_shows(*watcher, [](auto& rooms) { return has_room(rooms, "guarded"); }));

    // A real ticket, taken from a redirect without following it.
    Client asker = std::make_unique<WsClient>();
    ASSERT_TRUE(asker->hello(port("a")));
    asker->send(msg::JoinRoom{"guarded", "tom"});
    auto redirect = asker->wait_for<wire::Redirect>();
    ASSERT_TRUE(redirect);
    std::string altered = redirect->ticket;
    // Flips one bit in the middle, so the ticket keeps its length and differs in a single
    // character ('a' would become 'A').
    altered[altered.size() / 2] ^= 0x20;

    struct Case {
        const char* name;
        std::string node;
        std::string ticket;
        const char* error;
    } cases[] = {
        {"forged", "c", "a ticket of my own making, long enough to carry a seal.....", "forged"},
        {"altered", "c", altered, "forged"},
        {"at another node", "b", redirect->ticket, "another server"},
        {"genuine", "c", redirect->ticket, ""},
        {"reused", "c", redirect->ticket, "used already"},
    };
    for (const Case& k : cases) {
        Client c = std::make_unique<WsClient>();
        ASSERT_TRUE(c->hello(port(k.node)));
        c->send(wire::UseTicket{k.ticket});
        if (!*k.error) {
            EXPECT_TRUE(c->wait_for<msg::RoomJoined>()) << k.name;
            continue;
        }
        auto f = c->wait_for<msg::OperationFailed>();
        ASSERT_TRUE(f) << k.name;
        // The client sent a ticket, yet the refusal is reported as a failed JoinRoom.
        EXPECT_EQ(f->op, msg::Operation::JoinRoom) << k.name;
        EXPECT_NE(f->message.find(k.error), std::string::npos) << k.name << ": " << f->message;
        // Still served after the refusal.
        c->send(wire::Ping{7});
        EXPECT_TRUE(c->wait_for<wire::Pong>()) << k.name;
    }
    EXPECT_TRUE(node("c").log_contains("refuse-ticket"));
}

TEST_F(Cluster, AKilledNodesRoomsLeaveEveryList) {
    Seat doomed = enter(port("c"), create("doomed"));
    ASSERT_TRUE(doomed.joined);
    Client on_a = lobby_member("a"), on_b = lobby_member("b");
    ASSERT_TRUE(list_shows(*on_a, [](auto& rooms) { return has_room(rooms, "doomed"); }));
    ASSERT_TRUE(list_shows(*on_b, [](auto& rooms) { return has_room(rooms, "doomed"); }));
    // SIGKILL leaves the node no chance to deregister, so its rooms can go only when its records
    // expire, after the 1500 ms set at its start.
    kill(node("c").pid(), SIGKILL);
    EXPECT_TRUE(list_shows(*on_a, [](auto& rooms) { return !has_room(rooms, "doomed"); }));
    EXPECT_TRUE(list_shows(*on_b, [](auto& rooms) { return !has_room(rooms, "doomed"); }));
    EXPECT_TRUE(eventually([&] { return metric(port("a"), "quellmir_cluster_nodes") == 2; }));
    // Its name is free again once its claim lapses.
    EXPECT_TRUE(eventually([&] { return enter(port("a"), create("doomed")).joined.has_value(); }));
}

TEST_F(Cluster, AStoppedNodeLeavesAtOnce) {
    // A node whose records would stay for 20 s: only its own leaving takes it off the lists sooner.
    cluster_->forget("b");
    std::string why;
    ASSERT_TRUE(cluster_->start("b", {"--cluster-expiry-ms", "20000"}, why)) << why;
    Client on_a = lobby_member("a");
    Seat s = enter(port("b"), create("brief"));
    ASSERT_TRUE(s.joined);
    ASSERT_TRUE(list_shows(*on_a, [](auto& rooms) { return has_room(rooms, "brief"); }));
    auto asked = Clock::now();
    ASSERT_EQ(kill(node("b").pid(), SIGTERM), 0);
    ASSERT_TRUE(list_shows(*on_a, [](auto& rooms) { return !has_room(rooms, "brief"); }));
    // Far below the 20 s expiry, so a list cleared within this time cannot be the work of records
    // running out.
    EXPECT_LT(Clock::now() - asked, 10s) << "the node did not deregister";
    EXPECT_TRUE(eventually([&] { return metric(port("a"), "quellmir_cluster_nodes") == 2; }));
    EXPECT_EQ(node("b").terminate(), 0);
}

TEST_F(Cluster, WithoutTheStoreRoomsGoOnAndComeBackToTheLists) {
    Seat maker = enter(port("b"), create("steady"));
    ASSERT_TRUE(maker.joined);
    // Joins through b itself, so both players sit on the node holding the room and their calls
    // need no other node.
    Seat guest = enter(port("b"), msg::JoinRoom{"steady", "guest"});
    ASSERT_TRUE(guest.joined);
    Client on_a = lobby_member("a");
    ASSERT_TRUE(list_shows(*on_a, [](auto& rooms) { return has_room(rooms, "steady", 2); }));

    redis().stop();
    const auto down_at = Clock::now();
    // metric() gives -1 for a missing name, so 0 here means that the node itself reports the store
    // as down.
    ASSERT_TRUE(eventually([&] { return metric(port("a"), "quellmir_cluster_up") == 0; }));
    EXPECT_GT(metric(port("a"), "quellmir_cluster_store_errors_total"), 0);
    EXPECT_TRUE(node("a").log_contains("does not answer"));
    // The room held on b goes on: a call from one player reaches the other.
    maker.client->send(msg::Call{1, "Hello", net::CallTarget::Others, net::encode_values({})});
    EXPECT_TRUE(guest.client->wait_for<msg::CallReceived>());
    // What needs the store is refused and says why.
    Seat refused = enter(port("a"), create("while-down"));
    ASSERT_TRUE(refused.failed);
    EXPECT_NE(refused.failed->message.find("unreachable"), std::string::npos) << refused.failed->message;
    // One line a second at most, however often it fails (every heartbeat does).
    ASSERT_TRUE(eventually([&] { return metric(port("a"), "quellmir_cluster_store_errors_total") >= 12; }));
    // Copied before the time is taken below, so the lines counted cannot cover a longer span than
    // the one they are measured against.
    auto log = node("a").log();
    size_t lines = 0;
    // Starting again at at + 1 moves past the match just counted; without it the search would find
    // the same one forever.
    for (size_t at = log.find("does not answer"); at != std::string::npos; at = log.find("does not answer", at + 1))
        ++lines;
    const auto down_s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - down_at).count();
    // The seconds are cut to whole ones, and the 2 makes room for that and for the first line.
    // Twelve errors in 1.9 s give down_s = 1, so at most 3 lines may appear.
    EXPECT_LE(lines, static_cast<size_t>(down_s) + 2) << log;

    // The store returns on the same port but empty, so whatever it knows afterwards was registered
    // again by the nodes.
    ASSERT_TRUE(redis().restart()) << redis().output();
    // Back without a restart: b registers its room again and a lists it.
    EXPECT_TRUE(list_shows(*on_a, [](auto& rooms) { return has_room(rooms, "steady", 2); }));
    EXPECT_TRUE(eventually([&] { return metric(port("a"), "quellmir_cluster_up") == 1; }));
    EXPECT_TRUE(eventually([&] { return metric(port("a"), "quellmir_cluster_nodes") == 3; }));
    Seat later = enter(port("a"), create("after"));
    EXPECT_TRUE(later.joined) << (later.failed ? later.failed->message : "no answer");
    // Asked through c, which does not hold the room: the refusal depends on b having claimed the
    // name again in the emptied store.
    Seat dup = enter(port("c"), create("steady"));
    ASSERT_TRUE(dup.failed) << "the store forgot the name, the cluster did not";
    EXPECT_EQ(dup.failed->code, net::ErrorCode::NameTaken);
}

// Uses no fixture, so it runs without redis-server too. Each set of arguments must end the program
// with status 2 and a message naming the trouble: with --cluster alone it names --public-address,
// and once that is given it names --cluster-secret-file.
TEST(ClusterSettings, AClusterNeedsItsAddressAndSecret) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--cluster", "redis://127.0.0.1:1"}, "--public-address"},
        {{"--cluster", "redis://127.0.0.1:1", "--public-address", "ws://127.0.0.1:1/"}, "--cluster-secret-file"},
        {{"--cluster", "127.0.0.1:1"}, "redis://"},
        {{"--cluster-secret-file", "/nonexistent/secret"}, "cannot read"},
        {{"--node-id", "a b"}, "node name"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        ChildProcess p(QUELLMIR_SERVER_BIN, args);
        EXPECT_EQ(p.wait_exit(kPatience), 2);
        // The output comes through a pipe and may trail the exit.
        EXPECT_TRUE(p.wait_for(c.error, kPatience)) << p.output();
    }
}

}  // namespace
}  // namespace quellmir::test
