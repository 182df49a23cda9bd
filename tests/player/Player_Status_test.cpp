// The player's vitals, hand, eating, placement, death, look and state stream: single peers
// for the rules, two and three loopback peers for what every peer must see alike.
#include "player/Player_Status.h"

#include <gtest/gtest.h>

#include <cmath>

#include "animation/params.h"
#include "items/Item_Data.h"
#include "items/Scr_GameData.h"
#include "platform/controls/touch_button.h"
#include "platform/net/stream.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/world.h"
#include "platform/scene/camera.h"
#include "player/player_contacts.h"
#include "player/player_links.h"
#include "player/player_room.h"

namespace quellmir::testing {
namespace {

using platform::input::Key;
using platform::input::MouseButton;

// Choosing an item is no more than writing this animator integer. The inventory is not consulted,
// so a test can select an item the player does not own, and the hand reacts on the next step, not
// inside this call.
void select(Player_Status& ps, int32_t id) { ps.anim->SetInteger(anim_param::kIntTool, id); }
int32_t selected(const Player_Status& ps) { return ps.anim->GetInteger(anim_param::kIntTool); }

// Gives None both for an empty hand and for a held model without Item_Data. Tests that need to
// tell these apart check held_model against null instead.
TypeGame::ItemID held_id(const Player_Status& ps) {
    Object* m = held_model(ps);
    auto* d = m ? m->get<Item_Data>() : nullptr;
    return d ? d->item_ID : ID::None;
}

// Presses an on-screen control with a finger at its centre.
void touch(Peer& p, const std::string& name, int finger = 1) {
    // Only buttons are looked up here, so the name of a joystick ends in the failed assertion
    // below. The finger stays down when the function returns and no step is run: the caller steps
    // to let the press act, and calls touch_up if the finger must be lifted.
    Object* o = nullptr;
    if (auto* b = p.controls().button(name)) o = &b->object();
    ASSERT_NE(o, nullptr) << name;
    auto rect = ui::screen_rect(*o, p.rt->service<ui::EventSystem>().screen_size());
    ASSERT_TRUE(rect.has_value());
    p.dev->touch_down(finger, rect->center());
}

// ---------------------------------------------------------------------------------------------
// Vitals

// The cases are written against maxima of 100 and a full flask, whatever the template authors.
class Vitals : public PlayerRoom {
public:
    Player_Status& player_of_hundreds(Peer& p) {
        Player_Status& ps = offline_player(p);
        ps.player_hpmax = ps.player_foodmax = ps.player_watermax = 100;
        ps.player_hp = ps.player_food = ps.player_water = 100;
        return ps;
    }
};

// The want values are what must be left after `ticks` vitals ticks, at 0.5 food and 0.3 water per
// tick, and 0.5 health per tick that starts with food at or below zero. In the three-tick row,
// food goes 0.3 to -0.2 and water 0.1 to -0.2 in the first tick, then two hungry ticks take health
// from 100 to 99.
struct VitalsCase {
    const char* name;
    float hp, food, water;
    int ticks;
    float want_hp, want_food, want_water;
};

TEST_F(Vitals, TickTable) {
    const VitalsCase cases[] = {
        // Just above 0 runs below 0 and stays there; hunger costs health from the next tick.
        {"thirst_and_hunger_below_zero_1", 100, 0.3f, 0.1f, 1, 100, -0.2f, -0.2f},
        {"thirst_and_hunger_below_zero_3", 100, 0.3f, 0.1f, 3, 99, -0.2f, -0.2f},
        {"thirst_never_costs_health", 50, 50, 0, 5, 50, 47.5f, 0},
        {"clamped_from_above", 150, 150, 150, 1, 100, 100, 100},
    };
    // The row that starts at 150 also fixes the order inside a tick: the loss is taken first and
    // the maximum applied after it, giving exactly 100. The other order would leave food at 99.5
    // and water at 99.7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers.clear();
        Peer& p = add_peer();
        Player_Status& ps = player_of_hundreds(p);
        ps.player_hp = c.hp;
        ps.player_food = c.food;
        ps.player_water = c.water;
        // The two waits together end 0.05 s after the last wanted tick, far from the one that
        // follows, so a small timing error cannot add or lose a tick.
        step_seconds(c.ticks - 0.05);  // the first tick comes 1 second after creation
        step_seconds(0.1);
        EXPECT_NEAR(ps.player_hp, c.want_hp, 1e-4);
        EXPECT_NEAR(ps.player_food, c.want_food, 1e-4);
        EXPECT_NEAR(ps.player_water, c.want_water, 1e-4);
    }
}

TEST(VitalsTick, HealthStopsAtZero) {
    // Without a scene: at health 0 the owner would end the player right after the tick.
    Player_Status ps;
    // Less than one tick's loss is left: 0.3 - 0.5 would be -0.2, and health is held at 0,
    // although food and water may pass below zero. Food at exactly 0 already counts as hunger and
    // is not lowered further.
    ps.player_hp = 0.3f;
    ps.player_hpmax = ps.player_foodmax = ps.player_watermax = 100;
    ps.player_food = 0;
    ps.player_water = 50;
    ps.tick_vitals();
    EXPECT_EQ(ps.player_hp, 0);
    EXPECT_EQ(ps.player_food, 0);
    EXPECT_NEAR(ps.player_water, 49.7f, 1e-5);
}

TEST_F(Vitals, SameTicksAtEveryFrameRate) {
    for (double fps : {30.0, 60.0, 144.0}) {
        SCOPED_TRACE(fps);
        peers.clear();
        Peer& p = add_peer();
        Player_Status& ps = player_of_hundreds(p);
        ps.player_food = 1.2f;
        // The runtime is ticked directly because the frame length is what varies here. Stopping at
        // 7.5 s, halfway between the seventh and eighth ticks, keeps rounding in the summed frame
        // times from changing the number of ticks: 225 frames at 30 per second, 1080 at 144.
        for (int f = 0; f < static_cast<int>(7.5 * fps); ++f) p.rt->tick(1.0 / fps);
        // 7 ticks: food 1.2 -> 0.7 -> 0.2 -> -0.3, then 4 ticks of hunger.
        EXPECT_NEAR(ps.player_food, -0.3f, 1e-4);
        EXPECT_NEAR(ps.player_hp, 98.0f, 1e-4);
        EXPECT_NEAR(ps.player_water, 100 - 7 * 0.3f, 1e-3);
    }
}

TEST_F(Vitals, TickShowsBarsAndScore) {
    Peer& p = add_peer();
    Player_Status& ps = player_of_hundreds(p);
    // The bars show the values after the tick's loss, as fractions of the maximum: food 25.5
    // becomes 25 and reads 0.25. Health keeps its 50 because food is above zero.
    ps.player_hp = 50;
    ps.player_food = 25.5f;
    ps.player_water = 0;
    ps.player_score = 12;
    step_seconds(1.05);
    EXPECT_NEAR(p.hud->slider_HP->value, 0.5f, 1e-5);
    EXPECT_NEAR(p.hud->slider_Food->value, 0.25f, 1e-5);
    EXPECT_NEAR(p.hud->slider_Water->value, 0.0f, 1e-5);
    EXPECT_EQ(p.hud->txt_score->text, "12");
}

TEST(PlayerScoreText, ShortestGeneralForm) {
    // The seven-digit score must come out in full, where a general format with six significant
    // digits would switch to an exponent. 0.1f must give the shortest text that stands for the
    // float, not its longer exact expansion.
    const std::pair<float, const char*> cases[] = {
        {12, "12"}, {12.5f, "12.5"}, {0, "0"}, {-3, "-3"}, {1234567, "1234567"}, {0.1f, "0.1"},
    };
    for (auto [score, want] : cases) EXPECT_EQ(Player_Status::score_text(score), want) << score;
}

// ---------------------------------------------------------------------------------------------
// Hand, drop rule, eating

class Hand : public PlayerRoom {
public:
    // peer() reads peers[0], so a test that calls this more than once has to clear the peers
    // first, or it would go on driving the first player's devices and inventory.
    Player_Status& player(bool touch_scheme = false) {
        Peer& p = add_peer(touch_scheme);
        Player_Status& ps = offline_player(p);
        step();
        return ps;
    }
    Peer& peer() { return *peers[0]; }
    void give(ID id, int32_t n) {
        // Calls made straight from a test, outside a step, enter the scope of the peer they are
        // meant for. With several runtimes alive in one process, this ties the inventory change to
        // the right one.
        Runtime::Scope s(*peer().rt);
        peer().inventory->addItem(id, n);
    }
    int32_t count(ID id) { return peer().inventory->getValueItem(id); }
};

TEST_F(Hand, ToolBuildingAndEmptySlot) {
    Player_Status& ps = player();
    give(ID::Tool_Axe0, 1);
    select(ps, static_cast<int32_t>(ID::Tool_Axe0));
    step();
    EXPECT_EQ(held_id(ps), ID::Tool_Axe0);
    EXPECT_FALSE(ps.InHome);
    EXPECT_EQ(held_model(ps)->parent(), ps.hand_.get());
    EXPECT_EQ(held_model(ps)->local_position(), Vec3(0, 0, 0));

    give(ID::Home_Wall, 1);
    select(ps, static_cast<int32_t>(ID::Home_Wall));
    step();
    // A building hangs under home_ and sets InHome, while a tool hangs under hand_ and leaves
    // InHome false. The placement tests further down rely on this split.
    Object* preview = held_model(ps);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->parent(), ps.home_.get());
    EXPECT_TRUE(ps.InHome);
    // With its colliders disabled, the preview takes no part in the physics while the player
    // carries it around.
    for (auto* c : preview->get_all_in_children<platform::physics::Collider>(true))
        EXPECT_FALSE(c->enabled());
    // The axe from the previous selection may still be attached while its destruction is pending,
    // so a child already marked for destruction counts as gone.
    EXPECT_TRUE(ps.hand_->children().empty() || ps.hand_->children().front()->is_destroying());

