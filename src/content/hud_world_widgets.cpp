#include "content/hud_world_widgets.h"

#include "bots/WorldClockLabel.h"
#include "content/hud_fit.h"
#include "hud_map/MiniMap.h"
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
        b::fixed(phase.object(), b::kBottomRight, b::kTopRight, {0, 0}, {180, 16});
        phase.object().add<WorldClockLabel>().text = &phase;
    }
    if (hud.canvas) build_mini_map(*hud.canvas);
}

MiniMap& build_mini_map(Object& canvas) {
    // Top right, left of the room score table and under the clock: the corner a player glances
    // at for the time already, clear of the vitals, the chat, the station buttons and the sticks.
    Object& panel = b::node(canvas, "Panel_MiniMap");
    b::fixed(panel, b::kTopRight, {-242, -70}, {150, 150});
    auto& face = b::image(panel, "Face", {0.05f, 0.08f, 0.06f, 0.55f});
    b::stretch(face.object());
    face.raycast_target = false;  // only the markers take the pointer
    auto& ahead = b::image(panel, "Ahead", {1, 1, 1, 0.35f});
    b::fixed(ahead.object(), b::kCenter, {0.5f, 0}, {0, 6}, {2, 18});
    ahead.raycast_target = false;
    auto& self = b::image(panel, "Self", {1, 1, 1, 1});
    b::fixed(self.object(), b::kCenter, {0, 0}, {8, 8});
    self.raycast_target = false;
    Object& markers = b::node(panel, "Markers");
    auto& north = b::text(panel, "North", "N", 14, TextAlign::MiddleCenter, {0.9f, 0.3f, 0.3f, 1});
    b::fixed(north.object(), b::kCenter, {0, 0}, {16, 16});
    auto& map = panel.add<MiniMap>();
    map.markers = &markers;
    map.north = &north;
    // A phone held upright has the vitals across the top: the map goes under the score table,
    // right of the chat, above the room's buttons.
    if (auto* fit = canvas.get<HudFit>()) fit->tall.push_back({&panel, b::kTopRight, {-12, -230}, {150, 150}, false});
    return map;
}

}  // namespace quellmir::content
