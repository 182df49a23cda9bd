#pragma once
// The crafting panel's content: the category button template, the recipe row with its
// ingredient badge, the six category icons, the Craft_Main controller, and the controls that
// open it. docs/content.md describes the layout.
//
//   CraftingUi c = content::build_crafting_panel(panel, modes, rows);   // inside a Batch
//   content::bind_crafting_controls(*c.craft, craft_menu, food, miner);
#include <array>
#include <string_view>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {
class Craft_Main;
}
namespace quellmir::platform::ui {
class Button;
}

namespace quellmir::content {

// The category icons, by category index: each is the icon of an item the category offers,
// which the renderer already draws from the item's model.
inline constexpr std::array<std::string_view, 6> kCraftCategoryIcons{
    "Item/Tool_Axe1", "Item/Home_Wall",       "Item/Trap_Axe1",
    "Item/torch",     "Item/Food_CookedMeat", "Item/Tool_Gun1"};

struct CraftingUi {
    Craft_Main* craft = nullptr;                       // on "Craft_Main", a sibling of the panel
    platform::scene::Object* mode_template = nullptr;  // "BtnMode", hidden in the category holder
    platform::scene::Object* row_template = nullptr;   // "SlotCraft", hidden in the row holder
};

// Opens the crafting panel in "craft" with the C key, or closes it when it is open. The
// letter typed into the chat is text, not the key.
class CraftPanelKey : public platform::scene::Component {
public:
    platform::scene::Ref<Craft_Main> craft;
    void on_frame() override;
};

// Greys a recipe row's Craft button while any ingredient is short, green again once all are
// held. Only the look changes: a press still tries the craft (which does nothing when short).
class RecipeAffordance : public platform::scene::Component {
public:
    static constexpr Vec4 kCanCraft{0.55f, 0.85f, 0.45f, 1};
    static constexpr Vec4 kCannotCraft{0.42f, 0.42f, 0.44f, 1};
    void on_frame() override;
};

// Fills the panel built by the HUD: `modes` receives the category buttons and `rows` the
// recipe rows. The controller sits beside the panel (under the panel's parent), so it starts
// with the scene although the panel is hidden. Call it inside the scene builder's Batch.
CraftingUi build_crafting_panel(platform::scene::Object& panel, platform::scene::Object& modes,
                                platform::scene::Object& rows);

// The crafting menu button opens "craft", the station buttons "food" and "miner"; the C key
// toggles the panel in "craft". A null button is skipped.
void bind_crafting_controls(Craft_Main& craft, platform::ui::Button* craft_menu, platform::ui::Button* food,
                            platform::ui::Button* miner);

}  // namespace quellmir::content
