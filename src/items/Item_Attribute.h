#pragma once
// One named number of an item: damage, gathering yield, health, food or water.
#include <cstdint>

#include "items/TypeGame.h"

namespace quellmir {

struct Item_Attribute {
    TypeGame::Item_Att attributeName = TypeGame::Item_Att::none;
    int32_t attributeValue = 0;

    Item_Attribute() = default;
    Item_Attribute(TypeGame::Item_Att name, int32_t value) : attributeName(name), attributeValue(value) {}
};

}  // namespace quellmir
