#pragma once
// A physics body: what makes its object move under forces and be pushed out of solid
// colliders. Every collider on the object and its descendants (down to the next body)
// moves with it. The owner of the object writes velocity freely; the world integrates it
// once per physics step.
#include <cstdint>

#include "platform/math.h"
#include "platform/physics/types.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace quellmir::platform::physics {

class World;

class Body : public scene::Component {
public:
    float mass = 1.0f;  // kilograms, > 0
    bool use_gravity = true;
    // Moved only by its owner (position or pose set directly): no forces, gravity or pushes
    // act on it, but its colliders still report contacts and it still pushes others away.
    bool kinematic = false;
    bool freeze_rotation = false;    // no torque or contact turns it
    float drag = 0.0f;               // per second: velocity shrinks by 1 / (1 + drag * step)
    float angular_drag = 0.05f;      // per second, likewise for angular velocity
    Vec3 velocity{0, 0, 0};          // metres per second, world frame, of the centre of mass
    Vec3 angular_velocity{0, 0, 0};  // radians per second, world frame
    // Centre of mass in the object's local frame.
    Vec3 center_of_mass{0, 0, 0};
    // Principal moments of inertia (kg m^2) about the object's local axes; zero means "work
    // them out from the solid colliders as a solid block of the body's mass".
    Vec3 inertia{0, 0, 0};

    Body() = default;
    Body(const Body& o);

    // Forces and impulses. Force and Acceleration act over the next physics step only.
    void add_force(Vec3 f, ForceMode mode = ForceMode::Force);
    void add_force_at_position(Vec3 f, Vec3 world_point, ForceMode mode = ForceMode::Force);
    // Torque in newton-metres (Force), newton-metre-seconds (Impulse), radians per second
    // squared (Acceleration) or radians per second (VelocityChange).
    void add_torque(Vec3 t, ForceMode mode = ForceMode::Force);

    Vec3 world_center_of_mass() const;
    Vec3 point_velocity(Vec3 world_point) const;
    // Inverse inertia in world axes, from `inertia` or the derived moments.
    glm::mat3 inverse_inertia_world() const;
    Vec3 effective_inertia() const;  // the moments in use
    bool registered() const { return slot_ >= 0; }

    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;

private:
    friend class World;
    float safe_mass() const;

    Vec3 force_{0, 0, 0};   // accumulated for the next step, newtons
    Vec3 torque_{0, 0, 0};  // accumulated, newton-metres
    Vec3 accel_{0, 0, 0};   // accumulated mass-free acceleration
    Vec3 ang_accel_{0, 0, 0};
    Vec3 derived_inertia_{0, 0, 0};
    int32_t slot_ = -1;
    uint64_t seq_ = 0;
    World* world_ = nullptr;
};

}  // namespace quellmir::platform::physics
