// The bot director: spawning up to the cap, the death sweep, the world clock with its display,
// dusk and dawn, the ambient sound, and the position stream between loopback peers (order,
// smoothing and snapping, revival, master migration, late joiners).
#include "bots/NetworkMoveBots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "bot_room.h"
#include "platform/audio/audio_source.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
using quellmir::testing::BotRoom;
using quellmir::testing::SceneOptions;
namespace physics = platform::physics;

namespace {

std::vector<int32_t> view_ids(NetworkMoveBots& d) {
    std::vector<int32_t> out;
    for (auto& b : d.bots) out.push_back(b ? b->get<platform::NetView>()->id() : 0);
    return out;
}

bool at_a_spawn_point(Vec3 p, const SceneOptions& opt = {}) {
    for (Vec3 s : opt.spawn_points)
        if (glm::distance(Vec3(p.x, 0, p.z), Vec3(s.x, 0, s.z)) < 0.5f) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] spawning and the sweep, on a room of one

TEST_F(BotRoom, TheTemplateDrawFollowsTheBotCount) {
    add_peer();
    director(0).maxzom = 30;
    struct Case {
        int bots;
        std::set<int> want;  // every draw lands here and each member is drawn; empty: no spawn
    } cases[] = {{0, {1, 2}}, {9, {1, 2}}, {10, {0, 1}}, {29, {0, 1}}, {30, {}}, {31, {}}};
    Runtime::Scope scope(rt(0));
    for (auto& c : cases) {
        std::set<int> seen;
        for (int i = 0; i < 200; ++i)
            if (auto t = director(0).draw_template(c.bots)) seen.insert(*t);
        EXPECT_EQ(seen, c.want) << c.bots << " bots";
    }
    director(0).maxzom = 0;  // below ten the cap is not looked at
    std::set<int> seen;
    for (int i = 0; i < 50; ++i)
        if (auto t = director(0).draw_template(5)) seen.insert(*t);
    EXPECT_EQ(seen, (std::set<int>{1, 2}));
}

TEST_F(BotRoom, SpawningFillsTheMapUpToTheCapAndThenStops) {
    SceneOptions opt;
    opt.director = false;
    add_peer(opt);
    into_room();
    NetworkMoveBots& d = add_director(0, 14);
    ASSERT_TRUE(step_until([&] { return d.bots.size() == 14; }, 3));
    step_seconds(2);
    ASSERT_EQ(d.bots.size(), 14u);
    EXPECT_EQ(d.bot_count(), 14u);
    std::set<std::string> first, later;
    for (size_t i = 0; i < d.bots.size(); ++i) {
        const std::string& path = d.bots[i]->get<platform::NetView>()->path();
        (i < 10 ? first : later).insert(path);
        // Spawned anywhere on the map, ten units up (new_pos keeps where each bot appeared).
        EXPECT_EQ(d.new_pos[i].y, 10) << i;
        EXPECT_LE(std::abs(d.new_pos[i].x), 100) << i;
        EXPECT_LE(std::abs(d.new_pos[i].z), 100) << i;
    }
    EXPECT_EQ(first, (std::set<std::string>{"AI/Mos1", "AI/Mos2"}));
    for (auto& p : later) EXPECT_TRUE(p == "AI/Mos0" || p == "AI/Mos1") << p;
}

TEST_F(BotRoom, ACapBelowTenStillYieldsOneBotMore) {
    struct Case {
        int32_t maxzom;
        size_t bots;
    } cases[] = {{0, 1}, {3, 4}, {10, 10}};
    SceneOptions opt;
    opt.director = false;
    for (size_t k = 0; k < std::size(cases); ++k) {
        add_peer(opt);
        connect(k);
        ASSERT_TRUE(net(k).create_room("cap" + std::to_string(k), {}));
        ASSERT_TRUE(step_until([&] { return net(k).in_room(); }));
        add_director(k, cases[k].maxzom);
    }
    step_seconds(3);
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(director(k).bots.size(), cases[k].bots) << "maxzom " << cases[k].maxzom;
}

TEST_F(BotRoom, TheSweepSendsDeadBotsBackToASpawnPointWithinASecond) {
    add_peer();
    into_room();
    AI_Move* b = spawn_bot(0, 1, {0, 0, 0});
    ASSERT_TRUE(b);
    b->speed = 0;
    // Just after the bot's own death check, so only the director's sweep can be in time.
    step_seconds(1.05);
    b->hp = -10;
    step_seconds(1.0);
    EXPECT_EQ(b->hp, b->hpmax);
    EXPECT_TRUE(at_a_spawn_point(b->object().position())) << b->object().position().x;
}

TEST_F(BotRoom, WithoutSpawnPointsARevivalOnlyRefillsHealth) {
    SceneOptions opt;
    opt.spawn_points.clear();
    add_peer(opt);
    into_room();
    AI_Move* b = spawn_bot(0, 1, {7, 0, 7});
    ASSERT_TRUE(b);
    b->speed = 0;
    step_seconds(0.5);
    b->hp = 0;
    step_seconds(2.1);
    EXPECT_EQ(b->hp, b->hpmax);
    EXPECT_NEAR(glm::distance(b->object().position(), Vec3(7, 0, 7)), 0, 0.05f);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] the world clock

TEST(NetworkMoveBotsClock, TheDisplayShowsTwoDecimals) {
    struct Case {
        float t;
        const char* shown;
    } cases[] = {{350, "350.00"},
                 {349.5f, "349.50"},
                 {0, "0.00"},
                 {-0.01f, "-0.01"},
                 {-0.001f, "0.00"},
                 {0.004f, "0.00"},
                 {std::numeric_limits<float>::quiet_NaN(), "0.00"}};
    for (auto& c : cases) EXPECT_EQ(NetworkMoveBots::clock_text(c.t), c.shown) << c.t;
}

TEST_F(BotRoom, TheClockWaitsAtItsEndForFiveToSixSecondsThenStartsAgain) {
    add_peer();
    into_room();
    NetworkMoveBots& d = director(0);
    d.Time_moster = 1;
    ASSERT_TRUE(step_until([&] { return d.Time_moster <= 0; }, 2));
    float stopped = d.Time_moster;
    EXPECT_GT(stopped, -kDt - 1e-4);  // one frame's step past zero at most
    step();
    auto* clock = rt(0).find("Txt_Clock")->get<platform::ui::Text>();
    EXPECT_TRUE(clock->text == "0.00" || clock->text == "-0.01" || clock->text == "-0.02") << clock->text;
    double waited = 0;
    while (d.Time_moster <= 0 && waited < 8) {
        EXPECT_EQ(d.Time_moster, stopped);  // no counting below zero
        step();
        waited += kDt;
    }
    EXPECT_GE(waited, 5.0);
    EXPECT_LE(waited, 6.05);
    EXPECT_NEAR(d.Time_moster, 350, 0.05f);
    step_seconds(1);
    EXPECT_NEAR(d.Time_moster, 349, 0.05f);
    EXPECT_EQ(clock->text.substr(0, 3), "349");
}

TEST_F(BotRoom, DuskAndDawnStepEveryValuePerFrameAndStopAtTheirLimits) {
    add_peer();  // outside a room the clock holds still
    struct Case {
        const char* name;
        float clock;
        float light, sky;    // before
        float light1, sky1;  // after one frame
        float light2, sky2;  // after two
    } cases[] = {
        {"dusk near zero", 40, 0.0005f, 0.002f, -0.0005f, -0.001f, 0, 0},
        {"dusk at its start", 50, 1, 2.4f, 0.999f, 2.397f, 0.998f, 2.394f},
        {"dawn near the top", 280, 0.9995f, 2.398f, 1.0005f, 2.401f, 1, 2.4f},
        {"dawn at its end", 300, 0.5f, 1, 0.501f, 1.003f, 0.502f, 1.006f},
        {"day", 100, 0.7f, 1.5f, 0.7f, 1.5f, 0.7f, 1.5f},
        {"before dawn", 300.01f, 0.2f, 0.3f, 0.2f, 0.3f, 0.2f, 0.3f},
        {"night", 0, 0.2f, 0.3f, 0.2f, 0.3f, 0.2f, 0.3f},
    };
    auto& rs = rt(0).render_settings();
    auto* sun = rt(0).find("Sun")->get<platform::Light>();
    for (auto& c : cases) {
        director(0).Time_moster = c.clock;
        sun->intensity = rs.ambient_intensity = rs.reflection_intensity = c.light;
        rs.set_sky_float(NetworkMoveBots::kSkyThickness, c.sky);
        float want[2][2] = {{c.light1, c.sky1}, {c.light2, c.sky2}};
        for (auto& w : want) {
            step();
            EXPECT_NEAR(sun->intensity, w[0], 1e-6f) << c.name;
            EXPECT_NEAR(rs.ambient_intensity, w[0], 1e-6f) << c.name;
            EXPECT_NEAR(rs.reflection_intensity, w[0], 1e-6f) << c.name;
            EXPECT_NEAR(rs.sky_float(NetworkMoveBots::kSkyThickness), w[1], 1e-6f) << c.name;
        }
    }
}

TEST_F(BotRoom, AmbientSoundsFollowTheClockAndGoAfterFiveSeconds) {
    add_peer();
    auto clips_playing = [&](const char* clip) {
        int n = 0;
        for (auto* s : rt(0).find_components<platform::audio::AudioSource>()) n += s->clip == clip;
        return n;
    };
    struct Case {
        float clock;
        const char* heard;
        const char* never;
    } cases[] = {{200, content::kDaySoundClip, content::kNightSoundClip},
                 {-0.5f, content::kNightSoundClip, content::kDaySoundClip}};
    for (auto& c : cases) {
        int made = 0, live_max = 0, live_before = 0;
        for (int f = 0; f < 60 * 200; ++f) {
            director(0).Time_moster = c.clock;  // outside a room it never resets or counts
            step();
            int live = clips_playing(c.heard);
            made += live > live_before;
            live_before = live;
            live_max = std::max(live_max, live);
            EXPECT_EQ(clips_playing(c.never), 0);
        }
        // 20 runs at even odds: some sound, some silence; each one gone before the next run.
        EXPECT_GE(made, 3) << c.heard;
        EXPECT_LE(made, 17) << c.heard;
        EXPECT_EQ(live_max, 1) << c.heard;
        step_seconds(10);
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] loopback peers

TEST_F(BotRoom, BotsTheMasterSpawnsAppearOnEveryPeerInTheSameOrder) {
    SceneOptions opt;
    opt.director = false;
    for (int i = 0; i < 3; ++i) add_peer(opt);
    into_room();
    for (size_t i = 0; i < 3; ++i) add_director(i, 12);
    ASSERT_TRUE(every_peer_has(12, 4));
    step_seconds(1);
    auto order = view_ids(director(0));
    EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()).size(), 12u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(view_ids(director(i)), order) << "peer " << i;
        EXPECT_EQ(director(i).bot_count(), 12u);
        for (size_t k = 0; k < 12; ++k)
            EXPECT_EQ(director(i).bots[k]->get<platform::NetView>()->path(),
                      director(0).bots[k]->get<platform::NetView>()->path());
    }
}

