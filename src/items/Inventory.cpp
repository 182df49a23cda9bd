/*
 * Keeps the local player's slot records and the operations that add, remove and count items in
 * them. Creation fills the catalogue, registers the instance and sizes the row before the bag
 * views are cloned; the start hook then loads the stored slots through addItem and sets the save
 * timer. Each frame moves the drag image while a drag is open and refreshes the hidden bag views.
 */
#include "items/Inventory.h"

#include <limits>
#include <string>

#include "items/Scr_GameData.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"

namespace quellmir {

using platform::scene::Object;
using ID = TypeGame::ItemID;

namespace {

// Counts have no stack limit, but a sum past the 32-bit range would be undefined; a store that
// holds a huge count (a damaged or edited preference file) then stays at the limit.
int32_t saturating_add(int32_t a, int64_t b) {
    // The 64-bit sum cannot overflow for the 32-bit amounts passed here: 2147483640 + 100 gives
    // 2147483740, which the next test holds at 2147483647.
    int64_t s = static_cast<int64_t>(a) + b;
    if (s > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (s < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(s);
}

}  // namespace

Inventory* Inventory::In() { return platform::scene::instance<Inventory>(); }

Slot_Item* Inventory::slot(int32_t number) {
    // The sign test has to precede the cast: -1, the drag image's number, would become a huge
    // index. Testing the real size also covers a call made before on_create has filled the row.
    if (number < 0 || number >= static_cast<int32_t>(slotScreipt.size())) return nullptr;
    return &slotScreipt[static_cast<size_t>(number)];
}

void Inventory::on_create() {
    // The catalogue comes first: everything below and every other component reads it.
    if (Scr_GameData* catalogue = Scr_GameData::In()) catalogue->load_ini();
    runtime().set_instance(this);

    slotScreipt.assign(kSlotCount, Slot_Item{});
    bag_views_.clear();
    Object* button = nullptr;
    for (int32_t i = kHotBarSlots; i < kSlotCount; ++i) {
        // Loaded on the first round only, then cloned for slots 5 to 59, 55 views in all. If the
        // resource is missing the loop ends and no bag views exist.
        if (!button && i == kHotBarSlots) button = runtime().load("BtnSlot");
        if (!button) break;
        Object& view = runtime().clone(*button, contac_btnSlotBag.get());
        setup_bag_view(view, i);
    }
}

void Inventory::on_start() {
    start_routine(load_game());
    every("SaveGame", 10.0, 10.0, [this] { SaveGame(); });
}

void Inventory::on_frame() {
    if (draggingItem) follow_pointer();
    refresh_hidden_views();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Store operations

void Inventory::addItem(ID argID, int32_t arg_Value) {
    Scr_GameData* catalogue = Scr_GameData::In();
    if (!catalogue || !catalogue->has(argID)) return;
    for (Slot_Item& s : slotScreipt) {
        if (s.itemID == argID) {
            s.itemValue = saturating_add(s.itemValue, arg_Value);
            logItem(argID, arg_Value);
            return;
        }
    }
    // Reached only when no slot holds the item yet, so an empty slot in front of an existing stack
    // is not taken.
    for (Slot_Item& s : slotScreipt) {
        if (s.empty()) {
            s.itemID = argID;
            s.itemValue = arg_Value;
            return;
        }
    }
}

void Inventory::delItem(ID argID, int32_t arg_Value) {
    for (Slot_Item& s : slotScreipt) {
        if (s.itemID != argID) continue;
        // Widened before the negation, because -(-2147483648) does not fit in 32 bits.
        s.itemValue = saturating_add(s.itemValue, -static_cast<int64_t>(arg_Value));
        if (s.itemValue <= 0) {
            s.clear();
            return;
        }
    }
}

int32_t Inventory::getValueItem(ID argID) const {
    for (auto it = slotScreipt.rbegin(); it != slotScreipt.rend(); ++it)
        if (it->itemID == argID) return it->itemValue;
    return 0;
}

Item_Data* Inventory::getItem(ID argID) const {
    Scr_GameData* catalogue = Scr_GameData::In();
    if (!catalogue) return nullptr;
    if (Item_Data* d = catalogue->find(argID)) return d;
    platform::log::error("Error! ไม่มีItem");
    return catalogue->find(ID::Item_Wood);
}

void Inventory::logItem(ID argID, int32_t arg_Value) {
    Object* notice = Panel_LogItem.get();
    if (!notice) return;
    Object& shown = runtime().clone(*notice, notice->parent());
    shown.set_active(true);
    show_notice(shown, getItem(argID), std::to_string(arg_Value) + "x");
    shown.set_sibling_index(0);  // newest first
    runtime().destroy_after(&shown, 5.0);
}

}  // namespace quellmir
