// The gathering round of the automation: the nearest tree, chopped, then the nearest rock,
// struck, over and over, each with the keyboard and mouse a player would use. Every gain (the
// score and what went into the bag) is one "auto: gain ..." line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/automation/autopilot.h"
#include "app/automation/bot_player.h"
#include "crafting/Craft_Main.h"
#include "items/Inventory.h"
#include "platform/input/scripted_input.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "player/Player_Status.h"

namespace quellmir::automation {

using platform::input::Key;
using platform::scene::next_frame;
using platform::scene::Object;
using platform::scene::ObjectRef;
using platform::scene::Routine;
using platform::scene::wait_seconds;
using ID = TypeGame::ItemID;

namespace {

// Within this much of a prop's side the tool's blow reaches it.
constexpr float kReachMetres = 0.9f;
constexpr double kWalkLimitS = 25;      // a prop not reached by then is given up
constexpr double kStrikeS = 4;          // blows at one prop before the next
constexpr float kAimToleranceDeg = 12;  // the view is turned again beyond this
constexpr float kStuckStepMetres = 0.15f;
constexpr float kClearMetres = 2.5f;  // free ground between a prop and its neighbours
constexpr int32_t kPickWood = 8;      // what the wooden pick costs

float flat_distance(Vec3 a, Vec3 b) { return glm::length(Vec2(a.x - b.x, a.z - b.z)); }

// How far a prop's side stands from its middle, seen from the ground.
float prop_radius(const Object& o) {
    Vec3 s = o.lossy_scale();
    if (auto* c = o.get<platform::physics::CapsuleCollider>()) return c->radius * std::max(s.x, s.z);
    if (auto* b = o.get<platform::physics::BoxCollider>())
        return 0.5f * std::min(b->size.x * s.x, b->size.z * s.z);
    return 0.5f;
}

std::string pos_text(Vec3 p) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f,%.1f,%.1f", p.x, p.y, p.z);
    return b;
}

std::map<ID, int32_t> holdings() {
    std::map<ID, int32_t> out;
    Inventory* inv = Inventory::In();
    for (int32_t i = 0; inv && i < Inventory::kSlotCount; ++i)
        if (Slot_Item* s = inv->slot(i); s && !s->empty() && s->itemValue > 0) out[s->itemID] += s->itemValue;
    return out;
}

}  // namespace

Player_Status* BotPlayer::me() const {
    Inventory* inv = Inventory::In();
    Object* o = inv ? inv->player_.get() : nullptr;
    return o ? o->get<Player_Status>() : nullptr;
}

Object* BotPlayer::nearest_prop(const char* tag) const {
    Vec3 at = player_position();
    auto& rt = runtime();
    // A prop with another one close beside it takes blows meant for the first: the lone ones
    // come first.
    auto alone = [&](const Object& o) {
        for (const char* other : {"Wood", "Ston", "Water"})
            for (Object* n : rt.find_all_with_tag(other))
                if (n != &o && flat_distance(n->position(), o.position()) <
                                   prop_radius(o) + prop_radius(*n) + kClearMetres)
                    return false;
        return true;
    };
    Object* best = nullptr;
    bool best_alone = false;
    for (Object* o : rt.find_all_with_tag(tag)) {
        if (!o->active_in_hierarchy() || o->is_destroying()) continue;
        if (std::find(given_up_.begin(), given_up_.end(), ObjectRef(o)) != given_up_.end()) continue;
        bool a = alone(*o);
        if (!best || (a && !best_alone) ||
            (a == best_alone && flat_distance(o->position(), at) < flat_distance(best->position(), at))) {
            best = o;
            best_alone = a;
        }
    }
    return best;
}

float BotPlayer::turn_towards(Vec3 target) const {
    platform::Camera* cam = platform::Camera::main(runtime());
    if (!cam) return 0;
    Vec3 f = cam->object().forward();
    Vec3 p = player_position();
    float heading = std::atan2(f.x, f.z) * kRad2Deg;
    float wanted = std::atan2(target.x - p.x, target.z - p.z) * kRad2Deg;
    return std::remainder(wanted - heading, 360.0f);
}

