/*
 * Copies the master volume into the slider on its own object, then disables itself, even if no
 * slider is there.
 */
#include "hud/sound_slider_sync.h"

#include "platform/audio/audio.h"
#include "platform/scene/runtime.h"
#include "platform/ui/slider.h"

namespace quellmir::hud {

void SoundSliderSync::on_frame() {
    if (auto* s = object().get<platform::ui::Slider>())
        s->set_value_without_notify(runtime().service<platform::audio::Audio>().master_volume());
    set_enabled(false);
}

}  // namespace quellmir::hud
