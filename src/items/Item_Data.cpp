#include "items/Item_Data.h"

namespace quellmir {

int32_t Item_Data::getAtt(TypeGame::Item_Att name) const {
    // Later entries override earlier ones, so content can append a tuned value without
    // removing the old one.
    for (auto it = item_att.rbegin(); it != item_att.rend(); ++it)
        if (it->attributeName == name) return it->attributeValue;
    return 0;
}

}  // namespace quellmir
