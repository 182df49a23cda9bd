#pragma once
// The HUD's small map of what is around the local player, turned with the camera so that up is
// where the view looks: the other players of the room (their names on hover or a tap, with the
// distance), the nearest campfire and the nearest mine station. Whatever lies beyond the map's
// range sits on its rim in its direction, so a friend across the island is always pointed to.
// Local to each peer; reads the players and the stations' tags.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/graphics.h"

namespace quellmir {

class MiniMap : public platform::scene::Component {
public:
    enum class Kind { Player, Fire, Miner };

    float range_m = 120;      // what the rim stands for, metres from the player
    float radius_units = 64;  // the rim's distance from the middle, canvas units
    platform::scene::ObjectRef markers;  // the holder the markers are made in (the map's face)
    platform::scene::Ref<platform::ui::Text> north;  // "N", kept on the rim toward north

    // One thing on the map.
    struct Marker {
        Kind kind = Kind::Player;
        int32_t view_id = 0;  // the player's networked object, for players
        platform::scene::ObjectRef dot;
        platform::scene::Ref<platform::ui::Text> label;
        bool pinned = false;  // a tap keeps the name shown until the next tap
        bool hovered = false;
        bool seen = false;    // placed in this frame
    };

    // Where a thing at `at` shows on the map of a player at `me` looking along yaw_deg (0 is +z,
    // positive turns toward +x): up on the map is ahead, right is to the right, one metre is
    // radius_units / range_m, and anything beyond the range lies on the rim.
    static Vec2 map_point(Vec3 me, float yaw_deg, Vec3 at, float range_m, float radius_units);
    // "Mira · 84 m".
    static std::string label_text(const std::string& name, float metres);

    const std::vector<Marker>& shown() const { return markers_; }

    void on_frame() override;

private:
    Marker& marker_for(Kind kind, int32_t view_id);
    void place(Marker& m, Vec3 me, float yaw, Vec3 at, const std::string& name);

    std::vector<Marker> markers_;
};

}  // namespace quellmir
