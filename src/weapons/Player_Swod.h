#pragma once
// A melee tool's hit volume: on every held copy, on every peer. While the holder performs the
// use action, whatever the volume enters is struck once per re-arm delay: trees give wood,
// rocks stone or ore, water fills the tool, bots and buildings lose health. What a strike
// yields goes only into the inventory of the holder's own peer; health changes on every peer
// that sees the strike, and each target's owner has the last word through its stream.
//
// It sits on the hit volume's own object, which moves with a body of its own, so the holder's
// player hears none of the tool's contacts as if they were its own.
#include <cstdint>

#include "items/TypeGame.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::physics {
class Collider;
}

namespace quellmir {

class Player_Status;

class Player_Swod : public platform::scene::Component {
public:
    static constexpr int kAppleChancePercent = 10;  // draws 0 to 9 of [0, 100)
    static constexpr int kCoalChancePercent = 10;
    static constexpr int kAnimalMeatPercent = 50;   // draws 0 to 49
    static constexpr int kZombieWaterPercent = 20;  // draws below 20
    static constexpr int kZombieMeatPercent = 20;
    // Ore table over a draw in [0, 1000): the lowest draw that gives each ore.
    static constexpr int kDiamondFrom = 991;
    static constexpr int kGoldFrom = 901;
    static constexpr int kSteelFrom = 501;

    float time = 0;  // no behaviour reads it
    float reload_time = 0.5f;
    // Game time before which the tool does not strike. A new copy starts at 1, so a tool
    // equipped after the first second of the game can strike at once.
    float delay_time = 1;
    platform::scene::ObjectRef player_ref;  // the holder, found at start

    // The attribute of the item this tool belongs to; 0 when it has none.
    int32_t getAtt(TypeGame::Item_Att arg0) const;
    // Re-arms: no strike until reload_time from now. For the tool's animations.
    void delay_tool();
    // The current game time is past delay_time.
    bool armed() const;

    // The holder's status, or nullptr when the tool is not in a player's hand.
    Player_Status* holder() const;

    void on_create() override;
    void on_start() override;
    void on_trigger_enter(platform::physics::Collider& other) override;

private:
    void find_holder();
    void score(Player_Status& h);
    void strike_wood(Player_Status& h);
    void strike_water(Player_Status& h);
    void strike_stone(Player_Status& h);
    bool strike_bot(Player_Status& h, platform::scene::Object& target);
    bool strike_home(Player_Status& h, platform::scene::Object& target);
    bool strike_car(platform::scene::Object& target);
    void gain(Player_Status& h, TypeGame::ItemID id, int32_t count) const;
    void lose(Player_Status& h, TypeGame::ItemID id, int32_t count) const;
    int32_t draw(int32_t bound) const;
};

}  // namespace quellmir
