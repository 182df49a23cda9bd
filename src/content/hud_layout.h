#pragma once
// The authored layout of the game room's HUD and the floating health bar template.
//
//   content::define_hud_templates();        // once per process: registers "Canvas_HP"
//   content::Hud hud = content::build_hud(rt);  // in the "rm_game" scene builder
//
// build_hud makes the HUD canvas with its UI_Player wired to every widget, the inventory's
// interface (build_inventory_ui) among them, and returns the holders that other parts of the
// game fill (crafting rows, chat lines, score rows, the clock text). Each holder is also found
// by name under the canvas.
#include "platform/scene/handles.h"

namespace quellmir {
class Craft_Main;
class UI_Player;
}  // namespace quellmir
namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene
namespace quellmir::platform::ui {
class InputField;
class Text;
}  // namespace quellmir::platform::ui

namespace quellmir::content {

// Half extents of the map (UI_Player::Map_Size): the terrain covers x and z in [-200, 200].
inline constexpr float kMapHalfExtentX = 200;
inline constexpr float kMapHalfExtentZ = 200;

struct Hud {
    UI_Player* ui = nullptr;
    platform::scene::Object* canvas = nullptr;          // "Canvas_HUD"
    platform::scene::Object* inventory = nullptr;       // "Inventory": carries the Inventory
    platform::scene::Object* hot_bar = nullptr;         // "HotBar": the five hot bar views
    platform::scene::Object* bag_slots = nullptr;       // "contac_btnSlotBag": the bag's generated slot views
    platform::scene::Object* notices = nullptr;         // "LogItems": pickup notices, newest first
    platform::scene::Object* craft_modes = nullptr;     // "PanelCatMode": crafting category buttons
    platform::scene::Object* craft_rows = nullptr;      // "PanelSlot_Content": crafting recipe rows
    platform::scene::Object* chat_lines = nullptr;      // "panel_Chat": chat lines, newest first
    platform::ui::InputField* chat_input = nullptr;     // "inputMess"
    platform::scene::Object* score_rows = nullptr;      // "Panel_Score": the room score table rows
    platform::ui::Text* clock_text = nullptr;           // "Txt_Clock": the world clock display
    platform::scene::Object* look_pad = nullptr;        // "LookPad": the touch area that turns the camera
    platform::scene::Object* btn_craft_menu = nullptr;  // "btnCraftMenu": opens the crafting panel
    Craft_Main* craft = nullptr;                        // "Craft_Main": the crafting panel controller
};

// Registers the "Canvas_HP" template (a world-space bar with UI_HP_Other). Idempotent.
void define_hud_templates();

// Builds the HUD in the runtime's current scene. UI_Player's creation runs when the builder
// returns (or at the end of the enclosing scene build), after every field is wired.
Hud build_hud(platform::scene::Runtime& rt);

}  // namespace quellmir::content