    // An empty slot clears the hand; the owner then writes 0 and the hand stays empty.
    select(ps, -1);
    // Clearing takes two steps: this one removes the model, and the next writes the 0. Checking
    // both after a single step would fail on the integer.
    step();
    EXPECT_EQ(held_model(ps), nullptr);
    EXPECT_FALSE(ps.InHome);
    step();
    EXPECT_EQ(selected(ps), 0);
    step(3);
    EXPECT_EQ(held_model(ps), nullptr);
}

// The rows state one rule: the hand is emptied when the use control is pressed and the inventory
// holds none of the item. Neither condition is enough alone, as the rows with count 3 and with no
// key show.
struct DropCase {
    const char* name;
    bool touch_scheme;
    ID id;
    int32_t count;  // of the held item in the inventory
    bool fire1;     // Ctrl held (keyboard and mouse)
    bool craft;     // button "Craft" held (touch)
    bool emptied;
};

TEST_F(Hand, DropRuleTable) {
    // Tools on keyboard and mouse: "Fire1" would place a held building instead.
    const DropCase cases[] = {
        {"pc_fire_count_0_empties", false, ID::Tool_Axe0, 0, true, false, true},
        {"pc_fire_count_3_keeps", false, ID::Tool_Axe0, 3, true, false, false},
        {"pc_no_fire_count_0_keeps", false, ID::Tool_Axe0, 0, false, false, false},
        {"touch_craft_count_0_empties", true, ID::Home_Wall, 0, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers.clear();
        Player_Status& ps = player(c.touch_scheme);
        // With count 0 nothing is given, yet the model still appears in the hand, because showing
        // it depends on the selection and not on the stock. The assertion below confirms this
        // before the key is pressed.
        if (c.count > 0) give(c.id, c.count);
        select(ps, static_cast<int32_t>(c.id));
        step();
        ASSERT_EQ(held_id(ps), c.id);
        if (c.fire1) peer().dev->press(Key::Ctrl);
        if (c.craft) touch(peer(), "Craft");
        // The first step after the press sets the selection to 0, and the model leaves on the
        // second. The inventory count must come out unchanged, since emptying the hand uses
        // nothing up.
        step();
        EXPECT_EQ(selected(ps) == 0, c.emptied);
        step();
        EXPECT_EQ(held_model(ps) == nullptr, c.emptied);
        EXPECT_EQ(count(c.id), c.count);
    }
}

TEST_F(Hand, UnknownItemLeavesHandEmptyAndIsReset) {
    Player_Status& ps = player();
    select(ps, 77);  // no such item
    step();
    EXPECT_EQ(held_model(ps), nullptr);
    // The unknown number is remembered here although no model was made for it. The animator's own
    // integer goes back to 0 one step later.
    EXPECT_EQ(ps.a_IntTool, 77);
    step();
    EXPECT_EQ(selected(ps), 0);
}

TEST_F(Hand, EatingAtFullHealth) {
    Player_Status& ps = player();
    const Item_Data* meat = Scr_GameData::In()->find(ID::Food_CookedMeat);
    // The numbers below depend on these two facts. More than 20 food is needed to run into the
    // maximum from max - 20, and no water means that the drop from 40 to 39.7 comes from the
    // vitals tick alone.
    ASSERT_TRUE(meat && meat->getAtt(TypeGame::Item_Att::food) > 20 && meat->getAtt(TypeGame::Item_Att::water) == 0);
    give(ID::Food_CookedMeat, 2);
    const float max = ps.player_foodmax;
    ps.player_food = max - 20;
    ps.player_water = 40;
    select(ps, static_cast<int32_t>(ID::Food_CookedMeat));
    // Waiting until just after the first tick leaves almost a second before the second. The bite
    // falls in that gap, so the food value can be seen to change while the bar does not.
    step_seconds(1.05);  // the first tick has run: bars show 0.5 less food
    float bar_food = peer().hud->slider_Food->value;
    peer().dev->tap(Key::Ctrl);
    step();
    EXPECT_FLOAT_EQ(ps.player_food, max);       // clamped
    EXPECT_FLOAT_EQ(ps.player_hp, 100);         // already full
    EXPECT_NEAR(ps.player_water, 39.7f, 1e-4);  // meat has no water
    EXPECT_EQ(count(ID::Food_CookedMeat), 1);
    EXPECT_EQ(selected(ps), 0);
    EXPECT_EQ(peer().hud->slider_Food->value, bar_food);  // bars wait for the next tick
    // This passes the second tick, which takes 0.5 from the full value, so the bar now reads (max
    // - 0.5) / max.
    step_seconds(1.0);
    EXPECT_NEAR(peer().hud->slider_Food->value, (max - 0.5f) / max, 1e-4);
}

TEST_F(Hand, EatingBelowZeroAndWhatCannotBeEaten) {
    Player_Status& ps = player();
    const Item_Data* apple = Scr_GameData::In()->find(ID::Food_Apple);
    ASSERT_NE(apple, nullptr);
    give(ID::Food_Apple, 1);
    give(ID::Tool_Axe0, 1);
    // The exact comparisons below hold because the few steps in this test end before the first
    // vitals tick. A tick in between would take 0.5 health for the hunger that starts here.
    ps.player_hp = 50;
    ps.player_food = -0.2f;
    ps.player_water = -0.2f;
    select(ps, static_cast<int32_t>(ID::Tool_Axe0));
    step();
    peer().dev->tap(Key::Ctrl);
    step();
    // The axe also stays in stock: there is one in the inventory, so the rule that empties the
    // hand at count 0 does not apply either.
    EXPECT_FLOAT_EQ(ps.player_food, -0.2f);  // an axe is not food
    EXPECT_EQ(count(ID::Tool_Axe0), 1);

    select(ps, static_cast<int32_t>(ID::Food_Apple));
    step();
    peer().dev->tap(Key::Ctrl);
    step();
    // What the apple gives, added to the values below zero (no lower clamp came first).
    using At = TypeGame::Item_Att;
    EXPECT_FLOAT_EQ(ps.player_hp, 50 + apple->getAtt(At::hp));
    EXPECT_FLOAT_EQ(ps.player_food, -0.2f + apple->getAtt(At::food));
    EXPECT_FLOAT_EQ(ps.player_water, -0.2f + apple->getAtt(At::water));
    EXPECT_EQ(count(ID::Food_Apple), 0);
}

TEST_F(Hand, TouchEatNeedsTheItemInTheInventory) {
    Player_Status& ps = player(true);
    // Well under the maximum, so any food gained would show and could not be hidden by the clamp.
    ps.player_food = 10;
    select(ps, static_cast<int32_t>(ID::Food_CookedMeat));  // none held: a stale selection
    step();
    touch(peer(), "Eat");
    step();
    EXPECT_FLOAT_EQ(ps.player_food, 10);
}

TEST_F(Hand, TouchButtonsFollowTheHeldKind) {
    Player_Status& ps = player(true);
    auto& c = peer().controls();
    struct Row {
        ID id;
        bool eat, craft;
    };
    // The rows run on one player without a reset, so each change of kind must also switch the
    // previous button off: going from the wall to the apple turns Craft off as well as Eat on.
    for (Row r : {Row{ID::Home_Wall, false, true}, Row{ID::Food_Apple, true, false},
                  Row{ID::Tool_Axe0, false, false}, Row{ID::Home_Camfire, false, true}}) {
        SCOPED_TRACE(static_cast<int>(r.id));
        give(r.id, 1);
        select(ps, static_cast<int32_t>(r.id));
        step();
        EXPECT_EQ(c.is_enabled("Eat"), r.eat);
        EXPECT_EQ(c.is_enabled("Craft"), r.craft);
    }
}

TEST_F(Hand, ControlSchemeAtCreation) {
    Player_Status& touch_ps = player(true);
    (void)touch_ps;
    auto& c = peer().controls();
    for (const char* n : {"Jump", "Move", "Atk"}) EXPECT_TRUE(c.is_enabled(n)) << n;
    for (const char* n : {"Eat", "Craft", "Car", "Boot", "Drift"}) EXPECT_FALSE(c.is_enabled(n)) << n;
    // The reference c came from the peer being removed here, so the last loop asks the new peer
    // for its controls.
    peers.clear();
    player(false);
    for (const char* n : {"Jump", "Move", "Atk", "Eat", "Craft", "Car", "Boot", "Drift"})
        EXPECT_FALSE(peer().controls().is_enabled(n)) << n;
}

// A car stand-in: records handbrake applications.
class FakeCar : public platform::Component, public CarHandbrake {
public:
    // A count and not a flag, so that a second application shows as 2 and an unwanted repeat would
    // show as well.
    int brakes = 0;
    void apply_handbrake() override { ++brakes; }
    void release_handbrake() override {}
};

TEST_F(Hand, OnFootStepRestoresWalkingControlsEveryFrame) {
    Player_Status& ps = player(true);
    auto& c = peer().controls();
    // These four calls put the controls into the opposite of the walking state. They are made
    // after creation has finished, so a single later step can only put them right if the state is
    // set again while the game runs.
    c.disable("Jump");
    c.enable("Boot");
    c.enable("Drift");
    c.disable("Atk");
    step();
    EXPECT_TRUE(c.is_enabled("Jump"));
    EXPECT_TRUE(c.is_enabled("Atk"));
    EXPECT_FALSE(c.is_enabled("Boot"));
    EXPECT_FALSE(c.is_enabled("Drift"));
    EXPECT_TRUE(ps.coll_Mass->enabled());

    // A car identifier that names no networked object puts the player back on foot.
    ps.anim->SetInteger(anim_param::kDive, 4321);
    step();
    EXPECT_EQ(ps.anim->GetInteger(anim_param::kDive), -1);

    // Getting out of a car, or being destroyed in one, applies its handbrake.
    FakeCar* car = nullptr;
    {
        Runtime::Scope s(*peer().rt);
        car = &peer().rt->create("Car").add<FakeCar>();
    }
    // kDive is -1 at this point, so the next step finds a player on foot who still refers to a car
    // and treats that as getting out. The brake goes on once and the reference is dropped.
    ps.Car = &car->object();
    step();
    EXPECT_EQ(car->brakes, 1);
    EXPECT_FALSE(ps.Car);
    // No step runs between this and the destroy call, so the player still refers to the car when
    // its destruction begins. The count must rise by exactly one, from 1 to 2.
    ps.Car = &car->object();
    {
        Runtime::Scope s(*peer().rt);
        peer().rt->destroy(&ps.object());
    }
    step();
    EXPECT_EQ(car->brakes, 2);
}

TEST_F(Hand, NamePlateFacesTheCamera) {
    Player_Status& ps = player();
    {
        Runtime::Scope s(*peer().rt);
        Object& cam = peer().rt->create("Camera");
        cam.set_tag("MainCamera");
        cam.add<platform::Camera>();
        cam.set_position({10, 2.3f, 0});
    }
    step();
    // The direction is measured from the plate's own position, not the player's. A dot product
    // above 0.999 allows an error of about 2.5 degrees.
    Vec3 to_cam = glm::normalize(Vec3(10, 2.3f, 0) - ps.ui_canvas_uiname->position());
    EXPECT_GT(glm::dot(ps.ui_canvas_uiname->forward(), to_cam), 0.999f);
}

// ---------------------------------------------------------------------------------------------
// Placement, death, look (in a room of one)

class Room : public PlayerRoom {
public:
    // Unlike the player in the Hand tests, this one is spawned inside a room, which networked
    // placement needs.
    Player_Status& alone(bool touch_scheme = false) {
        add_peer(touch_scheme);
        into_room();
        Player_Status* ps = spawn_player(0, 0, {5, 0, 5});
        EXPECT_NE(ps, nullptr);
        step();
        return *ps;
    }
    std::vector<Object*> spawned(const std::string& name) {
        std::vector<Object*> out;
        // The preview in the hand is a copy of the same template, NetView and all, but never networked.
        for (auto* v : peers[0]->rt->find_components<net::NetView>())
            if (v->is_networked() && v->object().name == name) out.push_back(&v->object());
        return out;
    }
};

TEST_F(Room, PlacingTheLastWallSpawnsItAndUsesItUp) {
    Player_Status& ps = alone();
    {
        Runtime::Scope s(*peers[0]->rt);
        peers[0]->inventory->addItem(ID::Home_Wall, 1);
    }
    select(ps, static_cast<int32_t>(ID::Home_Wall));
    step();
    ASSERT_TRUE(ps.InHome);
    // Read before the tap, so the wall is compared with where the anchor stood when the key was
    // pressed.
    Vec3 anchor = ps.home_->position();
    peers[0]->dev->tap(Key::Ctrl);
    step();
    auto walls = spawned("Home_Wall");
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0]->get<net::NetView>()->path(), "Item/Home_Wall");
    EXPECT_LT(glm::distance(walls[0]->position(), anchor), 1e-4f);
    EXPECT_EQ(peers[0]->inventory->getValueItem(ID::Home_Wall), 0);
    // Using up the last wall resets InHome and the selection in the placing step itself. The
    // preview model is checked two steps later, once the hand has followed the selection.
    EXPECT_FALSE(ps.InHome);
    EXPECT_EQ(selected(ps), 0);
    step(2);
    EXPECT_EQ(held_model(ps), nullptr);
}

