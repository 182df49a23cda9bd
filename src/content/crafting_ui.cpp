/*
 * Builds hidden templates for a category button, an ingredient badge and a recipe row, and hands
 * them with their holders to a controller object. The references set on each component here are
 * what the per-frame code reads. Once bound, the buttons and the key open the panel through the
 * controller's get_mode, while a component on the row tints its craft button from the badges and
 * the inventory. Build first, then bind, as binding needs the controller that building returns.
 */
#include "content/crafting_ui.h"

#include <string>

#include "crafting/Craft_Main.h"
#include "crafting/SlotCraft.h"
#include "crafting/SlotCraftItemUse.h"
#include "hud/hud_services.h"
#include "items/Inventory.h"
#include "platform/input/input.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/sprites.h"

namespace quellmir::content {

namespace b = platform::ui::build;
namespace ui = platform::ui;
using platform::scene::Object;
using platform::scene::Ref;

namespace {

const Vec4 kModeButton{0.93f, 0.90f, 0.80f, 1};
const Vec4 kRowBack{0.20f, 0.21f, 0.25f, 0.95f};
const Vec4 kCraftButton = RecipeAffordance::kCanCraft;
const Vec4 kDarkText{0.05f, 0.05f, 0.05f, 1};
constexpr float kRowHeight = 72;
constexpr Vec2 kBadgeSize{100, 56};

ui::Image& passive_image(Object& parent, const std::string& name, Vec4 colour = b::kWhite) {
    ui::Image& i = b::image(parent, name, colour);
    // Keeps an icon from taking the pointer hit meant for the button it lies on.
    i.raycast_target = false;
    return i;
}

// Category button: the button on the root, the icon its first child.
Object& build_mode_button(Object& modes) {
    ui::Button& btn = b::button(modes, "BtnMode", "", kModeButton);
    Object& o = btn.object();
    b::fixed(o, b::kTopLeft, {0, 0}, {84, 56});
    ui::Image& icon = passive_image(o, "Icon");
    b::stretch(icon.object(), {0, 0}, {1, 1}, {8, 4}, {-8, -4});
    o.set_active(false);
    return o;
}

// Ingredient badge: its own image takes the colour; first child the icon, second the count.
Object& build_badge(Object& holder) {
    ui::Image& back = passive_image(holder, "SlotCraftItemUse", SlotCraftItemUse::kMissing);
    Object& o = back.object();
    b::fixed(o, b::kTopLeft, {0, 0}, kBadgeSize);
    ui::Image& icon = passive_image(o, "Icon");
    b::fixed(icon.object(), b::kLeft, {6, 0}, {44, 44});
    ui::Text& count = b::text(o, "Count", "", 22, ui::TextAlign::MiddleCenter, kDarkText);
    // In a badge 100 wide the icon covers 6 to 50, so the count runs from 52 to 96 and stays clear
    // of it.
    b::stretch(count.object(), {0, 0}, {1, 1}, {52, 0}, {-4, 0});
    auto& badge = o.add<SlotCraftItemUse>();
    badge.img_item = &icon;
    badge.txt_itemValue = &count;
    o.set_active(false);
    return o;
}

// Recipe row: the product's icon with its yield in the corner, the badges, the craft button.
Object& build_row(Object& rows) {
    ui::Image& back = b::image(rows, "SlotCraft", kRowBack);
    Object& o = back.object();
    b::fixed(o, b::kTopLeft, {0, 0}, {0, kRowHeight});
    ui::Image& icon = passive_image(o, "Icon");
    b::fixed(icon.object(), b::kLeft, {8, 0}, {60, 60});
    ui::Text& yield = b::text(o, "Yield", "", 20, ui::TextAlign::LowerRight);
    b::fixed(yield.object(), b::kLeft, {8, 0}, {64, 60});
    Object& badges = o.runtime().create("PanelUseCraft", &o);
    // The badges fit between icon and button: 84 clears the yield text, which ends at 72, and 144
    // clears the button's 120 plus its margin of 10. The 8 above and below leave 72 - 16 = 56,
    // exactly a badge's height.
    b::stretch(badges, {0, 0}, {1, 1}, {84, 8}, {-144, -8});
    auto& line = badges.add<ui::HorizontalLayoutGroup>();
    line.spacing = 6;
    line.control_child_height = false;
    Object& badge = build_badge(badges);
    ui::Button& craft = b::button(o, "btn_Craft", "Craft", kCraftButton);
    b::fixed(craft.object(), b::kRight, {-10, 0}, {120, 48});

    auto& row = o.add<SlotCraft>();
    row.craft_txt_num = &yield;
    row.btn_Craft = &craft;
    row.craft_img = &icon;
    row.PanelUseCraft = &badges;
    row.user_carft = &badge;
    o.add<RecipeAffordance>();
    o.set_active(false);
    return o;
}

}  // namespace

void RecipeAffordance::on_frame() {
    auto* row = object().get<SlotCraft>();
    Inventory* inv = Inventory::In();
    if (!row || !inv) return;
    bool can = true;
    if (Object* badges = row->PanelUseCraft.get())
        for (Object* b : badges->children()) {
            auto* badge = b->get<SlotCraftItemUse>();
            // Inactive badges are skipped, among them the template, which lives in the same
            // holder. One short ingredient is enough: holding 3 where 5 are needed greys the
            // button, holding 5 does not. With no active badge the row shows as craftable.
            if (b->active_self() && badge && inv->getValueItem(badge->itemID) < badge->item_value) can = false;
        }
    if (auto* btn = row->btn_Craft.get())
        if (auto* img = btn->object().get<ui::Image>()) img->color = can ? kCanCraft : kCannotCraft;
}

void CraftPanelKey::on_frame() {
    auto& in = runtime().service<platform::input::Input>();
    if (!in.key_down(platform::input::Key::C) || hud::chat_being_edited(runtime())) return;
    Craft_Main* c = craft.get();
    if (!c) return;
    if (Object* panel = c->Panel_Craft.get(); panel && panel->active_self())
        panel->set_active(false);
    else
        c->get_mode("craft");
}

CraftingUi build_crafting_panel(Object& panel, Object& modes, Object& rows) {
    auto& rt = panel.runtime();
    CraftingUi out;
    out.mode_template = &build_mode_button(modes);
    out.row_template = &build_row(rows);

    Object& holder = rt.create("Craft_Main", panel.parent());
    auto& craft = holder.add<Craft_Main>();
    craft.Panel_Craft = &panel;
    craft.PanelCatMode = &modes;
    craft.BtnMode = out.mode_template;
    craft.PanelSlot_Content = &rows;
    craft.SlotCraft = out.row_template;
    auto& sprites = rt.service<ui::Sprites>();
    for (std::string_view icon : kCraftCategoryIcons) {
        // Filled in array order, since the position in this list is the category index.
        craft.spr_modesCat.emplace_back(icon);
        sprites.ensure(std::string(icon));
    }
    out.craft = &craft;
    return out;
}

void bind_crafting_controls(Craft_Main& craft, ui::Button* craft_menu, ui::Button* food, ui::Button* miner) {
    // Each listener keeps its own copy of this reference and resolves it at the press, so a press
    // after the controller is gone does nothing.
    Ref<Craft_Main> ref(&craft);
    auto bind = [&ref](ui::Button* btn, const char* mode) {
        if (!btn) return;
        btn->add_listener([ref, m = std::string(mode)] {
            if (auto* c = ref.get()) c->get_mode(m);
        });
    };
    bind(craft_menu, "craft");
    bind(food, "food");
    bind(miner, "miner");
    // The key handler sits on the controller's object because the panel is inactive while closed,
    // and a component there would get no frames in which to see the key.
    craft.object().add<CraftPanelKey>().craft = ref;
}

}  // namespace quellmir::content
