#include "player/away_look.h"

#include "animation/params.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/scene/animator.h"
#include "platform/scene/object.h"
#include "platform/ui/graphics.h"
#include "player/Player_Status.h"

namespace quellmir {

namespace net = platform::net;

void AwayLook::on_late_frame() {
    // Read from the player list each frame rather than from its events: a late joiner meets a
    // held seat through the list alone, and the list is what every event has already updated.
    const auto* view = object().get<net::NetView>();
    bool away = false;
    if (view && view->is_networked() && !view->is_mine() && !view->is_room_object()) {
        auto owner = net::network(runtime()).find_player(view->owner_actor());
        away = owner && owner->is_inactive;
    }
    if (away != away_) set_away(away);
}

void AwayLook::set_away(bool away) {
    away_ = away;
    auto* status = object().get<Player_Status>();
    if (auto* name = status ? status->ui_text_name.get() : nullptr) {
        if (away) name_colour_ = name->color;
        name->color = away ? kAwayName : name_colour_;
    }
    // No update comes from an owner who is away, so the last walking or striking pose would
    // play on in place; the owner's first update after the return sets them again.
    if (!away) return;
    if (auto* anim = status ? status->anim.get() : nullptr) {
        anim->SetBool(anim_param::kMove, false);
        anim->SetBool(anim_param::kShoot, false);
        anim->SetBool(anim_param::kShootGun, false);
    }
}

}  // namespace quellmir
