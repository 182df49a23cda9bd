#include "world/trap_rows.h"

#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "player/Player_MoveRigi.h"
#include "player/Player_Status.h"
#include "player/player_contacts.h"
#include "world/trap_contacts.h"

namespace quellmir {

namespace tc = trap_contacts;
using platform::physics::Body;
using platform::physics::Collider;

namespace {

// The movement controller's body is the one its speed limit reins in after the push.
Body* body_of(Player_Status& p) {
    if (auto* move = p.object().get<Player_MoveRigi>())
        if (Body* b = move->rb.get()) return b;
    return p.rb.get();
}

}  // namespace

void define_trap_contacts() {
    auto spring = [](Player_Status&, Collider& other) { tc::spring(other); };
    define_player_contact({tc::kLauncherTag,
                           spring,
                           [](Player_Status& p, Collider&) {
                               // The movement step lifts the player by this factor, falling off.
                               if (auto* move = p.object().get<Player_MoveRigi>())
                                   move->m_player.y = tc::kLaunchFactor;
                           },
                           {}});
    define_player_contact({tc::kPusherTag,
                           spring,
                           [](Player_Status& p, Collider& other) {
                               if (Body* body = body_of(p)) tc::push(*body, other);
                           },
                           {}});
    // No clamp: health may go below zero; the player's death check ends it after the frame.
    define_player_contact({tc::kDamageTag, {}, {}, [](Player_Status& p, Collider& other, float step_s) {
                               p.player_hp -= tc::stay_damage(other, step_s);
                           }});
}

}  // namespace quellmir
