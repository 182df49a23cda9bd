#pragma once
// The game's low-poly models, registered by name with the mesh library so that content and the
// renderer share them: trees, rocks, bushes, terrain colours and water, the car's body and
// wheel (vehicle_models.h) and the jointed characters (character.h). Items carry their looks as
// coloured parts in their own templates (content/item_catalogue).
#include "platform/render/mesh.h"

namespace quellmir::models {

// Registers every model with the mesh library (idempotent).
void register_models();

// Names of registered models.
inline constexpr const char* kTreePine = "Tree/Pine";
inline constexpr const char* kTreeOak = "Tree/Oak";
inline constexpr const char* kBush = "Bush";
inline constexpr const char* kRocks[3] = {"Rock/0", "Rock/1", "Rock/2"};
inline constexpr const char* kWater = "Water";
// Effects: a burst of chips where a hit lands, a puff of exhaust smoke, the boost's flame.
// The effect objects grow, fade (their tint's alpha) and go; these are their shapes.
inline constexpr const char* kEffectHit = "Effect/Hit";
inline constexpr const char* kEffectSmoke = "Effect/Smoke";
inline constexpr const char* kEffectFlame = "Effect/Flame";

// Terrain colour by height above the water line and by steepness: sand at the shore, grass,
// darker grass higher up, bare rock on steep slopes and high ground.
Vec4 terrain_color(float height_above_water, float normal_y);

// The water surface: a flat square of the given edge, its top at y = 0.
platform::render::Mesh water_mesh(float edge);

}  // namespace quellmir::models