TEST_F(BotRoom, OtherPeersSnapAFarJumpAndGlideAShortOne) {
    add_peer();
    add_peer();
    into_room();
    AI_Move* master_copy = spawn_bot(0, 2, {0, 0, 0});
    ASSERT_TRUE(master_copy);
    master_copy->speed = 0;  // only the test moves it
    ASSERT_TRUE(every_peer_has(1)) << last_counts;
    Object* seen = director(1).bots[0].get();
    ASSERT_TRUE(step_until([&] { return glm::distance(seen->position(), Vec3(0, 0, 0)) < 0.05f; }));

    struct Case {
        float jump;
        bool snaps;
    } cases[] = {{20, true}, {2, false}, {5.2f, false}, {5.5f, true}};
    float x = 0;
    for (auto& c : cases) {
        x += c.jump;
        master_copy->object().set_position({x, 0, 0});
        Vec3 before = director(1).new_pos[0];
        ASSERT_TRUE(step_until([&] { return director(1).new_pos[0] != before; }, 1)) << c.jump;
        Vec3 p = director(1).new_pos[0];
        EXPECT_NEAR(p.x, x, 0.051f);
        // The frame that brought the report has moved the bot already.
        float left = glm::distance(seen->position(), p);
        if (c.snaps) {
            EXPECT_EQ(left, 0) << c.jump;
        } else {
            EXPECT_NEAR(left, c.jump * (1 - 4 * kDt), 0.06f) << c.jump;
        }
        step_seconds(2);
        EXPECT_LT(glm::distance(seen->position(), p), 0.01f) << c.jump;
        // A snap lands in one frame, a glide turns the bot toward where it goes.
        if (!c.snaps) {
            EXPECT_GT(seen->forward().x, 0.99f) << c.jump;
        }
    }
    // A report equal to where the bot stands (the last jump snapped) leaves its rotation alone.
    Quat r = euler_deg(0, 33, 0);
    seen->set_rotation(r);
    step_seconds(1);
    EXPECT_GT(std::abs(glm::dot(seen->rotation(), r)), 1 - 1e-6f);
}

