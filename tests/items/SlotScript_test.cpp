// Slot views: refresh, selection by key and press, hover, and moving items by dragging.
#include <gtest/gtest.h>

#include "animation/params.h"
#include "content/inventory_ui.h"
#include "content/item_catalogue.h"
#include "items/Inventory.h"
#include "items/SlotScript.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"
#include "platform/ui/input_field.h"

using namespace quellmir;
using platform::scene::Object;
using platform::ui::PointerEventData;
using ID = TypeGame::ItemID;
using Key = platform::input::Key;

namespace {

// Each test runs the inventory UI over a runtime whose slots have been emptied. Tests put records
// straight into the inventory's slot list, tick so the views refresh, and then act through
// scripted keys, the scripted pointer or direct calls to a view's handlers.
class SlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_item_templates();
        content::define_inventory_templates();
        input = &rt.service<platform::input::Input>().use_scripted();
        {
            // Creation code is held back until the batch closes, so the canvas, the chat field and
            // the inventory UI all exist before any of it runs.
            platform::scene::Runtime::Batch batch(rt);
            Object& canvas = platform::ui::build::canvas(rt, "HUD");
            chat = &platform::ui::build::input_field(canvas, "Chat");
            platform::ui::build::fixed(chat->object(), platform::ui::build::kTop, {0, -10}, {300, 30});
            ui = content::build_inventory_ui(canvas);
        }
        inv = ui.inventory->get<Inventory>();
        rt.tick(dt);  // starts: the fresh device's starter kit arrives
        // The starter kit would occupy slots that tests expect to be empty. The tick after the
        // clearing lets the views show the empty state before a test begins.
        for (auto& s : inv->slotScreipt) s.clear();
        rt.tick(dt);
    }
    void TearDown() override { platform::log::set_quiet(false); }

    // Slot numbers run through two containers. The first kHotBarSlots belong to the hot bar and
    // the rest are children of the bag, counted from zero again: with five hot views, slot 5 is
    // bag child 0 and slot 59 is child 54.
    SlotScript& view(int32_t slot) {
        if (slot < Inventory::kHotBarSlots)
            return *ui.hot_views[static_cast<size_t>(slot)]->get<SlotScript>();
        return *ui.bag_container->child(static_cast<size_t>(slot - Inventory::kHotBarSlots))
                    ->get<SlotScript>();
    }
    // The animator sits on a child object because the hand is looked up with get_in_children.
    // Selection has no effect until player_ is set, so tests of the hand call this first.
    Object& add_player() {
        Object& p = rt.create("Player");
        rt.create("Model", &p).add<platform::scene::Animator>();
        inv->player_ = &p;
        return p;
    }
    // Selection shows up as this animator integer: the item's number, or -1 for an empty hand. It
    // goes through player_, so add_player must have run.
    int32_t hand() {
        return inv->player_->get_in_children<platform::scene::Animator>()->GetInteger(anim_param::kIntTool);
    }
    // This bypasses addItem, so a test chooses the exact slot and can store counts such as 0 or
    // -2. A view shows the change after the next tick.
    void set(int32_t slot, ID id, int32_t count) {
        inv->slotScreipt[static_cast<size_t>(slot)] = {id, count};
    }
    // The rectangle is worked out for a 1280 by 720 screen, the space in which the tests also give
    // pointer positions.
    Vec2 centre(Object& o) { return platform::ui::screen_rect(o, {1280, 720})->center(); }
    // Drag from one slot's view to a point, as the pointer does it, one tick per step.
    void drag_pointer(Vec2 from, Vec2 to) {
        input->move_pointer(from);
        rt.tick(dt);
        input->press(platform::input::MouseButton::Left);
        rt.tick(dt);
        // The pointer stops halfway with the button held, so there is movement to start the drag
        // before the target is reached. From (100, 600) to (1250, 700) the stop is at (675, 650).
        input->move_pointer((from + to) * 0.5f);
        rt.tick(dt);
        input->move_pointer(to);
        rt.tick(dt);
        input->release(platform::input::MouseButton::Left);
        rt.tick(dt);
    }

    const double dt = 1.0 / 60;
    platform::scene::Runtime rt;
    // Declared after rt because it is built from it; members are constructed in this order and
    // destroyed in reverse.
    platform::scene::Runtime::Scope scope{rt};
    platform::input::ScriptedInput* input = nullptr;
    platform::ui::InputField* chat = nullptr;
    content::InventoryUi ui;
    Inventory* inv = nullptr;
    // Blank event data for tests that call the handlers directly instead of moving the pointer.
    PointerEventData ev;
};

}  // namespace

