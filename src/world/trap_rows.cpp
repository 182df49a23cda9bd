#include "world/trap_rows.h"

#include <utility>

#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "player/Player_Status.h"
#include "player/player_contacts.h"
#include "world/trap_contacts.h"

namespace quellmir {

namespace tc = trap_contacts;
using platform::physics::Collider;

void define_trap_contacts(TrapLaunch launch) {
    auto spring = [](Player_Status&, Collider& other) { tc::spring(other); };
    define_player_contact({tc::kLauncherTag,
                           spring,
                           [launch = std::move(launch)](Player_Status& p, Collider&) {
                               if (launch) launch(p, tc::kLaunchFactor);
                           },
                           {}});
    define_player_contact({tc::kPusherTag,
                           spring,
                           [](Player_Status& p, Collider& other) {
                               if (auto* body = p.rb.get()) tc::push(*body, other);
                           },
                           {}});
    // No clamp: health may go below zero; the player's death check ends it after the frame.
    define_player_contact({tc::kDamageTag, {}, {}, [](Player_Status& p, Collider& other, float step_s) {
                               p.player_hp -= tc::stay_damage(other, step_s);
                           }});
}

}  // namespace quellmir