TEST_F(BotRoom, SmoothingWaitsWhileTheListsDisagree) {
    add_peer();
    add_peer();
    into_room();
    AI_Move* a = spawn_bot(0, 2, {0, 0, 0});
    a->speed = 0;
    ASSERT_TRUE(every_peer_has(1)) << last_counts;
    step_seconds(1);
    Object* seen = director(1).bots[0].get();
    // The report carries one bot; an extra object tagged as a bot here means the counts differ.
    Object& stray = rt(1).create("Stray");
    stray.set_tag(AI_Move::kTag);
    a->object().set_position({30, 0, 0});
    step_seconds(1);
    EXPECT_NEAR(director(1).new_pos[0].x, 30, 0.06f) << "the report still arrives";
    EXPECT_LT(seen->position().x, 0.05f) << "but nothing moves";
    rt(1).destroy(&stray);
    step(2);
    EXPECT_NEAR(seen->position().x, 30, 0.06f);
}

TEST_F(BotRoom, ADeathSeenOnAnotherPeerRevivesTheBotEverywhere) {
    add_peer();
    add_peer();
    into_room();
    AI_Move* master_copy = spawn_bot(0, 1, {0, 0, 0});
    master_copy->speed = 0;
    ASSERT_TRUE(every_peer_has(1)) << last_counts;
    step_seconds(1);
    AI_Move* other = bot(1, 0);
    other->hp = -5;  // damage only this peer saw
    ASSERT_TRUE(step_until([&] { return other->hp == other->hpmax; }, 2.1));
    step_seconds(1);
    EXPECT_EQ(master_copy->hp, master_copy->hpmax);
    EXPECT_TRUE(at_a_spawn_point(master_copy->object().position()));
    EXPECT_LT(glm::distance(other->object().position(), master_copy->object().position()), 0.1f)
        << "the far jump snaps";
}