TEST_F(SlotTest, ViewsShowIconAndCountEveryFrame) {
    // These 55 bag views and the five on the hot bar make up the 60 slots that the loop below
    // walks.
    ASSERT_EQ(ui.bag_container->child_count(), 55u);
    for (int32_t i = 0; i < 60; ++i) EXPECT_EQ(view(i).slotNumber, i);
    // The label is one more than the slot number, so it names the key that selects the slot.
    EXPECT_EQ(view(0).Text_led->text, "1");
    EXPECT_EQ(view(4).Text_led->text, "5");
    EXPECT_TRUE(view(4).led->active_self());
    EXPECT_FALSE(view(5).led->active_self());  // bag views carry no number

    set(3, ID::Item_Wood, 12);
    rt.tick(dt);
    EXPECT_EQ(view(3).img_item->sprite, "Item/Item_Wood");
    EXPECT_EQ(view(3).txt_itemValue->text, "x12");
    EXPECT_EQ(view(3).slotItemID, ID::Item_Wood);
    EXPECT_EQ(view(9).img_item->sprite, view(9).spr_none);
    EXPECT_EQ(view(9).txt_itemValue->text, "");

    set(3, ID::None, 12);  // emptied elsewhere: the view forgets nothing but shows empty
    rt.tick(dt);
    // The stored count is still 12; the missing item alone is enough to blank the text.
    EXPECT_EQ(view(3).txt_itemValue->text, "");
    // The remembered item matters later: selecting a slot goes by what its view last showed, even
    // after the slot has been emptied.
    EXPECT_EQ(view(3).slotItemID, ID::Item_Wood);
}

TEST_F(SlotTest, AUsedUpSlotIsClearedByItsViewWithinOneFrame) {
    // Zero and a negative count both mean used up. The view removes the item but leaves the number
    // as it found it.
    for (int32_t count : {0, -2}) {
        set(40, ID::Item_Stone, count);
        rt.tick(dt);
        EXPECT_EQ(inv->slotScreipt[40].itemID, ID::None) << count;
        EXPECT_EQ(inv->slotScreipt[40].itemValue, count) << "the count stays until the slot is filled";
        // With no slot holding an item, the coal lands in slot 0. Clearing that slot afterwards
        // gives the second count the same start.
        inv->addItem(ID::Item_Coal, 3);
        EXPECT_EQ(inv->slotScreipt[0].itemID, ID::Item_Coal);
        inv->slotScreipt[0].clear();
    }
}

TEST_F(SlotTest, NumberKeysSelectSlotsZeroToFive) {
    add_player();
    const ID items[] = {ID::Tool_Axe0, ID::Food_Apple, ID::Tool_Gun1, ID::Bullet,
                        ID::torch,     ID::Car0,       ID::Item_Wood};
    // The seventh item fills slot 6, so the Digit7 case would show wood in the hand if a view
    // answered that key.
    for (int32_t i = 0; i < 7; ++i) set(i, items[i], 1);
    rt.tick(dt);
    struct Case {
        Key key;
        int32_t expected;
    };
    const Case cases[] = {
        {Key::Digit1, to_int(ID::Tool_Axe0)}, {Key::Digit5, to_int(ID::torch)},
        {Key::Digit6, to_int(ID::Car0)},  // slot 5 has no label but has a key
        {Key::Digit7, to_int(ID::Car0)},  // no slot answers 7: the hand stays
        {Key::Digit0, to_int(ID::Car0)},
    };
    // The hand carries over from one case to the next, which is why the rows for 7 and 0 expect
    // the car chosen by 6.
    for (const Case& c : cases) {
        input->tap(c.key);
        rt.tick(dt);
        EXPECT_EQ(hand(), c.expected) << platform::input::key_name(c.key);
    }
}

TEST_F(SlotTest, NumberKeysDoNothingWhileTypingInTheChat) {
    add_player();
    set(0, ID::Tool_Axe0, 1);
    set(1, ID::Food_Apple, 3);
    // The slots were filled without a tick in between, so this single tick has to refresh the view
    // and answer the key.
    input->tap(Key::Digit1);
    rt.tick(dt);
    ASSERT_EQ(hand(), to_int(ID::Tool_Axe0));
    chat->activate();
    input->tap(Key::Digit2);
    rt.tick(dt);
    EXPECT_EQ(hand(), to_int(ID::Tool_Axe0));
    // The same key works once typing ends, which shows that the active field blocked it and not
    // the state of slot 1.
    chat->deactivate();
    input->tap(Key::Digit2);
    rt.tick(dt);
    EXPECT_EQ(hand(), to_int(ID::Food_Apple));
}

