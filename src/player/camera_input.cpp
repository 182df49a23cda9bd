#include "player/camera_input.h"

#include "platform/input/input.h"
#include "platform/scene/runtime.h"
#include "player/BtnLookPad.h"

namespace quellmir {

Vec2 camera_look_input(platform::scene::Runtime& rt, bool con_pc) {
    auto& in = rt.service<platform::input::Input>();
    if (con_pc) {
        if (!in.button("Fire2")) return {0, 0};
        return {in.axis("Mouse X"), in.axis("Mouse Y")};
    }
    // A finger on the screen counts as "Fire1", as a mouse press would.
    bool fire1 = in.button("Fire1") || in.touch_count() > 0;
    BtnLookPad* pad = rt.instance<BtnLookPad>();
    if (!fire1 || !pad || !pad->IsPressed()) return {0, 0};
    return pad->LookInput() * kTouchLookScale;
}

}  // namespace quellmir
