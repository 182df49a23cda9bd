/*
 * Runs the crafting panel, from choosing a mode to swapping ingredients for a product. The
 * category list is filled at start; opening a mode then makes a button for each of its categories
 * and shows the first one's recipes. Each recipe row carries a button that leads to the actual
 * craft, which works on the shared inventory. Buttons refer to categories by their position in the
 * list, so the list must be filled before a mode is opened, and recipes are looked up in the game
 * data catalogue by item id.
 */
#include "crafting/Craft_Main.h"

#include <algorithm>
#include <string>
#include <vector>

#include "crafting/SlotCraft.h"
#include "crafting/SlotCraftItemUse.h"
#include "items/Inventory.h"
#include "items/Scr_GameData.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"

namespace quellmir {

using platform::scene::Object;
using platform::scene::Ref;
using ID = TypeGame::ItemID;

namespace {

// The numbers are positions in the list that data() builds: the first four calls to add there
// belong to "craft", the fifth to "food" and the sixth to "miner". Inserting or reordering
// categories there means changing these ranges too. An unknown mode matches nothing.
bool belongs_to_mode(int32_t category, const std::string& mode) {
    if (mode == "craft") return category >= 0 && category <= 3;
    if (mode == "food") return category == 4;
    if (mode == "miner") return category == 5;
    return false;
}

bool has_room_for(const Inventory& inv, ID id) {
    return std::any_of(inv.slotScreipt.begin(), inv.slotScreipt.end(),
                       [id](const Slot_Item& s) { return s.itemID == id || s.empty(); });
}

// Gives null when either the child or the component is missing, so a template without an icon or a
// count still works and that part is simply not filled in.
template <class T>
T* child_component(Object& parent, size_t index) {
    Object* c = parent.child(index);
    return c ? c->get<T>() : nullptr;
}

}  // namespace

void Craft_Main::on_start() { data(); }

// Clearing first makes a repeated call rebuild the list instead of appending a second set, which
// would push the copies to positions no mode covers.
void Craft_Main::data() {
    list_craft.clear();
    auto add = [this](std::vector<ID> items) {
        // Taken before the push, so it is the new category's own position: the first call reads
        // icon 0, the sixth icon 5.
        size_t index = list_craft.size();
        // Fewer icons than categories is an authoring slip: the button shows a plain rectangle.
        std::string icon = index < spr_modesCat.size() ? spr_modesCat[index] : std::string();
        list_craft.push_back(craft_id{std::move(icon), std::move(items)});
    };
    add({ID::Tool_barre, ID::Tool_Axe0, ID::Tool_Axe1, ID::Tool_Axe2, ID::Tool_Axe3, ID::Tool_Axe4,
         ID::Tool_Dig0, ID::Tool_Dig1, ID::Tool_Dig2, ID::Tool_Dig3, ID::Tool_Dig4, ID::Tool_Spear1,
         ID::Tool_Swod1});
    add({ID::Home_Plane, ID::Home_Wall, ID::Home_Bundai, ID::Home_Camfire, ID::Home_Miner, ID::Home_Tower1,
         ID::Home_Trap4});
    add({ID::Trap_Axe1, ID::Home_Trap1, ID::Home_Trap2, ID::Trap_Axe2});
    add({ID::Home_Bed1, ID::torch, ID::Car0});
    add({ID::Food_CookedMeat});
    // Some tools here, such as Tool_Axe2, are also in the first category. Both entries lead to the
    // same catalogue recipe, so the cost is the same in either mode.
    add({ID::Tool_Axe2, ID::Tool_Axe3, ID::Tool_Axe4, ID::Tool_Dig2, ID::Tool_Dig3, ID::Tool_Dig4,
         ID::Tool_Gun1, ID::Tool_Gun2, ID::Bullet});
}

void Craft_Main::des_child(Object& argTan) {
    // Clones are switched on once made, so they are what gets cleared; an inactive child, such as
    // a template kept under the same panel, survives for the next fill.
    for (Object* c : argTan.children())
        if (c->active_self()) runtime().destroy(c);
}

void Craft_Main::get_mode(const std::string& argMode) {
    Panel_Craft.set_active(true);
    Object* modes = PanelCatMode.get();
    if (modes) des_child(*modes);
    mode_cat = argMode;
    Object* button_template = BtnMode.get();
    if (!modes || !button_template) return;

    bool first = true;
    for (int32_t i = 0; i < static_cast<int32_t>(list_craft.size()); ++i) {
        if (!belongs_to_mode(i, argMode)) continue;
        Object& btn = runtime().clone(*button_template, modes);
        if (auto* icon = child_component<platform::ui::Image>(btn, 0))
            icon->sprite = list_craft[static_cast<size_t>(i)].spr_modeCat;
        btn.set_active(true);
        // The listener holds a Ref and checks it on each click, so a button that outlives this
        // controller does nothing. The index is copied, since the loop variable is gone by then.
        if (auto* b = btn.get<platform::ui::Button>())
            b->add_listener([self = Ref<Craft_Main>(this), i] {
                if (auto* c = self.get()) c->getItemCraft(i);
            });
        // Opens the first matching category without a click: "craft" starts on category 0, "food"
        // on 4 and "miner" on 5.
        if (first) {
            first = false;
            getItemCraft(i);
        }
    }
}

void Craft_Main::getItemCraft(int32_t argArr) {
    platform::log::debug("m" + std::to_string(argArr));
    // Only this controller's own buttons pass an index; anything else would be a wiring
    // mistake, which keeps the rows on show instead of reading past the list.
    if (argArr < 0 || argArr >= static_cast<int32_t>(list_craft.size())) {
        platform::log::error("Craft_Main: no crafting category " + std::to_string(argArr));
        return;
    }
    Object* rows = PanelSlot_Content.get();
    if (!rows) return;
    // The old rows go before the template and the catalogue are checked, so if either is missing
    // the list is left empty rather than showing another category's recipes.
    des_child(*rows);
    Object* row_template = SlotCraft.get();
    Scr_GameData* catalogue = Scr_GameData::In();
    if (!row_template || !catalogue) return;

    for (ID id : list_craft[static_cast<size_t>(argArr)].craft) {
        Item_Data* item = catalogue->find(id);
        if (!item) continue;
        Object& row_obj = runtime().clone(*row_template, rows);
        // The type needs its namespace here because the member SlotCraft, the row template, hides
        // it inside this class.
        auto* row = row_obj.get<quellmir::SlotCraft>();
        if (!row) {
            runtime().destroy(&row_obj);
            continue;
        }
        row->itemID = id;
        row->item_data = item;
        if (auto* img = row->craft_img.get()) img->sprite = item->item_spr;
        // This is the amount one craft yields, the same value CrafItem hands to addItem.
        if (auto* num = row->craft_txt_num.get()) num->text = std::to_string(item->item_value);
        // Only the id is captured, so CrafItem looks the recipe up afresh at the click instead of
        // relying on a pointer kept since the row was built.
        if (auto* btn = row->btn_Craft.get())
            btn->add_listener([self = Ref<Craft_Main>(this), id] {
                if (auto* c = self.get()) c->CrafItem(id);
            });
        row_obj.set_active(true);

        Object* holder = row->PanelUseCraft.get();
        Object* badge_template = row->user_carft.get();
        // The row is already wired and visible by now, so without a holder or badge template it
        // can still be used and merely lacks its ingredient badges.
        if (!holder || !badge_template) continue;
        for (const Item_Craft& need : item->item_craft) {
            Object& badge_obj = runtime().clone(*badge_template, holder);
            if (auto* badge = badge_obj.get<SlotCraftItemUse>()) {
                badge->itemID = need.CrafteName;
                badge->item_value = need.CraftValue;
                badge->getre();
            }
            if (auto* icon = child_component<platform::ui::Image>(badge_obj, 0)) {
                const Item_Data* ingredient = catalogue->find(need.CrafteName);
                icon->sprite = ingredient ? ingredient->item_spr : std::string();
            }
            if (auto* count = child_component<platform::ui::Text>(badge_obj, 1))
                count->text = std::to_string(need.CraftValue);
            badge_obj.set_active(true);
        }
    }
}

void Craft_Main::CrafItem(ID argmID) {
    Scr_GameData* catalogue = Scr_GameData::In();
    Item_Data* item = catalogue ? catalogue->find(argmID) : nullptr;
    if (!item) return;
    platform::log::debug("CrafItem:" + std::string(TypeGame::name_of(argmID)));
    Inventory* inv = Inventory::In();
    if (!inv) return;
    // Every ingredient is tested before any is removed, so a short recipe costs nothing.
    for (const Item_Craft& need : item->item_craft) {
        int32_t held = inv->getValueItem(need.CrafteName);
        platform::log::debug(std::to_string(need.CraftValue) + ":" + std::to_string(held));
        // With needs of 3 and 2 against holdings of 5 and 1, the first passes and the second
        // returns here, with the 5 untouched.
        if (held < need.CraftValue) return;
    }
    platform::log::debug("CrafItem:Pass");
    // A full inventory would swallow the ingredients and drop the product, so the craft is
    // undone unless the product finds its stack or a slot, one freed by the ingredients included.
    std::vector<Slot_Item> before = inv->slotScreipt;
    for (const Item_Craft& need : item->item_craft) inv->delItem(need.CrafteName, need.CraftValue);
    if (!has_room_for(*inv, argmID)) {
        // Putting the copied list back restores every slot's place and amount, which adding the
        // ingredients again one by one would not guarantee.
        inv->slotScreipt = std::move(before);
        platform::log::debug("CrafItem:Full");
        return;
    }
    inv->addItem(argmID, item->item_value);
}

}  // namespace quellmir
