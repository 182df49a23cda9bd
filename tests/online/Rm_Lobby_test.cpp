// The room browser on the loopback service: the fixed 20 rows and their counts, joining and
// creating rooms by row, two players racing for one row, region buttons and reconnection, and
// when the nickname is taken from the stored name.
#include <gtest/gtest.h>

#include "online/Rm_Lobby.h"
#include "online_fixture.h"
#include "platform/ui/scroll_view.h"

using namespace quellmir;
using quellmir::testing::OnlineFixture;
using quellmir::testing::Peer;
namespace net = platform::net;
using platform::scene::Object;

namespace {

class LobbyTest : public OnlineFixture {
public:
    Rm_Lobby* lobby_of(Peer& p) { return p.rt.find_component<Rm_Lobby>(); }

    // Opens the lobby scene on a peer and waits until it is in the game's lobby.
    Rm_Lobby& open_lobby(Peer& p) {
        p.rt.load_scene_now("room_lobby");
        Rm_Lobby* l = lobby_of(p);
        EXPECT_NE(l, nullptr);
        // Two conditions, because they change at different places: the client reports that it is
        // in the lobby, and the overlay goes away once the component has reacted to that.
        EXPECT_TRUE(step_until([&] { return p.net->in_lobby() && !l->panel_connect->active_self(); }));
        return *l;
    }
    // Active rows in the scroll view's content (destroyed ones are gone after the frame).
    static std::vector<Object*> shown_rows(Rm_Lobby& l) {
        std::vector<Object*> out;
        for (Object* c : l.scollview->content->children())
            if (c->active_self() && !c->is_destroying()) out.push_back(c);
        return out;
    }
    // Callers count rows from 1 as the names ch1 to ch20 do, while rows() starts at 0, so row 7 is
    // read at index 6. Each call fetches the row anew, since a list update rebuilds the rows. Text
    // 0 of a row is its name and text 1 its count.
    static std::string count_of(Rm_Lobby& l, int row) { return row_text(l.rows().at(row - 1).get(), 1); }
    // Presses the button of a row as a player would. A row that is gone or has no button gives
    // false, so callers assert the result instead of waiting for a join that was never sent.
    bool click(Rm_Lobby& l, int row) {
        Object* r = l.rows().at(row - 1).get();
        auto* b = r ? r->get<platform::ui::Button>() : nullptr;
        if (!b) return false;
        platform::scene::Runtime::Scope s(l.runtime());
        b->press();
        return true;
    }
};

}  // namespace

// [SECTION] Entering and the rows

TEST_F(LobbyTest, EntryConnectsToEuShowsTheOverlayThenTwentyEmptyRows) {
    platform::log::Capture log;
    Peer& p = add_peer("Mira");
    p.rt.load_scene_now("room_lobby");
    Rm_Lobby& l = *lobby_of(p);
    // One frame is enough to start connecting but not to finish, which is the moment when the
    // overlay and the chosen region can be seen.
    step();
    EXPECT_EQ(l.name_sv, "eu");
    EXPECT_EQ(l.txt_sv->text, "server:eu");
    EXPECT_TRUE(l.panel_connect->active_self());
    // The browser pins its region before connecting, whereas the automatic lobby clears this
    // setting.
    EXPECT_EQ(p.net->settings().fixed_region, "eu");

    ASSERT_TRUE(step_until([&] { return !l.panel_connect->active_self(); }));
    EXPECT_TRUE(p.net->in_lobby());
    EXPECT_EQ(p.net->lobby(), online::game_lobby());
    EXPECT_EQ(p.net->region(), "eu");
    EXPECT_EQ(p.net->nickname(), "Mira");
    step();
    std::vector<Object*> rows = shown_rows(l);
    // No room exists yet, so the rows come from the fixed names and not from the service's list.
    ASSERT_EQ(rows.size(), 20u);
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(row_text(rows[n - 1], 0), "ch" + std::to_string(n));
        EXPECT_EQ(row_text(rows[n - 1], 1), "0/20");
    }
    EXPECT_FALSE(l.perfab_btnJoin->active_self()) << "the row template stays hidden";
    EXPECT_EQ(l.perfab_btnJoin->parent(), l.scollview->content.get()) << "and stays in the content";
    for (const char* line :
         {"on_connected", "on_connected_to_master", "on_joined_lobby", "on_room_list_update Main"})
        EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(LobbyTest, ARoomNamedCh7ShowsItsCountInRow7AndOtherRoomsDoNotShow) {
    Peer& browser = add_peer("B");
    Rm_Lobby& l = open_lobby(browser);
    std::vector<Peer*> in_ch7;
    for (int i = 0; i < 5; ++i) {
        // The pointers are kept while more peers are added, so the fixture's peers must stay at
        // their addresses.
        in_ch7.push_back(&add_peer("p" + std::to_string(i)));
        ASSERT_TRUE(enter_room(*in_ch7.back(), "ch7"));
    }
    Peer& elsewhere = add_peer("x");
    ASSERT_TRUE(enter_room(elsewhere, "ch7 "));  // close, but not the same name
    Peer& other_region = add_peer("y");
    // A room with a row's name in another region must leave that row at 0/20, as the lists are
    // kept per region.
    ASSERT_TRUE(enter_room(other_region, "ch2", "us"));
    ASSERT_TRUE(step_until([&] { return count_of(l, 7) == "5/20"; }));
    // The old rows are gone after the frame, so this step comes before they are counted.
    step();
    ASSERT_EQ(shown_rows(l).size(), 20u) << "every list rebuilds the same 20 rows";
    for (int n = 1; n <= 20; ++n)
        if (n != 7) {
            EXPECT_EQ(count_of(l, n), "0/20") << "row " << n;
        }

    in_ch7.back()->net->leave_room(false);
    ASSERT_TRUE(step_until([&] { return count_of(l, 7) == "4/20"; }));
    // The loop also reaches the peer that has left already; the other four leaving is what ends
    // the room.
    for (Peer* p : in_ch7) p->net->leave_room(false);
    ASSERT_TRUE(step_until([&] { return count_of(l, 7) == "0/20"; })) << "an ended room drops back to 0/20";
}

