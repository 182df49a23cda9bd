#include "weapons/Player_Swod.h"

#include "animation/params.h"
#include "bots/AI_Move.h"
#include "items/Inventory.h"
#include "platform/log/log.h"
#include "items/Item_Data.h"
#include "platform/physics/collider.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"
#include "player/Player_Status.h"
#include "world/Car_Status.h"
#include "world/Home_Status.h"

namespace quellmir {

using ID = TypeGame::ItemID;
using Att = TypeGame::Item_Att;
using platform::scene::Object;

int32_t Player_Swod::getAtt(Att arg0) const {
    const Item_Data* data = object().get_in_parent<Item_Data>();
    return data ? data->getAtt(arg0) : 0;
}

void Player_Swod::delay_tool() { delay_time = static_cast<float>(runtime().time()) + reload_time; }

bool Player_Swod::armed() const { return runtime().time() > delay_time; }

void Player_Swod::find_holder() {
    if (player_ref) return;
    if (auto* ps = object().get_in_parent<Player_Status>()) player_ref = &ps->object();
}

// The physics step runs before the first frame of a copy made in the last frame, so the
// holder is known from creation on: a swing in that first step must already tell the holder
// from another player.
void Player_Swod::on_create() { find_holder(); }
void Player_Swod::on_start() { find_holder(); }

Player_Status* Player_Swod::holder() const {
    Object* p = player_ref.get();
    return p ? p->get<Player_Status>() : nullptr;
}

int32_t Player_Swod::draw(int32_t bound) const { return runtime().random().range(0, bound); }

void Player_Swod::score(Player_Status& h) { h.player_score += 1; }

// Gains and losses happen only where the holder is the local player: the inventory is this
// device's own, and every other peer sees the same swing.
void Player_Swod::gain(Player_Status& h, ID id, int32_t count) const {
    if (!h.is_mine()) return;
    // Scripted runs (the newcomer's window test) wait for this line.
    platform::log::debug("gathered " + std::string(TypeGame::name_of(id)) + " x" + std::to_string(count));
    if (Inventory* inv = Inventory::In()) inv->addItem(id, count);
}

void Player_Swod::lose(Player_Status& h, ID id, int32_t count) const {
    if (!h.is_mine()) return;
    // Removing what is not held changes nothing.
    if (Inventory* inv = Inventory::In()) inv->delItem(id, count);
}

void Player_Swod::on_trigger_enter(platform::physics::Collider& other) {
    Player_Status* h = holder();
    if (!h) return;
    auto* anim = h->anim.get();
    if (!anim || !anim->GetBool(anim_param::kShoot)) return;
    if (!armed()) return;

    Object& target = other.object();
    const std::string& tag = target.tag();
    if (tag == "Home") {
        strike_home(*h, target);
    } else if (tag == "Wood") {
        strike_wood(*h);
    } else if (tag == "Water") {
        strike_water(*h);
    } else if (tag == "Ston") {
        strike_stone(*h);
    } else if (tag == "Zombie") {
        strike_bot(*h, target);
    } else if (tag == "Car") {
        strike_car(target);
    }
    // Anything else is not struck.
}

bool Player_Swod::strike_car(Object& target) {
    // The car's colliders sit on its root or below it. A car earns no score.
    auto* car = target.get_in_parent<Car_Status>();
    if (!car) return false;
    delay_tool();
    car->hp -= static_cast<float>(getAtt(Att::atk));
    car->UpDateHP();
    return true;
}

bool Player_Swod::strike_home(Player_Status& h, Object& target) {
    // The collider's own object first, then the nearest building above it.
    auto* home = target.get_in_parent<Home_Status>();
    if (!home) return false;
    score(h);
    delay_tool();
    home->hp -= static_cast<float>(getAtt(Att::atk));
    home->UpDateHP();
    return true;
}

void Player_Swod::strike_wood(Player_Status& h) {
    score(h);
    delay_tool();
    if (int32_t wood = getAtt(Att::wood); wood != 0) gain(h, ID::Item_Wood, wood);
    if (draw(100) < kAppleChancePercent) gain(h, ID::Food_Apple, 1);
}

void Player_Swod::strike_water(Player_Status& h) {
    score(h);
    delay_tool();
    if (getAtt(Att::water) != 0) gain(h, ID::Item_BarrenWater, 1);
    // Whatever the tool, drawing water uses it up: an empty barrel becomes the full one.
    if (const Item_Data* data = object().get_in_parent<Item_Data>()) lose(h, data->item_ID, 1);
}

void Player_Swod::strike_stone(Player_Status& h) {
    score(h);
    delay_tool();
    int32_t s = getAtt(Att::ston);
    if (s == 0) return;
    int32_t r = draw(1000);
    ID ore = r >= kDiamondFrom ? ID::Item_IronDimon
             : r >= kGoldFrom  ? ID::Item_IronGold
             : r >= kSteelFrom ? ID::Item_IronSteel
                               : ID::Item_Stone;
    gain(h, ore, s);
    if (draw(100) < kCoalChancePercent) gain(h, ID::Item_Coal, s);
}

bool Player_Swod::strike_bot(Player_Status& h, Object& target) {
    // A bot's colliders may sit below its root; its agent is on the object or above.
    auto* bot = target.get_in_parent<AI_Move>();
    if (!bot) return false;  // a template error: every bot carries its agent
    score(h);
    delay_tool();
    bot->hp -= static_cast<float>(getAtt(Att::atk));
    bot->UpDateHP();
    int32_t r = draw(100);
    if (bot->aimode == AI_Move::AIMode::Animal) {
        if (r < kAnimalMeatPercent) gain(h, ID::Food_Meat1, 1);
        return true;
    }
    if (r < kZombieWaterPercent) gain(h, ID::Item_BottonWater, 1);
    if (draw(100) < kZombieMeatPercent) gain(h, ID::Food_Meat1, 1);
    return true;
}

}  // namespace quellmir
