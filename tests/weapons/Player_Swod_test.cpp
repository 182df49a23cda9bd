// Melee strikes: the table by tag with its draws at their bounds, re-arming, the use action and
// the first second, the swing against a tree, and a strike seen on a peer other than the
// holder's.
#include "weapons/Player_Swod.h"

#include <gtest/gtest.h>

#include <map>

#include "content/car_template.h"
#include "items/Inventory.h"
#include "weapons/weapon_room.h"
#include "world/Car_Status.h"
#include "world/Home_Status.h"

namespace quellmir::testing {
namespace {

using Gains = std::map<ID, int32_t>;

Gains inventory_of(const Inventory& inv) {
    Gains g;
    for (const Slot_Item& s : inv.slotScreipt)
        if (!s.empty()) g[s.itemID] += s.itemValue;
    return g;
}

class Melee : public WeaponRoom {
public:
    // One peer, not in a room (the player is its own), holding `tool` with its
    // volume kept out and the use action on, past the first second of the game.
    Player_Status& ready(ID tool, int32_t tool_count = 1) {
        peers.clear();
        Peer& p = add_peer();
        Player_Status& ps = offline_player(p);
        equip(p, ps, tool, tool_count);
        hold_still(ps);
        use(p, true);
        step_until([&] { return p.rt->time() > 1.1; });
        return ps;
    }
    Peer& peer() { return *peers[0]; }
};

struct StrikeCase {
    const char* name;
    ID tool;
    const char* tag;
    bool animal;                                     // for "Zombie"
    std::vector<std::pair<int32_t, int32_t>> draws;  // the strike's draws: bound and value
    Gains gained;                                    // besides the tool itself
    int32_t tool_left;                               // of the one held
    float score;
    bool rearmed;
    float bot_damage;
};

TEST_F(Melee, StrikeTable) {
    // clang-format off
    const StrikeCase cases[] = {
        // name                                    tool          tag       animal draws                  gained                                    left score rearmed bot
        {"wood_3_no_apple_at_10",                 ID::Tool_Axe2, "Wood",   false, {{100, 10}},             {{ID::Item_Wood, 3}},                         1, 1, true,  0},
        {"wood_3_apple_at_9",                     ID::Tool_Axe2, "Wood",   false, {{100, 9}},              {{ID::Item_Wood, 3}, {ID::Food_Apple, 1}},    1, 1, true,  0},
        {"no_wood_attribute_same_apple_chance",   ID::Tool_Swod1, "Wood",  false, {{100, 0}},              {{ID::Food_Apple, 1}},                        1, 1, true,  0},
        {"stone_at_500",                          ID::Tool_Dig2, "Ston",   false, {{1000, 500}, {100, 10}}, {{ID::Item_Stone, 3}},                       1, 1, true,  0},
        {"steel_at_501",                          ID::Tool_Dig2, "Ston",   false, {{1000, 501}, {100, 10}}, {{ID::Item_IronSteel, 3}},                   1, 1, true,  0},
        {"steel_at_900",                          ID::Tool_Dig2, "Ston",   false, {{1000, 900}, {100, 10}}, {{ID::Item_IronSteel, 3}},                   1, 1, true,  0},
        {"gold_at_901",                           ID::Tool_Dig2, "Ston",   false, {{1000, 901}, {100, 10}}, {{ID::Item_IronGold, 3}},                    1, 1, true,  0},
        {"gold_at_990",                           ID::Tool_Dig2, "Ston",   false, {{1000, 990}, {100, 10}}, {{ID::Item_IronGold, 3}},                    1, 1, true,  0},
        {"diamond_at_991",                        ID::Tool_Dig2, "Ston",   false, {{1000, 991}, {100, 10}}, {{ID::Item_IronDimon, 3}},                   1, 1, true,  0},
        {"coal_at_9_as_much_as_the_ore",          ID::Tool_Dig2, "Ston",   false, {{1000, 0}, {100, 9}},    {{ID::Item_Stone, 3}, {ID::Item_Coal, 3}},   1, 1, true,  0},
        {"ston_0_scores_and_rearms_only",         ID::Tool_Swod1, "Ston",  false, {{1000, 999}, {100, 0}},  {},                                          1, 1, true,  0},
        {"barrel_fills_and_is_used_up",           ID::Tool_barre, "Water", false, {},                      {{ID::Item_BarrenWater, 1}},                  0, 1, true,  0},
        {"any_tool_costs_one_unit_at_water",      ID::Tool_Axe2, "Water",  false, {},                      {},                                           0, 1, true,  0},
        {"animal_meat_at_49",                     ID::Tool_Swod1, "Zombie", true, {{100, 49}},             {{ID::Food_Meat1, 1}},                        1, 1, true,  20},
        {"animal_nothing_at_50",                  ID::Tool_Swod1, "Zombie", true, {{100, 50}},             {},                                           1, 1, true,  20},
        {"animal_never_water_even_at_0",          ID::Tool_Swod1, "Zombie", true, {{100, 0}},              {{ID::Food_Meat1, 1}},                        1, 1, true,  20},
        {"zombie_water_and_meat_at_19_19",        ID::Tool_Swod1, "Zombie", false, {{100, 19}, {100, 19}}, {{ID::Item_BottonWater, 1}, {ID::Food_Meat1, 1}}, 1, 1, true, 20},
        {"zombie_water_only_at_19_20",            ID::Tool_Swod1, "Zombie", false, {{100, 19}, {100, 20}}, {{ID::Item_BottonWater, 1}},                  1, 1, true,  20},
        {"zombie_meat_only_at_20_19",             ID::Tool_Swod1, "Zombie", false, {{100, 20}, {100, 19}}, {{ID::Food_Meat1, 1}},                        1, 1, true,  20},
        {"zombie_nothing_at_20_20",               ID::Tool_Swod1, "Zombie", false, {{100, 20}, {100, 20}}, {},                                           1, 1, true,  20},
        {"unknown_tag_does_nothing",              ID::Tool_Axe2, "Untagged", false, {},                    {},                                           1, 0, false, 0},
        {"home_without_a_building_does_nothing",  ID::Tool_Axe2, "Home",   false, {},                      {},                                           1, 0, false, 0},
        {"car_without_its_status_does_nothing",   ID::Tool_Axe2, "Car",    false, {},                      {},                                           1, 0, false, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player_Status& ps = ready(c.tool);
        Peer& p = peer();
        platform::scene::Ref<Player_Swod> w = swod_of(ps);
        ASSERT_NE(w.get(), nullptr);
        AI_Move* b = nullptr;
        Object* t = nullptr;
        if (std::string(c.tag) == "Zombie") {
            b = &bot(p, c.animal);
            t = &b->object();
        } else {
            t = &target(p, c.tag);
        }
        p.rt->random().set_seed(seed_for(c.draws));
        t->set_position(in_reach(ps));
        step(3);

        Gains want = c.gained;
        if (c.tool_left > 0) want[c.tool] += c.tool_left;
        EXPECT_EQ(inventory_of(*p.inventory), want);
        EXPECT_EQ(ps.player_score, c.score);
        if (Player_Swod* sw = w.get()) {
            EXPECT_EQ(sw->delay_time > p.rt->time(), c.rearmed);
        } else {
            EXPECT_EQ(c.tool_left, 0);  // used up: the hand let go of it
        }
        if (b) {
            EXPECT_FLOAT_EQ(50 - b->hp, c.bot_damage);
        }
    }
}

// Buildings lose the tool's atk on the copy struck, found on the collider's object or above it;
// a tool without atk still scores and re-arms, dealing nothing.
TEST_F(Melee, BuildingsLoseTheToolsAtk) {
    struct Case {
        const char* name;
        ID tool;
        bool collider_on_child;
        float lost;
    };
    const Case cases[] = {
        {"wall_struck_by_an_axe", ID::Tool_Axe2, false, 12},
        {"barrel_without_atk", ID::Tool_barre, false, 0},
        {"building_above_the_struck_part", ID::Tool_Swod1, true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player_Status& ps = ready(c.tool);
        Peer& p = peer();
        Home_Status* home = nullptr;
        {
            Runtime::Scope s(*p.rt);
            if (!c.collider_on_child) {
                Object& wall = p.rt->clone_at(*p.rt->load("Item/Home_Wall"),
                                              ps.object().transform_point({0, 0, 1}), ps.object().rotation());
                home = wall.get<Home_Status>();
            } else {
                Object& building = p.rt->create("Building");
                home = &building.add<Home_Status>();
                home->hp = home->hpmax = 100;  // no item behind it to take health from
                Object& part = target(p, "Home");
                part.set_parent(&building);
                part.set_position(in_reach(ps));
            }
        }
        ASSERT_NE(home, nullptr);
        float before = home->hp;
        step(3);
        EXPECT_FLOAT_EQ(before - home->hp, c.lost);
        EXPECT_EQ(ps.player_score, 1);
        EXPECT_GT(swod_of(ps)->delay_time, p.rt->time());
        if (home->ui_hp) {
            EXPECT_TRUE(home->ui_hp->active_self());
        }
    }
}

// A car loses the tool's atk on the copy struck, whichever of its colliders the tool meets; the
// strike re-arms the tool but earns no score.
TEST_F(Melee, CarsLoseTheToolsAtkWithoutScore) {
    content::define_car_templates();
    Player_Status& ps = ready(ID::Tool_Swod1);
    Peer& p = peer();
    Car_Status* car = nullptr;
    {
        Runtime::Scope s(*p.rt);
        // Side on, its body a metre in front of the player.
        Object& c =
            p.rt->clone_at(*p.rt->load(content::kCarTemplatePath), ps.object().transform_point({0, 0, 2}),
                           ps.object().rotation() * euler_deg(0, 90, 0));
        car = c.get<Car_Status>();
    }
    step(3);
    EXPECT_FLOAT_EQ(600 - car->hp, 20);
    EXPECT_EQ(ps.player_score, 0);
    EXPECT_GT(swod_of(ps)->delay_time, p.rt->time());
    EXPECT_TRUE(car->ui_hp->active_self());
}

// The strike's own rules: the holder's use action, the first second of the game, the re-arm
// delay of this copy between two contacts.
TEST_F(Melee, UseActionFirstSecondAndReArm) {
    Player_Status& ps = ready(ID::Tool_Axe2);
    Peer& p = peer();
    Object& tree = target(p, "Wood");
    auto strike = [&] {
        tree.set_position(in_reach(ps));
        step(2);
        tree.set_position({0, -100, 0});
        step(2);
    };

    strike();
    EXPECT_EQ(p.inventory->getValueItem(ID::Item_Wood), 3);
    step_seconds(0.3);
    strike();  // 0.4 s after the first: still cooling down
    EXPECT_EQ(p.inventory->getValueItem(ID::Item_Wood), 3);
    EXPECT_EQ(ps.player_score, 1);
    step_seconds(0.2);
    strike();  // past 0.5 s: armed again
    EXPECT_EQ(p.inventory->getValueItem(ID::Item_Wood), 6);

    step_seconds(1);
    use(p, false);
    strike();
    EXPECT_EQ(p.inventory->getValueItem(ID::Item_Wood), 6);
    EXPECT_EQ(ps.player_score, 2);

    // Within the first second of the game nothing strikes: a new copy's delay is 1.
    peers.clear();
    Peer& q = add_peer();
    Player_Status& early = offline_player(q);
    equip(q, early, ID::Tool_Axe2);
    hold_still(early);
    use(q, true);
    step();
    ASSERT_LT(q.rt->time(), 0.5);
    target(q, "Wood", in_reach(early));
    step(3);
    EXPECT_EQ(q.inventory->getValueItem(ID::Item_Wood), 0);
    EXPECT_EQ(early.player_score, 0);
}

// The real swing: held against a tree, the volume is drawn back and brought down every 0.56 s,
// so each blow meets the tree anew and strikes.
TEST_F(Melee, SwingingAtATreeStrikesOnEveryBlow) {
    peers.clear();
    Peer& p = add_peer();
    Player_Status& ps = offline_player(p);
    equip(p, ps, ID::Tool_Axe2);
    step_until([&] { return p.rt->time() > 1.1; });
    target(p, "Wood", in_reach(ps));
    step(2);
    EXPECT_EQ(p.inventory->getValueItem(ID::Item_Wood), 0);  // resting against it strikes nothing

    use(p, true);
    step_seconds(2.0);  // blows at 0.28, 0.84, 1.40 and 1.96 s
    EXPECT_EQ(p.inventory->getValueItem(ID::Item_Wood), 12);
    EXPECT_EQ(ps.player_score, 4);
}

// Every peer sees the swing of every player: on a peer other than the holder's the strike moves
// the target's health there and the holder's score copy, but no inventory there.
TEST_F(Melee, StrikeSeenOnAnotherPeerChangesNoInventoryThere) {
    Peer& a = add_peer();
    Peer& b = add_peer();
    into_room();
    Player_Status* mine = spawn_player(1);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) != nullptr; }));
    Player_Status* seen = copy_on(0, 1);
    equip(b, *mine, ID::Tool_Swod1);
    ASSERT_TRUE(step_until([&] { return swod_of(*seen) != nullptr; }));
    step_until([&] { return a.rt->time() > 1.1 && b.rt->time() > 1.1; });

