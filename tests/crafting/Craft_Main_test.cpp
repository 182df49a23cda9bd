/*
 * Drives the crafting panel on a headless runtime: opening a mode builds category buttons and
 * recipe rows, and crafting turns inventory items into a product. Each test builds its own room,
 * calls the panel's methods or presses its buttons, and reads the result back from scene objects,
 * inventory slots and the captured log. Frames matter here, because replaced clones are removed
 * and badges are recoloured as the runtime ticks. Tests that need a known recipe overwrite the
 * item's data before the panel or the craft reads it.
 */
#include "crafting/Craft_Main.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/crafting_ui.h"
#include "content/hud_layout.h"
#include "crafting/SlotCraft.h"
#include "crafting/SlotCraftItemUse.h"
#include "hud/UI_Player.h"
#include "items/Inventory.h"
#include "items/Scr_GameData.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"

using namespace quellmir;
using namespace quellmir::platform;
using ID = TypeGame::ItemID;

namespace {

// The game room's HUD, with its crafting panel and inventory, on a headless runtime.
struct CraftRoom {
    // Declared before the scope because members are built in declaration order and the scope's
    // initialiser dereferences this pointer. Destruction runs in reverse, so the scope ends while
    // the runtime still exists.
    std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
    Runtime::Scope scope{*rt};
    content::Hud hud;

    CraftRoom() {
        log::set_quiet(true);
        rt->service<input::Input>().use_scripted();
        hud = content::build_hud(*rt);
        // The start-up frame runs before the slots are cleared, so whatever start-up puts into
        // them is wiped too.
        tick();
        // A first game grants a starter kit; these tests count from an empty inventory.
        for (Slot_Item& s : Inventory::In()->slotScreipt) s.clear();
    }
    ~CraftRoom() { log::set_quiet(false); }
    void tick(int n = 1) {
        // The step is fixed at a sixtieth of a second, which lets tests turn frames into time: 62
        // ticks are about 1.03 s.
        for (int i = 0; i < n; ++i) rt->tick(1.0 / 60);
    }

    Craft_Main& craft() { return *hud.craft; }
    Inventory& inv() { return *Inventory::In(); }
    Item_Data& item(ID id) { return *Scr_GameData::In()->find(id); }

    // Shown children of a container that are not on their way out.
    static std::vector<Object*> shown(Object* holder) {
        std::vector<Object*> out;
        // The active flag drops the hidden templates and the destroying flag drops clones that
        // were replaced but not yet removed. With both, a list is right even when it is read
        // before the next tick.
        for (Object* c : holder->children())
            if (c->active_self() && !c->is_destroying()) out.push_back(c);
        return out;
    }
    std::vector<Object*> mode_buttons() { return shown(hud.craft_modes); }
    std::vector<ID> row_items() {
        std::vector<ID> out;
        for (Object* r : shown(hud.craft_rows)) out.push_back(r->get<SlotCraft>()->itemID);
        return out;
    }
    std::vector<std::string> button_icons() {
        std::vector<std::string> out;
        // The icon sits on the button's first child. Icons are collected in child order, so
        // comparing the result with a list checks the order of the buttons too.
        for (Object* b : mode_buttons()) out.push_back(b->child(0)->get<ui::Image>()->sprite);
        return out;
    }
    std::string icon(int category) {
        // The category is a direct index into the icon table; the tests pass 0 to 5.
        return std::string(content::kCraftCategoryIcons[static_cast<size_t>(category)]);
    }
    // Gives the first matching row on show, or null when the item has none, which a test can
    // assert before it goes on.
    Object* row_of(ID id) {
        for (Object* r : shown(hud.craft_rows))
            if (r->get<SlotCraft>()->itemID == id) return r;
        return nullptr;
    }
    // The item must have a row on show when this is called. Badges come back in child order, which
    // the tests match against the order of the recipe.
    std::vector<SlotCraftItemUse*> badges_of(ID id) {
        std::vector<SlotCraftItemUse*> out;
        for (Object* b : shown(row_of(id)->get<SlotCraft>()->PanelUseCraft.get()))
            out.push_back(b->get<SlotCraftItemUse>());
        return out;
    }
};

// Rows are compared element by element, so the order in this list is part of what is expected.
const std::vector<ID> kCategory0{ID::Tool_barre, ID::Tool_Axe0,   ID::Tool_Axe1, ID::Tool_Axe2, ID::Tool_Axe3,
                                 ID::Tool_Axe4,  ID::Tool_Dig0,   ID::Tool_Dig1, ID::Tool_Dig2, ID::Tool_Dig3,
                                 ID::Tool_Dig4,  ID::Tool_Spear1, ID::Tool_Swod1};
// An item may belong to several categories: the Axe and Dig tools numbered 2 to 4 are in this list
// and in the one above.
const std::vector<ID> kCategory5{ID::Tool_Axe2, ID::Tool_Axe3, ID::Tool_Axe4, ID::Tool_Dig2, ID::Tool_Dig3,
                                 ID::Tool_Dig4, ID::Tool_Gun1, ID::Tool_Gun2, ID::Bullet};

}  // namespace

