// The bot agent: creation, target choice and its interval, movement and turning, the map
// clamp, contacts (players, volumes that hurt), the death check and the respawn.
#include "bots/AI_Move.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "animation/params.h"
#include "bot_room.h"
#include "bots/bot_contacts.h"
#include "hud/UI_HP_Other.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
using quellmir::testing::BotRoom;
using quellmir::testing::SceneOptions;
namespace physics = platform::physics;

namespace {

// Runs bots in the simulated rooms of the BotRoom fixture and reads their state back after set
// amounts of time. Each test adds a peer and joins a room before it spawns a bot, since bots are
// made as room objects. From then on vector3Ran is the point a bot walks to and target the player
// it follows, both renewed by a repeating choice that first comes after five seconds. Tests that
// need a bot to stay put set its speed to 0. The numbers here index content::bot_tunings() and
// pick the kind to spawn.
constexpr int kBrute = 0, kWalker = 1, kBoar = 2;

// Something tagged as a player: a static trigger sphere around its middle.
Object& fake_player(Runtime& rt, Vec3 at) {
    Runtime::Scope scope(rt);
    Object& o = rt.create("Player");
    o.set_tag("Player");
    o.set_local_position(at);
    auto& s = o.add<physics::SphereCollider>();
    s.is_trigger = true;
    s.radius = 0.5f;
    // The centre is raised by one, so the sphere spans heights 0.5 to 1.5 while the object's
    // position stays on the ground.
    s.center = {0, 1, 0};
    return o;
}

// Height is left out, so a difference in y does not count as distance.
float horizontal(Vec3 a, Vec3 b) { return glm::distance(Vec2(a.x, a.z), Vec2(b.x, b.z)); }

}  // namespace

TEST_F(BotRoom, ABotRegistersItselfAndHangsUnderTheHolderWithItsBar) {
    add_peer();
    into_room();
    AI_Move* b = spawn_bot(0, kWalker, {3, 0, 4});
    ASSERT_TRUE(b);
    Object& o = b->object();
    // The size is checked first because the next lines read entry 0.
    ASSERT_EQ(director(0).bots.size(), 1u);
    EXPECT_EQ(director(0).bots[0].get(), &o);
    EXPECT_EQ(director(0).new_pos[0], Vec3(3, 0, 4));
    ASSERT_TRUE(o.parent());
    EXPECT_EQ(o.parent()->tag(), AI_Move::kHolderTag);
    EXPECT_EQ(o.local_position(), Vec3(3, 0, 4));
    EXPECT_EQ(b->hp, b->hpmax);
    EXPECT_EQ(b->hpmax, content::bot_tunings()[kWalker].hpmax);
    ASSERT_TRUE(b->ui_hp);
    EXPECT_EQ(b->ui_hp->parent(), &o);
    EXPECT_EQ(b->ui_hp->local_position(), Vec3(0, 7, 0));
    EXPECT_TRUE(b->ui_hp->get<UI_HP_Other>());
    EXPECT_TRUE(b->anim);
    EXPECT_TRUE(b->sensor);
    EXPECT_TRUE(b->pending("Get_Target"));
    EXPECT_TRUE(b->pending("check_Dead"));

    // A hit shows the bar with the share of health left.
    step_seconds(6);
    EXPECT_FALSE(b->ui_hp->active_self()) << "the bar hides itself";
    b->hp = 25;
    // Writing hp alone does not touch the bar; this call shows it and sets the slider to hp over
    // hpmax, here 25 of 100.
    b->UpDateHP();
    EXPECT_TRUE(b->ui_hp->active_self());
    EXPECT_FLOAT_EQ(b->ui_hp->get<UI_HP_Other>()->slider_hp->value, 0.25f);
}

