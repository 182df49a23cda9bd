// Rays and overlaps: each shape and the terrain, layer masks, triggers, and the grid walk.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fixture.h"
#include "platform/log/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/terrain_collider.h"
#include "platform/physics/testing/scenes.h"

namespace quellmir::platform::physics {
namespace {

using test::add_shape;
using test::step;

// Builds small scenes and checks what rays, sphere overlaps and terrain lookups report, mostly
// against tables of worked-out answers. In the raycast tables a row carries a function that sets
// up its scene, and a fresh runtime for each row keeps rows from affecting one another. A new
// collider is found at once, but a moved one is still found at its old place until a physics step
// has run. The grid walk has no fixed answers: two worlds with the same content and different cell
// sizes must agree.
void expect_near(Vec3 a, Vec3 b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(Raycast, AgainstEachShapeAndTheTerrain) {
    struct Case {
        const char* name;
        std::function<void(scene::Runtime&)> build;
        Vec3 origin, dir;
        float max_distance;
        // Empty means the ray must miss; the normal of such a row is not looked at.
        std::optional<float> distance;
        Vec3 normal;
    };
    auto sphere = [](scene::Runtime& rt) {
        auto& o = rt.create("s");
        o.set_position(Vec3(0, 0, 5));
        o.add<SphereCollider>().radius = 1;
    };
    // The height of 3 includes both caps, so the top is at y = 1.5 and a ray starting at y = 5
    // travels 3.5. The straight part ends at 1.5 - 0.5 = 1, so the side ray at y = 0.8 still meets
    // it, at 5 - 0.5 = 4.5.
    auto capsule = [](scene::Runtime& rt) {
        auto& o = rt.create("c");
        o.set_position(Vec3(0, 0, 5));
        auto& c = o.add<CapsuleCollider>();
        c.radius = 0.5f;
        c.height = 3;
    };
    // Turned by 45 degrees, the box points an edge at the ray, at z = 5 - sqrt(2). The ray runs at
    // x = 0.3, where the face lies 0.3 further back, hence 5.3 - sqrt(2). Aiming off centre also
    // leaves just one face, and so one normal, to hit.
    auto turned_box = [](scene::Runtime& rt) {
        auto& o = rt.create("b");
        o.set_pose(Vec3(0, 0, 5), euler_deg(0, 45, 0));
        o.add<BoxCollider>().size = Vec3(2);
    };
    // Scale stretches the half depth from 1 to 3, which brings the front face to z = 2.
    auto scaled_box = [](scene::Runtime& rt) {
        auto& o = rt.create("b");
        o.set_position(Vec3(0, 0, 5));
        o.set_local_scale(Vec3(1, 1, 3));
        o.add<BoxCollider>().size = Vec3(2);
    };
    auto flat = [](scene::Runtime& rt) { testing::make_terrain(rt, 20, 1); };
    // The ground rises 0.5 m per metre of z. At z = 2 it is 1 m high, so a ray down from y = 10
    // travels 9, and a level ray at y = 1 from z = -10 travels 12. At z = 0.5 the height is 0.25:
    // the diagonal ray drops 19.75 and covers sqrt(2) times that.
    auto slope = [](scene::Runtime& rt) { testing::make_terrain(rt, 40, 2, 0.5f); };
    const float r2 = std::sqrt(0.5f);
    const Case cases[] = {
        {"sphere head on", sphere, Vec3(0), Vec3(0, 0, 1), 100, 4.0f, Vec3(0, 0, -1)},
        {"sphere out of reach", sphere, Vec3(0), Vec3(0, 0, 1), 3.9f, std::nullopt, {}},
        {"sphere exactly in reach", sphere, Vec3(0), Vec3(0, 0, 1), 4.0f, 4.0f, Vec3(0, 0, -1)},
        {"sphere missed", sphere, Vec3(1.01f, 0, 0), Vec3(0, 0, 1), 100, std::nullopt, {}},
        {"sphere from inside", sphere, Vec3(0, 0, 5), Vec3(0, 0, 1), 100, std::nullopt, {}},
        {"sphere behind", sphere, Vec3(0, 0, 10), Vec3(0, 0, 1), 100, std::nullopt, {}},
        {"direction need not be unit", sphere, Vec3(0), Vec3(0, 0, 7), 100, 4.0f, Vec3(0, 0, -1)},
        {"capsule side", capsule, Vec3(0, 0.8f, 0), Vec3(0, 0, 1), 100, 4.5f, Vec3(0, 0, -1)},
        {"capsule top cap", capsule, Vec3(0, 5, 5), Vec3(0, -1, 0), 100, 3.5f, Vec3(0, 1, 0)},
        {"capsule bottom cap", capsule, Vec3(0, -5, 5), Vec3(0, 1, 0), 100, 3.5f, Vec3(0, -1, 0)},
        {"turned box face", turned_box, Vec3(0.3f, 0, 0), Vec3(0, 0, 1), 100, 5.3f - std::sqrt(2.0f),
         Vec3(r2, 0, -r2)},
        {"scaled box", scaled_box, Vec3(0), Vec3(0, 0, 1), 100, 2.0f, Vec3(0, 0, -1)},
        {"flat terrain from above", flat, Vec3(1, 5, 2), Vec3(0, -1, 0), 100, 5.0f, Vec3(0, 1, 0)},
        {"flat terrain from below", flat, Vec3(1, -5, 2), Vec3(0, 1, 0), 100, std::nullopt, {}},
        {"flat terrain out of its edge", flat, Vec3(11, 5, 2), Vec3(0, -1, 0), 100, std::nullopt, {}},
        {"slope straight down", slope, Vec3(0.5f, 10, 2), Vec3(0, -1, 0), 100, 9.0f,
         glm::normalize(Vec3(0, 1, -0.5f))},
        {"slope met level across many cells", slope, Vec3(0.5f, 1, -10), Vec3(0, 0, 1), 100, 12.0f,
         glm::normalize(Vec3(0, 1, -0.5f))},
        {"slope met at an angle", slope, Vec3(-15, 20, 0.5f), Vec3(1, -1, 0), 100, std::sqrt(2.0f) * 19.75f,
         glm::normalize(Vec3(0, 1, -0.5f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Runtime rt;
        c.build(rt);
        auto hit = World::of(rt).raycast(c.origin, c.dir, c.max_distance);
        // Once this holds, hit and expectation are both present or both empty, so the reads below
        // need only one check. A mismatch ends the whole test, not just this row.
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (!hit) continue;
        EXPECT_NEAR(hit->distance, *c.distance, 1e-3);
        expect_near(hit->normal, c.normal, 1e-3f);
        // The direction is normalized here because distances are in metres, not in multiples of
        // the given direction: the row with a z of 7 still expects 4.
        expect_near(hit->point, c.origin + glm::normalize(c.dir) * *c.distance, 1e-3f);
        ASSERT_NE(hit->collider, nullptr);
    }
}

struct Lane {
    scene::Runtime rt;
    scene::Object* near_obj;
    scene::Object* far_obj;
    // Two spheres on the +Z axis: "near" (layer 3) at 5 m, "far" (layer 5) at 10 m.
    Lane() {
        near_obj = &rt.create("near");
        near_obj->layer = 3;
        near_obj->set_position(Vec3(0, 0, 5));
        near_obj->add<SphereCollider>();
        far_obj = &rt.create("far");
        far_obj->layer = 5;
        far_obj->set_position(Vec3(0, 0, 10));
        far_obj->add<SphereCollider>();
    }
    // Casts from the origin along +Z, so the near sphere hides the far one unless the mask, the
    // trigger rule or the ignored body rules it out. Returns the object that owns the hit
    // collider, or nullptr on a miss.
    const scene::Object* first(uint32_t mask, QueryTriggers q = QueryTriggers::Ignore,
                               const Body* ignore = nullptr) {
        auto hit = World::of(rt).raycast(Vec3(0), Vec3(0, 0, 1), 100, mask, q, ignore);
        return hit ? &hit->collider->object() : nullptr;
    }
};

TEST(Raycast, LayerMasksTriggersAndIgnoredBodies) {
    struct Case {
        const char* name;
        std::function<void(Lane&)> setup;
        uint32_t mask;
        QueryTriggers triggers;
        // A flag rather than a pointer, since the body does not exist until the row's setup has
        // run.
        bool ignore_near_body;
        const char* expected;  // nullptr: no hit
    };
    const Case cases[] = {
        {"every layer", [](Lane&) {}, kAllLayers, QueryTriggers::Ignore, false, "near"},
        {"only the far layer", [](Lane&) {}, layer_mask(5), QueryTriggers::Ignore, false, "far"},
        {"only the near layer", [](Lane&) {}, layer_mask(3), QueryTriggers::Ignore, false, "near"},
        {"neither layer", [](Lane&) {}, layer_mask(4) | layer_mask(6), QueryTriggers::Ignore, false, nullptr},
        {"no layer", [](Lane&) {}, 0, QueryTriggers::Ignore, false, nullptr},
        {"near is a trigger, triggers ignored",
         [](Lane& l) { l.near_obj->get<SphereCollider>()->is_trigger = true; }, kAllLayers,
         QueryTriggers::Ignore, false, "far"},
        {"near is a trigger, triggers hit",
         [](Lane& l) { l.near_obj->get<SphereCollider>()->is_trigger = true; }, kAllLayers,
         QueryTriggers::Collide, false, "near"},
        {"near's collider switched off",
         [](Lane& l) { l.near_obj->get<SphereCollider>()->set_enabled(false); }, kAllLayers,
         QueryTriggers::Ignore, false, "far"},
        {"near made inactive", [](Lane& l) { l.near_obj->set_active(false); }, kAllLayers,
         QueryTriggers::Ignore, false, "far"},
        {"near moves with the ignored body", [](Lane& l) { l.near_obj->add<Body>().use_gravity = false; },
         kAllLayers, QueryTriggers::Ignore, true, "far"},
        {"an out-of-range layer counts as layer 0", [](Lane& l) { l.near_obj->layer = 77; }, layer_mask(0),
         QueryTriggers::Ignore, false, "near"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lane lane;
        c.setup(lane);
        // Setup changes objects that have already joined the world, and a moved pose, for one, is
        // seen only after a step. Stepping first means no row depends on which changes show up
        // sooner.
        step(lane.rt);
        const Body* ignore = c.ignore_near_body ? lane.near_obj->get<Body>() : nullptr;
        const scene::Object* got = lane.first(c.mask, c.triggers, ignore);
        EXPECT_EQ(got ? got->name : std::string("none"), c.expected ? c.expected : "none");
    }
}

TEST(Raycast, SeesACollidersJustMadeAndMovedOnesAfterTheStep) {
    scene::Runtime rt;
    auto& o = rt.create("new");
    o.set_position(Vec3(0, 0, 5));
    o.add<SphereCollider>();
    auto& world = World::of(rt);
    ASSERT_TRUE(world.raycast(Vec3(0), Vec3(0, 0, 1), 100));  // no step needed
    o.set_position(Vec3(0, 0, 50));
    // The sphere's surface is 0.5 m in front of its centre: 4.5 is the old place at z = 5, and
    // 49.5 below is the new one at z = 50.
    EXPECT_NEAR(world.raycast(Vec3(0), Vec3(0, 0, 1), 100)->distance, 4.5f, 1e-4);  // as of the last sync
    step(rt);
    EXPECT_NEAR(world.raycast(Vec3(0), Vec3(0, 0, 1), 100)->distance, 49.5f, 1e-4);
}

// The ray along +Z would meet the near sphere if its input were good, so an empty result comes
// from the bad value and not from an empty scene.
TEST(Raycast, BadInputFindsNothing) {
    Lane lane;
    auto& world = World::of(lane.rt);
    EXPECT_FALSE(world.raycast(Vec3(0), Vec3(0), 100));
    EXPECT_FALSE(world.raycast(Vec3(NAN, 0, 0), Vec3(0, 0, 1), 100));
    EXPECT_FALSE(world.raycast(Vec3(0), Vec3(0, 0, 1), 0));
    EXPECT_FALSE(world.raycast(Vec3(0), Vec3(0, 0, 1), -5));
    EXPECT_FALSE(world.raycast(Vec3(0), Vec3(0, INFINITY, 1), 100));
    EXPECT_TRUE(world.raycast(Vec3(0), Vec3(0, 0, 1), INFINITY));  // as far as the world goes
}

TEST(Raycast, TheGridWalkFindsWhatAFullSearchFinds) {
    // The same scattered scene, once with fine cells and once with one cell holding all:
    // every ray must agree.
    auto build = [](scene::Runtime& rt, float cell) {
        World::of(rt).set_cell_size(cell);
        auto& r = rt.random();
        // Both worlds restart their generator from the same seed, so they get the same 300 objects
        // in the same order.
        r.set_seed(99);
        for (int i = 0; i < 300; ++i) {
            auto& o = rt.create("o" + std::to_string(i));
            o.set_pose(Vec3(r.range(-60.0f, 60.0f), r.range(-3.0f, 3.0f), r.range(-60.0f, 60.0f)),
                       euler_deg(0, r.range(0.0f, 360.0f), 0));
            if (i % 3 == 0) o.add<SphereCollider>().radius = r.range(0.2f, 2.0f);
            if (i % 3 == 1) o.add<CapsuleCollider>().radius = r.range(0.2f, 1.0f);
            if (i % 3 == 2) o.add<BoxCollider>().size = Vec3(r.range(0.5f, 6.0f), 2, r.range(0.5f, 6.0f));
        }
        testing::make_terrain(rt, 140, 2, 0, 3);
    };
    scene::Runtime fine, coarse;
    build(fine, 2);
    build(coarse, 1e5f);
    // Rays are drawn from one generator only, and each is cast into both worlds.
    auto& r = fine.random();
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        Vec3 o(r.range(-70.0f, 70.0f), r.range(-2.0f, 8.0f), r.range(-70.0f, 70.0f));
        Vec3 d(r.range(-1.0f, 1.0f), r.range(-0.3f, 0.1f), r.range(-1.0f, 1.0f));
        auto a = World::of(fine).raycast(o, d, 150);
        auto b = World::of(coarse).raycast(o, d, 150);
        ASSERT_EQ(a.has_value(), b.has_value()) << "ray " << i;
        if (!a) continue;
        ++hits;
        // Names are compared because the colliders belong to separate runtimes, so their addresses
        // differ even when the answers agree.
        EXPECT_EQ(a->collider->object().name, b->collider->object().name) << "ray " << i;
        EXPECT_FLOAT_EQ(a->distance, b->distance) << "ray " << i;
    }
    // Two worlds that both miss also agree, so enough of the 400 rays must hit for the comparison
    // to mean something.
    EXPECT_GT(hits, 100);
}

TEST(OverlapSphere, FindsWhatTouchesInJoinOrderWithMasks) {
    scene::Runtime rt;
    auto make = [&](const char* name, Vec3 pos, int layer, bool trigger) {
        auto& o = rt.create(name);
        o.set_position(pos);
        o.layer = layer;
        add_shape<SphereCollider>(o, trigger).radius = 0.5f;
    };
    // The farther sphere joins first, so the expected order b, a can come neither from sorting by
    // distance nor from sorting by name.
    make("b", Vec3(2, 0, 0), 1, false);
    make("a", Vec3(0, 0, 1), 2, false);
    make("trigger", Vec3(0, 1, 0), 1, true);
    make("beyond", Vec3(3.6f, 0, 0), 1, false);  // 0.1 m out of reach
    auto names = [&](uint32_t mask, QueryTriggers q) {
        std::vector<std::string> out;
        for (Collider* c : World::of(rt).overlap_sphere(Vec3(0), 3, mask, q)) out.push_back(c->object().name);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(kAllLayers, QueryTriggers::Collide), (V{"b", "a", "trigger"}));
    EXPECT_EQ(names(kAllLayers, QueryTriggers::Ignore), (V{"b", "a"}));
    EXPECT_EQ(names(layer_mask(2), QueryTriggers::Collide), (V{"a"}));
    EXPECT_TRUE(World::of(rt).overlap_sphere(Vec3(NAN), 3).empty());
}

TEST(Terrain, HeightAndNormalFollowTheTriangles) {
    scene::Runtime rt;
    auto& o = rt.create("t");
    // The terrain is centred on its object, so a size of 2 covers 9 to 11 on both axes, and the
    // object's y of 2 is added to each sample.
    o.set_position(Vec3(10, 2, 10));
    auto& t = o.add<TerrainCollider>();
    t.size = Vec2(2, 2);
    t.samples_x = t.samples_z = 2;
    // The one cell is split from (x0,z0) to (x1,z1). At (10.5, 9.5), which is 0.75 along x and
    // 0.25 along z, the low-z triangle gives 0.75 * 1 + 0.25 * (4 - 1) = 1.5. Blending all four
    // corners would give 1.4375, so the two inner points tell triangles from a smooth blend.
    t.heights = {0, 1, 2, 4};  // (x0,z0) (x1,z0) (x0,z1) (x1,z1)
    struct Case {
        float x, z;
        std::optional<float> h;
    };
    const Case cases[] = {
        {9, 9, 2.0f},
        {11, 9, 3.0f},
        {9, 11, 4.0f},
        {11, 11, 6.0f},
        {10.5f, 9.5f, 2.0f + 0.75f + 0.25f * 3},      // in the low-z triangle
        {9.5f, 10.5f, 2.0f + 0.75f * 2 + 0.25f * 2},  // in the high-z triangle
        {8.99f, 10, std::nullopt},
        {10, 11.01f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        auto h = t.height_at(c.x, c.z);
        ASSERT_EQ(h.has_value(), c.h.has_value());
        if (h) {
            EXPECT_NEAR(*h, *c.h, 1e-5);
            // The ray straight down lands on the same height.
            auto hit = World::of(rt).raycast(Vec3(c.x, 20, c.z), Vec3(0, -1, 0), 50);
            ASSERT_TRUE(hit);
            EXPECT_NEAR(hit->point.y, *c.h, 1e-4);
            expect_near(hit->normal, *t.normal_at(c.x, c.z), 1e-4f);
        }
    }
}

TEST(Terrain, AMismatchedHeightListIsRefusedWithAMessage) {
    scene::Runtime rt;
    // Quiet mode outlives this test unless it is switched back at the end. The checks in between
    // are EXPECTs, which carry on after a failure, so a failed one does not skip that last line.
    log::set_quiet(true);
    log::Capture capture;
    auto& o = rt.create("bad");
    auto& t = o.add<TerrainCollider>();
    t.samples_x = t.samples_z = 3;
    t.heights = {0, 0, 0};
    // The collider was added before its samples were set. Switching it off and on enables it again
    // with the bad list in place: 3 heights where 3 x 3 samples need 9.
    t.set_enabled(false);
    t.set_enabled(true);
    EXPECT_FALSE(t.height_at(0, 0));
    EXPECT_FALSE(World::of(rt).raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 10));
    EXPECT_GE(capture.lines().size(), 1u);
    step(rt);  // stepping with it does no harm
    log::set_quiet(false);
}

}  // namespace
}  // namespace quellmir::platform::physics
