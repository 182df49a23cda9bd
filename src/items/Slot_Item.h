#pragma once
// One inventory slot: which item and how many. A slot is empty exactly when itemID is None.
#include <cstdint>

#include "items/TypeGame.h"

namespace quellmir {

struct Slot_Item {
    TypeGame::ItemID itemID = TypeGame::ItemID::None;
    int32_t itemValue = 0;

    bool empty() const { return itemID == TypeGame::ItemID::None; }
    void clear() { *this = Slot_Item{}; }
    bool operator==(const Slot_Item&) const = default;
};

}  // namespace quellmir