TEST_F(BotRoom, TheNextMasterKeepsTheBotsMovingAndTheClockCounting) {
    for (int i = 0; i < 3; ++i) add_peer();
    into_room();
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(spawn_bot(0, 2, {10.0f * k, 0, 0}));
    ASSERT_TRUE(every_peer_has(3));
    step_seconds(6);  // the first target choice has sent them wandering
    float heard = director(1).Time_moster;
    EXPECT_LT(heard, 345);
    EXPECT_NEAR(heard, director(0).Time_moster, 0.3f);

    ASSERT_TRUE(net(0).leave_room(false));
    ASSERT_TRUE(step_until([&] { return net(1).is_master(); }, 2));
    float taken_over = director(1).Time_moster;
    EXPECT_NEAR(taken_over, heard, 0.5f) << "carries on from the last value it received";
    std::vector<Vec3> from, aim;
    for (size_t k = 0; k < 3; ++k) {
        from.push_back(bot(1, k)->object().position());
        aim.push_back(bot(1, k)->vector3Ran);
    }

    step_seconds(20);
    EXPECT_NEAR(director(1).Time_moster, taken_over - 20, 0.1f);
    EXPECT_NEAR(director(2).Time_moster, director(1).Time_moster, 0.3f);
    ASSERT_EQ(director(1).bots.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        AI_Move* b = bot(1, k);
        EXPECT_NE(b->vector3Ran, aim[k]) << "bot " << k << ": the new master chose a new point";
        EXPECT_GT(glm::distance(b->object().position(), from[k]), 1) << "bot " << k << " walks";
        EXPECT_FALSE(b->object().get<physics::Body>()->kinematic) << "its body is the new master's";
        EXPECT_LT(glm::distance(bot(2, k)->object().position(), b->object().position()), 4)
            << "the third peer follows the new master's stream";
    }
}