TEST_F(Room, ClickOnTheInterfaceDoesNotPlace) {
    Player_Status& ps = alone();
    Peer& p = *peers[0];
    {
        Runtime::Scope s(*p.rt);
        p.inventory->addItem(ID::Home_Wall, 2);
    }
    auto& events = p.rt->service<ui::EventSystem>();
    Object* button = p.canvas->find_child("btnCraftMenu");
    ASSERT_NE(button, nullptr);
    Vec2 on_button = ui::screen_rect(*button, events.screen_size())->center();
    select(ps, static_cast<int32_t>(ID::Home_Wall));
    step();
    // The pointer is moved and stepped before the click, so that the press already finds it over
    // the button.
    p.dev->move_pointer(on_button);
    step();
    p.dev->click(MouseButton::Left);
    step();
    EXPECT_TRUE(spawned("Home_Wall").empty());
    EXPECT_EQ(p.inventory->getValueItem(ID::Home_Wall), 2);
    // The same click on open ground places.
    std::optional<Vec2> ground;
    // Tries points on a grid of 50 units, row by row from (100, 100), and takes the first one
    // where no interface element is hit. Both loops stop once a point is found, and the assertion
    // below catches the case where none is.
    for (float y = 100; y < 700 && !ground; y += 50)
        for (float x = 100; x < 1200 && !ground; x += 50)
            if (!events.hit_test({x, y})) ground = Vec2(x, y);
    ASSERT_TRUE(ground.has_value());
    p.dev->move_pointer(*ground);
    step();
    p.dev->click(MouseButton::Left);
    step();
    EXPECT_EQ(spawned("Home_Wall").size(), 1u);
}

