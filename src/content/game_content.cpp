#include "content/game_content.h"

#include "content/hud_layout.h"
#include "content/inventory_ui.h"
#include "content/item_catalogue.h"
#include "content/online_scenes.h"
#include "world/trap_rows.h"

namespace quellmir::content {

void define_game_content() {
    define_item_templates();
    define_inventory_templates();
    define_hud_templates();
    define_online_scenes();
    // The launcher's throw needs the movement controller's intent; until it is in the tree a
    // launcher springs on every peer but throws no one.
    define_trap_contacts(nullptr);
}

}  // namespace quellmir::content
