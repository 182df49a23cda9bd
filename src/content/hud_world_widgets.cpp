#include "content/hud_world_widgets.h"

#include "bots/WorldClockLabel.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"

namespace quellmir::content {

namespace b = platform::ui::build;
using platform::scene::Object;
using platform::ui::TextAlign;

void build_world_widgets(const Hud& hud) {
    if (hud.clock_text) {
        // A child of the clock, hanging under its right edge: wherever the layout puts the clock,
        // the word for the time of day comes along, clear of whatever sits beside the clock.
        Object& clock = hud.clock_text->object();
        auto& phase = b::text(clock, "Txt_DayPhase", "", 15, TextAlign::UpperRight);
        b::fixed(phase.object(), b::kBottomRight, b::kTopRight, {0, 0}, {260, 16});
        phase.object().add<WorldClockLabel>().text = &phase;
    }
}

}  // namespace quellmir::content
