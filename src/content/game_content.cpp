/*
 * Runs the registration function of each content area in turn, so a program needs a single call
 * before it loads a scene.
 */
#include "content/game_content.h"

#include "content/bot_templates.h"
#include "content/car_template.h"
#include "content/game_room.h"
#include "content/hud_layout.h"
#include "content/inventory_ui.h"
#include "content/item_catalogue.h"
#include "content/leaderboard_check.h"
#include "content/online_scenes.h"
#include "content/weapon_parts.h"
#include "world/trap_rows.h"

namespace quellmir::content {

void define_game_content() {
    define_item_templates();
    define_inventory_templates();
    define_hud_templates();
    define_car_templates();
    define_online_scenes();
    define_leaderboard_check_scene();
    define_bot_templates();
    // Also registers the player template, which therefore has no entry of its own in this list.
    define_game_room_scene();
    define_trap_contacts();
    define_weapon_content();
}

}  // namespace quellmir::content
