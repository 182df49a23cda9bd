#pragma once
// The view of one inventory slot: icon and count every frame, hover tint, selection of the
// item for the hand (press or number key), and the drag-and-drop that moves items between
// slots. The drag image carries one too, with slotNumber -1, and is never refreshed by it.
#include <cstdint>
#include <string>

#include "items/TypeGame.h"
#include "platform/scene/component.h"
#include "platform/ui/events.h"
#include "platform/ui/graphics.h"

namespace quellmir {

class Inventory;

class SlotScript : public platform::scene::Component, public platform::ui::PointerHandler {
public:
    static constexpr int32_t kDragImage = -1;

    int32_t slotNumber = 0;
    TypeGame::ItemID slotItemID = TypeGame::ItemID::None;  // what this view last showed
    platform::scene::Ref<platform::ui::Image> img_item;
    platform::scene::Ref<platform::ui::Text> txt_itemValue;
    std::string spr_none;            // icon of an empty slot
    platform::scene::ObjectRef led;  // holder of the number label
    platform::scene::Ref<platform::ui::Text> Text_led;
    bool use = false;  // pressable: a press selects this view's item

    // Writes the item this view last showed into the local player's "a_IntTool", or -1 when
    // none of it is held; nothing without a local player.
    void select_item();
    // Shows a slot record (icon and "x" + count) or the empty look.
    void show(TypeGame::ItemID id, int32_t count, bool filled);
    // The per-frame work: show the slot, clear a used-up one, answer this slot's number key.
    // The inventory runs it for bag views while the bag is hidden, so counts and key 6 keep
    // working with the bag closed.
    void refresh();

    void on_start() override;
    void on_frame() override;

    uint32_t handled_events() const override;
    void on_pointer_enter(platform::ui::PointerEventData& e) override;
    void on_pointer_exit(platform::ui::PointerEventData& e) override;
    void on_drag(platform::ui::PointerEventData& e) override;
    void on_drop(platform::ui::PointerEventData& e) override;
    void on_end_drag(platform::ui::PointerEventData& e) override;

private:
    bool number_key_went_down() const;
    void tint_highlight(Vec4 colour);
};

}  // namespace quellmir
