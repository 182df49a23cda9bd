/*
 * Fires a held gun from on_frame while the holder's animator has kShoot set and the reload time
 * has passed. On the holder's own peer getAMM first settles the ammunition and writes kShootGun;
 * that flag then decides whether ShootAMM runs, so the order of the two matters.
 */
#include "weapons/Player_Gun.h"

#include "animation/params.h"
#include "items/Inventory.h"
#include "items/Item_Data.h"
#include "platform/physics/body.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"
#include "player/Player_Status.h"
#include "weapons/ScrAmm.h"

namespace quellmir {

using ID = TypeGame::ItemID;
using platform::scene::Object;

int32_t Player_Gun::getAtt(TypeGame::Item_Att arg0) const {
    const Item_Data* data = object().get_in_parent<Item_Data>();
    return data ? data->getAtt(arg0) : 0;
}

void Player_Gun::find_holder() {
    if (player_ref) return;
    if (auto* ps = object().get_in_parent<Player_Status>()) player_ref = &ps->object();
}

void Player_Gun::on_create() { find_holder(); }
void Player_Gun::on_start() { find_holder(); }

Player_Status* Player_Gun::holder() const {
    Object* p = player_ref.get();
    return p ? p->get<Player_Status>() : nullptr;
}

void Player_Gun::on_frame() {
    Player_Status* h = holder();
    if (!h) return;
    auto* anim = h->anim.get();
    if (!anim || !anim->GetBool(anim_param::kShoot)) return;
    // Strictly later: with reload_time 1, a shot at 10 s blocks the gun until the time is past 11
    // s.
    if (!(runtime().time() > delay_time)) return;
    // Without ammunition delay_time stays put, so the check repeats every frame and firing resumes
    // once a Bullet is held.
    if (h->is_mine()) getAMM();
    if (anim->GetBool(anim_param::kShootGun)) ShootAMM();
}

void Player_Gun::getAMM() {
    Player_Status* h = holder();
    if (!h) return;
    auto* anim = h->anim.get();
    Inventory* inv = Inventory::In();
    // No inventory counts as no ammunition.
    bool spent = inv && inv->getValueItem(ID::Bullet) > 0;
    if (spent) inv->delItem(ID::Bullet, 1);
    if (anim) anim->SetBool(anim_param::kShootGun, spent);
}

void Player_Gun::ShootAMM() {
    platform::scene::Runtime& rt = runtime();
    // Re-arming comes before the template lookup, so a failed load also waits out the delay
    // instead of spending a Bullet every frame.
    delay_time = static_cast<float>(rt.time()) + reload_time;

    Object* tpl = rt.load(kBulletTemplate);
    if (!tpl) return;
    Object* muzzle = make_gun ? make_gun.get() : &object();
    Object* shooter = player_ref.get();
    // The shot follows the player's facing, not the angle of the gun in the hand.
    Quat facing = shooter ? shooter->rotation() : object().rotation();
    // The bullet flies free of the gun: a root object, not a child that would follow the hand.
    Object& bullet = rt.clone_at(*tpl, muzzle->position(), facing);
    if (auto* amm = bullet.get<ScrAmm>()) {
        amm->player_ref = shooter;
        amm->atk = static_cast<float>(getAtt(TypeGame::Item_Att::atk));
    }
    // The turn must precede the push, because the force acts along the bullet's new forward
    // direction.
    auto spread = static_cast<float>(rt.random().range(kSpreadFromDeg, kSpreadToDeg));
    bullet.rotate_euler_deg({0, spread, 0});
    if (auto* body = bullet.get<platform::physics::Body>())
        body->add_force(bullet.forward() * kShotForce, platform::physics::ForceMode::Force);
    rt.destroy_after(&bullet, kBulletLife_s);

    // The held copy counts its shots; the catalogue entry stays as it is.
    if (auto* data = object().get_in_parent<Item_Data>()) data->item_value -= 1;
}

}  // namespace quellmir
