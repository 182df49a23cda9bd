#include "weapons/weapon_contacts.h"

#include "animation/params.h"
#include "bots/AI_Move.h"
#include "bots/bot_contacts.h"
#include "items/TypeGame.h"
#include "platform/physics/collider.h"
#include "platform/scene/animator.h"
#include "platform/scene/object.h"
#include "player/Player_Status.h"
#include "weapons/Player_Swod.h"
#include "weapons/ScrAmm.h"
#include "player/player_contacts.h"
#include "world/Car_Status.h"
#include "world/car_contacts.h"

namespace quellmir {

namespace physics = platform::physics;

namespace {

void tool_strikes(Player_Status& victim, physics::Collider& other) {
    auto* w = other.object().get_in_parent<Player_Swod>();
    if (!w || w->player_ref == &victim.object()) return;  // no tool, or the player's own
    // The attacker's animator says whether the blow is meant.
    Player_Status* attacker = w->holder();
    auto* anim = attacker ? attacker->anim.get() : other.object().get_in_parent<platform::scene::Animator>();
    if (!anim || !anim->GetBool(anim_param::kShoot)) return;
    if (!w->armed()) return;
    w->delay_tool();
    victim.player_hp -= static_cast<float>(w->getAtt(TypeGame::Item_Att::atk));
}

void bullet_spent(Player_Status&, physics::Collider& other) {
    if (auto* b = ScrAmm::of(other)) b->remove();
}

void bullet_hurts(Player_Status& victim, physics::Collider& other) {
    if (auto* b = ScrAmm::of(other)) victim.player_hp -= b->atk;
}

// A bot takes a bullet on the peer where the bullet reaches it, and the bullet is spent there.
void bullet_hits_bot(AI_Move& bot, physics::Collider& other, float) {
    ScrAmm* b = ScrAmm::of(other);
    if (!b) return;
    bot.hp -= b->atk;
    bot.UpDateHP();
    b->remove();
}

// A car takes a bullet only on its owner's peer (the car's contact table runs its rows there
// alone), and the bullet is spent there; elsewhere it passes the copy by.
void bullet_hits_car(Car_Status& car, physics::Collider& other, float) {
    ScrAmm* b = ScrAmm::of(other);
    if (!b) return;
    car.hp -= b->atk;
    b->remove();
    car.UpDateHP();
}

}  // namespace

void define_weapon_contacts() {
    define_player_contact({"Tool", nullptr, tool_strikes, nullptr});
    define_player_contact({"Amm", bullet_spent, bullet_hurts, nullptr});
    define_bot_contact({"Amm", bullet_hits_bot, nullptr, nullptr});
    define_car_contact({"Amm", bullet_hits_car});
}

}  // namespace quellmir
