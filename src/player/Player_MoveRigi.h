#pragma once
// The local player's movement and controls: walking relative to the camera, jumping, a
// constant-speed fall, facing the aim, the use action of the item in hand, keeping inside the
// map, and the crafting stations in range. Runs only on the owner's copy: the player switches
// it off on every other copy, which move by the network's transform synchronisation.
// Each frame it also gets the player into and out of cars (the E key or the "Car" button);
// on touch devices Chack_BtnCar offers the "Car" button every second while a car is near.
#include <cstdint>

#include "platform/math.h"
#include "platform/physics/body.h"
#include "platform/physics/sensor.h"
#include "platform/physics/types.h"
#include "platform/scene/animator.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class Player_Status;

class Player_MoveRigi : public platform::scene::Component {
public:
    platform::scene::ObjectRef m_Cam;  // the main camera, taken at start
    Vec3 m_CamForward{0, 0, 1};        // the camera's forward on the ground plane, unit
    float velocity = 5;                // movement speed factor
    float height = 0.5f;               // the ground ray is height + height_padding long
    float height_padding = 0.5f;
    uint32_t ground = 0;  // layers that count as ground
    platform::scene::Ref<platform::physics::Sensor> sensor;
    platform::scene::ObjectRef make_ground;  // origin of the ground ray, at the feet
    bool grounded = false;
    platform::physics::RayHit hitInfo;  // the last ground hit; valid while grounded
    platform::scene::Ref<platform::physics::Body> rb;
    float jump = 0;  // vertical movement factor a jump gives
    platform::scene::Ref<platform::scene::Animator> anim;
    platform::scene::Ref<Player_Status> player_status;
    // Movement intent: x and z the walking direction (camera-relative, not normalised), y the
    // vertical factor of a jump or a launch.
    Vec3 m_player{0, 0, 0};
    uint32_t layer_rotPC = 0;  // layers the mouse ray for turning hits

    // Fall speed while the ground ray finds nothing, and how fast a jump's factor runs out.
    static constexpr float kFallSpeed = 10;
    static constexpr float kJumpDecay = 3;
    static constexpr float kMaxBodySpeed = 2;
    static constexpr float kUseWaterPerSecond = 0.1f;
    static constexpr float kAtkThreshold = 0.8f;

    // Every 2 seconds: enables the HUD's station buttons for the stations in range.
    void check_craft();
    // Every second, touch controls only: the "Car" button is enabled while a car is in range.
    void Chack_BtnCar();
    // The E key or the "Car" button: in on foot next to a free car, out when seated.
    void get_in_or_out();
    void CheckGround();
    void ApplyGravity();
    void limitSpeed();
    void con_PC();
    void con_Mobile();
    void Turning();
    void getInput() {}

    void on_start() override;
    void on_frame() override;
    void on_physics_step() override;
    void on_late_frame() override;

private:
    // v x the camera's flat forward + h x the camera's right: not normalised.
    Vec3 camera_direction(float h, float v) const;
    void refresh_cam_forward();
    // The use action's bookkeeping shared by both schemes: the held model picks the animation.
    bool hand_has_item() const;
    void take_use_animation();
    void drink(float amount);
    void set_shoot(bool on);
    void move_by_intent();
};

}  // namespace quellmir
