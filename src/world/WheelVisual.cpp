#include "world/WheelVisual.h"

#include "platform/scene/runtime.h"

namespace quellmir {

void WheelVisual::on_start() { wheelCollider = object().get<platform::physics::WheelCollider>(); }

void WheelVisual::on_physics_step() {
    double now = runtime().unscaled_time();
    // Several physics steps can run in one frame; placing the model more often than the
    // screen shows it is wasted work.
    if (lastUpdate >= 0 && now - lastUpdate < kPeriod_s - 1e-9) return;
    auto* wc = wheelCollider.get();
    platform::scene::Object* model = wheelModel.get();
    if (!wc || !model) return;
    lastUpdate = now;
    Vec3 pos;
    Quat rot;
    wc->world_pose(pos, rot);
    if (cancelSteerAngle) {
        platform::scene::Object* parent = wc->object().parent();
        rot = parent ? parent->rotation() : quat_identity();
    }
    model->set_rotation(rot);
    model->set_local_rotation(model->local_rotation() * euler_deg(localRotOffset));
    model->set_position(pos);
}

}  // namespace quellmir
