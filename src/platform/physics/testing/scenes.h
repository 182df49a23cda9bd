#pragma once
// Scenes shared by the physics tests and the benchmark: a terrain, a four-wheel car, and a
// full game room of walkers, buildings, trees, rocks and cars. Not part of the game.
#include <cstdint>
#include <vector>

#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/sensor.h"
#include "platform/physics/terrain_collider.h"
#include "platform/physics/wheel_collider.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::physics::testing {

inline constexpr int kGroundLayer = 8;
inline constexpr int kPlayerLayer = 9;

// A terrain of `size` metres square centred on the origin, on kGroundLayer. A slope (rise
// per metre along +Z) and gentle hills are optional.
scene::Object& make_terrain(scene::Runtime& rt, float size, float cell_m, float slope = 0, float hills_m = 0);

struct Car {
    scene::Object* root = nullptr;
    Body* body = nullptr;
    std::vector<WheelCollider*> wheels;  // front left, front right, rear left, rear right
    WheelCollider* front_left() const { return wheels[0]; }
    WheelCollider* rear_left() const { return wheels[2]; }
};
// A 1200 kg car standing on its wheels above `pos`, tagged "Car". Front wheels steer, rear
// wheels drive (by the tests' choice; the wheels themselves do not know).
Car make_car(scene::Runtime& rt, Vec3 pos, Quat rot = Quat(1, 0, 0, 0));
inline constexpr float kCarMass = 1200.0f;
inline constexpr float kCarMountY = 0.5f;  // wheel mounts above the car's origin

// Walks its object toward random points in [-half, half]^2 at `speed` m/s by setting its
// position each physics step, standing on the ground found by a ray (falling at 10 m/s when
// there is none), as the game's players and bots move.
class Walker : public scene::Component {
public:
    float speed = 3.0f;
    float half = 100.0f;
    uint32_t ground_mask = layer_mask(kGroundLayer);
    Vec3 target{0, 0, 0};
    void on_start() override;
    void on_physics_step() override;
};

// Drives a car in a wide circle.
class CircleDriver : public scene::Component {
public:
    float torque = 300.0f;
    float steer = 15.0f;
    void on_physics_step() override;
};

struct RoomCounts {
    int players = 20;
    int bots = 100;
    int buildings = 300;
    int statics = 600;  // trees and rocks
    int cars = 3;
    float size = 300.0f;
};
// The counts scaled by `k` on an area k times as large (so each collider keeps about as many
// neighbours as in a real room).
RoomCounts scaled_room(float k);
// Builds the room; returns the number of colliders made.
size_t build_room(scene::Runtime& rt, const RoomCounts& counts, uint64_t seed = 7);

}  // namespace quellmir::platform::physics::testing
