#pragma once
// Health of a placed building: a networked object owned by the peer that placed it. The
// owner's copy is authoritative and streams hp; other copies only show what they receive,
// and only the owner removes the building.
#include <cstdint>

#include "items/Item_Data.h"
#include "items/TypeGame.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class Home_Status : public platform::scene::Component {
public:
    // The floating bar sits this far above the building's origin, in the building's space.
    static constexpr float kBarHeight = 10;

    float hp = 100;
    float hpmax = 100;
    float atk = 0;  // strength of the trap volumes under this building: the item's hp, not its atk
    platform::scene::ObjectRef ui_hp;  // floating bar, a child of this object
    platform::scene::Ref<Item_Data> item_data;

    // The item's attribute on this building's own object; 0 when it has none.
    int32_t getAtt(TypeGame::Item_Att name) const;
    // Every damage dealer calls this on the copy it has just damaged, right after lowering hp.
    void UpDateHP();

    void on_create() override;
    void on_stream(platform::net::Stream& s) override;
    // The bullet rule: a bullet that enters the building removes it on this peer only, whatever
    // its health, without telling the network (bullets are local to each peer, and so is what
    // they do here). The bullet removes itself on touching "Home".
    void on_trigger_enter(platform::physics::Collider& other) override;
};

}  // namespace quellmir
