// The player's side of touching a bot: atk health per second of contact, on the player's own
// peer only, with the drop reaching the other peers through the player's stream.
#include "bots/player_bot_contact.h"

#include <gtest/gtest.h>

#include "bot_room.h"
#include "content/item_catalogue.h"
#include "content/player_template.h"
#include "player/Player_Status.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
using quellmir::testing::BotRoom;
namespace physics = platform::physics;

namespace {

class PlayerBotRoom : public BotRoom {
public:
    void SetUp() override {
        BotRoom::SetUp();
        content::define_item_templates();
        content::define_player_template();
    }
    Player_Status* spawn_player(size_t i, Vec3 at) {
        Runtime::Scope scope(rt(i));
        Object* o = net(i).spawn(content::kPlayerTemplatePath, at, quat_identity(), 0, {int32_t(0)});
        return o ? o->get<Player_Status>() : nullptr;
    }
    // Peer `on`'s copy of the player whose own copy is `own`.
    Player_Status* copy_of(size_t on, Player_Status* own) {
        auto* v = net(on).find_view(own->object().get<platform::NetView>()->id());
        return v ? v->object().get<Player_Status>() : nullptr;
    }
};

}  // namespace

TEST_F(PlayerBotRoom, ABotCostsThePlayerItsAtkPerSecondOfContactOnThePlayersOwnPeer) {
    add_peer();
    add_peer();
    into_room();
    // The bot is the room's (peer 0 moves it); the player is peer 1's.
    AI_Move* bot0 = spawn_bot(0, 1, {1.0f, 0, 20});
    bot0->speed = 0;
    Player_Status* own = spawn_player(1, {0, 0, 0});
    ASSERT_TRUE(own);
    ASSERT_TRUE(every_peer_has(1));
    ASSERT_TRUE(step_until([&] { return copy_of(0, own) != nullptr; }));
    for (size_t i = 0; i < 2; ++i) bot(i, 0)->atk = 10;
    step_seconds(1 + content::kPlayerStart.spawn_grace_s);  // past the newcomer's grace
    float before = own->player_hp;
    EXPECT_EQ(before, content::kPlayerStart.hp);

    // A metre from the player: the bot's trigger volume reaches it, their bodies do not touch.
    bot0->object().set_position({1.0f, 0, 0});
    ASSERT_TRUE(step_until([&] { return own->player_hp < before; }, 1));
    float start = own->player_hp;
    physics_step(100);  // two seconds
    EXPECT_NEAR(start - own->player_hp, 20, 0.01f);
    bot0->object().set_position({1.0f, 0, 30});
    ASSERT_TRUE(
        step_until([&] { return glm::distance(bot(1, 0)->object().position(), Vec3(1, 0, 30)) < 0.1f; }, 1));
    float after = own->player_hp;
    step_seconds(1);
    EXPECT_EQ(own->player_hp, after) << "no contact, no loss";

    // The master saw the same contact on its copy of the player but only streams decide there.
    EXPECT_EQ(copy_of(0, own)->player_hp, own->player_hp);
}

TEST_F(PlayerBotRoom, BotsNeitherHuntNorHurtAPlayerInItsSpawnGrace) {
    add_peer();
    add_peer();
    into_room();
    // A walker in the middle of a fresh player's trigger volume, the keener sensor within reach.
    AI_Move* walker = spawn_bot(0, 1, {1.0f, 0, 0});
    walker->speed = 0;
    Player_Status* own = spawn_player(1, {0, 0, 0});
    ASSERT_TRUE(own);
    ASSERT_TRUE(step_until([&] { return copy_of(0, own) != nullptr && every_peer_has(1, 0); }));
    for (size_t i = 0; i < 2; ++i) bot(i, 0)->atk = 1;  // the player outlives the wait below
    const float grace = content::kPlayerStart.spawn_grace_s;
    ASSERT_GT(grace, 6) << "the first target choice (5 s) must fall inside the grace";
    Player_Status* seen = copy_of(0, own);
    double t0 = rt(1).time();
    // Game time, not wall time: the whole grace at whatever pace the peers are stepped.
    while (rt(1).time() - t0 < grace - 0.5) {
        step();
        ASSERT_EQ(own->player_hp, content::kPlayerStart.hp) << "hurt at " << rt(1).time() - t0 << " s";
        ASSERT_FALSE(walker->target) << "chosen at " << rt(1).time() - t0 << " s";
    }
    EXPECT_TRUE(seen->in_spawn_grace());
    // Once the grace is over the contact counts again, and the next target choice takes it.
    ASSERT_TRUE(step_until([&] { return own->player_hp < content::kPlayerStart.hp; }, 1.5));
    EXPECT_FALSE(own->in_spawn_grace());
    ASSERT_TRUE(step_until([&] { return walker->target.get() != nullptr; }, walker->target_period_s() + 1));
    EXPECT_EQ(walker->target->get_in_parent<Player_Status>(), seen);
}

TEST(PlayerBotContact, OnlyABotsTriggerVolumeCounts) {
    Runtime rt;
    Runtime::Scope scope(rt);
    Object& bot = rt.create("Bot");
    bot.set_tag(AI_Move::kTag);
    auto& solid = bot.add<physics::CapsuleCollider>();
    auto& trigger = bot.add<physics::CapsuleCollider>();
    trigger.is_trigger = true;
    bot.add<AI_Move>().atk = 12;
    Object& stray = rt.create("Stray");
    stray.set_tag(AI_Move::kTag);
    auto& no_bot = stray.add<physics::CapsuleCollider>();
    no_bot.is_trigger = true;

    EXPECT_FLOAT_EQ(bot_contact_damage(trigger, 0.02f), 0.24f);
    EXPECT_EQ(bot_contact_damage(solid, 0.02f), 0) << "the body sits inside the trigger: counted there";
    EXPECT_EQ(bot_contact_damage(no_bot, 0.02f), 0) << "tagged, but no bot";
}
