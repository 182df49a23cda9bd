// The automatic joiner on the loopback service: the service picks the region, the first player
// creates a room one second after entering the lobby, later players join it, and a lost
// connection is only logged.
#include <gtest/gtest.h>

#include "online/Rm_LobbyAuto.h"
#include "online/online_settings.h"
#include "online_fixture.h"

using namespace quellmir;
using quellmir::testing::OnlineFixture;
using quellmir::testing::Peer;
namespace net = platform::net;

namespace {

class AutoLobbyTest : public OnlineFixture {
public:
    Rm_LobbyAuto& open_auto_lobby(Peer& p) {
        // The settings must be in place before the scene loads: the same room_lobby scene offers
        // the room browser Rm_Lobby when joining is not automatic.
        p.rt.service<online::OnlineSettings>().auto_join = true;
        p.rt.load_scene_now("room_lobby");
        Rm_LobbyAuto* l = p.rt.find_component<Rm_LobbyAuto>();
        EXPECT_NE(l, nullptr);
        return *l;
    }
};

}  // namespace

TEST_F(AutoLobbyTest, TheFirstPlayerCreatesARoomAndLaterOnesJoinIt) {
    // The capture starts before the peer exists, so it holds the log from the first connection
    // attempt on.
    platform::log::Capture log;
    Peer& a = add_peer("A");
    a.net->settings().fixed_region = "us";  // left over from the room browser: cleared
    Rm_LobbyAuto& la = open_auto_lobby(a);
    step();
    EXPECT_TRUE(la.panel_connect->active_self());
    EXPECT_TRUE(a.net->settings().fixed_region.empty());
    EXPECT_TRUE(a.net->settings().use_name_server);
    ASSERT_TRUE(step_until([&] { return a.net->in_lobby(); }));
    // The region was left empty in the settings, so the eu in this line is the service's own
    // choice.
    EXPECT_TRUE(log.contains("on_connected:eu:app:" + a.net->settings().app_version));
    EXPECT_TRUE(log.contains("on_connected_to_master:"));
    EXPECT_EQ(a.net->nickname(), "A");

    // The random join waits one second in the lobby.
    step(static_cast<int>(Rm_LobbyAuto::kJoinDelayS / kFrame) - 2);
    EXPECT_EQ(a.net->state(), net::ClientState::OnMaster);
    ASSERT_TRUE(step_until([&] { return a.rt.scene_name() == "rm_game"; }, 120));
    ASSERT_TRUE(a.net->current_room());
    const std::string room = a.net->current_room()->name;
    EXPECT_FALSE(room.empty()) << "the service names the room";
    EXPECT_EQ(a.net->room_options().max_players, 20);
    size_t random_failures = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test, and each match adds one to the sum.
    for (auto& line : log.lines()) random_failures += line.text.rfind("on_join_random_failed:5:", 0) == 0;
    // A single failure shows that the lobby creates a room after the first miss and does not
    // repeat the random join.
    EXPECT_EQ(random_failures, 1u) << "code:message of the service's NoMatch";
    EXPECT_TRUE(log.contains("on_created_room"));

    // The players enter one after the other, so each finds the room with space and has no reason
    // to create one. Their limit of 240 frames covers connecting as well as the delay, while the
    // first player's 120 began in the lobby.
    for (const char* name : {"B", "C"}) {
        Peer& p = add_peer(name);
        Rm_LobbyAuto& l = open_auto_lobby(p);
        ASSERT_TRUE(step_until([&] { return p.rt.scene_name() == "rm_game"; }, 240)) << name;
        EXPECT_EQ(p.net->current_room()->name, room) << name;
        (void)l;
    }
    EXPECT_EQ(server.core().room_count(), 1u);
    EXPECT_EQ(a.net->players().size(), 3u);
}

