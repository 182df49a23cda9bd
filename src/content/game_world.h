#pragma once
// The authored world of the game room: a height-field island of meadows, woods, rocky hills
// and lakes around a flat camp clearing, with its trees ("Wood"), rocks ("Ston"), water
// ("Water"), the bots' respawn points ("BeginAI") and the bots' holder ("MainAI").
//
// Every peer builds the same world from the same fixed numbers: nothing here draws from the
// runtime's random generator, whose state belongs to the game. docs/content.md explains the
// layout.
#include <span>
#include <string>
#include <vector>

#include "content/hud_layout.h"
#include "platform/math.h"

namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene

namespace quellmir::content {

// Half extents of the terrain: exactly the HUD's Map_Size, which spawns and clamps follow.
inline constexpr float kWorldHalfX = kMapHalfExtentX;
inline constexpr float kWorldHalfZ = kMapHalfExtentZ;
inline constexpr float kTerrainCell = 2;  // metres between height samples
inline constexpr int kTerrainSamplesX = static_cast<int>(2 * kWorldHalfX / kTerrainCell) + 1;
inline constexpr int kTerrainSamplesZ = static_cast<int>(2 * kWorldHalfZ / kTerrainCell) + 1;
// Players are spawned 10 m up and fall onto the ground, and the map clamp keeps everything at
// y 0 or above: the whole surface lies between the two.
inline constexpr float kTerrainFloor = 0;
inline constexpr float kTerrainCeiling = 9.5f;
inline constexpr float kWaterLevel = 0.8f;  // lake surfaces; lake beds lie at the floor: knee-deep
inline constexpr float kSeaLevel = 0.5f;    // the sea round the island, below every shore
inline constexpr float kSeaExtent = 1800;   // past the far clip of a camera anywhere on the map
// The flat clearing where the game starts and where building is easiest.
inline constexpr Vec2 kCampCenter{0, 0};
inline constexpr float kCampRadius = 36;
inline constexpr float kCampHeight = 2;
inline constexpr float kCampBlend = 18;  // metres over which the clearing meets the hills

struct Lake {
    const char* name;
    Vec2 center;   // x, z
    float radius;  // of the water surface
};
std::span<const Lake> world_lakes();

// The surface height at (x, z); the terrain collider and its mesh are sampled from it.
float terrain_height(float x, float z);
// The heights on the terrain's sample grid, row by row along z (heights[z * samples_x + x]).
std::vector<float> terrain_samples();

// One placed prop. The same list builds the scene objects and the tests read it.
struct Prop {
    enum class Kind { Pine, Oak, Bush, Rock0, Rock1, Rock2 };
    Kind kind;
    Vec3 position;  // on the ground
    float yaw_deg;
    float scale;
};
const std::vector<Prop>& world_props();
// Where bots respawn: spread over the wild, well away from the camp and out of the water.
const std::vector<Vec3>& bot_spawn_points();

// What build_world made, for the scene assembly and tests.
struct World {
    platform::scene::Object* terrain = nullptr;       // "Terrain"
    platform::scene::Object* trees = nullptr;         // "Trees": every object tagged "Wood"
    platform::scene::Object* rocks = nullptr;         // "Rocks": every object tagged "Ston"
    platform::scene::Object* bushes = nullptr;        // "Bushes": scenery only
    platform::scene::Object* water = nullptr;         // "Lakes": every object tagged "Water"
    platform::scene::Object* spawn_points = nullptr;  // "SpawnPoints": every object tagged "BeginAI"
    platform::scene::Object* main_ai = nullptr;       // "MainAI", at the origin
    platform::scene::Object* sun = nullptr;           // "Directional Light"
};
// Builds the world into the runtime's current scene.
World build_world(platform::scene::Runtime& rt);

}  // namespace quellmir::content