// [SECTION] Joining by row

TEST_F(LobbyTest, AClickOnAMissingRoomCreatesItAndAClickOnAnExistingOneJoinsIt) {
    Peer& a = add_peer("A");
    Peer& b = add_peer("B");
    Rm_Lobby& la = open_lobby(a);
    Rm_Lobby& lb = open_lobby(b);
    ASSERT_TRUE(click(la, 4));
    // The clicked name is remembered because the create that follows a failed join has to use it
    // once the answer arrives some frames later.
    EXPECT_EQ(la.join_name_room, "ch4");
    ASSERT_TRUE(step_until([&] { return a.rt.scene_name() == "rm_game"; }));
    EXPECT_EQ(a.net->current_room()->name, "ch4");
    ASSERT_TRUE(step_until([&] { return count_of(lb, 4) == "1/20"; }));
    ASSERT_TRUE(click(lb, 4));
    ASSERT_TRUE(step_until([&] { return b.rt.scene_name() == "rm_game"; }));
    EXPECT_EQ(b.net->current_room()->name, "ch4");
    EXPECT_EQ(b.net->players().size(), 2u);
    // The creator is the first to enter and has actor number 1.
    EXPECT_EQ(b.net->find_player(1)->nickname, "A");
}

// Both joins fail because the room does not exist yet, so both players go on to create ch3. The
// service accepts one create and refuses the other, and the loser keeps a working lobby from which
// a second click succeeds.
TEST_F(LobbyTest, TwoPlayersClickingCh3AtOnceOneCreatesTheOtherStaysAndCanJoinLater) {
    platform::log::Capture log;
    Peer& a = add_peer("A");
    Peer& b = add_peer("B");
    Rm_Lobby& la = open_lobby(a);
    Rm_Lobby& lb = open_lobby(b);
    ASSERT_TRUE(click(la, 3));
    ASSERT_TRUE(click(lb, 3));  // in the same round: neither join can find the room
    ASSERT_TRUE(step_until([&] { return a.rt.scene_name() == "rm_game"; }));
    // The extra frames give a wrongly repeated join or create time to move B out of the lobby
    // before it is checked.
    step(30);
    EXPECT_EQ(b.rt.scene_name(), "room_lobby") << "the loser's create fails and nothing handles it";
    EXPECT_FALSE(b.net->in_room());
    EXPECT_EQ(log.count("on_create_room_failed"), 1u);
    size_t join_failures = 0;
    for (auto& line : log.lines()) join_failures += line.text.rfind("on_join_room_failed:1:", 0) == 0;
    EXPECT_EQ(join_failures, 2u) << "both joins fail with the service's code for a missing room";
    EXPECT_EQ(server.room_count(), 1u);

    // The failed create did not end B's lobby membership, so list updates still arrive and the row
    // shows the winner.
    ASSERT_TRUE(step_until([&] { return count_of(lb, 3) == "1/20"; })) << "the loser still sees the lobby";
    ASSERT_TRUE(click(lb, 3));
    ASSERT_TRUE(step_until([&] { return b.rt.scene_name() == "rm_game"; }));
    EXPECT_EQ(a.net->current_room()->name, "ch3");
    EXPECT_EQ(b.net->current_room()->name, "ch3");
}

