/*
 * Ties a wheel's lifetime to the physics world, which does the simulation: enabling registers it,
 * and disabling or destroying removes it. Removal clears world_, so a destroy after a disable does
 * nothing more.
 */
#include "platform/physics/wheel_collider.h"

#include "platform/physics/world.h"

namespace quellmir::platform::physics {

// Copies settings only. The slot, world pointer and last-step results keep their defaults; a
// copied slot_ would make World::add take the new wheel for a registered one and return early.
WheelCollider::WheelCollider(const WheelCollider& o)
    : Component(o),
      radius(o.radius),
      suspension_distance(o.suspension_distance),
      spring(o.spring),
      damper(o.damper),
      forward_friction(o.forward_friction),
      sideways_friction(o.sideways_friction),
      motor_torque(o.motor_torque),
      brake_torque(o.brake_torque),
      steer_angle(o.steer_angle),
      ground_mask(o.ground_mask) {}

void WheelCollider::world_pose(Vec3& position, Quat& rotation) const {
    if (pose_valid_) {
        position = pose_pos_;
        rotation = pose_rot_;
        return;
    }
    // Before the first physics update the wheel hangs at full travel.
    const scene::Object& o = object();
    position = o.position() - o.up() * suspension_distance;
    rotation = o.rotation() * glm::angleAxis(steer_angle * kDeg2Rad, Vec3(0, 1, 0));
}

void WheelCollider::on_enable() { World::of(runtime()).add(*this); }

void WheelCollider::on_disable() {
    if (world_) world_->remove(*this);
}

void WheelCollider::on_destroy() {
    if (world_) world_->remove(*this);
}

}  // namespace quellmir::platform::physics
