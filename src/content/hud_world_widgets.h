#pragma once
// The HUD's pieces about the world around the player, beside the layout's own: the word for the
// time of day under the world clock. Built after the HUD and the bot director.
#include "content/hud_layout.h"

namespace quellmir::content {

// Adds "Txt_DayPhase" under the HUD's "Txt_Clock" (it moves with the clock).
void build_world_widgets(const Hud& hud);

}  // namespace quellmir::content