TEST_F(Room, CarIsPlacedByItsBareNameAtItsModel) {
    Player_Status& ps = alone(true);
    Peer& p = *peers[0];
    // The car is spawned by a name without the Item/ prefix that the wall has. The template
    // registered here carries a NetView, which spawned() needs to find the result.
    p.rt->add_template("Car0", [](Object& root) { root.add<net::NetView>(); });
    {
        Runtime::Scope s(*p.rt);
        p.inventory->addItem(ID::Car0, 1);
    }
    select(ps, static_cast<int32_t>(ID::Car0));
    step();
    Object* preview = held_model(ps);
    ASSERT_NE(preview, nullptr);
    // A car is placed at this first grandchild of its preview, while the wall was compared with
    // home_ itself. The position is copied before the press, because the preview leaves the hand
    // after placement.
    Object* inner = preview->child(0)->child(0);
    ASSERT_NE(inner, nullptr);
    Vec3 at = inner->position();
    touch(p, "Craft");
    step();
    p.dev->touch_up(1);
    auto cars = spawned("Car0");
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars[0]->get<net::NetView>()->path(), "Car0");
    EXPECT_LT(glm::distance(cars[0]->position(), at), 1e-4f);
    // A quaternion and its negative describe the same rotation, so the dot product may be 1 or -1.
    // The absolute value accepts both.
    EXPECT_LT(std::abs(std::abs(glm::dot(cars[0]->rotation(), ps.home_->rotation())) - 1), 1e-5f);
    EXPECT_EQ(p.inventory->getValueItem(ID::Car0), 0);
}

