#pragma once
// A gun in a player's hand, on every held copy and every peer. The holder's own peer alone
// checks and spends ammunition and publishes the outcome in "a_ShootGun"; every peer then
// fires its own local bullet from its own copy of the gun while the holder's synchronised
// "a_Shoot" and "a_ShootGun" are both true and its copy is armed.
#include <cstdint>
#include <vector>

#include "items/Item_Attribute.h"
#include "items/TypeGame.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class Player_Status;

class Player_Gun : public platform::scene::Component {
public:
    static constexpr const char* kBulletTemplate = "Amm";
    static constexpr float kShotForce = 6000;  // newtons, over one physics step
    static constexpr double kBulletLife_s = 3;
    static constexpr int32_t kSpreadFromDeg = -3;  // a whole-degree draw in [-3, 3)
    static constexpr int32_t kSpreadToDeg = 3;

    std::vector<Item_Attribute> item_att;  // no behaviour reads it: the item's own data counts
    float time = 0;                        // no behaviour reads it
    float reload_time = 1;
    // Game time before which the gun does not fire; a new copy starts at 1 and fires at once.
    float delay_time = 1;
    platform::scene::ObjectRef player_ref;  // the holder, found at start
    platform::scene::ObjectRef make_gun;    // the muzzle, where bullets appear

    int32_t getAtt(TypeGame::Item_Att arg0) const;
    // The holder's peer: spends one Bullet if there is one and says so in "a_ShootGun".
    void getAMM();
    // Fires one local bullet from the muzzle.
    void ShootAMM();

    Player_Status* holder() const;

    void on_create() override;
    void on_start() override;
    void on_frame() override;

private:
    void find_holder();
};

}  // namespace quellmir