TEST_F(BotRoom, WithoutAHolderOrABarTheBotStillWorks) {
    SceneOptions opt;
    opt.holder = false;
    add_peer(opt);
    into_room();
    content::BotTuning t = content::bot_tunings()[kBoar];
    t.showHP = false;
    // The tuning is captured by value, so the template keeps its own copy for when it is built.
    rt(0).add_template("Test/NoBar", [t](Object& root) { content::build_bot_template(root, t); });
    Object* o = nullptr;
    {
        Runtime::Scope scope(rt(0));
        o = net(0).spawn_room_object("Test/NoBar", {1, 0, 1}, quat_identity());
    }
    ASSERT_TRUE(o);
    AI_Move* b = o->get<AI_Move>();
    EXPECT_EQ(o->parent(), nullptr);
    EXPECT_FALSE(b->ui_hp);
    b->hp = 10;
    // With no bar there is nothing to update, and neither this call nor the step after it may
    // fail.
    b->UpDateHP();
    step();
    EXPECT_EQ(director(0).bots.size(), 1u);
}

TEST_F(BotRoom, TheTargetChoiceComesFirstAfterFiveSecondsThenAtTheBotsOwnInterval) {
    add_peer();
    into_room();
    std::vector<AI_Move*> bots;
    // Twelve bots, so that several of the possible intervals turn up.
    for (int k = 0; k < 12; ++k) {
        AI_Move* b = spawn_bot(0, kBoar, {8.0f * k - 40, 0, 30});
        b->speed = 0;  // the wander point then changes only at a target choice
        bots.push_back(b);
    }
    std::vector<std::vector<double>> changes(bots.size());
    std::vector<Vec3> last(bots.size());
    for (size_t k = 0; k < bots.size(); ++k) last[k] = bots[k]->vector3Ran;
    double t0 = rt(0).time();
    // Fifty seconds at 60 steps each. Even the longest interval of 19 s gives choices at 5, 24 and
    // 43 s, the three that are required below.
    for (int f = 0; f < 60 * 50; ++f) {
        step();
        for (size_t k = 0; k < bots.size(); ++k) {
            if (bots[k]->vector3Ran == last[k]) continue;
            last[k] = bots[k]->vector3Ran;
            changes[k].push_back(rt(0).time() - t0);
        }
    }
    std::set<double> periods;
    for (size_t k = 0; k < bots.size(); ++k) {
        double r = bots[k]->target_period_s();
        periods.insert(r);
        EXPECT_TRUE(r == 15 || r == 16 || r == 17 || r == 18 || r == 19) << r;
        ASSERT_GE(changes[k].size(), 3u) << k;
        // The tolerance is a step and a half, because a choice can only be seen at a step.
        EXPECT_NEAR(changes[k][0], 5, 1.5 / 60) << k;
        // Each gap is measured from the choice before it, so a late first choice does not shift
        // the rest.
        for (size_t i = 1; i < changes[k].size(); ++i)
            EXPECT_NEAR(changes[k][i] - changes[k][i - 1], r, 1.5 / 60) << k << " choice " << i;
    }
    EXPECT_GE(periods.size(), 3u) << "drawn per bot";
}

TEST_F(BotRoom, AZombieWithNoPlayerInRangeWandersAtGroundLevelAtItsSpeed) {
    add_peer();
    into_room();
    fake_player(rt(0), {0, 0, 40});  // beyond the walker's sensor
    AI_Move* b = spawn_bot(0, kWalker, {0, 0, 0});
    // Just past the first target choice at five seconds.
    step_seconds(5.05);
    EXPECT_FALSE(b->target);
    EXPECT_EQ(b->vector3Ran.y, 0);
    EXPECT_LE(std::abs(b->vector3Ran.x), 100);
    EXPECT_LE(std::abs(b->vector3Ran.z), 100);
    Vec3 from = b->object().position();
    ASSERT_GT(horizontal(from, b->vector3Ran), 10) << "a point this close would end the walk early";
    step_seconds(1);
    // After one second the distance walked equals the speed.
    EXPECT_NEAR(horizontal(b->object().position(), from), b->speed, 0.1f);
    // The dot product of the facing and the way to the point is positive when they are less than
    // 90 degrees apart.
    EXPECT_GT(b->object().forward().x * (b->vector3Ran.x - from.x) +
                  b->object().forward().z * (b->vector3Ran.z - from.z),
              0)
        << "faces where it walks";
}

