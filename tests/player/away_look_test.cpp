// Another peer's player while its owner's seat is held: it stays in the world, still and with
// a greyed name, and leaves only when the seat does.
#include "player/away_look.h"

#include <gtest/gtest.h>

#include "player/player_room.h"

namespace quellmir::testing {
namespace {

class AwayLookTest : public PlayerRoom {
public:
    // Peer `on`'s copy of the player of this actor (which the dropped peer no longer knows).
    Player_Status* copy_of(size_t on, int32_t actor) {
        for (auto* ps : peers[on]->rt->find_components<Player_Status>()) {
            auto* v = ps->object().get<net::NetView>();
            if (v && v->owner_actor() == actor && !ps->object().is_destroying()) return ps;
        }
        return nullptr;
    }
    // Two peers in a room that holds a dropped player's seat for `ttl_ms`.
    void into_holding_room(int32_t ttl_ms) {
        for (auto& p : peers) p->net->connect_using_settings();
        ASSERT_TRUE(step_until([&] {
            for (auto& p : peers)
                if (p->net->state() != net::ClientState::OnMaster) return false;
            return true;
        }));
        net::RoomOptions options;
        options.player_ttl_ms = ttl_ms;
        peers[0]->net->create_room("held", options);
        ASSERT_TRUE(step_until([&] { return peers[0]->net->in_room(); }));
        peers[1]->net->join_room("held");
        ASSERT_TRUE(step_until([&] { return peers[1]->net->in_room(); }));
    }
};

TEST_F(AwayLookTest, AnAwayPlayerStandsStillGreyedUntilItsSeatEnds) {
    add_peer();
    add_peer();
    into_holding_room(2000);
    Player_Status* mine = spawn_player(1);
    ASSERT_NE(mine, nullptr);
    peers[1]->dev->press(platform::input::Key::W);  // walking when the line drops
    ASSERT_TRUE(step_until([&] {
        Player_Status* c = copy_on(0, 1);
        return c && c->anim && c->anim->GetBool("a_Move");
    }));
    Player_Status* copy = copy_on(0, 1);
    auto* look = copy->object().get<AwayLook>();
    ASSERT_NE(look, nullptr);
    EXPECT_FALSE(look->away());
    EXPECT_FALSE(mine->object().get<AwayLook>()->away());

    const int32_t actor = peers[1]->net->local_actor();
    server.drop(static_cast<net::LoopbackTransport&>(peers[1]->net->transport()));
    ASSERT_TRUE(step_until([&] { return look->away(); }));
    auto listed = peers[0]->net->find_player(actor);
    ASSERT_TRUE(listed && listed->is_inactive);
    EXPECT_EQ(copy_of(0, actor), copy);  // the same object, still in the world
    EXPECT_EQ(copy->ui_text_name->color, AwayLook::kAwayName);
    EXPECT_FALSE(copy->anim->GetBool("a_Move"));

    // The seat runs out: the player leaves for good and its object goes with it.
    ASSERT_TRUE(step_until([&] { return !peers[0]->net->find_player(actor); }, 10));
    step(3);
    EXPECT_EQ(copy_of(0, actor), nullptr);
}

}  // namespace
}  // namespace quellmir::testing
