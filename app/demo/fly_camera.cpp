/*
 * Steers its object from the input service, keeping the angles in `yaw` and `pitch` and rewriting
 * the rotation from them each frame, so a turn made elsewhere does not last.
 */
#include "app/demo/fly_camera.h"

#include <algorithm>

#include "platform/input/input.h"
#include "platform/scene/runtime.h"

namespace quellmir::app::demo {

void FlyCamera::on_start() {
    Vec3 e = to_euler_deg(object().rotation());
    // Brings 350 to -10; otherwise the clamp would throw it to 85.
    pitch = e.x > 180 ? e.x - 360 : e.x;
    yaw = e.y;
}

void FlyCamera::on_frame() {
    auto* in = runtime().find_service<platform::input::Input>();
    if (!in) return;
    float dt = runtime().unscaled_delta_time();
    if (in->button("Fire2")) {
        yaw += in->axis("Mouse X") * turn_deg;
        pitch = std::clamp(pitch - in->axis("Mouse Y") * turn_deg, -85.0f, 85.0f);
    }
    // Scales by ratio, 12 to 13.8 per unit; at zero it could never grow again.
    speed = std::clamp(speed * (1.0f + 0.15f * in->axis("Mouse ScrollWheel")), 1.0f, 200.0f);
    object().set_rotation(euler_deg(pitch, yaw, 0));
    Vec3 move = object().forward() * in->axis("Vertical") + object().right() * in->axis("Horizontal");
    if (in->key(platform::input::Key::Space)) move.y += 1;
    if (in->key(platform::input::Key::Shift)) move.y -= 1;
    object().translate(move * speed * dt);
}

}  // namespace quellmir::app::demo
