#pragma once
// The crafting panel controller of the game room (one per scene). It offers six fixed
// categories; the mode it is opened with ("craft", "food" at a fire, "miner" at a mine
// station) decides which categories get a button. Rows and their badges are clones of
// templates kept hidden inside the panel's containers.
//
// The controller must sit on an object that is active from the start (not on the panel it
// shows), so that its categories exist before the first control can open it.
#include <cstdint>
#include <string>
#include <vector>

#include "crafting/craft_id.h"
#include "items/TypeGame.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class Craft_Main : public platform::scene::Component {
public:
    static constexpr int32_t kCategoryCount = 6;

    platform::scene::ObjectRef Panel_Craft;
    platform::scene::ObjectRef PanelCatMode;  // receives the category buttons
    // Category button template: carries a button, and its first child the icon image.
    platform::scene::ObjectRef BtnMode;
    platform::scene::ObjectRef PanelSlot_Content;  // receives the recipe rows
    platform::scene::ObjectRef SlotCraft;          // recipe row template (carries a SlotCraft)
    std::vector<std::string> spr_modesCat;         // category icons, by category index
    std::vector<craft_id> list_craft;
    std::string mode_cat;

    // Rebuilds the six categories, discarding whatever list_craft held.
    void data();
    // Opens the panel in a mode: "craft", "food" or "miner" (exact texts). Any other text shows
    // the panel without category buttons and keeps the rows already shown.
    void get_mode(const std::string& argMode);
    // Fills the recipe area with the rows of category argArr.
    void getItemCraft(int32_t argArr);
    // Crafts one argmID when every ingredient is held and the product has room (its stack, an
    // empty slot, or a slot the ingredients free); otherwise nothing changes.
    void CrafItem(TypeGame::ItemID argmID);
    // Removes the shown children of a container; hidden ones (the templates kept there) stay.
    void des_child(platform::scene::Object& argTan);

    void on_start() override;
};

}  // namespace quellmir