TEST_F(SlotTest, SelectionOfNothingHeldEmptiesTheHand) {
    add_player();
    set(1, ID::Food_Apple, 1);
    rt.tick(dt);
    inv->delItem(ID::Food_Apple, 1);  // eaten: the view still remembers the apple
    input->tap(Key::Digit2);
    rt.tick(dt);
    // Remembering the apple is not enough: the inventory no longer holds one, so the hand is set
    // to -1.
    EXPECT_EQ(hand(), -1);
    set(1, ID::Tool_Axe0, 1);
    input->tap(Key::Digit3);  // slot 2 never showed an item
    rt.tick(dt);
    EXPECT_EQ(hand(), -1);
}

TEST_F(SlotTest, SelectionWithoutLocalPlayerDoesNothing) {
    set(0, ID::Tool_Axe0, 1);
    // Both routes are tried without a player, the key through a tick and then the direct call.
    // Neither may fail or create one.
    input->tap(Key::Digit1);
    rt.tick(dt);
    view(0).select_item();
    EXPECT_FALSE(inv->player_);
}

TEST_F(SlotTest, PressSelectsTheItemWhereverItWasDragged) {
    add_player();
    set(2, ID::Tool_Gun1, 1);
    rt.tick(dt);
    view(2).object().get<platform::ui::Button>()->press();
    EXPECT_EQ(hand(), to_int(ID::Tool_Gun1));
    // The gun moves to slot 30 while the view of slot 2 still remembers it. Selection asks whether
    // the item is held in any slot, so key 3 must still find it.
    std::swap(inv->slotScreipt[2], inv->slotScreipt[30]);
    // Resetting the hand means that a later gun value can only come from the key press.
    inv->player_->get_in_children<platform::scene::Animator>()->SetInteger(anim_param::kIntTool, 0);
    rt.tick(dt);
    input->tap(Key::Digit3);
    rt.tick(dt);
    EXPECT_EQ(hand(), to_int(ID::Tool_Gun1));
    EXPECT_EQ(view(30).object().get<platform::ui::Button>(), nullptr);  // bag views are not pressable
}

