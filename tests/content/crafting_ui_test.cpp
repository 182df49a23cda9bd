/*
 * Builds the complete HUD in a headless runtime and plays it with scripted clicks and key taps,
 * checking what the crafting panel shows and what the inventory holds afterwards. Input is queued
 * on the scripted device and takes effect when the next frame is ticked, so the helpers tick once
 * after each tap or click. A click first hit-tests the widget's centre, which means layout must be
 * up to date: a test that has just opened a panel or changed its mode ticks again before aiming at
 * new rows.
 */
#include "content/crafting_ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/hud_layout.h"
#include "crafting/Craft_Main.h"
#include "crafting/SlotCraft.h"
#include "crafting/SlotCraftItemUse.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "items/Inventory.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"
#include "platform/ui/input_field.h"
#include "platform/ui/rect.h"

using namespace quellmir;
using namespace quellmir::platform;
using input::Key;
using ID = TypeGame::ItemID;

namespace {

// The HUD on a headless desktop, driven through the mouse and keyboard as a player would.
struct Room {
    // Declaration order matters: members are destroyed in reverse, so the scope that refers to the
    // runtime ends before the runtime itself goes.
    std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
    Runtime::Scope scope{*rt};
    input::ScriptedInput* dev = nullptr;
    content::Hud hud;

    Room() {
        log::set_quiet(true);
        // The scripted device and the desktop setting are in place before the HUD is built and the
        // first frame runs. Only a pointer to the device is kept here.
        dev = &rt->service<input::Input>().use_scripted();
        rt->service<hud::HudServices>().phone = false;
        hud = content::build_hud(*rt);
        tick();
        // A first game grants a starter kit; these tests count from an empty inventory.
        for (Slot_Item& s : Inventory::In()->slotScreipt) s.clear();
    }
    ~Room() { log::set_quiet(false); }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) rt->tick(1.0 / 60);
    }
    void tap(Key k) {
        dev->tap(k);
        tick();
    }
    // Clicks the centre of a widget and lets the frame run; false when something else is hit.
    bool click(Object& o) {
        Vec2 screen = rt->service<ui::EventSystem>().screen_size();
        auto r = ui::screen_rect(o, screen);
        // The hit must be this very object. A widget without a rectangle, one covered by another,
        // or one whose child takes the pointer gives false, and no click is sent.
        if (!r || rt->service<ui::EventSystem>().hit_test(r->center()) != &o) return false;
        dev->move_pointer(r->center());
        dev->click(input::MouseButton::Left);
        tick();
        return true;
    }
    Object& panel() { return *hud.ui->panel_Craft.get(); }
    // Buttons on their way out can still be in the child list after the panel is rebuilt, so
    // counting them would mix the old mode's buttons with the new ones.
    size_t mode_buttons() {
        size_t n = 0;
        for (Object* c : hud.craft_modes->children()) n += c->active_self() && !c->is_destroying();
        return n;
    }
    // Finds the live row for an item, or null when the current mode does not list it. craft_button
    // uses the result directly, so the row has to be on show when that is called.
    Object* row_of(ID id) {
        for (Object* r : hud.craft_rows->children())
            if (auto* s = r->get<SlotCraft>();
                s && r->active_self() && !r->is_destroying() && s->itemID == id)
                return r;
        return nullptr;
    }
    Object& craft_button(ID id) { return row_of(id)->get<SlotCraft>()->btn_Craft->object(); }
    // The index runs over live buttons only, because n advances last in the condition, after the
    // active and destroying tests. Past the end, the container itself is returned in place of a
    // button.
    Object& mode_button(size_t i) {
        size_t n = 0;
        for (Object* c : hud.craft_modes->children())
            if (c->active_self() && !c->is_destroying() && n++ == i) return *c;
        return *hud.craft_modes;
    }
};

}  // namespace

TEST(CraftingUi, TheCraftButtonAndTheCKeyOpenTheGeneralMode) {
    Room room;
    EXPECT_FALSE(room.panel().active_self());
    ASSERT_TRUE(room.click(*room.hud.btn_craft_menu));
    EXPECT_TRUE(room.panel().active_self());
    EXPECT_EQ(room.hud.craft->mode_cat, "craft");
    EXPECT_EQ(room.mode_buttons(), 4u);

    room.tap(Key::C);
    EXPECT_FALSE(room.panel().active_self()) << "C closes an open panel";
    room.tap(Key::C);
    EXPECT_TRUE(room.panel().active_self());
    EXPECT_EQ(room.mode_buttons(), 4u);
    room.tap(Key::Escape);
    EXPECT_FALSE(room.panel().active_self());
}

TEST(CraftingUi, CTypedIntoTheChatIsALetter) {
    Room room;
    // The click gives the field the keyboard, and the next line confirms it. Without that focus,
    // the key would open the panel as in the test above.
    ASSERT_TRUE(room.click(room.hud.chat_input->object()));
    ASSERT_TRUE(room.hud.chat_input->is_being_edited());
    room.tap(Key::C);
    EXPECT_FALSE(room.panel().active_self());
    EXPECT_EQ(room.hud.chat_input->text, "c");
}

