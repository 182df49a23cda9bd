#pragma once
// Models of every item: what shows in a player's hand, as a placed building, and in the icons.
// Each is registered with the mesh library as "Item/" followed by the item's identifier name
// ("Item/Tool_Axe0", "Item/Home_Wall"), the names of the item templates.
#include <string>
#include <vector>

namespace quellmir::models {

// Every item identifier name that has a model, in identifier order.
const std::vector<std::string>& item_model_names();
// "Item/" + name.
std::string item_mesh_name(const std::string& item_name);
// Registers the item models (register_models() calls this).
void register_item_models();

}  // namespace quellmir::models
