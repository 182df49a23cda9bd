#pragma once
// The inventory's part of the game room's interface: the hot bar, the bag panel, the pickup
// notice list, the drag image and the Inventory wired to them; and the "BtnSlot" template the
// inventory clones for its 55 bag slots. docs/content.md describes the layout.
#include <array>

#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace quellmir::content {

struct InventoryUi {
    platform::scene::Object* inventory = nullptr;  // carries the Inventory
    platform::scene::Object* hot_bar = nullptr;
    std::array<platform::scene::Object*, 5> hot_views{};
    platform::scene::Object* bag_panel = nullptr;  // carries Panel_bag; hidden until the HUD shows it
    platform::scene::Object* bag_container = nullptr;
    platform::scene::Object* notice_list = nullptr;
    platform::scene::Object* drag_image = nullptr;
};

// Marks the hot-bar slot whose item the local player holds (chosen by key, tap or click) with
// its "Selected" frame. On the hot bar.
class HotBarSelection : public platform::scene::Component {
public:
    void on_frame() override;
};

// Registers "BtnSlot". Idempotent.
void define_inventory_templates();

// Gives a widget object the slot view's parts: a background with a SlotScript, child 0 the
// highlight, then the icon, the count and the number label holder. Pressable views select on a press.
void build_slot_view(platform::scene::Object& view, bool pressable);

// Builds the inventory's widgets under a screen-space canvas and the Inventory object. Call it
// from a scene builder (inside a Runtime::Batch), so the inventory's creation, which makes the
// bag slots, runs after its fields are set.
InventoryUi build_inventory_ui(platform::scene::Object& canvas);

}  // namespace quellmir::content
