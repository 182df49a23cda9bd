#pragma once
// One recipe row of the crafting panel: the product's icon and yield, its craft button and a
// holder for the ingredient badges. Rows are clones of a template kept hidden in the panel;
// the panel controller fills them and they live until the next category is shown.
#include <cstdint>
#include <string>

#include "items/Item_Data.h"
#include "items/TypeGame.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"

namespace quellmir {

class SlotCraft : public platform::scene::Component {
public:
    TypeGame::ItemID itemID = TypeGame::ItemID::None;
    std::string craft_name;
    platform::scene::Ref<platform::ui::Text> craft_txt_name;
    platform::scene::Ref<platform::ui::Text> craft_txt_num;  // the yield of one craft
    platform::scene::Ref<platform::ui::Button> btn_Craft;
    platform::scene::Ref<platform::ui::Image> craft_img;
    platform::scene::ObjectRef PanelUseCraft;  // receives the ingredient badges
    // The badge template, kept hidden inside PanelUseCraft so that each row clone brings its own.
    platform::scene::ObjectRef user_carft;
    platform::scene::Ref<Item_Data> item_data;
};

}  // namespace quellmir
