#include "world/Car_Status.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "hud/UI_HP_Other.h"
#include "hud/UI_Player.h"
#include "platform/log/log.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/net/stream.h"
#include "platform/physics/collider.h"
#include "platform/scene/runtime.h"
#include "platform/ui/slider.h"
#include "world/car_contacts.h"

namespace quellmir {

namespace {
constexpr const char* kBarTemplate = "Canvas_HP";
// What a ram shows its effect on.
constexpr std::array<std::string_view, 6> kRammed{"Player", "Car", "Home", "Wood", "Ston", "Zombie"};
}  // namespace

int32_t Car_Status::getAtt(TypeGame::Item_Att name) const {
    const Item_Data* d = item_data.get();
    return d ? d->getAtt(name) : 0;
}

bool Car_Status::is_mine() const {
    const platform::net::NetView* v = platform::net::net_view(*this);
    return v ? v->is_mine() : true;
}

void Car_Status::on_create() {
    rb = object().get<platform::physics::Body>();
    item_data = object().get<Item_Data>();
    // The item's hp is both the health and the ramming strength; its atk is deliberately unread.
    hp = hpmax = static_cast<float>(getAtt(TypeGame::Item_Att::hp));
    atk = static_cast<float>(getAtt(TypeGame::Item_Att::hp));

    auto& rt = runtime();
    if (platform::scene::Object* tpl = rt.load(kBarTemplate)) {
        float s = object().local_scale().x;
        // A car authored with no scale must not put a bar at infinity.
        if (!(std::fabs(s) > 1e-6f) || !std::isfinite(s)) s = 1;
        platform::scene::Object& bar = rt.clone_at(*tpl, object().position(), quat_identity());
        bar.set_local_scale(Vec3(1 / s));
        bar.set_parent(&object(), false);
        bar.set_local_position({0, kBarHeight / s, 0});
        bar.set_local_rotation(quat_identity());
        ui_hp = &bar;
    }
}

void Car_Status::UpDateHP() {
    ui_hp.set_active(true);
    platform::scene::Object* bar = ui_hp.get();
    auto* hp_bar = bar && bar->active_self() ? bar->get<UI_HP_Other>() : nullptr;
    if (platform::ui::Slider* slider = hp_bar ? hp_bar->slider_hp.get() : nullptr) {
        // A car whose item has no hp has hpmax 0: show it empty rather than divide by 0.
        slider->value = hpmax > 0 ? std::clamp(hp / hpmax, 0.0f, 1.0f) : 0;
    }
    // Only the owner removes: a copy elsewhere may hold stale health until the next stream value.
    if (hp < 0 && !object().is_destroying()) {
        auto* view = platform::net::net_view(*this);
        if (!view || view->is_mine()) {
            if (view && view->is_networked())
                platform::net::network(runtime()).destroy(*view);
            else
                runtime().destroy(&object());
        }
    }
}

void Car_Status::on_physics_step() {
    // The owner simulates the car; every other copy is placed by the network, and gravity or
    // wheels pulling at it between updates would only fight that pose.
    if (auto* b = rb.get()) b->kinematic = !is_mine();
}

void Car_Status::follow_synced_motion() {
    // A copy's body does not move by itself, so its velocity is the motion the network gives
    // it: what rams and hurts on this peer is how fast the car is seen to go here.
    platform::physics::Body* b = rb.get();
    Vec3 p = object().position();
    float dt = runtime().delta_time();
    if (b && state_.have_last && dt > 0) {
        Vec3 d = p - state_.last_pos;
        const auto* view = platform::net::net_view(*this);
        float jump = view ? view->teleport_distance : 10.0f;
        // A jump to a far pose is a correction, not a speed.
        b->velocity = glm::length(d) > jump ? Vec3(0) : d / dt;
    }
    state_.last_pos = p;
    state_.have_last = true;
}

void Car_Status::on_frame() {
    if (!is_mine())
        follow_synced_motion();
    else
        state_.have_last = false;
    if (auto* b = rb.get()) speed = glm::length(b->velocity);

    Vec3 p = object().position();
    Vec3 c = p;
    if (UI_Player* hud = UI_Player::In()) {
        c.x = std::clamp(p.x, -hud->Map_Size.x, hud->Map_Size.x);
        c.z = std::clamp(p.z, -hud->Map_Size.y, hud->Map_Size.y);
    }
    c.y = std::clamp(p.y, 0.0f, kMapTop);
    if (c == p) return;
    object().set_position(c);
    if (!is_mine()) {
        state_.last_pos = c;
        return;
    }
    // The edge holds the car like a wall: what drove it past the edge goes, or it would keep
    // gaining speed against the edge (falling into the sea, say) and ram with it.
    if (auto* b = rb.get()) {
        for (int axis = 0; axis < 3; ++axis) {
            float pushed = c[axis] - p[axis];
            if (pushed != 0 && b->velocity[axis] * pushed < 0) b->velocity[axis] = 0;
        }
        speed = glm::length(b->velocity);
    }
}

void Car_Status::show_hit(const platform::physics::Collider& other) {
    if (!(speed > kHitSpeed) || pending("delayhitcar")) return;
    const std::string& tag = other.object().tag();
    if (std::find(kRammed.begin(), kRammed.end(), tag) == kRammed.end()) return;
    after("delayhitcar", kHitSpacing_s, [this] { delayhitcar(); });
    platform::scene::Object* tpl = carhit.get();
    if (!tpl) return;
    auto& rt = runtime();
    platform::scene::Object& fx = rt.clone_at(*tpl, object().position(), quat_identity());
    rt.destroy_after(&fx, kHitEffectLife_s);
}

platform::scene::Handle Car_Status::visitor_key(const platform::physics::Collider& other) {
    // A thing that moves is one visitor however many colliders its body carries.
    const platform::physics::Body* b = other.attached_body();
    return b ? b->handle() : other.handle();
}

void Car_Status::on_trigger_enter(platform::physics::Collider& other) {
    auto& vs = state_.visitors;
    platform::scene::Handle key = visitor_key(other);
    auto it = std::find_if(vs.begin(), vs.end(), [&](const Visitor& v) { return v.collider == key; });
    if (it == vs.end()) it = vs.insert(vs.end(), Visitor{key});
    if (it->inside++ > 0) return;  // already touching another of the car's colliders

    show_hit(other);
    if (!is_mine()) return;
    const CarContactRow* row = find_car_contact(other.object().tag());
    if (row && row->enter_owner) row->enter_owner(*this, other, runtime().fixed_step());
}

void Car_Status::on_trigger_exit(platform::physics::Collider& other) {
    auto& vs = state_.visitors;
    platform::scene::Handle key = visitor_key(other);
    for (size_t i = 0; i < vs.size(); ++i) {
        if (vs[i].collider != key) continue;
        if (--vs[i].inside <= 0) vs.erase(vs.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void Car_Status::on_stream(platform::net::Stream& s) {
    if (s.is_writing()) {
        s.send(hp);
        s.send(speed);
        return;
    }
    // Received values only replace the fields: they never show the bar or remove the car.
    for (float* field : {&hp, &speed}) {
        auto v = s.receive<float>();
        if (!v) return;
        if (!std::isfinite(*v)) {
            platform::log::error("Car_Status: state stream of '" + object().name +
                                 "' carries a value that is not finite; rest kept");
            return;
        }
        *field = *v;
    }
}

}  // namespace quellmir
