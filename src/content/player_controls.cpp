#include "content/player_controls.h"

#include "content/layers.h"
#include "platform/physics/types.h"
#include "player/Player_MoveRigi.h"

void add_player_controls(quellmir::platform::Object& player_root) {
    using namespace quellmir;
    namespace physics = platform::physics;
    auto& rt = player_root.runtime();

    // An empty marker at the feet: a child object, so nothing on it needs switching off.
    platform::Object& ray = rt.create("GroundRay", &player_root);
    ray.set_local_position(content::kGroundRayOrigin);

    auto& move = player_root.add<Player_MoveRigi>();
    move.make_ground = &ray;
    move.height = content::kGroundRayHeight;
    move.height_padding = content::kGroundRayPadding;
    move.jump = content::kJumpFactor;
    // The terrain and what stands on it (rocks, placed floors) carry the player; other players
    // never do. The mouse aims at the same surfaces.
    move.ground = physics::layer_mask(content::kGroundLayer) | physics::layer_mask(content::kDefaultLayer);
    move.layer_rotPC = move.ground;
}
