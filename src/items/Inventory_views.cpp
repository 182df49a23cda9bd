// The inventory's widget side: bag slot buttons, pickup notices and the drag image.
#include "items/Inventory.h"

#include "platform/scene/runtime.h"

namespace quellmir {

using platform::scene::Object;

void Inventory::setup_bag_view(Object& /*view*/, int32_t /*number*/) {}

void Inventory::show_notice(Object& /*notice*/, const Item_Data* /*item*/, const std::string& /*count*/) {}

void Inventory::follow_pointer() {}

void Inventory::ShowDraggedItem(int32_t slotNum) {
    if (draggingItem) return;
    draggingObject.set_active(true);
    draggedItemInt = slotNum;
    draggingItem = true;
}

void Inventory::CloseDraggedItem() {
    draggingItem = false;
    draggingObject.set_active(false);
}

}  // namespace quellmir
