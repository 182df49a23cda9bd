// Another peer's player while its owner's seat is held: it stays in the world, still and with
// a greyed name, and is itself again when the owner is back, or leaves when the seat does.
#include "player/away_look.h"

#include <gtest/gtest.h>

#include "player/player_room.h"

namespace quellmir::testing {
namespace {

class AwayLookTest : public PlayerRoom {
public:
    // Peer `on`'s copy of the player of this actor.
    Player_Status* copy_of(size_t on, int32_t actor) {
        for (auto* ps : peers[on]->rt->find_components<Player_Status>()) {
            auto* v = ps->object().get<net::NetView>();
            if (v && v->owner_actor() == actor && !ps->object().is_destroying()) return ps;
        }
        return nullptr;
    }
};

TEST_F(AwayLookTest, AnAwayPlayerStandsStillGreyedUntilItReturnsOrItsSeatEnds) {
    for (bool returns : {true, false}) {
        SCOPED_TRACE(returns ? "returns" : "seat ends");
        peers.clear();
        add_peer();
        add_peer();
        net::RoomOptions options;
        options.rejoin_grace_ms = 2000;
        into_room(returns ? "back" : "gone", options);
        Player_Status* mine = spawn_player(1);
        ASSERT_NE(mine, nullptr);
        peers[1]->dev->press(platform::input::Key::W);  // walking when the line drops
        const int32_t actor = peers[1]->net->local_actor();
        ASSERT_TRUE(step_until([&] {
            Player_Status* c = copy_of(0, actor);
            return c && c->anim && c->anim->GetBool("a_Move");
        }));
        Player_Status* copy = copy_of(0, actor);
        auto* look = copy->object().get<AwayLook>();
        ASSERT_NE(look, nullptr);
        const Vec4 own_colour = copy->ui_text_name->color;
        EXPECT_FALSE(look->away());

        drop(1, !returns);
        ASSERT_TRUE(step_until([&] { return look->away(); }));
        auto listed = peers[0]->net->find_player(actor);
        ASSERT_TRUE(listed && listed->is_inactive);
        EXPECT_EQ(copy_of(0, actor), copy);  // the same object, still in the world
        EXPECT_EQ(copy->ui_text_name->color, AwayLook::kAwayName);
        EXPECT_FALSE(copy->anim->GetBool("a_Move"));
        // The owner's own copy is never away.
        EXPECT_FALSE(mine->object().get<AwayLook>()->away());

        if (returns) {
            ASSERT_TRUE(step_until([&] { return !look->away(); }));
            EXPECT_EQ(copy_of(0, actor), copy);
            EXPECT_EQ(copy->ui_text_name->color, own_colour);
            // Still walking on its owner's side: the next update says so again.
            EXPECT_TRUE(step_until([&] { return copy->anim->GetBool("a_Move"); }));
        } else {
            // The seat runs out: the player leaves for good and its object goes with it.
            ASSERT_TRUE(step_until([&] { return !peers[0]->net->find_player(actor); }, 10));
            step(3);
            EXPECT_EQ(copy_of(0, actor), nullptr);
        }
    }
}

}  // namespace
}  // namespace quellmir::testing
