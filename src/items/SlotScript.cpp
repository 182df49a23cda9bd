/*
 * Draws one inventory slot and turns presses, number keys and drags on it into inventory changes
 * or a choice of item for the hand. refresh() notes the record's item in slotItemID and shows it;
 * select_item() later reads that identifier and writes to the player's animator. A drag runs
 * through the shared inventory: on_drag marks the source slot, on_drop swaps the two records and
 * on_end_drag closes the drag. Views hold no record of their own, so a swap appears at their next
 * refresh.
 */
#include "items/SlotScript.h"

#include <string>

#include "animation/params.h"
#include "items/Inventory.h"
#include "items/Item_Data.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"

namespace quellmir {

using platform::scene::Ref;
using platform::ui::PointerEventData;
using ID = TypeGame::ItemID;

namespace {
constexpr Vec4 kHoverTint{1.0f, 0.92157f, 0.01569f, 1.0f};
constexpr Vec4 kPlainTint{1, 1, 1, 1};
constexpr int32_t kLastKeyedSlot = 5;  // keys 1 to 6 reach slots 0 to 5
}  // namespace

void SlotScript::on_start() {
    if (use) {
        auto& button = object().get<platform::ui::Button>() ? *object().get<platform::ui::Button>()
                                                            : object().add<platform::ui::Button>();
        // The listener keeps a Ref and tests it on each press, so it does not rely on the view
        // still being there.
        Ref<SlotScript> self(this);
        button.add_listener([self] {
            if (SlotScript* s = self.get()) s->select_item();
        });
    }
    // The label is the slot number plus one, matching the key that selects it: slot 0 reads "1".
    // Slot 5 answers key 6 but gets no label here.
    if (slotNumber >= 0 && slotNumber < Inventory::kHotBarSlots) {
        led.set_active(true);
        if (auto* label = Text_led.get()) label->text = std::to_string(slotNumber + 1);
    }
}

// Touches only the widgets and no slot state, which lets the inventory use it for the drag image
// too.
void SlotScript::show(ID id, int32_t count, bool filled) {
    platform::ui::Image* icon = img_item.get();
    platform::ui::Text* number = txt_itemValue.get();
    if (!filled) {
        if (icon) icon->sprite = spr_none;
        if (number) number->text.clear();
        return;
    }
    // Slot contents are catalogue items, so the fetch needs no presence test; getItem still
    // falls back to wood rather than fail on a slot written by hand.
    Inventory* inv = Inventory::In();
    const Item_Data* item = inv ? inv->getItem(id) : nullptr;
    if (icon) icon->sprite = item ? item->item_spr : spr_none;
    if (number) number->text = "x" + std::to_string(count);
}

void SlotScript::on_frame() { refresh(); }

void SlotScript::refresh() {
    if (slotNumber == kDragImage) return;
    Inventory* inv = Inventory::In();
    Slot_Item* record = inv ? inv->slot(slotNumber) : nullptr;
    if (!record) return;
    if (!record->empty()) {
        slotItemID = record->itemID;
        // Shown before the clearing below, so a slot at count 0 reads "x0" for this refresh and
        // takes the empty look at the next.
        show(record->itemID, record->itemValue, true);
        // A slot used up by some operation that did not clear it is emptied here; the count
        // stays until the slot is filled again.
        if (record->itemValue <= 0) record->itemID = ID::None;
    } else {
        // slotItemID keeps the last item shown. Choosing the emptied slot then asks for that item
        // and writes -1 when no slot holds it.
        show(ID::None, 0, false);
    }
    // Negative numbers have already returned for want of a record, so the key offset stays within
    // 0 to 5.
    if (slotNumber > kLastKeyedSlot) return;
    if (number_key_went_down()) select_item();
}

bool SlotScript::number_key_went_down() const {
    auto* input = runtime().find_service<platform::input::Input>();
    if (!input) return false;
    // Counts on from Digit1, which relies on consecutive digit key codes: slot 2 listens to Digit1
    // + 2, the 3 key.
    auto key = static_cast<platform::input::Key>(static_cast<int>(platform::input::Key::Digit1) + slotNumber);
    if (!input->key_down(key)) return false;
    // Digits typed into a text field (the chat) are text, not slot choices.
    auto* events = runtime().find_service<platform::ui::EventSystem>();
    return !(events && events->focused());
}

void SlotScript::select_item() {
    Inventory* inv = Inventory::In();
    if (!inv) return;
    platform::scene::Object* player = inv->player_.get();
    if (!player) return;
    auto* anim = player->get_in_children<platform::scene::Animator>();
    if (!anim) return;
    // The count is looked up by item across the whole row, not read from this slot, so it still
    // holds if the item has moved since the last refresh.
    int32_t count = inv->getValueItem(slotItemID);
    anim->SetInteger(anim_param::kIntTool, count <= 0 ? -1 : to_int(slotItemID));
}

void SlotScript::tint_highlight(Vec4 colour) {
    // The highlight has to stay the first child of the slot object.
    platform::scene::Object* highlight = object().child(0);
    if (!highlight) return;
    if (auto* image = highlight->get<platform::ui::Image>()) image->color = colour;
}

uint32_t SlotScript::handled_events() const {
    using namespace platform::ui;
    // Has one bit for each of the five pointer overrides below; keep the two in step.
    return kPointerEnter | kPointerExit | kDrag | kDrop | kEndDrag;
}

void SlotScript::on_pointer_enter(PointerEventData&) {
    Inventory* inv = Inventory::In();
    Slot_Item* record = inv ? inv->slot(slotNumber) : nullptr;
    if (record && !record->empty()) tint_highlight(kHoverTint);
}

void SlotScript::on_pointer_exit(PointerEventData&) {
    // Reset without looking at the record, so a slot emptied while hovered does not stay lit.
    tint_highlight(kPlainTint);
    platform::log::debug(platform::ui::pointer_event_name(platform::ui::kPointerExit));
}

void SlotScript::on_drag(PointerEventData&) {
    platform::log::debug(platform::ui::pointer_event_name(platform::ui::kDrag));
    Inventory* inv = Inventory::In();
    Slot_Item* record = inv ? inv->slot(slotNumber) : nullptr;
    if (!record || record->empty()) return;
    // ShowDraggedItem ignores calls while a drag is open. Closing first lets each drag event pick
    // up the current record, and replaces a drag left open by another slot.
    inv->CloseDraggedItem();
    inv->ShowDraggedItem(slotNumber);
}

void SlotScript::on_drop(PointerEventData&) {
    platform::log::debug(platform::ui::pointer_event_name(platform::ui::kDrop));
    Inventory* inv = Inventory::In();
    // The drag must still be open, so the drop has to come before the end-drag event that closes
    // it.
    if (!inv || !inv->draggingItem || slotNumber == kDragImage) return;
    Slot_Item* target = inv->slot(slotNumber);
    Slot_Item* source = inv->slot(inv->draggedItemInt);
    if (!target || !source || target == source) return;
    // A move when the target is empty, otherwise a swap; equal items are never merged, so a
    // record is only ever moved, never copied.
    std::swap(*target, *source);
    // An empty target may carry a leftover count from refresh(); after the swap it sits in the
    // source, and clearing sets it to 0.
    if (source->empty()) source->clear();
}

void SlotScript::on_end_drag(PointerEventData&) {
    platform::log::debug(platform::ui::pointer_event_name(platform::ui::kEndDrag));
    if (Inventory* inv = Inventory::In()) inv->CloseDraggedItem();
}

}  // namespace quellmir