TEST(Craft_Main, EachModeOpensItsCategoriesOnTheFirstOne) {
    struct Case {
        const char* mode;
        std::vector<int> categories;
        std::vector<ID> rows;
        const char* log_line;
    } cases[] = {
        {"craft", {0, 1, 2, 3}, kCategory0, "m0"},
        {"food", {4}, {ID::Food_CookedMeat}, "m4"},
        {"miner", {5}, kCategory5, "m5"},
    };
    for (const Case& c : cases) {
        // A fresh room for each mode keeps buttons and rows of the previous case out of the
        // comparison.
        CraftRoom room;
        // Capturing starts after the room is built, so the count of one below covers this opening
        // alone: the first category is loaded once, not once per button.
        log::Capture logged;
        room.craft().get_mode(c.mode);
        EXPECT_TRUE(room.hud.ui->panel_Craft->active_self()) << c.mode;
        EXPECT_EQ(room.craft().mode_cat, c.mode);
        std::vector<std::string> icons;
        for (int i : c.categories) icons.push_back(room.icon(i));
        EXPECT_EQ(room.button_icons(), icons) << c.mode;
        EXPECT_EQ(room.row_items(), c.rows) << c.mode;
        EXPECT_EQ(logged.count(c.log_line), 1u) << c.mode;
        // The buttons are counted again after a frame, because start code and pending removals run
        // there and must not change the set.
        room.tick();
        EXPECT_EQ(room.mode_buttons().size(), c.categories.size()) << c.mode << " after the frame";
    }
}

TEST(Craft_Main, CategoryButtonsShowTheirOwnRows) {
    struct Case {
        size_t button;
        std::vector<ID> rows;
    } cases[] = {
        {1,
         {ID::Home_Plane, ID::Home_Wall, ID::Home_Bundai, ID::Home_Camfire, ID::Home_Miner, ID::Home_Tower1,
          ID::Home_Trap4}},
        {2, {ID::Trap_Axe1, ID::Home_Trap1, ID::Home_Trap2, ID::Trap_Axe2}},
        {3, {ID::Home_Bed1, ID::torch, ID::Car0}},
        {0, kCategory0},
    };
    // One room serves all the cases, so each press has to replace the rows of the one before.
    // Button 0 is pressed last because its rows are already on show after opening, and pressing it
    // first could pass without any change.
    CraftRoom room;
    room.craft().get_mode("craft");
    room.tick();
    for (const Case& c : cases) {
        log::Capture logged;
        room.mode_buttons()[c.button]->get<ui::Button>()->press();
        EXPECT_EQ(room.row_items(), c.rows) << "button " << c.button;
        // In this mode the button's position equals its category number, so button 2 must log m2.
        EXPECT_TRUE(logged.contains("m" + std::to_string(c.button)));
        room.tick();
        EXPECT_EQ(room.shown(room.hud.craft_rows).size(), c.rows.size()) << "old rows are gone";
    }
}