TEST_F(LobbyTest, AClickOnAFullRoomLeavesThePlayerInTheLobby) {
    for (int i = 0; i < online::kRoomMaxPlayers; ++i)
        ASSERT_TRUE(enter_room(add_peer("f" + std::to_string(i)), "ch1"));
    platform::log::Capture log;
    Peer& late = add_peer("L");
    Rm_Lobby& l = open_lobby(late);
    // The row is known to be full before the click, so this also shows that the button is not
    // blocked and the decision is left to the service.
    ASSERT_TRUE(step_until([&] { return count_of(l, 1) == "20/20"; }));
    ASSERT_TRUE(click(l, 1));
    // The fallback runs here too: the join is refused as full, the create under the same name is
    // refused because the room exists, and that second failure marks the end of the exchange.
    ASSERT_TRUE(step_until([&] { return log.contains("on_create_room_failed"); }));
    step(10);
    EXPECT_EQ(late.rt.scene_name(), "room_lobby");
    EXPECT_EQ(late.net->state(), net::ClientState::OnMaster);
    // The code is built from the enum, so the test follows its value; one match means that the
    // join was sent once and not repeated.
    size_t full = 0;
    for (auto& line : log.lines())
        full += line.text.rfind(
                    "on_join_room_failed:" + std::to_string(static_cast<int>(net::ErrorCode::RoomFull)) + ":",
                    0) == 0;
    EXPECT_EQ(full, 1u);
}

// With no row clicked there is no remembered name, so the create goes out without one.
TEST_F(LobbyTest, CreateRoomBeforeAnyClickLetsTheServiceNameTheRoom) {
    Peer& a = add_peer("A");
    Rm_Lobby& la = open_lobby(a);
    ASSERT_TRUE(press(a, "btnCreateRoom"));
    ASSERT_TRUE(step_until([&] { return a.rt.scene_name() == "rm_game"; }));
    ASSERT_TRUE(a.net->current_room());
    EXPECT_FALSE(a.net->current_room()->name.empty());
    EXPECT_EQ(a.net->room_options().max_players, 20);
    EXPECT_TRUE(a.net->room_options().is_visible);
    EXPECT_TRUE(a.net->room_options().is_open);
    EXPECT_TRUE(a.net->room_options().cleanup_on_leave);
    EXPECT_EQ(a.net->room_options().player_ttl_ms, 0);
    EXPECT_EQ(a.net->room_options().empty_room_ttl_ms, 0);
    (void)la;
}

// [SECTION] Regions and reconnection

TEST_F(LobbyTest, ARegionButtonReconnectsEvenToTheSameRegion) {
    platform::log::Capture log;
    Peer& p = add_peer("P");
    Rm_Lobby& l = open_lobby(p);
    ASSERT_TRUE(press(p, "btnSV_eu"));
    // Checked without a frame in between: the overlay has to come up with the press itself.
    EXPECT_TRUE(l.panel_connect->active_self());
    ASSERT_TRUE(step_until([&] { return log.contains("on_disconnected"); }));
    ASSERT_TRUE(step_until([&] { return p.net->in_lobby() && !l.panel_connect->active_self(); }));
    // One from entering the scene and one from the button, which proves that the same region did
    // not keep the old connection.
    EXPECT_EQ(log.count("on_connected_to_master"), 2u);
    EXPECT_EQ(p.net->region(), "eu");

    Peer& host = add_peer("H");
    ASSERT_TRUE(enter_room(host, "ch5", "us"));
    ASSERT_TRUE(press(p, "btnSV_us"));
    EXPECT_EQ(l.name_sv, "us");
    // Being in a lobby is not enough, since the old connection may still report that; the region
    // tells the new one apart.
    ASSERT_TRUE(step_until([&] { return p.net->in_lobby() && p.net->region() == "us"; }));
    EXPECT_EQ(l.txt_sv->text, "server:us");
    ASSERT_TRUE(step_until([&] { return count_of(l, 5) == "1/20"; })) << "the new region's rooms";
}

TEST_F(LobbyTest, EveryLostConnectionStartsANewOne) {
    platform::log::Capture log;
    Peer& p = add_peer("P");
    Rm_Lobby& l = open_lobby(p);
    for (int loss = 1; loss <= 3; ++loss) {
        SCOPED_TRACE(loss);
        server.drop(*p.transport);
        // The total must equal the number of drops so far. If reconnecting reported a
        // disconnection of its own, the count would run ahead and the next round would not match.
        ASSERT_TRUE(step_until([&] { return log.count("on_disconnected") == static_cast<size_t>(loss); }));
        EXPECT_TRUE(l.panel_connect->active_self());
        ASSERT_TRUE(step_until([&] { return p.net->in_lobby() && !l.panel_connect->active_self(); }));
    }
}