TEST_F(Room, PlacingOutsideARoomKeepsTheItem) {
    add_peer();
    Player_Status& ps = offline_player(*peers[0]);
    {
        Runtime::Scope s(*peers[0]->rt);
        peers[0]->inventory->addItem(ID::Home_Wall, 1);
    }
    select(ps, static_cast<int32_t>(ID::Home_Wall));
    // into_room was not called, so there is no room for a networked wall to be spawned into. The
    // tap must then leave the count at 1: an item is paid for by a placement that happened.
    step(2);
    peers[0]->dev->tap(Key::Ctrl);
    step();
    EXPECT_EQ(peers[0]->inventory->getValueItem(ID::Home_Wall), 1);
}

TEST_F(Room, LookFromSpawnData) {
    add_peer();
    into_room();
    // Looks 0 to 2 show the body with the same index. Numbers outside that range, above or below,
    // fall back to body 0, so the child and avatar lookups keep a valid index.
    const std::pair<int32_t, size_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}, {-1, 0}};
    for (auto [look, shown] : cases) {
        SCOPED_TRACE(look);
        Player_Status* ps = spawn_player(0, look);
        ASSERT_NE(ps, nullptr);
        Object& bodies = ps->anim->object();
        for (size_t i = 0; i < bodies.child_count(); ++i)
            EXPECT_EQ(bodies.child(i)->active_self(), i == shown) << i;
        EXPECT_EQ(ps->anim->avatar, ps->avata[shown]);
    }
}