TEST(Craft_Main, ARowShowsIconYieldAndOneBadgePerIngredient) {
    CraftRoom room;
    room.craft().get_mode("miner");
    room.tick();
    Object* row_obj = room.row_of(ID::Bullet);
    ASSERT_NE(row_obj, nullptr);
    auto* row = row_obj->get<SlotCraft>();
    EXPECT_EQ(row->craft_img->sprite, room.item(ID::Bullet).item_spr);
    EXPECT_EQ(row->craft_txt_num->text, "20");
    const auto& recipe = room.item(ID::Bullet).item_craft;
    auto badges = room.badges_of(ID::Bullet);
    // The sizes must match before the loop, which uses the recipe's index to reach into the
    // badges.
    ASSERT_EQ(badges.size(), recipe.size());
    for (size_t i = 0; i < recipe.size(); ++i) {
        EXPECT_EQ(badges[i]->itemID, recipe[i].CrafteName);
        EXPECT_EQ(badges[i]->item_value, recipe[i].CraftValue);
        // A badge keeps its icon on child 0 and its count on child 1.
        EXPECT_EQ(badges[i]->object().child(0)->get<ui::Image>()->sprite,
                  room.item(recipe[i].CrafteName).item_spr);
        EXPECT_EQ(badges[i]->object().child(1)->get<ui::Text>()->text, std::to_string(recipe[i].CraftValue));
    }
    // The templates stay hidden in their holders and are never removed with the clones.
    EXPECT_FALSE(room.craft().SlotCraft->active_self());
    EXPECT_FALSE(room.craft().BtnMode->active_self());
    EXPECT_FALSE(row->user_carft->active_self());
}

TEST(Craft_Main, OpeningAModeTwiceLeavesOneSetOfButtons) {
    CraftRoom room;
    room.craft().get_mode("craft");
    // The second opening comes before any frame has run, when the first set of buttons can at most
    // be marked for removal. Four buttons must remain, not eight.
    room.craft().get_mode("craft");
    room.tick();
    EXPECT_EQ(room.mode_buttons().size(), 4u);
    EXPECT_EQ(room.row_items(), kCategory0);
    room.craft().get_mode("food");
    room.tick();
    EXPECT_EQ(room.button_icons(), std::vector<std::string>{room.icon(4)});
}

TEST(Craft_Main, AForeignModeShowsNoButtonsAndKeepsThePreviousRows) {
    // Mode names are matched exactly, so a change of capitals or a trailing space is enough to
    // make a name foreign.
    for (const char* foreign : {"Craft", "FOOD", "", "miner ", "cook"}) {
        CraftRoom room;
        room.craft().get_mode("food");
        room.tick();
        // Hidden first, so that finding the panel active later proves that a foreign mode still
        // opens it.
        room.hud.ui->panel_Craft->set_active(false);
        log::Capture logged;
        room.craft().get_mode(foreign);
        room.tick();
        EXPECT_TRUE(room.hud.ui->panel_Craft->active_self()) << '"' << foreign << '"';
        EXPECT_TRUE(room.mode_buttons().empty()) << '"' << foreign << '"';
        EXPECT_EQ(room.row_items(), std::vector<ID>{ID::Food_CookedMeat}) << '"' << foreign << '"';
        // The name is stored even though it selects no category, so mode_cat alone does not tell
        // which rows are on show.
        EXPECT_EQ(room.craft().mode_cat, foreign);
        // The food row is the one left from before; a logged m4 would mean that its category had
        // been loaded again.
        EXPECT_FALSE(logged.contains("m4"));
    }
}

TEST(Craft_Main, ItemsWithoutATemplateGetNoRow) {
    CraftRoom room;
    // The category list still names the item and only its data is gone. Building the rows must
    // skip it and keep the others in order.
    Scr_GameData::In()->itemData.erase(ID::Tool_Gun2);
    room.craft().get_mode("miner");
    std::vector<ID> expected = kCategory5;
    std::erase(expected, ID::Tool_Gun2);
    EXPECT_EQ(room.row_items(), expected);
}

TEST(Craft_Main, ACategoryOutsideTheListKeepsTheRowsOnShow) {
    CraftRoom room;
    room.craft().get_mode("food");
    // The valid indexes are 0 to 5, so -1 and 6 are the nearest values outside on either side.
    for (int bad : {-1, 6, 1000}) {
        log::Capture logged;
        room.craft().getItemCraft(bad);
        room.tick();
        EXPECT_EQ(room.row_items(), std::vector<ID>{ID::Food_CookedMeat}) << bad;
        // The index is logged even when it selects nothing, so -1 still gives the line m-1.
        EXPECT_TRUE(logged.contains("m" + std::to_string(bad)));
    }
}