// The full room is still listed by the service when A arrives, so A's random join finds no place
// and leads to a new room; B then finds that room open and must not add a third.
TEST_F(AutoLobbyTest, AFullRoomIsPassedOverAndTheNewRoomFillsBeforeAnother) {
    for (int i = 0; i < online::kRoomMaxPlayers; ++i) {
        Peer& p = add_peer("f" + std::to_string(i));
        ASSERT_TRUE(enter_room(p, "full")) << i;
    }
    Peer& a = add_peer("A");
    open_auto_lobby(a);
    ASSERT_TRUE(step_until([&] { return a.rt.scene_name() == "rm_game"; }, 240));
    const std::string second = a.net->current_room()->name;
    EXPECT_NE(second, "full");
    Peer& b = add_peer("B");
    open_auto_lobby(b);
    ASSERT_TRUE(step_until([&] { return b.rt.scene_name() == "rm_game"; }, 240));
    EXPECT_EQ(b.net->current_room()->name, second);
    // The two are the filled room and the one A created, which B shares.
    EXPECT_EQ(server.core().room_count(), 2u);
}

TEST_F(AutoLobbyTest, ALostConnectionIsOnlyLogged) {
    platform::log::Capture log;
    Peer& p = add_peer("P");
    Rm_LobbyAuto& l = open_auto_lobby(p);
    // The drop has to hit an established connection that is already in the lobby, while the
    // delayed random join is still pending.
    ASSERT_TRUE(step_until([&] { return p.net->in_lobby(); }));
    server.drop(*p.transport);
    // At 60 frames a second this is two seconds, longer than the join delay, so a join left over
    // from the lobby or a reconnection would have shown itself by now.
    step(120);
    EXPECT_TRUE(log.contains("on_disconnected"));
    EXPECT_EQ(p.net->state(), net::ClientState::Disconnected) << "no new connection";
    EXPECT_TRUE(l.panel_connect->active_self()) << "the overlay stays as it was";
    EXPECT_EQ(p.rt.scene_name(), "room_lobby");
}

// This differs from a lost connection: an attempt that fails to connect is repeated, while a
// connection that was up and then dropped is left alone.
TEST_F(AutoLobbyTest, AServerThatCannotBeReachedIsSaidAndTriedAgainAfterAPause) {
    platform::log::Capture log;
    quellmir::testing::OfflinePeer p;
    p.rt.service<online::OnlineSettings>().auto_join = true;
    p.rt.load_scene_now("room_lobby");
    Rm_LobbyAuto* l = p.rt.find_component<Rm_LobbyAuto>();
    ASSERT_NE(l, nullptr);
    p.run(5.0);
    EXPECT_EQ(l->txt_con->text, "Cannot reach the room server at ws://127.0.0.1:7350. Trying again...");
    size_t tries = log.count("on_disconnected");
    // A range and not an exact count keeps the test independent of the frame on which a retry
    // falls. Two shows that at least one retry happened, and four rules out a retry on every
    // frame, which would give hundreds in five seconds.
    EXPECT_GE(tries, 2u);
    EXPECT_LE(tries, 4u);
    EXPECT_EQ(p.rt.scene_name(), "room_lobby") << "the scene keeps running";
}

// --room: every player goes into the room of that name; the first one opens it.
TEST_F(AutoLobbyTest, ANamedRoomIsOpenedByTheFirstAndJoinedByTheRest) {
    platform::log::Capture log;
    Peer& other = add_peer("O");
    // A random join would land in this room, so ending up in Alpha proves that the name was used.
    ASSERT_TRUE(enter_room(other, "elsewhere"));  // a room with space that is not the one
    for (const char* name : {"A", "B"}) {
        Peer& p = add_peer(name);
        // auto_join is left alone here, so the room name is the one setting that can select the
        // automatic lobby.
        p.rt.service<online::OnlineSettings>().room = "Alpha";
        p.rt.load_scene_now("room_lobby");
        Rm_LobbyAuto* l = p.rt.find_component<Rm_LobbyAuto>();
        ASSERT_NE(l, nullptr) << "a room name alone makes the lobby join by itself";
        EXPECT_EQ(l->room_name, "Alpha");
        ASSERT_TRUE(step_until([&] { return p.rt.scene_name() == "rm_game"; }, 240)) << name;
        EXPECT_EQ(p.net->current_room()->name, "Alpha") << name;
        EXPECT_EQ(p.net->room_options().max_players, 20);
    }
    // A opens Alpha and B joins it. The room of the other peer was entered through the fixture
    // without a lobby scene and adds no line to this count.
    EXPECT_EQ(log.count("on_created_room"), 1u);
    EXPECT_EQ(server.core().room_count(), 2u);
}

