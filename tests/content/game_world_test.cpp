// The authored world: a surface every spawn falls onto, a flat clearing, lakes players can
// wade, and props the tools can strike where a player can reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "content/game_world.h"
#include "content/layers.h"
#include "platform/physics/collider.h"
#include "platform/physics/terrain_collider.h"
#include "platform/physics/world.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using platform::Object;
namespace physics = platform::physics;

namespace {

bool in_lake(Vec3 p, float margin) {
    for (const auto& l : content::world_lakes())
        if (glm::length(Vec2(p.x, p.z) - l.center) < l.radius + margin) return true;
    return false;
}

class GameWorldTest : public ::testing::Test {
protected:
    platform::Runtime rt;
    content::World w;
    void SetUp() override {
        platform::Runtime::Scope scope(rt);
        w = content::build_world(rt);
    }
};

TEST(GameWorldSurface, StaysBetweenTheClampFloorAndTheSpawnHeight) {
    // Players spawn at y 10 and everything is clamped to y >= 0: a surface outside that band
    // would spawn players inside hills or hold them under the ground.
    auto h = content::terrain_samples();
    ASSERT_EQ(h.size(), size_t(content::kTerrainSamplesX) * content::kTerrainSamplesZ);
    auto [lo, hi] = std::minmax_element(h.begin(), h.end());
    EXPECT_GE(*lo, 0.0f);
    EXPECT_LT(*hi, 10.0f);
    // And it is not a plain: there are hills worth climbing and lake beds below the water.
    EXPECT_GT(*hi, 7.0f);
    EXPECT_LT(*lo, content::kWaterLevel);
}

TEST(GameWorldSurface, CampClearingIsFlatAndTheLakesHoldWater) {
    for (float r : {0.0f, 10.0f, 25.0f, content::kCampRadius - 0.5f})
        for (float a : {0.0f, 1.3f, 2.9f, 4.4f})
            EXPECT_FLOAT_EQ(content::terrain_height(r * std::sin(a), r * std::cos(a)), content::kCampHeight)
                << r << " " << a;
    // The joined-room spawn point lies in the clearing.
    EXPECT_FLOAT_EQ(content::terrain_height(8, -2), content::kCampHeight);
    for (const auto& l : content::world_lakes()) {
        EXPECT_LT(content::terrain_height(l.center.x, l.center.y), content::kWaterLevel - 0.5f) << l.name;
        // Dry land all round, so the square water surface hides under the shore.
        for (float a = 0; a < 6.28f; a += 0.4f) {
            float x = l.center.x + 1.45f * l.radius * std::sin(a),
                  z = l.center.y + 1.45f * l.radius * std::cos(a);
            EXPECT_GT(content::terrain_height(x, z), content::kWaterLevel) << l.name << " " << a;
        }
    }
}

TEST_F(GameWorldTest, TerrainColliderFillsTheMapAndMatchesTheSurface) {
    platform::Runtime::Scope scope(rt);
    auto* t = w.terrain->get<physics::TerrainCollider>();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->valid());
    EXPECT_EQ(t->size, Vec2(2 * content::kWorldHalfX, 2 * content::kWorldHalfZ));
    EXPECT_EQ(w.terrain->layer, content::kGroundLayer);
    auto& world = physics::World::of(rt);
    world.sync();
    // Corners, the border, and points between samples: a ray straight down finds the ground
    // where the authored surface says it is.
    struct Case {
        float x, z;
    };
    for (Case c : {Case{0, 0}, Case{-199.5f, -199.5f}, Case{199.9f, 199.9f}, Case{95, 40},
                   Case{-57.3f, 81.1f}, Case{133.7f, -151.2f}}) {
        auto hit = world.raycast({c.x, 30, c.z}, {0, -1, 0}, 50, physics::layer_mask(content::kGroundLayer));
        ASSERT_TRUE(hit) << c.x << " " << c.z;
        float expected = *t->height_at(c.x, c.z);
        EXPECT_NEAR(hit->point.y, expected, 1e-3f);
        // Between samples the collider interpolates; the authored function stays close to it.
        EXPECT_NEAR(expected, content::terrain_height(c.x, c.z), 0.35f);
    }
}