TEST_F(BotRoom, ZombiesHuntTheNearestPlayerInRangeAndAnimalsNeverLook) {
    struct Case {
        const char* name;
        int kind;
        std::vector<Vec3> players;
        int hunted;  // index into players, or -1: wanders
    } cases[] = {
        {"nearest of two", kWalker, {{0, 0, 15}, {8, 0, 0}}, 1},
        {"out of range", kWalker, {{0, 0, 40}}, -1},
        {"brute sees farther", kBrute, {{0, 0, 28}}, 0},
        {"an animal", kBoar, {{5, 0, 0}}, -1},
    };
    // Every case gets its own peer and its own room, so players from an earlier case can't be
    // hunted in a later one.
    for (size_t k = 0; k < std::size(cases); ++k) {
        auto& c = cases[k];
        add_peer();
        connect(k);
        ASSERT_TRUE(net(k).create_room("hunt" + std::to_string(k), {}));
        ASSERT_TRUE(step_until([&] { return net(k).in_room(); }));
        std::vector<Object*> players;
        for (Vec3 p : c.players) players.push_back(&fake_player(rt(k), p));
        AI_Move* b = spawn_bot(k, c.kind, {0, 0, 0});
        step_seconds(5.05);
        if (c.hunted >= 0) {
            // In the first case the second player wins: 8 units away against 15.
            EXPECT_EQ(b->target.get(), players[static_cast<size_t>(c.hunted)]) << c.name;
            EXPECT_EQ(b->vector3Ran, players[static_cast<size_t>(c.hunted)]->position()) << c.name;
        } else {
            EXPECT_FALSE(b->target) << c.name;
            EXPECT_EQ(b->vector3Ran.y, 0) << c.name;
        }
    }
}

TEST_F(BotRoom, AnAnimalBumpedByAPlayerKeepsFollowingItAfterEveryTargetChoice) {
    add_peer();
    into_room();
    AI_Move* b = spawn_bot(0, kBoar, {0, 0, 0});
    step();
    Object& p = fake_player(rt(0), {1, 0, 0});
    step(3);
    // Contact sets the target at once, long before the first choice at five seconds.
    EXPECT_EQ(b->target.get(), &p);
    EXPECT_TRUE(b->anim->GetBool(anim_param::kAtk));
    p.set_position({30, 0, 0});
    // The second choice comes by 5 + 19 = 24 s at the latest, so 26 s covers two choices for any
    // interval.
    step_seconds(26);  // target choices at 5 s and again 15 to 19 s later
    EXPECT_EQ(b->target.get(), &p);
    EXPECT_FALSE(b->anim->GetBool(anim_param::kAtk)) << "the pose ends at each target choice";
    EXPECT_LT(horizontal(b->object().position(), p.position()), 0.5f) << "it walks onto its target";
}

TEST_F(BotRoom, AVolumeThatHurtsCountsOncePerStepThoughBothBotCollidersAreInside) {
    int enters = 0;
    define_bot_contact({"TestTrap",
                        [&](AI_Move&, physics::Collider&, float) { ++enters; },
                        [](AI_Move& bot, physics::Collider&, float step_s) {
                            // Twenty health a second, scaled by the step's length, so the total
                            // does not depend on the step rate.
                            bot.hp -= 0.2f * 100 * step_s;
                            bot.UpDateHP();
                        },
                        {}});
    add_peer();
    into_room();
    AI_Move* b = spawn_bot(0, kBrute, {0, 0, 0});
    // Standing still keeps the bot inside the trap for the whole measurement.
    b->speed = 0;
    step();
    {
        Runtime::Scope scope(rt(0));
        Object& trap = rt(0).create("Trap");
        trap.set_tag("TestTrap");
        auto& box = trap.add<physics::BoxCollider>();
        box.is_trigger = true;
        box.size = {6, 6, 6};
    }
    step_seconds(0.2);
    // Taken after the bot has entered, so the loss covers just the counted steps below.
    float start = b->hp;
    // A fixed number of physics steps makes the loss exact: 50 steps of 0.02 s at 20 a second is
    // 20. If both colliders counted, it would be 40.
    physics_step(50);  // one second
    // The entry's first function refers to the local enters, so it must be gone before this test
    // returns.
    clear_bot_contacts();
    EXPECT_EQ(enters, 1);
    EXPECT_NEAR(start - b->hp, 20, 0.01f);
    EXPECT_TRUE(b->ui_hp->active_self());
    EXPECT_NEAR(b->ui_hp->get<UI_HP_Other>()->slider_hp->value, b->hp / b->hpmax, 1e-6f);
}

