#pragma once
// Small shared vocabulary of the physics layer: layers and masks, force modes, ray hits.
// Units: metres, seconds, kilograms, newtons; angles in degrees where a field says _deg.
// Axes: +Y up, +Z forward, +X right.
#include <cstdint>

#include "platform/math.h"

namespace quellmir::platform::physics {

class Collider;
class Body;

// An object's layer is 0 to 31; a mask has bit (1 << layer) set for each layer it takes.
inline constexpr uint32_t kAllLayers = 0xffffffffu;
inline constexpr int kLayerCount = 32;
// Out-of-range layers behave as layer 0, so a bad authored value never drops an object
// out of every query silently.
inline constexpr uint32_t layer_bit(int layer) {
    return (layer >= 0 && layer < kLayerCount) ? (1u << layer) : 1u;
}
inline constexpr uint32_t layer_mask(int layer) { return layer_bit(layer); }

enum class ForceMode {
    Force,           // newtons, spread over the next physics step (scaled by step and mass)
    Impulse,         // newton-seconds, changes velocity at once by impulse / mass
    Acceleration,    // metres per second squared over the next step, mass ignored
    VelocityChange,  // metres per second, at once, mass ignored
};

// Whether a query reports trigger colliders.
enum class QueryTriggers { Ignore, Collide };

struct RayHit {
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 1, 0};  // unit, facing the ray's origin side
    float distance = 0;    // from the ray's origin along its unit direction
    Collider* collider = nullptr;
};

}  // namespace quellmir::platform::physics
