/*
 * Takes forces and torques for a rigid body and derives the mass, inertia and point velocity they
 * depend on. Lasting pushes gather in force_, accel_, torque_ and ang_accel_, while impulses and
 * velocity changes alter velocity and angular_velocity at once. Kinematic bodies ignore both
 * kinds. A body joins its runtime's World when enabled and leaves it when disabled or destroyed.
 */
#include "platform/physics/body.h"

#include <cmath>

#include "platform/log/log.h"
#include "platform/physics/world.h"

namespace quellmir::platform::physics {
namespace {
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool usable(Vec3 v, const Body& b) {
    if (finite(v)) return true;
    log::error("physics: a force or torque that is not a number was given to '" + b.object().name +
               "'; ignored");
    return false;
}
}  // namespace

// The gathered pushes, derived_inertia_ and world_ are left out, so a copy starts without its
// source's pending forces or world membership.
Body::Body(const Body& o)
    : Component(o),
      mass(o.mass),
      use_gravity(o.use_gravity),
      kinematic(o.kinematic),
      freeze_rotation(o.freeze_rotation),
      drag(o.drag),
      angular_drag(o.angular_drag),
      velocity(o.velocity),
      angular_velocity(o.angular_velocity),
      center_of_mass(o.center_of_mass),
      inertia(o.inertia) {}

float Body::safe_mass() const { return (mass > 0 && std::isfinite(mass)) ? mass : 1.0f; }

// Prefers inertia if each axis is positive and finite, then the derived one, judged by x alone,
// then a tenth of the mass: 0.2 per axis for mass 2.
Vec3 Body::effective_inertia() const {
    if (inertia.x > 0 && inertia.y > 0 && inertia.z > 0 && finite(inertia)) return inertia;
    if (derived_inertia_.x > 0) return derived_inertia_;
    return Vec3(0.1f * safe_mass());
}

glm::mat3 Body::inverse_inertia_world() const {
    glm::mat3 r = glm::mat3_cast(glm::normalize(object().rotation()));
    Vec3 i = effective_inertia();
    glm::mat3 inv(0.0f);
    inv[0][0] = 1.0f / i.x;
    inv[1][1] = 1.0f / i.y;
    inv[2][2] = 1.0f / i.z;
    // Read right to left: into body axes, divide by each axis's inertia, back to world. The
    // transpose is the inverse only because the rotation was normalized.
    return r * inv * glm::transpose(r);
}

Vec3 Body::world_center_of_mass() const { return object().transform_point(center_of_mass); }

Vec3 Body::point_velocity(Vec3 p) const {
    return velocity + glm::cross(angular_velocity, p - world_center_of_mass());
}

void Body::add_force(Vec3 f, ForceMode mode) {
    if (kinematic || !usable(f, *this)) return;
    switch (mode) {
        case ForceMode::Force: force_ += f; break;
        case ForceMode::Acceleration: accel_ += f; break;
        case ForceMode::Impulse: velocity += f / safe_mass(); break;
        case ForceMode::VelocityChange: velocity += f; break;
    }
}

void Body::add_torque(Vec3 t, ForceMode mode) {
    if (kinematic || freeze_rotation || !usable(t, *this)) return;
    switch (mode) {
        case ForceMode::Force: torque_ += t; break;
        case ForceMode::Acceleration: ang_accel_ += t; break;
        case ForceMode::Impulse: angular_velocity += inverse_inertia_world() * t; break;
        case ForceMode::VelocityChange: angular_velocity += t; break;
    }
}

void Body::add_force_at_position(Vec3 f, Vec3 p, ForceMode mode) {
    // Both vectors are checked before anything is applied, so a bad point cannot leave the push
    // without its turn.
    if (kinematic || !usable(f, *this) || !usable(p, *this)) return;
    add_force(f, mode);
    Vec3 t = glm::cross(p - world_center_of_mass(), f);
    switch (mode) {
        case ForceMode::Force: add_torque(t, ForceMode::Force); break;
        case ForceMode::Impulse: add_torque(t, ForceMode::Impulse); break;
        // Mass-free modes turn as if the point's share of the body were a unit mass.
        case ForceMode::Acceleration:
            // This mode adds straight to ang_accel_, so inertia and mass are worked in here: t =
            // 3, inertia 4 and mass 2 give 3 / 4 * 2 = 1.5.
            add_torque(inverse_inertia_world() * t * safe_mass(), ForceMode::Acceleration);
            break;
        case ForceMode::VelocityChange:
            add_torque(inverse_inertia_world() * t * safe_mass(), ForceMode::VelocityChange);
            break;
    }
}

void Body::on_enable() { World::of(runtime()).add(*this); }

void Body::on_disable() {
    if (world_) world_->remove(*this);
}

void Body::on_destroy() {
    if (world_) world_->remove(*this);
}

}  // namespace quellmir::platform::physics