TEST_F(Room, DeathShowsGameOverAndRemovesThePlayer) {
    Player_Status& ps = alone();
    Object* o = &ps.object();
    // This reference turns false once the object is destroyed, so it can still be asked
    // afterwards, when the plain pointer may no longer be used.
    platform::ObjectRef ref = o;
    // The smallest remainder of health still counts as alive. The end comes at exactly 0, which
    // the clamp in the vitals tick can reach.
    ps.player_hp = 0.0001f;
    step();
    EXPECT_TRUE(ref);
    EXPECT_FALSE(peers[0]->hud->panel_over->active_self());
    ps.player_hp = 0;
    step();
    EXPECT_FALSE(ref);
    EXPECT_TRUE(peers[0]->hud->panel_over->active_self());
}

// ---------------------------------------------------------------------------------------------
// State stream

TEST(PlayerStream, WritesThreeFloatsInOrder) {
    Player_Status ps;
    ps.player_hp = 42;
    ps.player_hpmax = 120;
    ps.player_score = 7.5f;
    auto w = net::Stream::writer();
    ps.on_stream(w);
    ASSERT_EQ(w.written().size(), 3u);
    EXPECT_EQ(net::as<float>(w.written()[0]), 42.0f);
    EXPECT_EQ(net::as<float>(w.written()[1]), 120.0f);
    EXPECT_EQ(net::as<float>(w.written()[2]), 7.5f);
}

