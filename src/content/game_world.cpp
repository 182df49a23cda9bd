#include "content/game_world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "content/layers.h"
#include "platform/physics/world.h"
#include "models/models.h"
#include "platform/physics/collider.h"
#include "platform/physics/terrain_collider.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_library.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir::content {

using platform::scene::Object;
using platform::scene::Runtime;
namespace physics = platform::physics;

namespace {

// ---------------------------------------------------------------------------------------------
// [SECTION] Fixed pseudo-random numbers: a hash of a grid cell, the same on every platform.

uint64_t mix64(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A number in [0, 1) for cell (i, j) and a purpose `salt`.
float cell_random(int32_t i, int32_t j, uint32_t salt) {
    uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) | static_cast<uint32_t>(j);
    uint64_t h = mix64(key ^ mix64(salt));
    return static_cast<float>(h >> 40) / static_cast<float>(1u << 24);
}

float smoothstep(float edge0, float edge1, float x) {
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float value_noise(float x, float z, uint32_t salt) {
    float fx = std::floor(x), fz = std::floor(z);
    auto xi = static_cast<int32_t>(fx), zi = static_cast<int32_t>(fz);
    float tx = smoothstep(0, 1, x - fx), tz = smoothstep(0, 1, z - fz);
    float a = cell_random(xi, zi, salt), b = cell_random(xi + 1, zi, salt);
    float c = cell_random(xi, zi + 1, salt), d = cell_random(xi + 1, zi + 1, salt);
    float ab = a + (b - a) * tx, cd = c + (d - c) * tx;
    return ab + (cd - ab) * tz;
}

// Four octaves, normalised to [0, 1].
float fbm(float x, float z) {
    float sum = 0, amp = 1, norm = 0, freq = 1;
    for (uint32_t o = 0; o < 4; ++o) {
        sum += amp * value_noise(x * freq, z * freq, 17 + o);
        norm += amp;
        amp *= 0.5f;
        freq *= 2.03f;
    }
    return sum / norm;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Regions. Each weight is 0 outside its region and rises to 1 inside, smoothly, so
// hills, woods and rocks fade into each other instead of meeting at a line.

float w_rocky_south(float, float z) { return smoothstep(-50, -120, z); }
float w_highland(float x, float z) { return smoothstep(110, 190, x + z); }
float w_pine_forest(float x, float z) { return smoothstep(-20, -70, x) * smoothstep(10, 60, z); }
float w_oak_woods(float x, float z) {
    return smoothstep(30, 70, x) * (1 - w_highland(x, z)) * (1 - w_rocky_south(x, z));
}

constexpr std::array<Lake, 4> kLakes{{
    {"Mirror Lake", {95, 40}, 28},
    {"Reed Pond", {-110, -85}, 18},
    {"Cold Tarn", {70, 128}, 14},
    {"Camp Pond", {-36, 38}, 8},
}};

// The land before the clearing and the lakes are cut into it.
float wild_height(float x, float z) {
    float amp = 2.8f + 4.2f * w_rocky_south(x, z) + 4.5f * w_highland(x, z) + 1.2f * w_pine_forest(x, z);
    float n = fbm(x / 55.0f, z / 55.0f);
    float h = 1.3f + amp * std::pow(n, 1.5f) * 1.6f;
    // The rim rises toward the border, so the edge of the world reads as hills, not a wall.
    float edge = std::max(std::abs(x) / kWorldHalfX, std::abs(z) / kWorldHalfZ);
    h += 4.0f * smoothstep(0.82f, 0.99f, edge);
    // Soft cap: summits flatten out gently below the ceiling instead of being cut off.
    constexpr float kKnee = 7.5f;
    if (h > kKnee) h = kKnee + (kTerrainCeiling - kKnee) * std::tanh((h - kKnee) / (kTerrainCeiling - kKnee));
    return h;
}

float slope_at(float x, float z) {
    constexpr float e = 1.0f;
    float dx = terrain_height(x + e, z) - terrain_height(x - e, z);
    float dz = terrain_height(x, z + e) - terrain_height(x, z - e);
    return std::sqrt(dx * dx + dz * dz) / (2 * e);
}

float camp_distance(float x, float z) { return glm::length(Vec2(x, z) - kCampCenter); }

// Whether a prop of this clearance fits at (x, z): out of the clearing, the lakes and the
// border strip, and not on a cliff.
bool free_ground(float x, float z, float clearance) {
    if (std::abs(x) > kWorldHalfX - 4 || std::abs(z) > kWorldHalfZ - 4) return false;
    if (camp_distance(x, z) < kCampRadius + clearance) return false;
    for (const Lake& l : kLakes)
        if (glm::length(Vec2(x, z) - l.center) < l.radius + clearance) return false;
    return slope_at(x, z) < 0.7f;
}

Vec3 on_ground(float x, float z) { return {x, terrain_height(x, z), z}; }

void scatter(std::vector<Prop>& out, float cell, uint32_t salt, float clearance,
             float (*density)(float, float), Prop::Kind (*kind_at)(float, float, float), float scale_lo,
             float scale_hi) {
    int n_x = static_cast<int>(2 * kWorldHalfX / cell), n_z = static_cast<int>(2 * kWorldHalfZ / cell);
    for (int j = 0; j < n_z; ++j)
        for (int i = 0; i < n_x; ++i) {
            float x = -kWorldHalfX + (i + 0.1f + 0.8f * cell_random(i, j, salt + 1)) * cell;
            float z = -kWorldHalfZ + (j + 0.1f + 0.8f * cell_random(i, j, salt + 2)) * cell;
            if (cell_random(i, j, salt) >= density(x, z)) continue;
            if (!free_ground(x, z, clearance)) continue;
            float pick = cell_random(i, j, salt + 3);
            float s = scale_lo + (scale_hi - scale_lo) * cell_random(i, j, salt + 4);
            out.push_back({kind_at(x, z, pick), on_ground(x, z), 360.0f * cell_random(i, j, salt + 5), s});
        }
}

float tree_density(float x, float z) {
    return 0.06f + 0.62f * w_pine_forest(x, z) + 0.42f * w_oak_woods(x, z) + 0.22f * w_highland(x, z) +
           0.12f * w_rocky_south(x, z);
}
Prop::Kind tree_kind(float x, float z, float pick) {
    float oak = 0.35f + 0.6f * w_oak_woods(x, z) - 0.3f * w_pine_forest(x, z) - 0.3f * w_highland(x, z);
    return pick < oak ? Prop::Kind::Oak : Prop::Kind::Pine;
}
float rock_density(float x, float z) { return 0.04f + 0.4f * w_rocky_south(x, z) + 0.32f * w_highland(x, z); }
Prop::Kind rock_kind(float, float, float pick) {
    return pick < 0.4f ? Prop::Kind::Rock0 : (pick < 0.75f ? Prop::Kind::Rock1 : Prop::Kind::Rock2);
}
float bush_density(float x, float z) {
    return 0.10f + 0.1f * w_oak_woods(x, z) - 0.08f * w_rocky_south(x, z);
}
Prop::Kind bush_kind(float, float, float) { return Prop::Kind::Bush; }

std::vector<Prop> make_props() {
    std::vector<Prop> out;
    // A ring of starter trees and rocks just outside the clearing: a new player finds wood and
    // stone within a short walk from wherever the camp sends them.
    for (int k = 0; k < 10; ++k) {
        float a = kDeg2Rad * (15.0f + 36.0f * k);
        float r = kCampRadius + kCampBlend * 0.5f + 4.0f * (k % 3);
        float x = kCampCenter.x + r * std::sin(a), z = kCampCenter.y + r * std::cos(a);
        if (!free_ground(x, z, 2)) continue;
        out.push_back({k % 2 ? Prop::Kind::Oak : Prop::Kind::Pine, on_ground(x, z), 37.0f * k, 1.0f});
    }
    for (int k = 0; k < 5; ++k) {
        float a = kDeg2Rad * (50.0f + 72.0f * k);
        float r = kCampRadius + kCampBlend * 0.75f;
        float x = kCampCenter.x + r * std::sin(a), z = kCampCenter.y + r * std::cos(a);
        if (!free_ground(x, z, 2)) continue;
        out.push_back({k % 2 ? Prop::Kind::Rock1 : Prop::Kind::Rock0, on_ground(x, z), 61.0f * k, 1.0f});
    }
    scatter(out, 7, 100, 3, tree_density, tree_kind, 0.8f, 1.35f);
    scatter(out, 11, 200, 2.5f, rock_density, rock_kind, 0.7f, 1.5f);
    scatter(out, 9, 300, 1.5f, bush_density, bush_kind, 0.7f, 1.3f);
    return out;
}

std::vector<Vec3> make_spawn_points() {
    std::vector<Vec3> out;
    // Two rings, the inner one offset by half a step, nudged outward until they stand clear
    // of every lake and hill face.
    for (int ring = 0; ring < 2; ++ring)
        for (int k = 0; k < 8; ++k) {
            float a = kDeg2Rad * (45.0f * k + (ring ? 0.0f : 22.5f));
            for (float r = ring ? 150.0f : 90.0f; r < 185; r += 6) {
                float x = r * std::sin(a), z = r * std::cos(a);
                if (!free_ground(x, z, 6)) continue;
                out.push_back(on_ground(x, z));
                break;
            }
        }
    return out;
}

// Collider sizes in the prop's own frame, matched to the models: a trunk for trees, a block
// for rocks (half sunk into the ground, as the models are).
void add_prop_collider(Object& o, Prop::Kind kind) {
    switch (kind) {
        case Prop::Kind::Pine:
        case Prop::Kind::Oak: {
            auto& c = o.add<physics::CapsuleCollider>();
            c.radius = kind == Prop::Kind::Oak ? 0.34f : 0.3f;
            c.height = 3.2f;
            c.center = {0, 1.6f, 0};
            // The crown, for the camera only: from head height up, about as wide as the
            // branches' mass (a pine's lowest cone is wider at its rim, an oak's crown rounder).
            Object& crown = o.runtime().create("Crown", &o);
            crown.layer = kViewBlockerLayer;
            auto& v = crown.add<physics::CapsuleCollider>();
            v.is_trigger = true;
            v.radius = kind == Prop::Kind::Oak ? 1.5f : 1.1f;
            v.height = 3.4f;
            v.center = {0, 3.3f, 0};
            break;
        }
        case Prop::Kind::Rock0: {
            auto& c = o.add<physics::BoxCollider>();
            c.size = {2.2f, 1.6f, 1.8f};
            c.center = {0, 0.36f, 0};
            break;
        }
        case Prop::Kind::Rock1: {
            auto& c = o.add<physics::BoxCollider>();
            c.size = {1.5f, 1.2f, 1.6f};
            c.center = {0, 0.27f, 0};
            break;
        }
        case Prop::Kind::Rock2: {
            auto& c = o.add<physics::BoxCollider>();
            c.size = {3.0f, 2.2f, 2.4f};
            c.center = {0, 0.5f, 0};
            break;
        }
        case Prop::Kind::Bush: break;  // scenery: walked through, never struck
    }
}

const char* prop_mesh(Prop::Kind k) {
    switch (k) {
        case Prop::Kind::Pine: return models::kTreePine;
        case Prop::Kind::Oak: return models::kTreeOak;
        case Prop::Kind::Bush: return models::kBush;
        case Prop::Kind::Rock0: return models::kRocks[0];
        case Prop::Kind::Rock1: return models::kRocks[1];
        case Prop::Kind::Rock2: return models::kRocks[2];
    }
    return models::kBush;
}

constexpr const char* kTerrainMesh = "Terrain/rm_game";

// The terrain's look, from the same samples as its collider, so what is drawn is what is
// walked on. Built once per process: every peer's world is the same.
void ensure_terrain_mesh(const std::vector<float>& heights) {
    if (platform::render::has_mesh(kTerrainMesh)) return;
    platform::render::HeightField field;
    field.cols = kTerrainSamplesX;
    field.rows = kTerrainSamplesZ;
    field.cell = kTerrainCell;
    field.heights = heights;
    // Sand only on a narrow strip above the water line; the meadows just above it stay green.
    auto colour = [](float h, float ny) { return models::terrain_color(2 * (h - kWaterLevel), ny); };
    platform::render::put_mesh(kTerrainMesh, platform::render::height_field_mesh(field, colour));
}

const char* prop_name(Prop::Kind k) {
    switch (k) {
        case Prop::Kind::Pine: return "Pine";
        case Prop::Kind::Oak: return "Oak";
        case Prop::Kind::Bush: return "Bush";
        case Prop::Kind::Rock0: return "Rock0";
        case Prop::Kind::Rock1: return "Rock1";
        case Prop::Kind::Rock2: return "Rock2";
    }
    return "Prop";
}

bool is_tree(Prop::Kind k) { return k == Prop::Kind::Pine || k == Prop::Kind::Oak; }
bool is_rock(Prop::Kind k) {
    return k == Prop::Kind::Rock0 || k == Prop::Kind::Rock1 || k == Prop::Kind::Rock2;
}

}  // namespace

std::span<const Lake> world_lakes() { return kLakes; }

float terrain_height(float x, float z) {
    float h = wild_height(x, z);
    float t = smoothstep(kCampRadius, kCampRadius + kCampBlend, camp_distance(x, z));
    h = kCampHeight + (h - kCampHeight) * t;
    for (const Lake& l : kLakes) {
        // The bed is flat out to just past half the radius; the shore meets the water line
        // near the radius and the land well beyond it.
        float s = smoothstep(l.radius * 0.55f, l.radius * 1.35f, glm::length(Vec2(x, z) - l.center));
        h = kTerrainFloor + (h - kTerrainFloor) * s;
    }
    return std::clamp(h, kTerrainFloor, kTerrainCeiling);
}

std::vector<float> terrain_samples() {
    std::vector<float> h(static_cast<size_t>(kTerrainSamplesX) * kTerrainSamplesZ);
    for (int j = 0; j < kTerrainSamplesZ; ++j)
        for (int i = 0; i < kTerrainSamplesX; ++i)
            h[static_cast<size_t>(j) * kTerrainSamplesX + i] =
                terrain_height(-kWorldHalfX + i * kTerrainCell, -kWorldHalfZ + j * kTerrainCell);
    return h;
}

const std::vector<Prop>& world_props() {
    static const std::vector<Prop> props = make_props();
    return props;
}

const std::vector<Vec3>& bot_spawn_points() {
    static const std::vector<Vec3> points = make_spawn_points();
    return points;
}

World build_world(Runtime& rt) {
    World w;
    models::register_models();

    Object& sun = rt.create("Directional Light");
    // Morning light from the south-east, high enough that hills do not drown the valleys.
    sun.set_local_rotation(euler_deg(50, -35, 0));
    sun.add<platform::Light>().intensity = 1.0f;
    w.sun = &sun;

    // Tree crowns block the camera's view and nothing else.
    auto& physics_world = physics::World::of(rt);
    for (int l = 0; l < 32; ++l) physics_world.set_layer_collision(kViewBlockerLayer, l, false);

    Object& terrain = rt.create("Terrain");
    terrain.layer = kGroundLayer;
    auto& ground = terrain.add<physics::TerrainCollider>();
    ground.size = {2 * kWorldHalfX, 2 * kWorldHalfZ};
    ground.samples_x = kTerrainSamplesX;
    ground.samples_z = kTerrainSamplesZ;
    ground.heights = terrain_samples();
    ground.refresh_bounds();
    ensure_terrain_mesh(ground.heights);
    // The ground takes shadows but casts none worth the cost of drawing it twice.
    platform::render::add_mesh(terrain, kTerrainMesh).cast_shadows = false;
    w.terrain = &terrain;

    w.trees = &rt.create("Trees");
    w.rocks = &rt.create("Rocks");
    w.bushes = &rt.create("Bushes");
    for (const Prop& p : world_props()) {
        Object* parent = is_tree(p.kind) ? w.trees : (is_rock(p.kind) ? w.rocks : w.bushes);
        Object& o = rt.create(prop_name(p.kind), parent);
        if (is_tree(p.kind)) o.set_tag("Wood");
        if (is_rock(p.kind)) o.set_tag("Ston");
        // Sunk a little, so a prop on a slope shows no gap under its downhill side.
        o.set_local_position(p.position - Vec3(0, 0.1f, 0));
        o.set_local_rotation(euler_deg(0, p.yaw_deg, 0));
        o.set_local_scale(Vec3(p.scale));
        add_prop_collider(o, p.kind);
        platform::render::add_mesh(o, prop_mesh(p.kind)).cast_shadows = p.kind != Prop::Kind::Bush;
    }

    w.water = &rt.create("Lakes");
    for (const Lake& l : kLakes) {
        Object& o = rt.create(l.name, w.water);
        o.set_tag("Water");
        o.set_local_position({l.center.x, kWaterLevel, l.center.y});
        // A trigger from the bed to just above the surface: a tool swung at the water touches
        // it, a player wades through it.
        auto& c = o.add<physics::BoxCollider>();
        c.is_trigger = true;
        c.size = {1.8f * l.radius, kWaterLevel - kTerrainFloor + 0.6f, 1.8f * l.radius};
        c.center = {0, -0.5f * (kWaterLevel - kTerrainFloor) + 0.3f, 0};
        // The surface on a child, so its scale leaves the trigger's size alone. Square: its
        // corners hide under the shore, which is dry land all round.
        Object& surface = rt.create("Surface", &o);
        surface.set_local_scale({2 * l.radius, 1, 2 * l.radius});
        platform::render::add_mesh(surface, models::kWater, Vec4(1, 1, 1, 0.82f)).cast_shadows = false;
    }

    // The sea around the island: below the shore everywhere, so the world ends at cliffs over
    // open water rather than at the edge of nothing. Only looked at: the map clamp keeps
    // everyone on the island.
    Object& sea = rt.create("Sea", w.water);
    sea.set_local_position({0, kSeaLevel, 0});
    sea.set_local_scale({kSeaExtent, 1, kSeaExtent});
    platform::render::add_mesh(sea, models::kWater, Vec4(0.85f, 0.92f, 1, 1)).cast_shadows = false;

    w.spawn_points = &rt.create("SpawnPoints");
    int n = 0;
    for (Vec3 p : bot_spawn_points()) {
        Object& o = rt.create("BeginAI" + std::to_string(n++), w.spawn_points);
        o.set_tag("BeginAI");
        o.set_local_position(p);
    }

    Object& main_ai = rt.create("MainAI");
    main_ai.set_tag("MainAI");
    w.main_ai = &main_ai;
    return w;
}

}  // namespace quellmir::content
