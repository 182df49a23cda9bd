#include "hud/UI_HP_Other.h"

#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir {

// Every showing schedules its own hide and none is ever cancelled: a hide from an earlier
// showing may take the bar down before a later showing's five seconds are up.
void UI_HP_Other::on_start() {
    after("Hide", 2, [this] { Hide(); });
}

void UI_HP_Other::on_enable() {
    after("Hide", 5, [this] { Hide(); });
}

void UI_HP_Other::on_late_frame() {
    if (auto* cam = platform::scene::Camera::main(runtime())) object().look_at(cam->object().position());
}

void UI_HP_Other::Hide() { object().set_active(false); }

}  // namespace quellmir
