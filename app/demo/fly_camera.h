#pragma once
// A free camera for the demo world: WASD or the arrows move, the right mouse button held turns
// ("Mouse X", "Mouse Y"), the wheel changes speed. Only for looking around before the game's
// own camera rig exists in a scene.
#include "platform/scene/component.h"

namespace quellmir::app::demo {

class FlyCamera : public platform::scene::Component {
public:
    float speed = 12.0f;      // metres per second
    float turn_deg = 2.0f;    // degrees per axis unit
    float yaw = 0, pitch = 0;

    void on_start() override;
    void on_frame() override;
};

}  // namespace quellmir::app::demo
