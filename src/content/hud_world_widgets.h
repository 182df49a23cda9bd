#pragma once
// The HUD's pieces about the world around the player, beside the layout's own: the word for the
// time of day under the world clock. Built after the HUD and the bot director.
#include "content/hud_layout.h"

namespace quellmir {
class MiniMap;
}

namespace quellmir::content {

// Adds "Txt_DayPhase" under the HUD's "Txt_Clock" (it moves with the clock) and the small map.
void build_world_widgets(const Hud& hud);

// "Panel_MiniMap" on the canvas: a face, the player's own mark and heading, the markers' holder
// and the north mark, with the MiniMap on the panel.
MiniMap& build_mini_map(platform::scene::Object& canvas);

}  // namespace quellmir::content
