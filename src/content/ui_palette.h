#pragma once
// The colours the game's screens share, so the name scene, the lobby and the HUD look like one game.
#include "platform/math.h"

namespace quellmir::content::palette {

inline constexpr Vec4 kPanel{0.12f, 0.13f, 0.16f, 0.88f};
inline constexpr Vec4 kButton{0.93f, 0.90f, 0.80f, 1};

}  // namespace quellmir::content::palette
