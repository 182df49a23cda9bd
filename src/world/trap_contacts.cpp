/*
 * Looks up from the touched collider for the trap's component; only spring checks the tag, so
 * callers of push and stay_damage must have matched it already.
 */
#include "world/trap_contacts.h"

#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "world/Home_Status.h"
#include "world/Trap_Forwerd.h"
#include "world/Trap_UP.h"

namespace quellmir::trap_contacts {

bool spring(platform::physics::Collider& other) {
    const auto& o = other.object();
    if (o.tag() == kLauncherTag) {
        // The assignment's own value is returned, so a plate already moving out reports true too.
        if (auto* t = o.get_in_parent<Trap_UP>()) return t->trap_on = true;
    } else if (o.tag() == kPusherTag) {
        // The pusher's plate starts on entry like the launcher's, so the shove is visible.
        if (auto* t = o.get_in_parent<Trap_Forwerd>()) return t->trap_on = true;
    }
    return false;
}

void push(platform::physics::Body& body, const platform::physics::Collider& other) {
    body.add_force(other.object().forward() * kPushImpulse, platform::physics::ForceMode::Impulse);
}

float stay_damage(const platform::physics::Collider& other, float step_s) {
    const auto* home = other.object().get_in_parent<Home_Status>();
    // With atk 50 and a 0.02 s step: 0.1 * 50 * 0.02 = 0.1 health.
    return home ? kPlayerDamageShare * home->atk * step_s : 0;
}

}  // namespace quellmir::trap_contacts
