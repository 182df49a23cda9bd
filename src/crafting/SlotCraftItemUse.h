#pragma once
// One ingredient badge of a recipe row. The badge's own image turns green while the inventory
// holds enough of the ingredient and red otherwise; it checks at its creation and then every
// second for as long as it exists, so colours catch up after a craft without a rebuild.
#include <cstdint>

#include "items/TypeGame.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/graphics.h"

namespace quellmir {

class SlotCraftItemUse : public platform::scene::Component {
public:
    static constexpr Vec4 kMissing{1, 0, 0, 1};
    static constexpr Vec4 kEnough{0, 1, 0, 1};

    TypeGame::ItemID itemID = TypeGame::ItemID::None;
    platform::scene::Ref<platform::ui::Image> img_item;
    platform::scene::Ref<platform::ui::Text> txt_itemValue;
    int32_t item_value = 0;  // needed for one craft

    // Recolours the badge from the inventory's count; without an inventory it keeps its colour.
    void getre();

    void on_start() override;
};

}  // namespace quellmir