TEST_F(SlotTest, DropsMoveOrSwapButNeverMerge) {
    struct Case {
        const char* name;
        int32_t from, to;
        // Only the slots listed here are filled before the drop and checked after it; the others
        // start empty.
        std::vector<std::pair<int32_t, Slot_Item>> before, after;
    };
    const Slot_Item wood{ID::Item_Wood, 5}, stone{ID::Item_Stone, 2}, more_wood{ID::Item_Wood, 9};
    // In the equal items row, 5 and 9 wood trade places. A merge would leave 14 in one slot and
    // fail both checks.
    const std::vector<Case> cases = {
        {"move to an empty slot", 3, 20, {{3, wood}}, {{3, {}}, {20, wood}}},
        {"swap with a held slot", 20, 7, {{20, wood}, {7, stone}}, {{20, stone}, {7, wood}}},
        {"equal items swap", 1, 2, {{1, wood}, {2, more_wood}}, {{1, more_wood}, {2, wood}}},
        {"onto itself", 4, 4, {{4, wood}}, {{4, wood}}},
        {"onto the drag image", 4, SlotScript::kDragImage, {{4, wood}}, {{4, wood}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& s : inv->slotScreipt) s.clear();
        for (auto& [slot, rec] : c.before) inv->slotScreipt[static_cast<size_t>(slot)] = rec;
        // The kDragImage row names the drag image and not a slot, so its script is fetched
        // directly, without view().
        SlotScript& target = c.to == SlotScript::kDragImage ? *ui.drag_image->get<SlotScript>() : view(c.to);
        // The calls follow the order of a pointer drag: on_drag records the source, on_drop
        // exchanges the records and on_end_drag closes the drag. No tick runs in between, so the
        // handlers work on the inventory's slots themselves.
        view(c.from).on_drag(ev);
        // Without a running drag the drop would be ignored, and the rows that expect no change
        // would pass for the wrong reason.
        ASSERT_TRUE(inv->draggingItem);
        target.on_drop(ev);
        view(c.from).on_end_drag(ev);
        EXPECT_FALSE(inv->draggingItem);
        for (auto& [slot, rec] : c.after) EXPECT_EQ(inv->slotScreipt[static_cast<size_t>(slot)], rec) << slot;
    }
}

TEST_F(SlotTest, DragsStartOnlyFromHeldSlotsAndDropsOnlyDuringADrag) {
    set(6, ID::Item_Coal, 4);
    view(8).on_drag(ev);  // empty slot
    EXPECT_FALSE(inv->draggingItem);
    EXPECT_FALSE(ui.drag_image->active_self());
    view(6).on_drop(ev);  // no drag in progress
    EXPECT_EQ(inv->slotScreipt[6], (Slot_Item{ID::Item_Coal, 4}));
    // A drop that wrongly took slot 0 as its source would have swapped the coal into it.
    EXPECT_TRUE(inv->slotScreipt[0].empty());
}

TEST_F(SlotTest, PointerDragMovesTheImageWithThePointerAndDropsOnTheViewUnderIt) {
    ui.bag_panel->set_active(true);  // from the hot bar into the open bag
    set(3, ID::Item_Wood, 5);
    set(7, ID::Item_Stone, 2);
    rt.tick(dt);
    Vec2 from = centre(view(3).object());
    Vec2 mid = (from + centre(view(7).object())) * 0.5f;
    input->move_pointer(from);
    rt.tick(dt);
    input->press(platform::input::MouseButton::Left);
    rt.tick(dt);
    input->move_pointer(mid);
    rt.tick(dt);
    // The extra tick with the pointer at rest gives the drag image's view time to refresh before
    // its text, sprite and position are read.
    rt.tick(dt);
    ASSERT_TRUE(inv->draggingItem);
    EXPECT_EQ(inv->draggedItemInt, 3);
    ASSERT_TRUE(ui.drag_image->active_self());
    EXPECT_EQ(ui.drag_image->get<SlotScript>()->txt_itemValue->text, "x5");
    EXPECT_EQ(ui.drag_image->get<SlotScript>()->img_item->sprite, "Item/Item_Wood");
    Vec2 at = centre(*ui.drag_image);
    // The image is centred 55 units from the pointer on both axes: for a pointer at (640, 360) it
    // would be at (695, 415).
    EXPECT_NEAR(at.x, mid.x + 55, 0.01);
    EXPECT_NEAR(at.y, mid.y + 55, 0.01);
    input->move_pointer(centre(view(7).object()));
    rt.tick(dt);
    input->release(platform::input::MouseButton::Left);
    rt.tick(dt);
    EXPECT_FALSE(inv->draggingItem);
    EXPECT_FALSE(ui.drag_image->active_self());
    EXPECT_EQ(inv->slotScreipt[7], (Slot_Item{ID::Item_Wood, 5}));
    EXPECT_EQ(inv->slotScreipt[3], (Slot_Item{ID::Item_Stone, 2}));
}

TEST_F(SlotTest, ADragEndingOverNoSlotChangesNothing) {
    set(2, ID::Tool_Axe1, 1);
    rt.tick(dt);
    std::vector<Slot_Item> before = inv->slotScreipt;
    // The end point lies 30 and 20 units inside the screen's far edges, away from the slot views.
    drag_pointer(centre(view(2).object()), {1250, 700});
    EXPECT_FALSE(inv->draggingItem);
    EXPECT_EQ(inv->slotScreipt, before);
}

TEST_F(SlotTest, HoverTintsHeldSlotsYellowAndLeavingTintsWhite) {
    set(0, ID::Tool_Axe0, 1);
    // The tint is applied to the image on the view's first child, not to the item's icon.
    auto highlight = [&](int32_t s) { return view(s).object().child(0)->get<platform::ui::Image>()->color; };
    platform::log::Capture cap;
    view(0).on_pointer_enter(ev);
    EXPECT_EQ(highlight(0), Vec4(1.0f, 0.92157f, 0.01569f, 1.0f));
    view(0).on_pointer_exit(ev);
    EXPECT_EQ(highlight(0), Vec4(1, 1, 1, 1));
    EXPECT_TRUE(cap.contains("OnPointerExit"));
    // The untouched colour is read beforehand, so the check holds whatever colour the view starts
    // with.
    Vec4 rest = highlight(1);
    view(1).on_pointer_enter(ev);  // empty: no tint
    EXPECT_EQ(highlight(1), rest);
}
