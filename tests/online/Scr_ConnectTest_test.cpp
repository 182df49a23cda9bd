// The game room's connection controller: the spawn at creation and on joining, the way back
// to the name scene, and the master hand-over on pause and resume.
#include "online/Scr_ConnectTest.h"

#include <gtest/gtest.h>

#include <set>

#include "hud/reconnecting_note.h"
#include "hud/hud_services.h"
#include "platform/log/log.h"
#include "platform/ui/graphics.h"
#include "player/player_room.h"

namespace quellmir::testing {
namespace {

class ConnectTest : public PlayerRoom {
public:
    Scr_ConnectTest& add_controller(size_t i) {
        Runtime::Scope s(*peers[i]->rt);
        return peers[i]->rt->create("Scr_ConnectTest").add<Scr_ConnectTest>();
    }
    std::vector<Player_Status*> players_on(size_t i) {
        std::vector<Player_Status*> out;
        for (auto* ps : peers[i]->rt->find_components<Player_Status>())
            if (!ps->object().is_destroying()) out.push_back(ps);
        return out;
    }
};

TEST_F(ConnectTest, SpawnsTheLocalPlayerOnTheMapAtCreation) {
    add_peer();
    add_peer();
    into_room("woods");
    platform::log::Capture log;
    add_controller(1);
    EXPECT_TRUE(log.contains("RoomName:woods"));
    // Where the spawn put it, before its first fall step.
    ASSERT_EQ(players_on(1).size(), 1u);
    Player_Status* ps = players_on(1)[0];
    Vec3 at = ps->object().position();
    EXPECT_EQ(at.y, 10.0f);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) != nullptr; }));
    EXPECT_EQ(copy_on(1, 1), ps);
    EXPECT_LE(std::abs(at.x), peers[1]->hud->Map_Size.x);
    EXPECT_LE(std::abs(at.z), peers[1]->hud->Map_Size.y);
    EXPECT_TRUE(ps->is_mine());
    EXPECT_FALSE(copy_on(0, 1)->is_mine());
    EXPECT_EQ(peers[1]->net->settings().background_keep_alive_s, 60.0f);
}

TEST_F(ConnectTest, ZeroMapSizeSpawnsAtTheCentre) {
    add_peer();
    peers[0]->hud->Map_Size = {0, 0};
    into_room();
    add_controller(0);
    auto ps = players_on(0);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0]->object().position(), Vec3(0, 10, 0));
}

TEST_F(ConnectTest, TheSpawnSpotKeepsItsDistanceFromHuntingBotsWhereTheMapHasRoom) {
    add_peer();
    Runtime& rt = *peers[0]->rt;
    Runtime::Scope s(rt);
    peers[0]->hud->Map_Size = {100, 100};
    auto nearest = [](Vec3 p, const std::vector<Vec3>& hs) {
        float best = 1e9f;
        for (Vec3 h : hs) best = std::min(best, glm::distance(Vec2(p.x, p.z), Vec2(h.x, h.z)));
        return best;
    };
    // A grid of bots 50 apart leaves a clear spot only near the middle of each square (35 from
    // every corner): about one random spot in 25 is one, so a single draw would not do.
    std::vector<Vec3> grid;
    for (float x = -100; x <= 100; x += 50)
        for (float z = -100; z <= 100; z += 50) grid.push_back({x, 0, z});
    for (int round = 0; round < 20; ++round) {
        Vec3 p = Scr_ConnectTest::random_spawn_position(rt, grid, 30, 400);
        EXPECT_GE(nearest(p, grid), 30) << round;
        EXPECT_EQ(p.y, 10);
    }
    // No spot is clear: the farthest of the tries, never one beside a bot.
    std::vector<Vec3> crowd;
    for (float x = -100; x <= 100; x += 10)
        for (float z = -100; z <= 100; z += 10) crowd.push_back({x, 0, z});
    Vec3 p = Scr_ConnectTest::random_spawn_position(rt, crowd, 45, 64);
    EXPECT_GT(nearest(p, crowd), 4.5f);
    EXPECT_LE(std::abs(p.x), 100);
    EXPECT_LE(std::abs(p.z), 100);
    // No bots: the first spot drawn, x then z, as before there were any.
    rt.random().set_seed(7);
    float x = rt.random().range(-100.0f, 100.0f);
    float z = rt.random().range(-100.0f, 100.0f);
    rt.random().set_seed(7);
    EXPECT_EQ(Scr_ConnectTest::random_spawn_position(rt, {}, 45, 32), Vec3(x, 10, z));
}

TEST_F(ConnectTest, LookIndexIsAlwaysZeroOneOrTwo) {
    add_peer();
    into_room();
    auto& c = add_controller(0);
    std::set<int32_t> seen;
    for (int i = 0; i < 90; ++i) {
        Runtime::Scope s(*peers[0]->rt);
        Object* o = c.spawn_player({0, 0, 0});
        ASSERT_NE(o, nullptr);
        auto look = net::element<int32_t>(o->get<net::NetView>()->spawn_data(), 0);
        ASSERT_TRUE(look.has_value());
        EXPECT_GE(*look, 0);
        EXPECT_LT(*look, 3);
        seen.insert(*look);
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ConnectTest, JoiningWhileInTheGameRoomSpawnsAtTheFixedSpot) {
    add_peer();
    add_peer();
    into_room();
    // Peer 1 leaves to the name scene and comes back into the same room while a controller
    // listens (a game room scene started on its own).
    peers[1]->net->leave_room(false);
    ASSERT_TRUE(step_until([&] { return !peers[1]->net->in_room(); }));
    step(3);
    add_controller(1);
    peers[1]->net->join_room("r");
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) != nullptr; }));
    EXPECT_EQ(copy_on(1, 1)->object().position(), Vec3(8, 0, -2));
}