    // The same bot stands in reach on both peers.
    AI_Move& there = bot(a, false, in_reach(*mine));
    AI_Move& here = bot(b, false, in_reach(*mine));
    // Draws that give both drops wherever the strike is seen.
    uint64_t both = seed_for({{100, 19}, {100, 19}});
    a.rt->random().set_seed(both);
    b.rt->random().set_seed(both);
    use(b, true);
    ASSERT_TRUE(step_until([&] { return there.hp < 50 && here.hp < 50; }));
    use(b, false);
    step_seconds(0.3);

    EXPECT_FLOAT_EQ(there.hp, 30);
    EXPECT_FLOAT_EQ(here.hp, 30);
    EXPECT_EQ(b.inventory->getValueItem(ID::Food_Meat1), 1);
    EXPECT_EQ(b.inventory->getValueItem(ID::Item_BottonWater), 1);
    for (const Slot_Item& s : a.inventory->slotScreipt) EXPECT_TRUE(s.empty()) << TypeGame::name_of(s.itemID);
    EXPECT_EQ(b.inventory->getValueItem(ID::Tool_Swod1), 1);
    // The holder's own score travels in its stream, which keeps the copy at the same value.
    EXPECT_EQ(mine->player_score, 1);
    EXPECT_EQ(seen->player_score, 1);
}

}  // namespace
}  // namespace quellmir::testing
