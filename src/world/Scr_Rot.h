#pragma once
// A spinner: turns its object about its own vertical axis once per physics step, so its rate
// does not depend on the frame rate. Local to each peer; nothing of it travels.
#include "platform/scene/component.h"

namespace quellmir {

class Scr_Rot : public platform::scene::Component {
public:
    static constexpr float kDegreesPerStep = -5;  // 250 degrees a second at 0.02 s a step

    void on_physics_step() override;
};

}  // namespace quellmir