TEST_F(GameWorldTest, PropsAreTaggedSolidAndWithinReach) {
    platform::Runtime::Scope scope(rt);
    std::map<std::string, int> by_tag;
    for (Object* parent : {w.trees, w.rocks}) {
        for (Object* o : parent->children()) {
            ++by_tag[o->tag()];
            Vec3 p = o->position();
            EXPECT_LE(std::abs(p.x), content::kWorldHalfX);
            EXPECT_LE(std::abs(p.z), content::kWorldHalfZ);
            EXPECT_GT(glm::length(Vec2(p.x, p.z) - content::kCampCenter), content::kCampRadius) << o->name;
            EXPECT_FALSE(in_lake(p, 0)) << o->name << " at " << p.x << "," << p.z;
            // Standing on the ground, not floating above it or buried in it.
            EXPECT_NEAR(p.y, content::terrain_height(p.x, p.z), 0.2f) << o->name;
            auto* c = o->get<physics::Collider>();
            ASSERT_NE(c, nullptr) << o->name;
            EXPECT_FALSE(c->is_trigger) << o->name;
            if (parent == w.trees) {
                // The crown stops the camera and nothing else.
                Object* crown = o->find_child("Crown");
                ASSERT_NE(crown, nullptr) << o->name;
                auto* v = crown->get<physics::Collider>();
                ASSERT_NE(v, nullptr);
                EXPECT_TRUE(v->is_trigger);
                EXPECT_EQ(crown->layer, content::kViewBlockerLayer);
                EXPECT_TRUE(crown->tag().empty() || crown->tag() == "Untagged") << "a chop must not find it";
            }
        }
    }
    auto& world = physics::World::of(rt);
    for (int l = 0; l < 32; ++l) EXPECT_FALSE(world.layers_collide(content::kViewBlockerLayer, l)) << l;
    EXPECT_EQ(by_tag.size(), 2u);
    EXPECT_GE(by_tag["Wood"], 300);
    EXPECT_GE(by_tag["Ston"], 80);
    EXPECT_EQ(rt.find_all_with_tag("Wood").size(), size_t(by_tag["Wood"]));
    EXPECT_EQ(rt.find_all_with_tag("Ston").size(), size_t(by_tag["Ston"]));

    // Wood and stone lie within a short walk of the clearing.
    auto nearest = [&](const char* tag) {
        float best = 1e9f;
        for (Object* o : rt.find_all_with_tag(tag))
            best = std::min(best, glm::length(o->position() - Vec3(0, 2, 0)));
        return best;
    };
    EXPECT_LT(nearest("Wood"), content::kCampRadius + content::kCampBlend + 10);
    EXPECT_LT(nearest("Ston"), content::kCampRadius + content::kCampBlend + 10);
}

TEST_F(GameWorldTest, WaterBotSpawnsAndTheBotHolder) {
    platform::Runtime::Scope scope(rt);
    auto water = rt.find_all_with_tag("Water");
    ASSERT_EQ(water.size(), content::world_lakes().size());
    for (Object* o : water) {
        auto* c = o->get<physics::BoxCollider>();
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->is_trigger);
        // From the bed up past the surface.
        float bottom = o->position().y + c->center.y - c->size.y / 2, top = bottom + c->size.y;
        EXPECT_LE(bottom, content::kTerrainFloor);
        EXPECT_GT(top, content::kWaterLevel);
    }

    auto spawns = rt.find_all_with_tag("BeginAI");
    EXPECT_GE(spawns.size(), 12u);
    for (Object* o : spawns) {
        Vec3 p = o->position();
        EXPECT_GT(glm::length(Vec2(p.x, p.z) - content::kCampCenter), 70) << o->name;
        EXPECT_FALSE(in_lake(p, 2)) << o->name;
        EXPECT_GT(p.y, content::kWaterLevel) << o->name;
        EXPECT_LT(std::abs(p.x), content::kWorldHalfX);
        EXPECT_LT(std::abs(p.z), content::kWorldHalfZ);
    }

    Object* holder = rt.find_with_tag("MainAI");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->name, "MainAI");
    EXPECT_EQ(holder->position(), Vec3(0, 0, 0));
}

}  // namespace
