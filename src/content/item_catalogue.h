#pragma once
// The authored item content: one row per item template, and the registration of the templates
// "Item/<member name>" and "Scr_GameData". docs/content.md explains the numbers.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "content/item_model.h"
#include "items/Item_Attribute.h"
#include "items/Item_Craft.h"
#include "items/TypeGame.h"
#include "platform/scene/object.h"

namespace quellmir::content {

struct ItemRow {
    TypeGame::ItemID id;
    std::string name;
    std::string detail;
    TypeGame::Item_Type type;
    TypeGame::ItemAnim anim;
    int32_t value;  // yield of one craft
    std::vector<Item_Attribute> att;
    std::vector<Item_Craft> craft;
    ItemModel model;
    bool hit_volume = false;  // a held melee tool: gets a child tagged "Tool" to strike with
    bool gun = false;         // a gun: gets its Player_Gun and the muzzle "make_gun" at `muzzle`
    Vec3 muzzle{0, 0, 0};     // in the item's frame: just past the end of the barrel
};

// Every item template, in identifier order.
std::span<const ItemRow> item_rows();
const ItemRow* find_item_row(TypeGame::ItemID id);

// The resource path of an item's template: "Item/" + its member name.
std::string item_path(TypeGame::ItemID id);

// Registers "Scr_GameData" and one "Item/<name>" template per row. Idempotent.
void define_item_templates();

// Builds an item template's tree on `root` from a row: Item_Data, the "Model" child with one
// child per part, and the hit volume of a melee tool. Exposed so tests can author extra items.
void build_item_template(platform::scene::Object& root, const ItemRow& row);

}  // namespace quellmir::content
