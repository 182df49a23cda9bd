// Buildings: health from the item, the floating bar, removal by the owner only, the hp stream.
#include "world/Home_Status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "hud/UI_HP_Other.h"
#include "items/Item_Data.h"
#include "platform/net/net_view.h"
#include "platform/net/stream.h"
#include "world_room.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
using quellmir::testing::WorldRoom;
using At = TypeGame::Item_Att;

namespace {

constexpr const char* kWall = "Item/Home_Wall";  // hp 250

// A missing bar or slider gives -1, which lies outside the slider's 0 to 1 and so cannot pass for
// an empty bar.
float bar_value(const Home_Status& h) {
    auto* bar = h.ui_hp.get_component<UI_HP_Other>();
    return bar && bar->slider_hp ? bar->slider_hp->value : -1;
}
bool bar_shown(const Home_Status& h) { return h.ui_hp && h.ui_hp->active_self(); }

// A building of a made-up item, outside any room (so this peer owns every copy).
Home_Status& local_building(Runtime& rt, std::vector<Item_Attribute> att, Vec3 at = {0, 0, 0},
                            Quat rot = Quat(1, 0, 0, 0)) {
    Runtime::Scope scope(rt);
    // The batch stays open until the function returns, so the pose and the attributes are in place
    // before Home_Status starts. Tests can therefore read hp and the bar at once, without a step.
    Runtime::Batch batch(rt);
    Object& o = rt.create("Building");
    o.set_pose(at, rot);
    o.add<Item_Data>().item_att = std::move(att);
    auto& home = o.add<Home_Status>();
    o.add<platform::NetView>().observed = {&home};
    return home;
}

}  // namespace

// One peer that never enters a room, so it owns whatever it creates and its UpDateHP may remove
// buildings.
class HomeStatusLocal : public WorldRoom {
protected:
    void SetUp() override {
        WorldRoom::SetUp();
        add_peer();
    }
};

// The field `atk` follows the item's hp, while getAtt(At::atk) still returns the item's own
// attribute: 200 against 7 in the first row. An attribute the item lacks reads as 0.
TEST_F(HomeStatusLocal, HealthMaximumAndStrengthAllComeFromTheItemsHp) {
    struct Case {
        const char* name;
        std::vector<Item_Attribute> att;
        float want;
        int32_t atk_attribute;
    } cases[] = {
        {"hp 200, atk ignored", {{At::hp, 200}, {At::atk, 7}}, 200, 7},
        {"the last hp wins", {{At::hp, 10}, {At::hp, 120}}, 120, 0},
        {"no hp at all", {{At::atk, 5}}, 0, 5},
    };
    for (auto& c : cases) {
        Home_Status& h = local_building(rt(0), c.att);
        EXPECT_EQ(h.hp, c.want) << c.name;
        EXPECT_EQ(h.hpmax, c.want) << c.name;
        EXPECT_EQ(h.atk, c.want) << c.name;
        EXPECT_EQ(h.getAtt(At::atk), c.atk_attribute) << c.name;
    }
}

// The identity local rotation means the bar turns with the building. The turn is about the
// vertical axis, so it does not move the bar: (5, 1, -3) plus 10 up is (5, 11, -3).
TEST_F(HomeStatusLocal, TheBarFloatsTenUnitsUpInTheBuildingsOwnSpace) {
    Quat turned = euler_deg(0, 90, 0);
    Home_Status& h = local_building(rt(0), {{At::hp, 100}}, {5, 1, -3}, turned);
    ASSERT_TRUE(h.ui_hp);
    EXPECT_EQ(h.ui_hp->parent(), &h.object());
    EXPECT_EQ(h.ui_hp->local_position(), Vec3(0, 10, 0));
    EXPECT_EQ(h.ui_hp->local_rotation(), Quat(1, 0, 0, 0));
    EXPECT_NE(h.ui_hp->get<UI_HP_Other>(), nullptr);
    Vec3 p = h.ui_hp->position();
    EXPECT_NEAR(glm::distance(p, Vec3(5, 11, -3)), 0, 1e-4f);
}