// A server that refuses (here: no service at all) is named on the overlay and tried again at a
// steady pace, with one error line for the whole outage; the lobby stays up.
TEST_F(LobbyTest, AnUnreachableServerIsShownAndTriedAgainEveryTwoSeconds) {
    platform::log::Capture log;
    platform::scene::Runtime rt(1);
    rt.install(std::make_unique<platform::prefs::Prefs>());
    rt.install(std::make_unique<net::Network>(rt));  // every connection fails at once
    rt.load_scene_now("room_lobby");
    // 420 frames are seven seconds, halfway between the attempt at 6 s and the one due at 8 s, so
    // a small shift in timing does not change the count.
    for (int i = 0; i < 7 * 60; ++i) rt.tick(kFrame);
    Rm_Lobby* l = rt.find_component<Rm_Lobby>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->txt_con->text, "Cannot reach the room server at ws://127.0.0.1:7350. Trying again...");
    EXPECT_TRUE(l->panel_connect->active_self());
    EXPECT_TRUE(l->server_unreachable());
    EXPECT_EQ(log.count("on_disconnected"), 4u) << "attempts at 0, 2, 4 and 6 s, not one per frame";
    size_t outage_lines = 0;
    for (auto& line : log.lines()) outage_lines += line.text.rfind("Rm_Lobby: cannot reach the room server", 0) == 0;
    // The four failed attempts share one error line, so the log does not grow with the length of
    // the outage.
    EXPECT_EQ(outage_lines, 1u);
}

TEST_F(LobbyTest, TheOverlayTextComesBackOnceTheServerAnswersAgain) {
    platform::log::Capture log;
    Peer& p = add_peer("P");
    Rm_Lobby& l = open_lobby(p);
    const std::string plain = l.txt_con->text;
    {
        platform::scene::Runtime::Scope s(p.rt);
        // The report goes straight to the component while the real connection is still up, which
        // puts the lobby into its unreachable state without stopping the service.
        l.on_disconnected(net::DisconnectCause::ConnectFailed);  // as a refused attempt reports it
    }
    EXPECT_NE(l.txt_con->text, plain);
    // A real loss is needed next: it makes the lobby connect again, and the success must clear
    // both the text and the flag.
    server.drop(*p.transport);  // the lost connection reconnects at once, and this time it answers
    ASSERT_TRUE(step_until([&] { return p.net->in_lobby() && !l.panel_connect->active_self(); }));
    EXPECT_EQ(l.txt_con->text, plain);
    EXPECT_FALSE(l.server_unreachable());
    EXPECT_TRUE(log.contains("Rm_Lobby: the room server answers again"));
}

// [SECTION] The nickname

TEST_F(LobbyTest, TheNicknameChangesOnlyWithANewConnection) {
    Peer& p = add_peer("Old");
    Peer& other = add_peer("O");
    open_lobby(p);
    p.prefs->set_string("name", "New");
    // Loading the lobby again on a live connection does not open a new one, so the changed
    // preference must not show yet.
    p.rt.load_scene_now("room_lobby");  // back from a room on the same connection
    Rm_Lobby& l = open_lobby(p);
    ASSERT_TRUE(click(l, 9));
    ASSERT_TRUE(step_until([&] { return p.net->in_room(); }));
    // The name is read through another player in the room, which checks what was sent and not just
    // what P stores.
    ASSERT_TRUE(enter_room(other, "ch9"));
    EXPECT_EQ(other.net->find_player(p.net->local_actor())->nickname, "Old");

    p.net->leave_room(false);
    // The client has to be back from the room before the lobby is opened again.
    ASSERT_TRUE(step_until([&] { return p.net->state() == net::ClientState::OnMaster; }));
    // Each load of the scene brings its own Rm_Lobby, so the later click goes through this new
    // reference and not the earlier one.
    Rm_Lobby& again = open_lobby(p);
    ASSERT_TRUE(press(p, "btnSV_eu"));  // a new connection takes the stored name
    ASSERT_TRUE(step_until([&] { return p.net->in_lobby() && p.net->nickname() == "New"; }));
    // The other player is still in ch9, so this click joins the existing room and the new name can
    // be seen from there.
    ASSERT_TRUE(click(again, 9));
    ASSERT_TRUE(step_until([&] { return p.net->in_room(); }));
    ASSERT_TRUE(step_until([&] {
        // The lookup is empty until the other client has heard of the newcomer, so it is tested
        // before the nickname is read.
        auto who = other.net->find_player(p.net->local_actor());
        return who && who->nickname == "New";
    }));
}