TEST(Craft_Main, DataRebuildsTheSixCategories) {
    CraftRoom room;
    ASSERT_EQ(room.craft().list_craft.size(), 6u);  // built at start
    // Makes seven entries. If data() appended without clearing, there would be thirteen afterwards
    // instead of six.
    room.craft().list_craft.push_back({"stale", {ID::Tool_Swod6}});
    room.craft().data();
    ASSERT_EQ(room.craft().list_craft.size(), 6u);
    EXPECT_EQ(room.craft().list_craft[0].craft, kCategory0);
    EXPECT_EQ(room.craft().list_craft[5].craft, kCategory5);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(room.craft().list_craft[i].spr_modeCat, room.icon(static_cast<int>(i)));
}

TEST(Craft_Main, ACraftTestsEveryIngredientBeforeRemovingAny) {
    CraftRoom room;
    room.item(ID::Tool_Axe1).item_craft = {{ID::Item_Wood, 5}, {ID::Item_Stone, 3}};
    room.inv().addItem(ID::Item_Wood, 5);
    // The wood is exactly enough, 5 of 5, while the stone is one short, 2 of 3. The failing
    // ingredient comes second, so removing items during the check would already have cost the
    // wood.
    room.inv().addItem(ID::Item_Stone, 2);
    {
        log::Capture logged;
        room.craft().CrafItem(ID::Tool_Axe1);
        EXPECT_EQ(room.inv().getValueItem(ID::Item_Wood), 5);
        EXPECT_EQ(room.inv().getValueItem(ID::Item_Stone), 2);
        EXPECT_EQ(room.inv().getValueItem(ID::Tool_Axe1), 0);
        std::vector<std::string> lines;
        for (auto& l : logged.lines()) lines.push_back(l.text);
        // Each ingredient logs the amount held and then the amount needed, in recipe order.
        // Comparing the whole list also shows that nothing was logged after the failed test.
        EXPECT_EQ(lines, (std::vector<std::string>{"CrafItem:Tool_Axe1", "5:5", "3:2"}));
    }
    room.inv().addItem(ID::Item_Stone, 1);
    log::Capture logged;
    room.craft().CrafItem(ID::Tool_Axe1);
    EXPECT_TRUE(logged.contains("CrafItem:Pass"));
    EXPECT_TRUE(logged.contains("3:3"));
    EXPECT_EQ(room.inv().getValueItem(ID::Item_Wood), 0);
    EXPECT_EQ(room.inv().getValueItem(ID::Item_Stone), 0);
    // The amount made is the item's own item_value, not a fixed one.
    EXPECT_EQ(room.inv().getValueItem(ID::Tool_Axe1), room.item(ID::Tool_Axe1).item_value);
    // Both slots are free again: the product took the first of them.
    EXPECT_EQ(room.inv().slotScreipt[0].itemID, ID::Tool_Axe1);
    EXPECT_TRUE(room.inv().slotScreipt[1].empty());
}

TEST(Craft_Main, AYieldOfTwentyArrivesAtOnceAndJoinsAStackWithANotice) {
    CraftRoom room;
    ASSERT_EQ(room.item(ID::Bullet).item_value, 20);
    // The stock covers exactly two crafts: 4 steel and 2 coal must both be at zero after the
    // second, so the third has nothing to use.
    room.inv().addItem(ID::Item_IronSteel, 4);
    room.inv().addItem(ID::Item_Coal, 2);
    auto notices = [&] { return CraftRoom::shown(room.hud.notices).size(); };
    size_t before = notices();
    room.craft().CrafItem(ID::Bullet);
    EXPECT_EQ(room.inv().getValueItem(ID::Bullet), 20);
    EXPECT_EQ(notices(), before) << "a new stack comes without a notice";
    // No frame runs between the two crafts, so the second must work from counts the first has
    // already updated. The 20 new bullets join the 20 held, and this time one notice appears.
    room.craft().CrafItem(ID::Bullet);  // pressed again at once
    EXPECT_EQ(room.inv().getValueItem(ID::Bullet), 40);
    EXPECT_EQ(notices(), before + 1);
    EXPECT_EQ(room.inv().getValueItem(ID::Item_IronSteel), 0);
    EXPECT_EQ(room.inv().getValueItem(ID::Item_Coal), 0);
    room.craft().CrafItem(ID::Bullet);  // nothing left
    EXPECT_EQ(room.inv().getValueItem(ID::Bullet), 40);
}

TEST(Craft_Main, AnEmptyRecipeCraftsFromNothingAndNoModeIsNeeded) {
    CraftRoom room;
    // With no ingredients there is none that can fail the test, so the craft goes through with an
    // empty inventory. The panel is never opened here, which shows that crafting does not depend
    // on a mode.
    room.item(ID::Tool_Swod6).item_craft.clear();  // in no category, not shown anywhere
    room.craft().CrafItem(ID::Tool_Swod6);
    EXPECT_EQ(room.inv().getValueItem(ID::Tool_Swod6), 1);
}

