/*
 * Counts how many of the player's colliders touch each trap volume, so a launcher or pusher acts
 * once per visit and damage lands at most once per step. The owning peer alone is launched, pushed
 * or hurt, while the trap is sprung on other copies too.
 */
#include "world/Player_Trap.h"

#include "platform/net/net_view.h"
#include "platform/physics/collider.h"
#include "platform/scene/runtime.h"
#include "world/trap_contacts.h"

namespace quellmir {

namespace tc = trap_contacts;

bool Player_Trap::is_mine() const {
    const auto* view = platform::net::net_view(*this);
    return !view || view->is_mine();
}

void Player_Trap::on_create() {
    if (!rb) rb = object().get_in_children<platform::physics::Body>(true);
}

Player_Trap::Visitor* Player_Trap::visitor(const platform::physics::Collider& other) {
    for (auto& v : contacts_.visitors)
        if (v.collider == other.handle()) return &v;
    return nullptr;
}

void Player_Trap::on_trigger_enter(platform::physics::Collider& other) {
    Visitor* v = visitor(other);
    if (!v) v = &contacts_.visitors.emplace_back(Visitor{other.handle()});
    if (v->inside++ > 0) return;  // already touching another of the player's colliders

    const std::string& tag = other.object().tag;
    // Other tags return here but keep their visitor entry, without which the stay handler would
    // deal no damage.
    if (tag != tc::kLauncherTag && tag != tc::kPusherTag) return;
    tc::spring(other);
    if (!is_mine()) return;
    if (tag == tc::kLauncherTag) {
        if (launch) launch(object(), tc::kLaunchFactor);
    } else if (auto* body = rb.get()) {
        tc::push(*body, other);
    }
}

void Player_Trap::on_trigger_stay(platform::physics::Collider& other) {
    Visitor* v = visitor(other);
    // Two colliders in one volume bring two stays per step; the second finds the step marked and
    // adds nothing.
    if (!v || v->last_stay_step == contacts_.step) return;
    v->last_stay_step = contacts_.step;
    if (!is_mine() || other.object().tag != tc::kDamageTag) return;
    float damage = tc::stay_damage(other, runtime().fixed_step());
    if (damage != 0 && hurt) hurt(object(), damage);
}

void Player_Trap::on_trigger_exit(platform::physics::Collider& other) {
    auto& vs = contacts_.visitors;
    for (size_t i = 0; i < vs.size(); ++i) {
        if (vs[i].collider != other.handle()) continue;
        // With two colliders inside, the first exit leaves 1; the second erases the entry, so a
        // later enter counts as a new visit.
        if (--vs[i].inside <= 0) vs.erase(vs.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

}  // namespace quellmir
