#pragma once
// The small health bar that floats above bots, cars and buildings (the "Canvas_HP" template,
// cloned as a child of its owner). The owner sets slider_hp and shows the bar on a hit; the
// bar turns to the camera and hides itself a few seconds after it is shown.
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/slider.h"

namespace quellmir {

class UI_HP_Other : public platform::scene::Component {
public:
    float hp = 0;      // carries nothing; the owner drives slider_hp
    float hp_max = 0;  // carries nothing
    platform::scene::Ref<platform::ui::Slider> slider_hp;

    void on_start() override;
    void on_enable() override;
    void on_late_frame() override;

private:
    void Hide();
};

}  // namespace quellmir