// When the wanted room is full, the player stays in the lobby with a message; neither another room
// nor a second one of the same name takes its place.
TEST_F(AutoLobbyTest, AFullNamedRoomIsSaidAndNotReplaced) {
    for (int i = 0; i < online::kRoomMaxPlayers; ++i) {
        Peer& p = add_peer("f" + std::to_string(i));
        ASSERT_TRUE(enter_room(p, "Alpha")) << i;
    }
    Peer& late = add_peer("L");
    late.rt.service<online::OnlineSettings>().room = "Alpha";
    late.rt.load_scene_now("room_lobby");
    Rm_LobbyAuto* l = late.rt.find_component<Rm_LobbyAuto>();
    ASSERT_NE(l, nullptr);
    // The text on the overlay is the signal waited for, and it is printed if the wait runs out,
    // which shows what the lobby said instead.
    ASSERT_TRUE(step_until([&] { return l->txt_con->text.find("full") != std::string::npos; }, 240))
        << l->txt_con->text;
    EXPECT_EQ(late.rt.scene_name(), "room_lobby");
    EXPECT_EQ(server.core().room_count(), 1u);
}

TEST_F(AutoLobbyTest, OnAnExistingConnectionTheLobbyIsJoinedDirectly) {
    Peer& p = add_peer("Old");
    // Connecting through the fixture bypasses the lobby, so the nickname has to be set by hand on
    // the next line.
    ASSERT_TRUE(connect(p, "asia"));
    p.net->set_nickname("Old");
    // Stored name and nickname in use now differ, so the check at the end can tell which of them
    // the lobby took.
    p.prefs->set_string("name", "New");
    open_auto_lobby(p);
    ASSERT_TRUE(step_until([&] { return p.rt.scene_name() == "rm_game"; }, 240));
    EXPECT_EQ(p.net->region(), "asia") << "the connection stays";
    EXPECT_EQ(p.net->nickname(), "Old") << "the stored name waits for a new connection";
}

// The room server refuses nicknames over 64 bytes and a message over 64 KiB closes the connection:
// a stored name that long (an old version, a damaged preference file) would fail every join and
// lock the player out of every room. What travels is cut at a character and cleaned.
TEST_F(AutoLobbyTest, AStoredNameTheServerWouldRefuseStillGetsIntoARoom) {
    std::string thai;  // 22 three-byte characters: 66 bytes
    for (int i = 0; i < 22; ++i) thai += "\xe0\xb8\xaa";
    struct Case {
        const char* what;
        std::string stored, seen;
    };
    // In the Thai case 64 bytes would hold 21 characters, which take 63 bytes, and one stray byte
    // of the next, so the cut falls back to 63. The override character is removed whole, and the
    // letters around it close up.
    const Case cases[] = {
        {"65 bytes", std::string(65, 'n'), std::string(64, 'n')},
        {"a megabyte", std::string(1 << 20, 'm'), std::string(64, 'm')},
        {"64 bytes cut inside a character", thai, thai.substr(0, 63)},
        {"a right-to-left override", "Al\xe2\x80\xaeice", "Alice"},
    };
    // The host's room is open before the cases run, so each of them joins it by random join and
    // the host can look at the newcomer.
    Peer& host = add_peer("host");
    open_auto_lobby(host);
    ASSERT_TRUE(step_until([&] { return host.rt.scene_name() == "rm_game"; }, 240));
    for (const Case& c : cases) {
        Peer& p = add_peer(c.stored);
        open_auto_lobby(p);
        ASSERT_TRUE(step_until([&] { return p.rt.scene_name() == "rm_game"; }, 240)) << c.what;
        auto me = host.net->find_player(p.net->local_actor());
        // The newcomer is looked up by actor number, since the name is the thing under test, and
        // through the host's client, which knows just what came over the network.
        ASSERT_TRUE(me) << c.what;
        EXPECT_EQ(me->nickname, c.seen) << c.what;
    }
}
