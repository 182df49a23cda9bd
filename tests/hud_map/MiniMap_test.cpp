// The small map: where things show for a heading, the rim for what is far, the other players of
// the room with their names on hover and on a tap, and the nearest campfire and mine station.
#include "hud_map/MiniMap.h"

#include <gtest/gtest.h>

#include "content/hud_world_widgets.h"
#include "platform/ui/event_system.h"
#include "platform/ui/rect.h"
#include "player/player_room.h"

namespace quellmir::testing {
namespace {

TEST(MiniMapPoint, AheadIsUpRightIsRightAndFarLiesOnTheRim) {
    const Vec3 me{10, 0, 10};
    struct Case {
        const char* name;
        float yaw;
        Vec3 at;
        Vec2 want;
    } cases[] = {
        {"ahead, looking north", 0, {10, 5, 40}, {0, 16}},  // 30 m of 120 on a rim of 64 units
        {"to the right, looking north", 0, {40, 0, 10}, {16, 0}},
        {"behind", 0, {10, 0, -20}, {0, -16}},
        {"east is ahead when looking east", 90, {40, 0, 10}, {0, 16}},
        {"north is on the left when looking east", 90, {10, 0, 40}, {-16, 0}},
        {"on the rim at exactly the range", 0, {10, 0, 130}, {0, 64}},
        {"beyond the range, pinned to the rim", 0, {310, 0, 10}, {64, 0}},
        {"far and askew keeps its direction", 0, {310, 0, 310}, {45.2548f, 45.2548f}},
        {"on the player", 37, {10, 0, 10}, {0, 0}},
    };
    for (const Case& c : cases) {
        Vec2 p = MiniMap::map_point(me, c.yaw, c.at, 120, 64);
        EXPECT_NEAR(p.x, c.want.x, 1e-3f) << c.name;
        EXPECT_NEAR(p.y, c.want.y, 1e-3f) << c.name;
    }
    EXPECT_EQ(MiniMap::map_point(me, 0, {0, 0, 0}, 0, 64), Vec2(0, 0)) << "no range: nothing moves off the middle";
    EXPECT_EQ(MiniMap::label_text("Mira", 83.6f), "Mira \u00b7 84 m");
}

class MiniMapRoom : public PlayerRoom {
public:
    MiniMap& map_on(Peer& p) {
        Runtime::Scope s(*p.rt);
        return content::build_mini_map(*p.canvas);
    }
    // The marker of a kind as peer `p` shows it, or nullptr when it shows none.
    static const MiniMap::Marker* shown(MiniMap& m, MiniMap::Kind k) {
        for (const auto& mk : m.shown())
            if (mk.kind == k && mk.dot && mk.dot->active_in_hierarchy()) return &mk;
        return nullptr;
    }
    static Vec2 centre_px(Peer& p, const Object& o) {
        auto r = platform::ui::screen_rect(o, p.rt->service<platform::ui::EventSystem>().screen_size());
        return r ? r->center() : Vec2(-1, -1);
    }
};

TEST_F(MiniMapRoom, ShowsTheOtherPlayersNamedOnHoverAndTapAndTheNearestStations) {
    Peer& a = add_peer();
    add_peer();
    into_room();
    MiniMap& map = map_on(a);
    Player_Status* me = spawn_player(0, 0, {0, 0, 0});
    Player_Status* friend_ = spawn_player(1, 1, {0, 0, 30});
    ASSERT_TRUE(me && friend_);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) != nullptr; }));
    step(2);
    const MiniMap::Marker* m = shown(map, MiniMap::Kind::Player);
    ASSERT_NE(m, nullptr) << "the friend is on the map";
    EXPECT_EQ(map.shown().size(), 1u) << "and only the friend: no station in the room yet, not oneself";
    auto* rect = m->dot->get<platform::ui::RectTransform>();
    EXPECT_NEAR(rect->anchored_position.x, 0, 1e-3f);
    EXPECT_NEAR(rect->anchored_position.y, 30 * map.radius_units / map.range_m, 1e-3f);
    EXPECT_FALSE(m->label->object().active_self()) << "names wait for a hover or a tap";

    // Hover over the dot shows the name and the distance; leaving hides it again.
    a.dev->move_pointer(centre_px(a, *m->dot.get()));
    step(2);
    ASSERT_TRUE(m->label->object().active_self());
    EXPECT_EQ(m->label->text, MiniMap::label_text(copy_on(0, 1)->player_name, 30));
    a.dev->move_pointer({5, 5});
    step(2);
    EXPECT_FALSE(m->label->object().active_self());
    // A tap keeps it until the next tap, for screens without hover.
    a.dev->remove_pointer();
    step();
    a.dev->touch_down(3, centre_px(a, *m->dot.get()));
    step();
    a.dev->touch_up(3);
    step(3);
    EXPECT_TRUE(m->label->object().active_self()) << "a tap pins the name";
    a.dev->touch_down(3, centre_px(a, *m->dot.get()));
    step();
    a.dev->touch_up(3);
    step(3);
    EXPECT_FALSE(m->label->object().active_self());

    // Stations: the nearest of each kind, wherever it is.
    {
        Runtime::Scope s(*a.rt);
        for (auto [tag, at] : {std::pair{"Fire", Vec3(50, 0, 0)}, std::pair{"Fire", Vec3(-20, 0, 0)},
                               std::pair{"Miner", Vec3(0, 0, -400)}}) {
            Object& o = a.rt->create(tag);
            o.set_tag(tag);
            o.set_local_position(at);
        }
    }
    step();
    const MiniMap::Marker* fire = shown(map, MiniMap::Kind::Fire);
    const MiniMap::Marker* mine = shown(map, MiniMap::Kind::Miner);
    ASSERT_TRUE(fire && mine);
    EXPECT_NEAR(fire->dot->get<platform::ui::RectTransform>()->anchored_position.x,
                -20 * map.radius_units / map.range_m, 1e-3f);
    EXPECT_NEAR(mine->dot->get<platform::ui::RectTransform>()->anchored_position.y, -map.radius_units, 1e-3f)
        << "far behind: on the rim";

    // A friend who leaves goes off the map.
    peers[1]->net->leave_room(false);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) == nullptr; }));
    step();
    EXPECT_EQ(shown(map, MiniMap::Kind::Player), nullptr);
}

}  // namespace
}  // namespace quellmir::testing
