#pragma once
// The game room scene "rm_game": the world, the HUD with the inventory, the look pad, the
// camera rig, the room score table and the connection controller, in the order they depend on
// each other. docs/content.md describes the layout and the camera's authored values.
#include "platform/scene/runtime.h"

namespace quellmir {
class OrbitCameraRig;
}

namespace quellmir::content {

inline constexpr const char* kGameRoomScene = "rm_game";

// The camera rig's authored values, in the rig's frame (origin at the followed player's feet).
inline constexpr Vec3 kCameraPivot{0, 1.6f, 0};       // about the shoulders
inline constexpr Vec3 kCameraOffset{0, 1.1f, -4.6f};  // behind and a little above the pivot
inline constexpr float kCameraNearest = 2;
inline constexpr float kCameraFarthest = 9;
inline constexpr Vec3 kCameraStart{8, 2, -2};  // the joined-room spawn point, on the camp's ground

// Registers "rm_game" (and the templates it needs). Idempotent.
void define_game_room_scene();
// Builds the scene into a runtime; what the registered builder runs.
void build_game_room(platform::scene::Runtime& rt);
// The camera rig alone: rig, pivot and main camera. Exposed for tests and tools.
OrbitCameraRig& build_camera_rig(platform::scene::Runtime& rt);

}  // namespace quellmir::content