TEST_F(ConnectTest, NotConnectedAtCreationConnectsSpawnsNothingAndGoesToTheNameScene) {
    add_peer();
    auto& c = add_controller(0);
    (void)c;
    EXPECT_EQ(peers[0]->net->state(), net::ClientState::Connecting);
    EXPECT_TRUE(players_on(0).empty());
    ASSERT_TRUE(step_until([&] { return peers[0]->rt->scene_name() == "room_name"; }));
    EXPECT_TRUE(players_on(0).empty());
}

TEST_F(ConnectTest, LeavingOrLosingTheRoomEndsOnTheNameScene) {
    for (bool lose : {false, true}) {
        SCOPED_TRACE(lose ? "connection lost for longer than the seat is held" : "exit");
        peers.clear();
        add_peer();
        net::RoomOptions options;
        options.rejoin_grace_ms = 1000;
        into_room("r", options);
        auto& c = add_controller(0);
        platform::scene::Ref<Scr_ConnectTest> ref(&c);
        if (lose) {
            drop(0, true);
        } else {
            peers[0]->net->leave_room(true);  // the HUD's exit
        }
        platform::log::Capture log;
        ASSERT_TRUE(step_until([&] { return peers[0]->rt->scene_name() == "room_name"; }));
        // Leaving is seen in the same frame as the return to the master server.
        EXPECT_EQ(log.contains("on_left_room"), !lose);
        EXPECT_EQ(log.contains("on_reconnecting:1"), lose);
        EXPECT_EQ(peers[0]->rt->service<hud::HudServices>().farewell, lose ? "Connection lost" : "");
        EXPECT_FALSE(ref);  // the game room is gone with its controller
    }
}

// A short drop is no loss: the scene, the player object with its place, health and score, and
// the inventory stay; the HUD says "Reconnecting..." meanwhile; after the rejoin the other
// peer has the same object again, with what changed meanwhile, and nobody spawned twice.
TEST_F(ConnectTest, AShortDropKeepsTheGameRoomAndThePlayer) {
    add_peer();
    add_peer();
    into_room("seat");
    add_controller(0);
    add_controller(1);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) && copy_on(1, 0); }));
    step_seconds(1);  // landed
    Player_Status* mine = copy_on(1, 1);
    Player_Status* seen = copy_on(0, 1);
    peers[1]->inventory->addItem(ID::Food_Apple, 3);
    const auto bag = peers[1]->inventory->slotScreipt;
    const Vec3 at = mine->object().position();
    const float hp = mine->player_hp;
    auto* note = peers[1]->rt->find_component<hud::ReconnectingNote>();
    ASSERT_NE(note, nullptr);

    platform::log::Capture log;
    drop(1, true);
    ASSERT_TRUE(step_until([&] { return note->shown(); }));
    EXPECT_EQ(note->text->text.rfind("Reconnecting... ", 0), 0u) << note->text->text;
    step_seconds(1.5);
    EXPECT_TRUE(peers[1]->net->in_room());
    EXPECT_EQ(copy_on(1, 1), mine);
    EXPECT_EQ(copy_on(0, 1), seen);  // away on the other side, not gone
    mine->player_score += 5;         // the game goes on locally meanwhile

    peers[1]->line->down = false;
    ASSERT_TRUE(step_until([&] { return !note->shown(); }));
    EXPECT_TRUE(log.contains("on_rejoined"));
    EXPECT_TRUE(step_until([&] { return log.contains("on_player_returned:"); }));  // on the other peer
    EXPECT_FALSE(log.contains("on_joined_room"));
    EXPECT_NE(peers[1]->rt->scene_name(), "room_name");
    EXPECT_EQ(copy_on(1, 1), mine);
    EXPECT_LT(glm::distance(mine->object().position(), at), 0.01f);
    EXPECT_EQ(mine->player_hp, hp);
    EXPECT_EQ(peers[1]->inventory->slotScreipt, bag);
    ASSERT_TRUE(step_until([&] { return seen->player_score == mine->player_score; }));
    EXPECT_EQ(copy_on(0, 1), seen);
    // One player object per peer on each side: nobody was spawned again.
    step_seconds(1);
    EXPECT_EQ(players_on(0).size(), 2u);
    EXPECT_EQ(players_on(1).size(), 2u);
}

TEST_F(ConnectTest, PauseHandsTheMasterRoleOn) {
    // Alone: pausing and resuming keeps the role.
    add_peer();
    into_room();
    add_controller(0);
    peers[0]->net->application_paused(true);
    step(5);
    peers[0]->net->application_paused(false);
    step(5);
    EXPECT_TRUE(peers[0]->net->is_master());

    // Two players: a pause on the master hands the role over; a pause on the other asks for
    // the master, who already has it.
    add_peer();
    peers[1]->net->connect_using_settings();
    ASSERT_TRUE(step_until([&] { return peers[1]->net->state() == net::ClientState::OnMaster; }));
    peers[1]->net->join_room("r");
    ASSERT_TRUE(step_until([&] { return peers[1]->net->in_room(); }));
    add_controller(1);
    peers[0]->net->application_paused(true);
    ASSERT_TRUE(step_until([&] { return peers[1]->net->is_master(); }));
    EXPECT_FALSE(peers[0]->net->is_master());
    peers[0]->net->application_paused(false);  // now the other player: it asks for the master
    step(10);
    EXPECT_TRUE(peers[1]->net->is_master());
    peers[1]->net->application_paused(true);
    ASSERT_TRUE(step_until([&] { return peers[0]->net->is_master(); }));
}

}  // namespace
}  // namespace quellmir::testing
