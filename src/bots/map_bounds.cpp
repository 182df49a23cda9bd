#include "bots/map_bounds.h"

#include <algorithm>
#include <cmath>

#include "hud/UI_Player.h"

namespace quellmir::bots {

std::optional<Vec2> map_size() {
    if (UI_Player* hud = UI_Player::In()) return hud->Map_Size;
    return std::nullopt;
}

Vec3 clamp_to_map(Vec3 p, const std::optional<Vec2>& size) {
    if (size) {
        // std::clamp needs lo <= hi; a map authored with a negative extent must not break that.
        float hx = std::abs(size->x), hz = std::abs(size->y);
        p.x = std::clamp(p.x, -hx, hx);
        p.z = std::clamp(p.z, -hz, hz);
    }
    p.y = std::clamp(p.y, kMinHeight, kMaxHeight);
    return p;
}

}  // namespace quellmir::bots