TEST(CraftingUi, StationButtonsOpenTheirModesOnlyWhilePressable) {
    // Each case names its button by a pointer to a UI_Player member, so one body serves both
    // stations.
    struct Case {
        platform::scene::Ref<ui::Button> UI_Player::*button;
        const char* mode;
    } cases[] = {{&UI_Player::btnFood, "food"}, {&UI_Player::btnMiner, "miner"}};
    for (const Case& c : cases) {
        // A new room for each case, so the second button is tried with the panel closed and its
        // mode not yet chosen.
        Room room;
        ui::Button& btn = *(room.hud.ui->*c.button).get();
        // Away from a station the button takes the click and does nothing.
        room.click(btn.object());
        EXPECT_FALSE(room.panel().active_self()) << c.mode;
        btn.interactable = true;  // what the station check does near a fire or a miner
        ASSERT_TRUE(room.click(btn.object()));
        EXPECT_TRUE(room.panel().active_self()) << c.mode;
        EXPECT_EQ(room.hud.craft->mode_cat, c.mode);
        EXPECT_EQ(room.mode_buttons(), 1u) << c.mode;
    }
}

TEST(CraftingUi, TheCloseButtonHidesThePanel) {
    Room room;
    // Opens the panel through the code rather than a button, then ticks so that the close button
    // has a rectangle to click.
    room.hud.craft->get_mode("craft");
    room.tick();
    Object* close = room.panel().find_child("btnClose");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(room.click(*close));
    EXPECT_FALSE(room.panel().active_self());
}

TEST(CraftingUi, GatheredWoodAndStoneBecomeAnAxeAndAWallByMouse) {
    Room room;
    Inventory& inv = *Inventory::In();
    // What chopping and mining leave in the inventory.
    inv.addItem(ID::Item_Wood, 30);
    inv.addItem(ID::Item_Stone, 10);

    ASSERT_TRUE(room.click(*room.hud.btn_craft_menu));
    room.tick();  // the rows are laid out for the pointer
    ASSERT_NE(room.row_of(ID::Tool_Axe1), nullptr);
    auto badges =
        room.row_of(ID::Tool_Axe1)->get<SlotCraft>()->PanelUseCraft->get_all_in_children<SlotCraftItemUse>();
    ASSERT_EQ(badges.size(), 2u);
    for (auto* b : badges) EXPECT_EQ(b->object().get<ui::Image>()->color, SlotCraftItemUse::kEnough);

    // Capturing starts before the click so that the lines logged while crafting are in it.
    log::Capture logged;
    ASSERT_TRUE(room.click(room.craft_button(ID::Tool_Axe1)));
    EXPECT_TRUE(logged.contains("CrafItem:Tool_Axe1"));
    EXPECT_TRUE(logged.contains("CrafItem:Pass"));
    EXPECT_EQ(inv.getValueItem(ID::Tool_Axe1), 1);
    EXPECT_EQ(inv.getValueItem(ID::Item_Wood), 20);
    EXPECT_EQ(inv.getValueItem(ID::Item_Stone), 0);
    // 62 frames of 1/60 second are about 1.03 seconds, time for the badges to follow the new
    // stock. The pointers gathered before crafting are read again afterwards, so this also relies
    // on the row keeping its badge objects.
    room.tick(62);
    for (auto* b : badges) {
        // Stone is at 0 and the badge must show it missing, while the 20 wood left still cover the
        // 10 that another axe needs.
        Vec4 expected = b->itemID == ID::Item_Stone ? SlotCraftItemUse::kMissing : SlotCraftItemUse::kEnough;
        EXPECT_EQ(b->object().get<ui::Image>()->color, expected) << TypeGame::name_of(b->itemID);
    }

    ASSERT_TRUE(room.click(room.mode_button(1)));  // buildings
    room.tick();
    ASSERT_NE(room.row_of(ID::Home_Wall), nullptr);
    ASSERT_TRUE(room.click(room.craft_button(ID::Home_Wall)));
    EXPECT_EQ(inv.getValueItem(ID::Home_Wall), 1);
    EXPECT_EQ(inv.getValueItem(ID::Item_Wood), 0);
    // The button still takes the pointer without materials, so the click itself must succeed; the
    // unchanged count is what shows that nothing was made.
    ASSERT_TRUE(room.click(room.craft_button(ID::Home_Wall)));  // nothing left to build with
    EXPECT_EQ(inv.getValueItem(ID::Home_Wall), 1);
}

TEST(CraftingUi, EveryRowAndCategoryButtonTakesThePointerAtItsCentre) {
    Room room;
    room.hud.craft->get_mode("craft");
    room.tick();
    auto& es = room.rt->service<ui::EventSystem>();
    Vec2 screen = es.screen_size();
    for (size_t i = 0; i < 4; ++i) {
        // Comparing with the button's own address shows that neither a label on it nor a neighbour
        // lies over its centre, which the click helper depends on.
        Object& b = room.mode_button(i);
        EXPECT_EQ(es.hit_test(ui::screen_rect(b, screen)->center()), &b) << "category " << i;
    }
    // The first rows are inside the scroll view's window; their craft buttons are hit.
    for (ID id : {ID::Tool_barre, ID::Tool_Axe0, ID::Tool_Axe1, ID::Tool_Axe2}) {
        Object& b = room.craft_button(id);
        EXPECT_EQ(es.hit_test(ui::screen_rect(b, screen)->center()), &b) << TypeGame::name_of(id);
    }
}