TEST_F(HomeStatusLocal, UpDateHPShowsTheShareLeftAndRemovesOnlyBelowZero) {
    struct Case {
        float hp_after;
        bool removed;
    } cases[] = {{100, false}, {25, false}, {0, false}, {-0.01f, true}, {-500, true}};
    for (auto& c : cases) {
        Home_Status& h = local_building(rt(0), {{At::hp, 100}});
        // A new building shows its bar for a while. Waiting until it is hidden makes the later
        // check prove that UpDateHP brought it back.
        step_seconds(3);  // the fresh bar has hidden itself
        ASSERT_FALSE(bar_shown(h));
        // Removal takes effect in the step below, after which `h` may no longer be used. The
        // reference turns false instead, so the bar is read before the step and only `ref` after
        // it.
        auto ref = platform::ObjectRef(&h.object());
        h.hp = c.hp_after;
        h.UpDateHP();
        EXPECT_TRUE(bar_shown(h)) << c.hp_after;
        // The share is held within 0 and 1, so -500 of 100 shows an empty bar and 25 shows 0.25.
        EXPECT_FLOAT_EQ(bar_value(h), std::clamp(c.hp_after / 100, 0.0f, 1.0f)) << c.hp_after;
        step();
        EXPECT_EQ(!ref, c.removed) << c.hp_after;
    }
}

// Without attributes hp and hpmax are both 0, so a hit of 1 leaves -1, which is below zero and
// removes the building.
TEST_F(HomeStatusLocal, AnItemWithoutHpGoesAtTheFirstDamageAndShowsAnEmptyBar) {
    Home_Status& h = local_building(rt(0), {});
    auto ref = platform::ObjectRef(&h.object());
    h.hp -= 1;
    h.UpDateHP();
    EXPECT_EQ(bar_value(h), 0);  // not the infinity that -1 / 0 would give
    step();
    EXPECT_FALSE(ref);
}

TEST_F(HomeStatusLocal, AStreamValueOfTheWrongKindOrNotFiniteKeepsTheHealth) {
    Home_Status& h = local_building(rt(0), {{At::hp, 100}});
    platform::log::Capture cap;
    // An integer, a NaN, an infinity and an empty list: each must leave the 100 as it was.
    for (const platform::net::Values& in :
         {platform::net::Values{int32_t(5)}, platform::net::Values{std::numeric_limits<float>::quiet_NaN()},
          platform::net::Values{std::numeric_limits<float>::infinity()}, platform::net::Values{}}) {
        auto s = platform::Stream::reader(in);
        h.on_stream(s);
        EXPECT_EQ(h.hp, 100);
    }
    // Four bad inputs have to leave at least three lines in the log; the check does not say which
    // of them may stay silent.
    EXPECT_GE(cap.lines().size(), 3u);
    auto w = platform::Stream::writer();
    h.on_stream(w);
    ASSERT_EQ(w.written().size(), 1u);  // hp and nothing else
    EXPECT_EQ(std::get<float>(w.written()[0]), 100);
}

// [SECTION] Two peers on the loopback

class HomeStatusRoom : public WorldRoom {
protected:
    void SetUp() override {
        WorldRoom::SetUp();
        add_peer();
        add_peer();
        into_room();
        // Peer 0 spawns the building and so owns it; peer 1 gets a copy, which arrives only after
        // some steps. Both copies share the view's id, which is how on() finds them.
        Object* o = spawn(0, kWall, {3, 0, 4}, euler_deg(0, 30, 0));
        ASSERT_NE(o, nullptr);
        id = o->get<platform::NetView>()->id();
        ASSERT_TRUE(step_until([&] { return copy_on(1, id) != nullptr; }));
    }
    // Looks the copy up anew on each call and gives null once it is gone, so tests can wait for a
    // removal without holding a stale pointer.
    Home_Status* on(size_t peer) {
        Object* o = copy_on(peer, id);
        return o ? o->get<Home_Status>() : nullptr;
    }
    int32_t id = 0;
};

