/*
 * Drives one bot: timers pick where it walks and notice its death, each frame moves it, and
 * contacts raise its attack pose or run a handler looked up by the other object's tag. Get_Target,
 * wander and on_trigger_enter set vector3Ran, the point on_frame walks to; while target still
 * resolves, on_frame keeps that point on the player. No method here lowers hp itself: check_Dead
 * only turns hp at or below zero into a "Del" call, and Del refills it. The director has to exist
 * before its bots, because on_create registers a bot only when it finds one.
 */
#include "bots/AI_Move.h"

#include <algorithm>
#include <cmath>

#include "animation/params.h"
#include "bots/NetworkMoveBots.h"
#include "bots/bot_contacts.h"
#include "bots/map_bounds.h"
#include "hud/UI_HP_Other.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/scene/runtime.h"
#include "player/Player_Status.h"

namespace quellmir {

namespace net = platform::net;
namespace physics = platform::physics;
using platform::scene::Object;

namespace {

constexpr const char* kPlayerTag = "Player";
constexpr const char* kBarTemplate = "Canvas_HP";
constexpr double kFirstTarget_s = 5;
constexpr double kDeathCheckFirst_s = 1;
constexpr double kDeathCheckPeriod_s = 2;

// A step that would reach or pass the goal returns the goal itself, so the bot never overshoots.
// The second test keeps a near-zero distance out of the division. With 10 units to go and max_step
// 0.5, d is scaled by 0.05.
Vec3 move_towards(Vec3 from, Vec3 to, float max_step) {
    Vec3 d = to - from;
    float dist = glm::length(d);
    if (dist <= max_step || dist < 1e-6f) return to;
    return from + d * (max_step / dist);
}

// A turn about the vertical toward d; atan2(0, 0) is 0, so a bot standing on its point faces yaw 0.
Quat facing(Vec3 d) { return glm::angleAxis(std::atan2(d.x, d.z), Vec3(0, 1, 0)); }

}  // namespace

bool AI_Move::is_mine() const {
    const auto* v = net::net_view(*this);
    return v ? v->is_mine() : true;
}

void AI_Move::set_attack(bool on) {
    if (auto* a = anim.get()) a->SetBool(anim_param::kAtk, on);
}

void AI_Move::on_create() {
    auto& rt = runtime();
    Object& self = object();
    // Both lists grow together, so one index means the same bot in each; the director's stream
    // falls back on new_pos[i] when bots[i] is gone.
    if (NetworkMoveBots* d = NetworkMoveBots::In()) {
        d->bots.emplace_back(&self);
        d->new_pos.push_back(self.position());
    }
    anim = self.get_in_children<platform::scene::Animator>(true);
    // The holder sits at the origin, so the spawn position read as a local one is the same place.
    if (Object* holder = rt.find_with_tag(kHolderTag); holder && holder != &self)
        self.set_parent(holder, false);
    hp = hpmax;
    if (showHP) {
        if (Object* tpl = rt.load(kBarTemplate)) {
            Object& bar = rt.clone(*tpl, &self);
            bar.set_local_position(kBarOffset);
            bar.set_local_rotation(quat_identity());
            ui_hp = &bar;
        }
    }
    // The integer draw leaves out its upper bound, so it gives 5 to 9.
    target_period_s_ = 10 + rt.random().range(5, 10);
    every("Get_Target", kFirstTarget_s, target_period_s_, [this] { Get_Target(); });
    every("check_Dead", kDeathCheckFirst_s, kDeathCheckPeriod_s, [this] { check_Dead(); });
    sensor = self.get_in_children<physics::Sensor>(true);
    // The name must match the one that check_Dead and the director's sweep pass to call_all.
    if (auto* v = net::net_view(*this)) v->bind("Del", this, &AI_Move::Del);
}

void AI_Move::Get_Target() {
    // Comes before the master check so that every peer drops the pose; on_trigger_exit does not
    // lower it.
    set_attack(false);
    auto& network = net::network(runtime());
    if (!network.in_room() || !network.is_master()) return;
    if (aimode != AIMode::Animal) {
        Object* nearest = nullptr;
        if (auto* s = sensor.get()) {
            s->refresh();
            // A player in its spawn grace is passed over: the next one in range is hunted.
            nearest = s->nearest(kPlayerTag, &Player_Status::spared);
        }
        if (nearest) {
            target = nearest;
            vector3Ran = nearest->position();
            return;
        }
        // If the old target stayed, on_frame would overwrite the wander point with that player's
        // position.
        target = nullptr;
    }
    wander();
}

void AI_Move::wander() {
    // The size is used as half extents, its y running along world z: (100, 80) gives x from -100
    // to 100 and z from -80 to 80. Without a map size the point is the origin.
    Vec2 half = bots::map_size().value_or(Vec2(0, 0));
    auto& rnd = runtime().random();
    float x = rnd.range(-half.x, half.x);
    float z = rnd.range(-half.y, half.y);
    vector3Ran = Vec3(x, 0, z);
}

void AI_Move::on_frame() {
    // A hidden bar is skipped because UpDateHP would switch it on; the first damage does that.
    if (Object* bar = ui_hp.get(); bar && bar->active_self()) UpDateHP();
    Object& self = object();
    bool mine = is_mine();
    if (mine) {
        if (Object* t = target.get()) vector3Ran = t->position();
        float dt = runtime().delta_time();
        Vec3 pos = move_towards(self.position(), vector3Ran, speed * dt);
        // The turn closes a share of the remaining angle: about a sixth per frame at 60 frames a
        // second, all of it once dt reaches 0.1 s.
        Quat rot = glm::slerp(self.rotation(), facing(vector3Ran - pos), std::clamp(dt * 10, 0.0f, 1.0f));
        self.set_pose(pos, rot);
    }
    // Read back after the move and on every peer, so streamed copies are held inside the map too.
    Vec3 p = self.position();
    Vec3 c = bots::clamp_to_map(p, bots::map_size());
    if (c != p) self.set_position(c);
    // Copies elsewhere follow the stream, so only the owner's body falls and is pushed; the flag
    // follows the room master as it changes.
    if (auto* body = self.get<physics::Body>()) body->kinematic = !mine;
}

void AI_Move::UpDateHP() {
    Object* bar = ui_hp.get();
    if (!bar) return;
    if (!bar->active_self()) bar->set_active(true);
    if (auto* view = bar->get<UI_HP_Other>())
        if (auto* slider = view->slider_hp.get())
            slider->set_value_without_notify(hpmax > 0 ? std::clamp(hp / hpmax, 0.0f, 1.0f) : 0.0f);
}

void AI_Move::check_Dead() {
    // Tests this peer's own hp, so any peer can report the death, not just the owner.
    if (hp > 0) return;
    set_attack(false);
    if (auto* v = net::net_view(*this))
        v->call_all("Del");
    else
        Del();
}

void AI_Move::Del() {
    // Refilled before the ownership test, since each peer keeps its own health; other peers get
    // the new place from the position stream. With no spawn point the bot revives where it stands.
    hp = hpmax;
    if (!is_mine()) return;
    if (NetworkMoveBots* d = NetworkMoveBots::In()) {
        if (auto at = d->random_begin_zombie()) {
            object().set_position(*at);
            // A fall that sent the bot back must not carry on from the spawn point.
            if (auto* body = object().get<physics::Body>()) body->velocity = Vec3(0, 0, 0);
        }
    }
    hp = hpmax;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] contacts

AI_Move::Visitor* AI_Move::visitor(const physics::Collider& other) {
    // The result points into the vector, so it holds only until an entry is added or erased.
    for (auto& v : contacts_.visitors)
        if (v.collider == other.handle()) return &v;
    return nullptr;
}

void AI_Move::on_trigger_enter(physics::Collider& other) {
    Visitor* v = visitor(other);
    if (!v) v = &contacts_.visitors.emplace_back(Visitor{other.handle()});
    // The first of our colliders finds 0 and goes on; the second finds 1 and stops here. Two exits
    // then count 2, 1, 0, and the last erases the entry.
    if (v->inside++ > 0) return;  // already touching our other collider
    Object& o = other.object();
    if (o.tag() == kPlayerTag) {
        if (Player_Status::spared(o)) return;
        set_attack(true);
        target = &o;
        vector3Ran = o.position();
        return;
    }
    if (const BotContactRow* row = find_bot_contact(o.tag()); row && row->trigger_enter)
        row->trigger_enter(*this, other, runtime().fixed_step());
}

void AI_Move::on_trigger_stay(physics::Collider& other) {
    Visitor* v = visitor(other);
    // The second collider's report in the same step ends here; otherwise the handler would run
    // twice, each time with a full fixed step. last_stay_step starts at the largest value, so a
    // stay at step 0 still counts.
    if (!v || v->last_stay_step == contacts_.step) return;
    v->last_stay_step = contacts_.step;
    if (const BotContactRow* row = find_bot_contact(other.object().tag()); row && row->trigger_stay)
        row->trigger_stay(*this, other, runtime().fixed_step());
}

void AI_Move::on_trigger_exit(physics::Collider& other) {
    auto& vs = contacts_.visitors;
    for (size_t i = 0; i < vs.size(); ++i) {
        if (vs[i].collider != other.handle()) continue;
        if (--vs[i].inside <= 0) vs.erase(vs.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void AI_Move::on_collision_stay(physics::Collider& other) {
    if (const BotContactRow* row = find_bot_contact(other.object().tag()); row && row->collision_stay)
        row->collision_stay(*this, other, runtime().fixed_step());
}

}  // namespace quellmir
