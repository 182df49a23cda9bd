#pragma once
// One crafting category: its icon and the items it offers, in display order. A recipe belongs
// to the item, so an item offered in two categories is made the same way in both.
#include <string>
#include <vector>

#include "items/TypeGame.h"

namespace quellmir {

struct craft_id {
    std::string spr_modeCat;  // the icon, by sprite name
    std::vector<TypeGame::ItemID> craft;
};

}  // namespace quellmir
