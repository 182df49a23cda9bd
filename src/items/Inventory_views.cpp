// The inventory's widget side: bag slot buttons, pickup notices and the drag image.
#include <string>

#include "items/Inventory.h"
#include "items/SlotScript.h"
#include "platform/input/input.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/rect.h"

namespace quellmir {

using platform::scene::Object;

namespace {
constexpr Vec2 kDragImageOffset{55, 55};  // right of and above the pointer, in pixels
}

// The number has to be set before the view's first refresh, which finds its record by it. The
// label holder is hidden here because only hot bar slots show a number; SlotScript::on_start turns
// it on for those.
void Inventory::setup_bag_view(Object& view, int32_t number) {
    if (auto* s = view.get<SlotScript>()) {
        s->slotNumber = number;
        s->led.set_active(false);
        bag_views_.emplace_back(s);
    }
}

void Inventory::refresh_hidden_views() {
    // A view on a hidden bag gets no frame of its own; live views refresh themselves.
    for (auto& ref : bag_views_)
        if (SlotScript* v = ref.get(); v && !v->is_live()) v->refresh();
}

void Inventory::show_notice(Object& notice, const Item_Data* item, const std::string& count) {
    // Widgets are found by position: child 0 has to be the icon and child 1 the count label.
    if (Object* icon = notice.child(0))
        if (auto* image = icon->get<platform::ui::Image>())
            image->sprite = item ? item->item_spr : std::string();
    if (Object* label = notice.child(1))
        if (auto* text = label->get<platform::ui::Text>()) text->text = count;
}

void Inventory::follow_pointer() {
    Object* image = draggingObject.get();
    auto* input = runtime().find_service<platform::input::Input>();
    if (!image || !input) return;
    // The first touch wins over the pointer; with neither, the image stays where it was. A pointer
    // at (100, 200) puts the image at (155, 255).
    Vec2 pointer;
    if (input->touch_count() > 0)
        pointer = input->touches().front().position;
    else if (input->has_pointer())
        pointer = input->pointer_position();
    else
        return;
    Vec2 screen = platform::ui::Screen{}.size;
    if (auto* events = runtime().find_service<platform::ui::EventSystem>()) screen = events->screen_size();
    platform::ui::set_screen_position(*image, pointer + kDragImageOffset, screen);
}

void Inventory::ShowDraggedItem(int32_t slotNum) {
    // A drag already open keeps its slot, so a caller that wants to switch slots closes it first,
    // as SlotScript::on_drag does.
    if (draggingItem) return;
    Slot_Item* record = slot(slotNum);
    draggingObject.set_active(true);
    draggedItemInt = slotNum;
    draggingItem = true;
    if (!record) return;
    // Filled once here, since SlotScript::refresh skips the drag image.
    if (auto* view = draggingObject.get_component<SlotScript>())
        view->show(record->itemID, record->itemValue, !record->empty());
}

void Inventory::CloseDraggedItem() {
    // draggedItemInt keeps its last number, so it means something only while draggingItem is true.
    draggingItem = false;
    draggingObject.set_active(false);
}

}  // namespace quellmir
