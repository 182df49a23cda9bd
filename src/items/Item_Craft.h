#pragma once
// One ingredient of a recipe: which item, and how many of it one craft consumes.
#include <cstdint>

#include "items/TypeGame.h"

namespace quellmir {

struct Item_Craft {
    TypeGame::ItemID CrafteName = TypeGame::ItemID::None;
    int32_t CraftValue = 0;

    Item_Craft() = default;
    Item_Craft(TypeGame::ItemID ingredient, int32_t count) : CrafteName(ingredient), CraftValue(count) {}
};

}  // namespace quellmir
