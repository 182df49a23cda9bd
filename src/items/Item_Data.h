#pragma once
// The description an item template carries, and with it every copy of the template: the model
// in a hand, a placed building, a car. The catalogue entry is the template's own copy and never
// changes after the fill; a held gun counts down item_value on its copy only.
#include <cstdint>
#include <string>
#include <vector>

#include "items/Item_Attribute.h"
#include "items/Item_Craft.h"
#include "items/TypeGame.h"
#include "platform/scene/component.h"

namespace quellmir {

class Item_Data : public platform::scene::Component {
public:
    TypeGame::ItemID item_ID = TypeGame::ItemID::None;
    TypeGame::Item_Type item_Type = TypeGame::Item_Type::none;
    TypeGame::ItemAnim item_Anim = TypeGame::ItemAnim::None;
    std::string item_name;
    std::string item_detail;
    int32_t item_value = 1;  // yield of one craft
    platform::scene::ObjectRef item_model;
    // The icon, by name: the renderer draws it from the item's model, so it is the template's
    // resource path ("Item/Tool_Axe0").
    std::string item_spr;
    std::vector<Item_Attribute> item_att;
    std::vector<Item_Craft> item_craft;  // shown, tested and consumed in this order
    bool user_del = false;

    // The value of the last attribute named `name`, 0 when there is none. Readers treat 0 as
    // "the item has no such property", so an absent attribute and a zero one are the same.
    int32_t getAtt(TypeGame::Item_Att name) const;
};

}  // namespace quellmir