TEST(PlayerStream, BadValueStopsReadingAndKeepsTheRest) {
    platform::log::set_quiet(true);
    struct Case {
        const char* name;
        net::Values in;
        float hp, hpmax, score;
    };
    // Every row starts from health 50, maximum 100 and score 1. Values read before the bad one are
    // kept and not rolled back, and those after it are ignored even when valid: with an integer in
    // second place, health becomes 10 while the maximum and score stay as they were.
    const Case cases[] = {
        {"all_good", {10.0f, 90.0f, 3.0f}, 10, 90, 3},
        {"second_is_int", {10.0f, int32_t{5}, 3.0f}, 10, 100, 1},
        {"first_is_text", {std::string("x"), 90.0f, 3.0f}, 50, 100, 1},
        {"too_short", {10.0f}, 10, 100, 1},
        {"not_finite", {10.0f, std::nanf(""), 3.0f}, 10, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player_Status ps;
        ps.player_hp = 50;
        ps.player_hpmax = 100;
        ps.player_score = 1;
        auto r = net::Stream::reader(c.in);
        ps.on_stream(r);
        EXPECT_EQ(ps.player_hp, c.hp);
        EXPECT_EQ(ps.player_hpmax, c.hpmax);
        EXPECT_EQ(ps.player_score, c.score);
    }
    platform::log::set_quiet(false);
}

// ---------------------------------------------------------------------------------------------
// Contacts: rows by tag, once per visitor however many of the player's colliders it touches

TEST_F(PlayerRoom, ContactRowsCountEachVisitorOnce) {
    int every = 0, owner = 0, stays = 0;
    // The handlers capture this test's local counters by reference, so the row must be removed
    // with clear_player_contacts before the function ends. Left in the table, it would refer to
    // variables that no longer exist.
    define_player_contact({"TestProbe", [&](Player_Status&, platform::physics::Collider&) { ++every; },
                           [&](Player_Status&, platform::physics::Collider&) { ++owner; },
                           [&](Player_Status& ps, platform::physics::Collider&, float step_s) {
                               ++stays;
                               ps.player_hp -= 10 * step_s;
                           }});
    Peer& p = add_peer();
    Player_Status& ps = offline_player(p);
    // The high maximum keeps the clamp out of the result, and the large food value keeps hunger
    // from adding to the loss. What remains is the contact's 10 per second for 2 s, 1000 to 980;
    // counting both colliders would give 960.
    ps.player_hpmax = 1000;
    ps.player_hp = 1000;
    ps.player_food = 1000;
    ps.player_foodmax = 1000;
    {
        Runtime::Scope s(*p.rt);
        Object& probe = p.rt->create("Probe");
        probe.set_tag("TestProbe");
        probe.set_position({0, 0.9f, 0});  // inside both the body collider and the hit volume
        auto& b = probe.add<platform::physics::Body>();
        b.kinematic = true;
        auto& c = probe.add<platform::physics::SphereCollider>();
        c.is_trigger = true;
        c.radius = 0.3f;
    }
    step_seconds(2.0);
    clear_player_contacts();
    EXPECT_EQ(every, 1);
    EXPECT_EQ(owner, 1);
    // One stay per physics step (50 a second), not one per collider it touches.
    EXPECT_NEAR(stays, 100, 2);
    EXPECT_NEAR(ps.player_hp, 980, 0.5f);
}

// Two peers as the game room starts them: each controller spawns its own player; each sees the
// other's copy move, pick an apple and eat it.
TEST_F(PlayerRoom, TwoPeersSeeEachOtherMoveSelectAndEat) {
    add_peer();
    add_peer();
    into_room();
    for (auto& p : peers) {
        Runtime::Scope s(*p->rt);
        content::add_connect_and_table(*p->rt, p->score_rows);
    }
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) && copy_on(1, 0); }));
    Player_Status* mine = copy_on(1, 1);
    Player_Status* seen = copy_on(0, 1);

    mine->object().set_position({3, 0, 4});
    ASSERT_TRUE(step_until([&] { return glm::distance(seen->object().position(), Vec3(3, 0, 4)) < 1e-3f; }));

    {
        Runtime::Scope s(*peers[1]->rt);
        peers[1]->inventory->addItem(ID::Food_Apple, 1);
    }
    // Vitals ticks may fall during the wait for the other peer to see the apple, each taking 0.5.
    // The check after eating therefore asks for more than 55 and not for an exact sum.
    mine->player_food = 50;
    select(*mine, static_cast<int32_t>(ID::Food_Apple));
    ASSERT_TRUE(step_until([&] { return held_id(*seen) == ID::Food_Apple; }));
    peers[1]->dev->tap(Key::Ctrl);
    step();
    EXPECT_GT(mine->player_food, 55);
    ASSERT_TRUE(step_until([&] { return !held_model(*seen) && !held_model(*mine); }));
    EXPECT_EQ(peers[1]->inventory->getValueItem(ID::Food_Apple), 0);
}

// ---------------------------------------------------------------------------------------------
// Several peers

class ThreePeers : public PlayerRoom {
public:
    void SetUp() override {
        PlayerRoom::SetUp();
        for (int i = 0; i < 3; ++i) add_peer();
        // Names are set before the room is entered, so they are in place by the time a test spawns
        // a player and compares the name plate on every peer.
        peers[0]->net->set_nickname("Ann");
        peers[1]->net->set_nickname("Bo");
        peers[2]->net->set_nickname("Cy");
        into_room();
    }
    // Waits until every peer has a copy of peer owner's player.
    bool everywhere(size_t owner) {
        return step_until([&] {
            for (size_t i = 0; i < peers.size(); ++i)
                if (!copy_on(i, owner)) return false;
            return true;
        });
    }
};

