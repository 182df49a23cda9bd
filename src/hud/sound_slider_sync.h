#pragma once
// Sits on the HUD's sound slider and, in its first frame, shows the master volume that
// UI_Player read from the preference store before that frame, without running the slider's
// handlers (which would store the value again). Then it switches itself off.
#include "platform/scene/component.h"

namespace quellmir::hud {

class SoundSliderSync : public platform::scene::Component {
public:
    void on_frame() override;
};

}  // namespace quellmir::hud
