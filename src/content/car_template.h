#pragma once
// The authored car: the top-level template "Car0" that placing the Car0 item spawns, its hit
// effect, and the keys that boost and drift. docs/content.md explains the numbers.
#include "platform/math.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::input {
class Input;
}

namespace quellmir::content {

// The bare name of the Car0 item template: the car is spawned by it.
inline constexpr const char* kCarTemplatePath = "Car0";
inline constexpr const char* kCarHitTemplatePath = "Effect/CarHit";

// Clip names of the car's sounds (the clients synthesise them under these names).
inline constexpr const char* kClipEngineStart = "engine_start";
inline constexpr const char* kClipEngineRoll = "engine_roll";
inline constexpr const char* kClipEngineStop = "engine_stop";
inline constexpr const char* kClipBoost = "boost";
inline constexpr const char* kClipCarHit = "car_hit";

// The car's frame: origin on the ground under the middle of the car, +z forward.
inline constexpr float kCarMass = 1200;
inline constexpr Vec3 kCarWheelMount{0.85f, 0.6f, 1.25f};  // x and z mirrored for the four wheels
inline constexpr float kCarWheelRadius = 0.38f;
inline constexpr float kCarSuspension = 0.3f;
inline constexpr Vec3 kCarSeat{-0.35f, 0.35f, -0.2f};  // the driver's feet, on the left
inline constexpr Vec3 kCarCenterOfMass{0, 0.45f, 0.1f};

// Registers "Car0" and "Effect/CarHit". Idempotent.
void define_car_templates();
// Builds the car's tree on `root`; exposed so tests can author variants.
void build_car_template(platform::Object& root);

// The keyboard's car controls beside the on-screen "Boot" and "Drift" buttons: the input axes
// "Boost" (Shift) and "Drift" (Space; there is no jumping in a car).
void define_car_keys(platform::input::Input& in);

}  // namespace quellmir::content
