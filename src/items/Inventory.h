#pragma once
// The local player's 60 slots, a singleton of the game scene. The store is local to the device
// and never travels; other peers only ever see the item in hand.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/Item_Data.h"
#include "items/Slot_Item.h"
#include "items/TypeGame.h"
#include "platform/scene/component.h"
#include "platform/scene/routine.h"

namespace quellmir {

class SlotScript;

class Inventory : public platform::scene::Component {
public:
    static constexpr int kSlotCount = 60;
    static constexpr int kHotBarSlots = 5;  // slots 0 to 4; their views are authored

    std::vector<Slot_Item> slotScreipt;            // index = slot number
    platform::scene::ObjectRef contac_btnSlotBag;  // receives the generated bag slot buttons
    platform::scene::ObjectRef player_;            // the local player, set by the player
    platform::scene::ObjectRef Panel_LogItem;      // hidden notice inside the notice list
    bool chack_load = false;                       // the load found a stored slot
    bool draggingItem = false;
    platform::scene::ObjectRef draggingObject;  // the drag image
    int32_t draggedItemInt = 0;

    static Inventory* In();

    // Adds to the stack of argID, or puts it in the lowest empty slot (without a notice).
    // Identifiers the catalogue lacks, and additions that find no room, are dropped silently.
    void addItem(TypeGame::ItemID argID, int32_t arg_Value);
    // Removes from the slot holding argID; a slot that runs out is emptied. The caller checks
    // beforehand that enough are held.
    void delItem(TypeGame::ItemID argID, int32_t arg_Value);
    // The count of the last slot holding argID, 0 when none does.
    int32_t getValueItem(TypeGame::ItemID argID) const;
    // The catalogue entry; for an identifier the catalogue lacks, an error line and the
    // Item_Wood entry. nullptr only when the catalogue itself is missing or has no wood.
    Item_Data* getItem(TypeGame::ItemID argID) const;
    // Shows a pickup notice ("5x" with the icon) at the top of the notice list for 5 seconds.
    void logItem(TypeGame::ItemID argID, int32_t arg_Value);

    // Starts one save pass (the "SaveGame" timer runs it every 10 seconds).
    void SaveGame();
    bool saving() const { return save_next_ >= 0; }

    void ShowDraggedItem(int32_t slotNum);
    void CloseDraggedItem();

    // The slot record, or nullptr for a number outside the row.
    Slot_Item* slot(int32_t number);

    void on_create() override;
    void on_start() override;
    void on_frame() override;
    void on_disable() override;
    void on_destroy() override;

private:
    platform::scene::Routine load_game();
    platform::scene::Routine save_game();
    void write_slot(int32_t number, const Slot_Item& record);
    void finish_save_pass();
    void post_score();
    // Widget side (Inventory_views.cpp).
    void setup_bag_view(platform::scene::Object& view, int32_t number);
    void show_notice(platform::scene::Object& notice, const Item_Data* item, const std::string& count);
    void follow_pointer();
    void refresh_hidden_views();

    // The records the pass under way writes, copied when it started, and the next to write;
    // -1 while no pass runs.
    std::vector<platform::scene::Ref<SlotScript>> bag_views_;  // made at creation, never removed
    std::vector<Slot_Item> save_copy_;
    int32_t save_next_ = -1;
    uint64_t save_pass_ = 0;
};

}  // namespace quellmir