TEST_F(BotRoom, EveryPeerClampsItsCopiesToTheMap) {
    add_peer();
    add_peer();
    into_room();
    AI_Move* master_copy = spawn_bot(0, kWalker, {0, 0, 0});
    master_copy->speed = 0;
    // The second peer's copy has to exist before the loop reads it.
    ASSERT_TRUE(every_peer_has(1));
    // The map runs from -100 to 100 in x and z and from 0 to 200 in height. Each axis is clamped
    // on its own, so (150, 5, -150) becomes (100, 5, -100).
    struct Case {
        Vec3 at, want;
    } cases[] = {
        {{0, -3, 0}, {0, 0, 0}}, {{150, 5, -150}, {100, 5, -100}}, {{-100.5f, 250, 99}, {-100, 200, 99}}};
    for (size_t peer = 0; peer < 2; ++peer) {
        Object& o = bot(peer, 0)->object();
        for (auto& c : cases) {
            o.set_position(c.at);
            rt(peer).tick(kDt);  // this peer alone: no report arrives in between
            Vec3 p = o.position();
            EXPECT_GE(p.y, 0) << peer;
            EXPECT_LE(p.y, 200) << peer;
            EXPECT_LE(std::abs(p.x), 100) << peer;
            EXPECT_LE(std::abs(p.z), 100) << peer;
            // The owner's copy stands where it was put, clamped; elsewhere the report may also
            // pull a far copy back at once.
            if (peer == 0) {
                EXPECT_NEAR(p.x, c.want.x, 1e-4f);
                EXPECT_NEAR(p.z, c.want.z, 1e-4f);
            }
            if (c.at.y < 0) {
                EXPECT_LT(p.y, 0.1f) << peer;
            }
        }
    }
}

TEST_F(BotRoom, ABotOnItsPointTurnsToYawZero) {
    add_peer();
    into_room();
    AI_Move* b = spawn_bot(0, kWalker, {5, 0, 5});
    b->object().set_rotation(euler_deg(0, 90, 0));
    step(2);
    // With the goal at its own position the bot has no direction to face, and the expected result
    // is yaw 0, looking along +z.
    b->vector3Ran = b->object().position();
    step_seconds(1.5);  // well before the first target choice
    Vec3 f = b->object().forward();
    EXPECT_NEAR(f.z, 1, 1e-3f);
    // The sideways part gets more room, because near yaw 0 it changes much faster than the forward
    // part: at x = 0.04, z is still about 0.9992.
    EXPECT_NEAR(f.x, 0, 0.05f);
}

TEST_F(BotRoom, ADeadBotIsReportedAndComesBackAtASpawnPointWithFullHealth) {
    add_peer();
    into_room();
    content::BotTuning t = content::bot_tunings()[kWalker];
    // Fifty health lets a single hit of 60 kill, and it differs from the walker's usual maximum.
    t.hpmax = 50;
    rt(0).add_template("Test/Weak", [t](Object& root) { content::build_bot_template(root, t); });
    Object* o = nullptr;
    {
        Runtime::Scope scope(rt(0));
        o = net(0).spawn_room_object("Test/Weak", {0, 0, 0}, quat_identity());
    }
    AI_Move* b = o->get<AI_Move>();
    b->speed = 0;
    step();
    b->hp -= 60;  // a bullet of 60
    // Health is not held at zero; the death check has to cope with a negative value.
    EXPECT_EQ(b->hp, -10);
    // Full health is the sign of the respawn, which must come within about two seconds of the hit.
    ASSERT_TRUE(step_until([&] { return b->hp == 50; }, 2.05));
    Vec3 p = o->position();
    bool at_point = false;
    // Any one spawn point will do, within half a unit on the ground. The peer was added without
    // options of its own, so the default list is the one to compare with.
    for (Vec3 s : SceneOptions{}.spawn_points) at_point |= horizontal(p, s) < 0.5f;
    EXPECT_TRUE(at_point) << p.x << " " << p.z;
}