TEST(Craft_Main, ABadgeIsGreenFromItsCountUpAndRedBelow) {
    CraftRoom room;
    room.item(ID::Tool_Axe0).item_craft = {{ID::Item_Wood, 3}};
    // Looks the badge up afresh on each call, so it holds no pointer to a clone across frames.
    auto colour = [&] { return room.badges_of(ID::Tool_Axe0)[0]->object().get<ui::Image>()->color; };
    room.inv().addItem(ID::Item_Wood, 2);
    room.craft().get_mode("craft");
    EXPECT_EQ(colour(), SlotCraftItemUse::kMissing) << "coloured at creation";
    room.tick();

    // Starting from 2 wood, the steps leave 3, 4, 2, 0 and 3 in hand against a need of 3. This
    // crosses the limit both ways and lands on it exactly twice.
    struct Step {
        int change;
        Vec4 expected;
    } steps[] = {{+1, SlotCraftItemUse::kEnough},
                 {+1, SlotCraftItemUse::kEnough},
                 {-2, SlotCraftItemUse::kMissing},
                 {-2, SlotCraftItemUse::kMissing},
                 {+3, SlotCraftItemUse::kEnough}};
    for (const Step& s : steps) {
        // The sign chooses the call, and both calls are given a positive amount.
        if (s.change > 0)
            room.inv().addItem(ID::Item_Wood, s.change);
        else
            room.inv().delItem(ID::Item_Wood, -s.change);
        int held = room.inv().getValueItem(ID::Item_Wood);
        room.tick(62);  // just over a second: one timed recolour
        EXPECT_EQ(colour(), s.expected) << held << " wood held";
    }
}

TEST(Craft_Main, BadgesRecolourEverySecondWhileThePanelIsHidden) {
    CraftRoom room;
    room.item(ID::Tool_Axe0).item_craft = {{ID::Item_Wood, 3}};
    room.craft().get_mode("craft");
    room.tick();
    room.hud.ui->panel_Craft->set_active(false);
    // The wood arrives after the panel is hidden, so the green colour can only come from the timed
    // recolour and not from the one at creation.
    room.inv().addItem(ID::Item_Wood, 3);
    room.tick(62);
    EXPECT_EQ(room.badges_of(ID::Tool_Axe0)[0]->object().get<ui::Image>()->color, SlotCraftItemUse::kEnough);
}

TEST(Craft_Main, AFullInventoryKeepsTheIngredientsUnlessTheyFreeASlot) {
    struct Case {
        const char* name;
        int32_t wood_held;
        bool crafted;
    } cases[] = {
        {"no room: nothing is taken", 10, false},
        {"the wood's slot empties and takes the axe", 5, true},
    };
    for (const Case& c : cases) {
        CraftRoom room;
        room.item(ID::Tool_Axe1).item_craft = {{ID::Item_Wood, 5}, {ID::Item_Stone, 3}};
        // A reference to the live slots, so the checks after the craft see its changes directly.
        auto& slots = room.inv().slotScreipt;
        // The recipe takes 5 wood. From 10 held, 5 remain and the slot stays occupied; from 5
        // held, none remain and the slot can take the axe.
        slots[0] = {ID::Item_Wood, c.wood_held};
        slots[1] = {ID::Item_Stone, 10};
        // Fills every other slot, so the only possible space is one that the ingredients give up.
        for (size_t i = 2; i < slots.size(); ++i) slots[i] = {ID::Food_Apple, 1};
        // A copy of the whole inventory, so the comparison also catches a partial removal from any
        // slot.
        std::vector<Slot_Item> before = slots;
        log::Capture logged;
        room.craft().CrafItem(ID::Tool_Axe1);
        if (c.crafted) {
            EXPECT_EQ(slots[0], (Slot_Item{ID::Tool_Axe1, 1})) << c.name;
            EXPECT_EQ(slots[1], (Slot_Item{ID::Item_Stone, 7})) << c.name;
        } else {
            EXPECT_EQ(slots, before) << c.name;
            EXPECT_TRUE(logged.contains("CrafItem:Full")) << c.name;
        }
    }
}