TEST_F(HomeStatusRoom, APlacedBuildingStandsOnBothPeersAndStreamsItsHealth) {
    for (size_t p : {0u, 1u}) {
        ASSERT_NE(on(p), nullptr) << p;
        EXPECT_EQ(on(p)->hp, 250) << p;
        EXPECT_NEAR(glm::distance(on(p)->object().position(), Vec3(3, 0, 4)), 0, 1e-4f) << p;
    }
    EXPECT_TRUE(net(0).find_view(id)->is_mine());
    EXPECT_FALSE(net(1).find_view(id)->is_mine());
    on(0)->hp -= 30;
    on(0)->UpDateHP();
    // Only the owner was changed, so 250 - 30 = 220 can reach peer 1 only through the stream.
    ASSERT_TRUE(step_until([&] { return on(1)->hp == 220; }));
}

TEST_F(HomeStatusRoom, AHitToExactlyZeroLeavesItAndTheNextRemovesItEverywhere) {
    on(0)->hp -= 250;
    on(0)->UpDateHP();
    // The null check matters here: if a hit to exactly 0 wrongly removed the building, the wait
    // would time out and fail instead of reading through null.
    ASSERT_TRUE(step_until([&] { return on(1) && on(1)->hp == 0; }));
    ASSERT_NE(on(0), nullptr);
    on(0)->hp -= 1;
    on(0)->UpDateHP();
    ASSERT_TRUE(step_until([&] { return on(1) == nullptr; }));
    EXPECT_EQ(on(0), nullptr);
    EXPECT_TRUE(rt(1).find_components<Home_Status>().empty());  // the bar went with it
    EXPECT_TRUE(rt(1).find_components<UI_HP_Other>().empty());
}

TEST_F(HomeStatusRoom, ANonOwnersHitShowsOnItsCopyUntilTheOwnersStreamReplacesIt) {
    step_seconds(3);  // the fresh bars have hidden themselves
    Home_Status& copy = *on(1);
    copy.hp -= 1000;  // far below zero, yet not this peer's to remove
    copy.UpDateHP();
    EXPECT_TRUE(bar_shown(copy));
    EXPECT_FALSE(bar_shown(*on(0)));
    // A removal wrongly sent by the copy would need time to travel, so the test lets a second pass
    // before looking.
    step_seconds(1);
    ASSERT_NE(on(1), nullptr);
    EXPECT_EQ(on(0)->hp, 250);  // the owner never heard of it

    on(0)->hp -= 10;
    on(0)->UpDateHP();
    // The owner's new value replaces the copy's own -750 outright; the two hits are not added up.
    ASSERT_TRUE(step_until([&] { return on(1)->hp == 240; }));
}

// Receiving only stores the number. Showing the bar and removing the building both belong to
// UpDateHP, so a streamed -5 leaves the copy standing with its bar hidden.
TEST_F(HomeStatusRoom, AReceivedValueNeverShowsTheBarNorRemoves) {
    step_seconds(3);
    // The owner's health drops below zero without a damage dealer's UpDateHP on either peer.
    on(0)->hp = -5;
    ASSERT_TRUE(step_until([&] { return on(1)->hp == -5; }));
    step_seconds(1);
    ASSERT_NE(on(1), nullptr);
    EXPECT_FALSE(bar_shown(*on(1)));
    // The owner's next refresh does remove it, on both peers.
    on(0)->UpDateHP();
    ASSERT_TRUE(step_until([&] { return on(1) == nullptr; }));
}

TEST_F(HomeStatusRoom, ANonFiniteHealthFromTheOwnerIsRefusedByTheCopy) {
    // Moving from 250 to 200 first proves that the stream is running, so a copy that then stays at
    // 200 has refused the NaN.
    on(0)->hp = 200;
    ASSERT_TRUE(step_until([&] { return on(1)->hp == 200; }));
    on(0)->hp = std::numeric_limits<float>::quiet_NaN();
    // A refusal leaves nothing to wait for, so a fixed second is given for the value to arrive.
    step_seconds(1);
    EXPECT_EQ(on(1)->hp, 200);
}
