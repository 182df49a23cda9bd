#pragma once
// One entry of the room score table: a player's name, truncated score and team colour.
#include <cstdint>
#include <string>

#include "platform/math.h"

namespace quellmir {

struct Table_score {
    std::string info_player;
    int32_t score = 0;
    Vec4 color{1, 1, 1, 1};  // carried with the entry; no row shows it
};

}  // namespace quellmir
