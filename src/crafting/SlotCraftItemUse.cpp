/*
 * Polls the inventory on a repeating timer and tints the badge's own image by the result.
 */
#include "crafting/SlotCraftItemUse.h"

#include "items/Inventory.h"
#include "platform/scene/object.h"

namespace quellmir {

void SlotCraftItemUse::getre() {
    Inventory* inv = Inventory::In();
    auto* image = object().get<platform::ui::Image>();
    if (!inv || !image) return;
    // Holding exactly item_value counts as enough.
    image->color = inv->getValueItem(itemID) < item_value ? kMissing : kEnough;
}

void SlotCraftItemUse::on_start() {
    every("getre", 1.0, 1.0, [this] { getre(); });
}

}  // namespace quellmir
