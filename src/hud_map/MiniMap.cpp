/*
 * Redraws the minimap every frame from the scene's players and tagged stations. on_frame finds the
 * local player, takes the heading from the main camera, and passes each thing through marker_for,
 * which finds or builds its widgets, and then place, which positions them with map_point. The seen
 * flags are cleared first and set by place; a marker left unset is hidden as the frame ends.
 * Markers are appended and not erased here, so an index into the list stays valid.
 */
#include "hud_map/MiniMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <limits>
#include <utility>

#include "platform/net/net_view.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/events.h"
#include "platform/ui/rect.h"
#include "player/Player_Status.h"

namespace quellmir {

namespace b = platform::ui::build;
using platform::scene::Object;

namespace {

constexpr std::string_view kFireTag = "Fire";
constexpr std::string_view kMinerTag = "Miner";

struct Look {
    Vec4 colour;
    Vec2 size;
    const char* letter;
    const char* name;
};

Look look_of(MiniMap::Kind k) {
    switch (k) {
        case MiniMap::Kind::Fire: return {{1.0f, 0.5f, 0.1f, 1}, {14, 14}, "F", "Campfire"};
        case MiniMap::Kind::Miner: return {{0.55f, 0.7f, 0.9f, 1}, {14, 14}, "M", "Mine station"};
        case MiniMap::Kind::Player: break;
    }
    // Players get a plain dot: the empty letter makes marker_for skip the letter widget.
    return {{1.0f, 0.88f, 0.2f, 1}, {10, 10}, "", ""};
}

// Height is left out, so a thing directly overhead counts as 0 m away.
float ground_distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The nearest live campfire and mine station to `me` on the ground plane (none where there is
// none). Walking every object of the scene for their tags was most of the map's frame; the
// runtime's tag index holds just the stations.
struct Nearest {
    Object* fire = nullptr;
    Object* miner = nullptr;
};
Object* nearest_with_tag(const platform::scene::Runtime& rt, std::string_view tag, Vec3 me) {
    Object* best = nullptr;
    float best_d = std::numeric_limits<float>::max();
    for (Object* o : rt.tagged(tag)) {
        // A broken or hidden station must not win over a live one farther off.
        if (o->is_template() || !o->active_in_hierarchy() || o->is_destroying()) continue;
        float d = ground_distance(o->position(), me);
        if (d < best_d) {
            best_d = d;
            best = o;
        }
    }
    return best;
}
Nearest nearest_stations(const platform::scene::Runtime& rt, Vec3 me) {
    return {nearest_with_tag(rt, kFireTag, me), nearest_with_tag(rt, kMinerTag, me)};
}

}  // namespace

// Projects the ground offset onto the view's ahead and right axes, then scales it to canvas units.
// With yaw 90, range 120 and radius 64, a thing 60 m toward +x has ahead (1, 0), so p is (0, 60)
// and becomes (0, 32), halfway up. At 240 m it would be (0, 128), which the last step shortens to
// (0, 64) on the rim.
Vec2 MiniMap::map_point(Vec3 me, float yaw_deg, Vec3 at, float range_m, float radius_units) {
    float dx = at.x - me.x, dz = at.z - me.z;
    float y = yaw_deg * kDeg2Rad;
    Vec2 ahead{std::sin(y), std::cos(y)}, right{std::cos(y), -std::sin(y)};
    Vec2 p{dx * right.x + dz * right.y, dx * ahead.x + dz * ahead.y};
    // Written as a negation so that a NaN range is caught along with zero and negative ones before
    // the division.
    if (!(range_m > 0)) return {0, 0};
    p *= radius_units / range_m;
    float len = glm::length(p);
    if (len > radius_units) p *= radius_units / len;
    return p;
}

std::string MiniMap::label_text(const std::string& name, float metres) {
    char buf[32];
    // Only the distance goes through the buffer, where even the largest int fits; the name is
    // joined afterwards, so its length is not limited. 83.6 reads as 84 m.
    std::snprintf(buf, sizeof buf, " \u00b7 %d m", static_cast<int>(std::lround(std::max(metres, 0.0f))));
    return name + buf;
}

// Looks a marker up by kind and view id, or appends one and builds its widgets. A marker whose dot
// is gone does not match, so its thing gets a new one. Use the returned reference before the next
// call, since an append may move the list.
MiniMap::Marker& MiniMap::marker_for(Kind kind, int32_t view_id) {
    for (Marker& m : markers_)
        if (m.kind == kind && m.view_id == view_id && m.dot) return m;
    Object* holder = markers.get();
    Marker& m = markers_.emplace_back();
    m.kind = kind;
    m.view_id = view_id;
    if (!holder) return m;
    Look look = look_of(kind);
    auto& dot = b::image(*holder, std::string("Marker_") + (kind == Kind::Player ? "Player" : look.letter), look.colour);
    b::fixed(dot.object(), b::kCenter, {0, 0}, look.size);
    if (*look.letter) {
        auto& letter = b::text(dot.object(), "Letter", look.letter, 11, platform::ui::TextAlign::MiddleCenter,
                               {0.1f, 0.08f, 0.05f, 1});
        b::stretch(letter.object());
    }
    auto& label = b::text(dot.object(), "Name", "", 14, platform::ui::TextAlign::MiddleLeft);
    b::fixed(label.object(), b::kRight, {0, 0.5f}, {4, 0}, {170, 18});
    label.object().set_active(false);
    m.dot = &dot.object();
    m.label = &label;
    // Hover shows the name; a tap (or click) keeps it shown until the next one, for touch screens
    // that have no hover.
    auto& trigger = dot.object().add<platform::ui::EventTrigger>();
    // The handlers keep an index rather than the address of m, which would dangle once a later
    // append reallocates markers_.
    size_t index = markers_.size() - 1;
    auto find = [this, index]() -> Marker* { return index < markers_.size() ? &markers_[index] : nullptr; };
    trigger.add(platform::ui::kPointerEnter, [find](platform::ui::PointerEventData&) {
        if (Marker* mk = find()) mk->hovered = true;
    });
    trigger.add(platform::ui::kPointerExit, [find](platform::ui::PointerEventData&) {
        if (Marker* mk = find()) mk->hovered = false;
    });
    trigger.add(platform::ui::kPointerClick, [find](platform::ui::PointerEventData&) {
        if (Marker* mk = find()) mk->pinned = !mk->pinned;
    });
    return m;
}

void MiniMap::place(Marker& m, Vec3 me, float yaw, Vec3 at, const std::string& name) {
    Object* dot = m.dot.get();
    if (!dot) return;
    m.seen = true;
    if (!dot->active_self()) dot->set_active(true);
    if (auto* rt = dot->get<platform::ui::RectTransform>())
        rt->anchored_position = map_point(me, yaw, at, range_m, radius_units);
    if (Object* l = m.label ? &m.label->object() : nullptr) {
        bool show = m.hovered || m.pinned;
        if (l->active_self() != show) l->set_active(show);
        // The distance is the true one, not cut at the range: a dot held on the rim can still read
        // 240 m.
        if (show) m.label->text = label_text(name, ground_distance(me, at));
    }
}

void MiniMap::on_frame() {
    auto& rt = runtime();
    // The local player: the copy this peer owns.
    const Player_Status* me = nullptr;
    const std::vector<Player_Status*> players = rt.find_components<Player_Status>();
    for (const Player_Status* ps : players)
        if (!ps->object().is_destroying() && ps->is_mine()) me = ps;
    for (Marker& m : markers_) m.seen = false;
    // What was not placed this frame (a player who left, a campfire broken) is hidden, not
    // destroyed: it comes back as it was if its thing does.
    struct HideUnseen {
        std::vector<Marker>& ms;
        ~HideUnseen() {
            for (Marker& m : ms)
                if (Object* d = m.dot.get(); d && !m.seen && d->active_self()) d->set_active(false);
        }
    } hide{markers_};
    // Leaving here still runs the destructor of hide, and with nothing marked seen, all markers
    // disappear until there is a local player again.
    if (!me) return;
    Vec3 here = me->object().position();
    float yaw = 0;
    if (auto* cam = platform::scene::Camera::main(rt)) {
        Vec3 f = cam->object().rotation() * Vec3(0, 0, 1);
        // A view straight up or down has no ground direction, so yaw stays 0 instead of following
        // rounding noise. A view along +x gives atan2(1, 0), 90 degrees, the convention map_point
        // expects.
        if (f.x * f.x + f.z * f.z > 1e-8f) yaw = std::atan2(f.x, f.z) / kDeg2Rad;
    }
    // The target lies a million metres toward +z, far beyond the default range, so the clamp in
    // map_point puts the letter on the rim.
    if (auto* n = north.get())
        if (auto* r = n->object().get<platform::ui::RectTransform>())
            r->anchored_position = map_point(here, yaw, here + Vec3(0, 0, 1e6f), range_m, radius_units);

    for (const Player_Status* ps : players) {
        if (ps == me || ps->object().is_destroying() || !ps->object().active_in_hierarchy()) continue;
        const auto* v = ps->object().get<platform::net::NetView>();
        place(marker_for(Kind::Player, v ? v->id() : 0), here, yaw, ps->object().position(), ps->player_name);
    }
    Nearest stations = nearest_stations(rt, here);
    // Stations pass view id 0, so each kind reuses one marker, which jumps when another station
    // becomes the nearest and keeps its pinned state.
    for (auto [kind, o] : {std::pair{Kind::Fire, stations.fire}, std::pair{Kind::Miner, stations.miner}})
        if (o) place(marker_for(kind, 0), here, yaw, o->position(), look_of(kind).name);
}

}  // namespace quellmir