TEST_F(BotRoom, ALateJoinerGetsEveryBotInOrder) {
    add_peer();
    add_peer();
    into_room();
    for (int k = 0; k < 5; ++k) {
        AI_Move* b = spawn_bot(0, k % 3, {5.0f * k, 0, -5.0f * k});
        ASSERT_TRUE(b);
        b->speed = 0;
    }
    ASSERT_TRUE(every_peer_has(5));
    step_seconds(1);
    add_peer();
    connect(2);
    join(2);
    ASSERT_TRUE(every_peer_has(5));
    step_seconds(1);
    EXPECT_EQ(view_ids(director(2)), view_ids(director(0)));
    for (size_t k = 0; k < 5; ++k)
        EXPECT_LT(glm::distance(bot(2, k)->object().position(), bot(0, k)->object().position()), 0.1f) << k;
    EXPECT_NEAR(director(2).Time_moster, director(0).Time_moster, 0.2f);
}

// A peer that comes into a room mid-cycle shows the time of day the room is at, not the
// scene's daylight until the next dusk; from 350 down to 300 it keeps what the scene has.
TEST_F(BotRoom, APeerJoiningMidCycleTakesTheLightingOfTheRoomsClock) {
    struct Case {
        float clock;
        float light;  // the joiner's sun, ambient and reflection after the first stream
        float sky;
    } cases[] = {
        {20, 0, 0},                   // half a minute into the dusk: dark already
        {-0.01f, 0, 0},               // waiting at zero
        {45, 0.7f, 2.4f - 0.9f},      // five seconds into the dusk
        {150, 1, 2.4f},               // day
        {290, 0.6f, 1.8f},            // ten seconds into the dawn
        {320, 1, 2.4f},               // kept: first cycle or not, it cannot tell
    };
    size_t k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        size_t m = rts.size();
        add_peer();
        add_peer();
        connect(m);
        connect(m + 1);
        std::string room = "r" + std::to_string(k++);
        ASSERT_TRUE(net(m).create_room(room, {}));
        ASSERT_TRUE(step_until([&] { return net(m).in_room(); }));
        director(m).Time_moster = c.clock;
        join(m + 1, room);
        ASSERT_TRUE(step_until([&] { return std::abs(director(m + 1).Time_moster - director(m).Time_moster) < 0.5f; }));
        // The fades themselves may have moved it by a step or two since.
        Runtime::Scope s(rt(m + 1));
        const auto& rs = rt(m + 1).render_settings();
        EXPECT_NEAR(director(m + 1).light->intensity, c.light, 0.02f);
        EXPECT_NEAR(rs.ambient_intensity, c.light, 0.02f);
        EXPECT_NEAR(rs.reflection_intensity, c.light, 0.02f);
        EXPECT_NEAR(rs.sky_float(NetworkMoveBots::kSkyThickness), c.sky, 0.06f);
    }
}