TEST_F(ThreePeers, EveryPeerSeesNameLookAndHand) {
    Player_Status* mine = spawn_player(1, 2);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(everywhere(1));
    // The spawn was for peer 1 with look 2, so all three copies must show its nickname and the
    // third body, while is_mine holds on peer 1 alone.
    for (size_t i = 0; i < 3; ++i) {
        Player_Status* c = copy_on(i, 1);
        EXPECT_EQ(c->player_name, "Bo");
        EXPECT_EQ(c->ui_text_name->text, "Bo");
        EXPECT_TRUE(c->anim->object().child(2)->active_self());
        EXPECT_EQ(c->is_mine(), i == 1);
    }
    {
        Runtime::Scope s(*peers[1]->rt);
        peers[1]->inventory->addItem(ID::Tool_Axe0, 1);
    }
    select(*mine, static_cast<int32_t>(ID::Tool_Axe0));
    ASSERT_TRUE(step_until([&] {
        for (size_t i = 0; i < 3; ++i)
            if (held_id(*copy_on(i, 1)) != ID::Tool_Axe0) return false;
        return true;
    }));
    // A held building shows as a preview without colliders on every peer.
    {
        Runtime::Scope s(*peers[1]->rt);
        peers[1]->inventory->addItem(ID::Home_Wall, 1);
    }
    select(*mine, static_cast<int32_t>(ID::Home_Wall));
    ASSERT_TRUE(step_until([&] {
        for (size_t i = 0; i < 3; ++i)
            if (!copy_on(i, 1)->InHome) return false;
        return true;
    }));
    for (size_t i = 0; i < 3; ++i)
        for (auto* c : held_model(*copy_on(i, 1))->get_all_in_children<platform::physics::Collider>(true))
            EXPECT_FALSE(c->enabled());
    // The empty slot clears every copy's hand; only the owner writes 0 afterwards.
    select(*mine, -1);
    ASSERT_TRUE(step_until([&] {
        for (size_t i = 0; i < 3; ++i)
            if (held_model(*copy_on(i, 1))) return false;
        return true;
    }));
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1)->anim->GetInteger(anim_param::kIntTool) == 0; }));
}

TEST_F(ThreePeers, StreamCarriesHealthAndScore) {
    Player_Status* mine = spawn_player(0);
    ASSERT_TRUE(everywhere(0));
    mine->player_hp = 42;
    mine->player_hpmax = 120;
    mine->player_score = 17.5f;
    ASSERT_TRUE(step_until([&] {
        for (size_t i = 1; i < 3; ++i) {
            Player_Status* c = copy_on(i, 0);
            if (c->player_hp != 42 || c->player_hpmax != 120 || c->player_score != 17.5f) return false;
        }
        return true;
    }));
    // One more step lets the copy redraw its bar from the values that have just arrived: 42 / 120
    // = 0.35.
    step();
    EXPECT_NEAR(copy_on(2, 0)->ui_slieder_hp->value, 0.35f, 1e-5);
    // Copies never run the vitals tick: their food stays what the template gave.
    step_seconds(2);
    EXPECT_EQ(copy_on(1, 0)->player_food, content::kPlayerStart.food);
    EXPECT_EQ(copy_on(1, 0)->player_hp, 42);
}

TEST_F(ThreePeers, OnlyTheOwnerEndsAPlayer) {
    spawn_player(0);
    spawn_player(1);
    ASSERT_TRUE(everywhere(0));
    ASSERT_TRUE(everywhere(1));
    // Peer 2's copy of player 0 reads health 0, as a stream value would set it.
    Player_Status* remote = copy_on(2, 0);
    // Written straight into a copy, this moves the health bar and nothing else. Removing the
    // player and showing the game over panel belong to the peer that owns it.
    remote->player_hp = 0;
    step(3);
    ASSERT_NE(copy_on(2, 0), nullptr);
    EXPECT_EQ(copy_on(2, 0)->ui_slieder_hp->value, 0.0f);
    EXPECT_FALSE(peers[2]->hud->panel_over->active_self());

    // The owner's death removes the player everywhere.
    copy_on(1, 1)->player_hp = 0;
    // The removal has to travel to the other peers, so the test waits for all three copies to go.
    // The panel then shows on the owner's screen alone.
    ASSERT_TRUE(step_until([&] { return !copy_on(0, 1) && !copy_on(1, 1) && !copy_on(2, 1); }));
    EXPECT_TRUE(peers[1]->hud->panel_over->active_self());
    EXPECT_FALSE(peers[0]->hud->panel_over->active_self());
}

TEST_F(ThreePeers, CopiesAreKinematicAndOnFoot) {
    Player_Status* mine = spawn_player(0);
    ASSERT_TRUE(everywhere(0));
    step();
    Player_Status* c = copy_on(1, 0);
    // A kinematic body is not moved by forces or gravity, so the local simulation does not compete
    // with the positions that come from the owner.
    EXPECT_TRUE(c->rb->kinematic);
    EXPECT_FALSE(mine->rb->kinematic);
    // On foot, every peer switches the body collider on each frame.
    EXPECT_TRUE(c->coll_Mass->enabled());
    EXPECT_EQ(c->anim->GetInteger(anim_param::kDive), -1);
}

}  // namespace
}  // namespace quellmir::testing