std::optional<Vec2> BotPlayer::screen_point(Vec3 world) const {
    platform::Camera* cam = platform::Camera::main(runtime());
    if (!cam) return std::nullopt;
    const Object& o = cam->object();
    Vec3 d = world - o.position();
    float z = glm::dot(d, o.forward());
    if (z < 0.1f) return std::nullopt;
    Vec2 screen = runtime().service<platform::ui::EventSystem>().screen_size();
    float tan_half = std::tan(0.5f * cam->field_of_view_deg * kDeg2Rad);
    float aspect = screen.y > 0 ? screen.x / screen.y : 1;
    float nx = glm::dot(d, o.right()) / (z * tan_half * aspect);
    float ny = glm::dot(d, o.up()) / (z * tan_half);
    Vec2 px{(nx + 1) * 0.5f * screen.x, (ny + 1) * 0.5f * screen.y};
    if (px.x < 0 || px.y < 0 || px.x > screen.x || px.y > screen.y) return std::nullopt;
    return px;
}

Routine BotPlayer::gather_round() {
    platform::input::ScriptedInput& k = *keys;
    co_await wait_seconds(kSettleS);
    aim_ = find_aim_spot();
    k.move_pointer(aim_);
    co_await next_frame();
    for (;;) {
        for (const char* tag : {"Wood", "Ston"}) {
            Object* found = nearest_prop(tag);
            if (!found) {
                say(std::string("no ") + tag + " left to reach");
                given_up_.clear();
                co_await wait_seconds(1);
                continue;
            }
            ObjectRef prop(found);
            const float reach = prop_radius(*found) + kReachMetres;
            say(std::string("walks to=") + tag + " at=" + pos_text(found->position()));

            // The way there: the view turned towards it, then forward; against something in
            // between, a step to the side.
            const double give_up_at = runtime().time() + kWalkLimitS;
            Vec3 last = player_position();
            int stuck = 0;
            bool reached = false;
            while (prop && runtime().time() < give_up_at) {
                Vec3 target = prop->position();
                if (flat_distance(player_position(), target) <= reach) {
                    reached = true;
                    break;
                }
                float turn = turn_towards(target);
                if (std::abs(turn) > kAimToleranceDeg) {
                    k.release(Key::W);
                    float dx = turn < 0 ? -kTurnPixels : kTurnPixels;
                    int frames = static_cast<int>(std::abs(turn) / kTurnDegreesPerFrame);
                    k.press(Key::Alt);
                    Vec2 p = aim_;
                    for (int i = 0; i < frames; ++i) {
                        p.x += dx;
                        k.move_pointer(p);
                        co_await next_frame();
                    }
                    k.release(Key::Alt);
                    k.move_pointer(aim_);
                }
                k.press(Key::W);
                co_await wait_seconds(0.25);
                Vec3 now = player_position();
                if (flat_distance(now, last) < kStuckStepMetres) {
                    // Pressed against the prop itself counts as there.
                    if (flat_distance(now, target) <= reach + 0.6f) {
                        reached = true;
                        break;
                    }
                    ++stuck;
                    k.release(Key::W);
                    Key side = stuck % 2 ? Key::D : Key::A;
                    k.press(side);
                    co_await wait_seconds(0.6);
                    k.release(side);
                }
                last = player_position();
            }
            k.release(Key::W);
            co_await next_frame();
            if (!reached || !prop) {
                say(std::string("gave up on ") + tag);
                given_up_.push_back(prop);
                continue;
            }

            // The blows: the tool for the job in hand, the mouse on the prop so the player
            // faces it, and the use button held.
            k.tap(static_cast<Key>(static_cast<int>(Key::Digit1) + tool_slot(tag)));
            co_await wait_seconds(0.3);
            if (auto at = screen_point(prop->position() + Vec3(0, 0.5f, 0));
                at && !runtime().service<platform::ui::EventSystem>().hit_test(*at))
                k.move_pointer(*at);
            co_await wait_seconds(0.2);
            k.press(Key::Ctrl);
            Player_Status* ps = me();
            float score = ps ? ps->player_score : 0;
            auto before = holdings();
            for (double until = runtime().time() + kStrikeS; runtime().time() < until && prop;) {
                co_await next_frame();
                ps = me();
                if (!ps || ps->player_score <= score) continue;
                score = ps->player_score;
                auto after = holdings();
                std::string items;
                for (auto& [id, n] : after) {
                    int32_t was = before.count(id) ? before[id] : 0;
                    if (n > was)
                        items += " " + std::string(TypeGame::name_of(id)) + "+" + std::to_string(n - was);
                }
                before = std::move(after);
                say("gain score=" + std::to_string(static_cast<int>(score)) + items);
            }
            k.release(Key::Ctrl);
            k.move_pointer(aim_);
            co_await wait_seconds(0.2);

            // Rock needs a pick: the first one is made from the chopped wood and dragged to
            // the hot bar (in place of the torch).
            if (tag == std::string("Wood") && !has_pick())
                if (Inventory* inv = Inventory::In(); inv && inv->getValueItem(ID::Item_Wood) >= kPickWood)
                    if (Craft_Main* craft = runtime().find_component<Craft_Main>()) {
                        // As the panel's own buttons do: it opens on its mode, the recipe is
                        // made, and Escape closes it again.
                        craft->get_mode("craft");
                        craft->CrafItem(ID::Tool_Dig0);
                        co_await next_frame();
                        k.tap(Key::Escape);
                        co_await wait_seconds(0.2);
                        int32_t at = -1;
                        for (int32_t i = 0; i < Inventory::kSlotCount && at < 0; ++i)
                            if (Slot_Item* sl = inv->slot(i);
                                sl && sl->itemID == ID::Tool_Dig0 && sl->itemValue > 0)
                                at = i;
                        say(at < 0 ? std::string("crafting a pick made nothing")
                                   : "crafted item=Tool_Dig0 slot=" + std::to_string(at));
                        if (at >= Inventory::kHotBarSlots) {
                            start_drag(at, kPlaceSlot);
                            while (dragging_) co_await next_frame();
                            Slot_Item* hot = inv->slot(kPlaceSlot);
                            if (!hot || hot->itemID != ID::Tool_Dig0)
                                say("could not drag Tool_Dig0 to the hot bar");
                        }
                    }
        }
    }
}

bool BotPlayer::has_pick() const {
    Inventory* inv = Inventory::In();
    for (ID id : {ID::Tool_Dig0, ID::Tool_Dig1, ID::Tool_Dig2, ID::Tool_Dig3, ID::Tool_Dig4})
        if (inv && inv->getValueItem(id) > 0) return true;
    return false;
}

// The hot-bar slot of the best tool for a prop: a pick for rock, an axe for trees, else the
// first slot (the starter kit's axe).
int32_t BotPlayer::tool_slot(const char* tag) const {
    Inventory* inv = Inventory::In();
    const std::string want = tag == std::string("Ston") ? "Tool_Dig" : "Tool_Axe";
    for (int32_t i = 0; inv && i < Inventory::kHotBarSlots; ++i)
        if (Slot_Item* s = inv->slot(i);
            s && !s->empty() && std::string(TypeGame::name_of(s->itemID)).rfind(want, 0) == 0)
            return i;
    for (int32_t i = 0; inv && i < Inventory::kHotBarSlots; ++i)
        if (Slot_Item* s = inv->slot(i);
            s && !s->empty() && std::string(TypeGame::name_of(s->itemID)).rfind("Tool_Axe", 0) == 0)
            return i;
    return 0;
}

}  // namespace quellmir::automation
