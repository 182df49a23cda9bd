#pragma once
// A wheel under a body: a ray-cast suspension (spring and damper) and a tyre. Its object is
// the wheel's mount point on the car, usually a child of the car body; the suspension travels
// along the body's down axis. Each physics step, before the bodies move, the world casts the
// wheel's ray, pushes the body up by the spring, and adds the tyre's grip: motor and brake
// torque along the wheel's heading (turned by the steer angle) and sideways grip against
// skidding, together limited by the friction circle of the load on the wheel.
#include <cstdint>

#include "platform/math.h"
#include "platform/physics/types.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace quellmir::platform::physics {

class World;

class WheelCollider : public scene::Component {
public:
    float radius = 0.4f;                // metres
    float suspension_distance = 0.3f;   // rest length of travel below the mount, metres
    float spring = 35000.0f;            // newtons per metre of compression
    float damper = 4500.0f;             // newtons per metre per second
    float forward_friction = 1.0f;      // grip coefficient along the heading (force per load)
    float sideways_friction = 1.0f;     // grip coefficient across it
    float motor_torque = 0.0f;          // newton-metres, positive drives forward
    float brake_torque = 0.0f;          // newton-metres, >= 0
    float steer_angle = 0.0f;           // degrees about the body's up, positive turns right
    uint32_t ground_mask = kAllLayers;  // layers the suspension ray stands on

    WheelCollider() = default;
    WheelCollider(const WheelCollider& o);

    bool is_grounded() const { return grounded_; }
    // The last ground hit (valid while grounded).
    const RayHit& ground_hit() const { return hit_; }
    float compression() const { return compression_; }  // metres of travel used
    float rpm() const { return rpm_; }
    // Where the wheel's centre is and how it is turned (steer and roll), in world space.
    void world_pose(Vec3& position, Quat& rotation) const;
    // Longitudinal and sideways force of the last step, newtons.
    float forward_force() const { return forward_force_; }
    float side_force() const { return side_force_; }
    float suspension_force() const { return suspension_force_; }

    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;

private:
    friend class World;
    bool grounded_ = false;
    RayHit hit_{};
    float compression_ = 0;
    float rpm_ = 0;
    float roll_rad_ = 0;
    float drop_ = 0;  // from the mount to the wheel's centre along the body's down
    float forward_force_ = 0, side_force_ = 0, suspension_force_ = 0;
    Vec3 pose_pos_{0, 0, 0};
    Quat pose_rot_{1, 0, 0, 0};
    bool pose_valid_ = false;
    int32_t slot_ = -1;
    uint64_t seq_ = 0;
    World* world_ = nullptr;
};

}  // namespace quellmir::platform::physics
