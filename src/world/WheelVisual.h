#pragma once
// Puts one wheel's visible model where its wheel collider says the wheel is: at the
// suspension's reach, steered and rolled. On every peer, at most 60 times a second of real time.
#include "platform/math.h"
#include "platform/physics/wheel_collider.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class WheelVisual : public platform::scene::Component {
public:
    static constexpr double kPeriod_s = 1.0 / 60;

    bool cancelSteerAngle = false;          // take the parent's rotation instead of the wheel's
    platform::scene::ObjectRef wheelModel;  // the wheel's visible model
    platform::scene::Ref<platform::physics::WheelCollider> wheelCollider;  // on this object, taken at start
    Vec3 localRotOffset{0, 0, 0};                                          // degrees, applied after the pose
    double lastUpdate = -1;                                                // real time of the last placement

    void on_start() override;
    void on_physics_step() override;
};

}  // namespace quellmir
