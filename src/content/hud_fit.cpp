/*
 * Moves HUD widgets between their wide and tall places and sizes the bag and crafting panels to
 * the space left for them. on_start records the wide places first, since a tall fit overwrites
 * them. From then on on_frame measures the canvas and calls fit only when its size has changed.
 * fit places the listed widgets, asks panel_area for the free rectangle, sizes both panels inside
 * it and has place_recipe_row arrange the recipe rows.
 */
#include "content/hud_fit.h"

#include <algorithm>
#include <cmath>

#include "crafting/SlotCraft.h"
#include "items/Inventory.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout_group.h"

namespace quellmir::content {

namespace b = platform::ui::build;
namespace ui = platform::ui;
using platform::scene::Object;

namespace {

// The room's buttons stand in a column 110 wide, 12 from the right edge; panels keep 12 clear.
constexpr float kRightColumn = 134;
constexpr float kEdge = 12;
// The hot bar's top (16 above the edge, 72 high) and a gap.
constexpr float kAboveHotBar = 100;
// On a tall screen the controls reach this high; the vitals and the score take the top.
constexpr float kAboveTallControls = 364;
constexpr float kTallTop = 150;
constexpr float kWideTop = 20;
constexpr int kBagSlots = Inventory::kSlotCount - Inventory::kHotBarSlots;
constexpr int kBagMaxColumns = 11;
// Upper limits: fit shrinks the crafting panel below these when the free area is smaller.
constexpr Vec2 kCraftWide{760, 500}, kCraftTall{760, 760};
// Below this width a recipe's four badges no longer fit beside its icon and button.
constexpr float kRecipeOneLineWidth = 680;

}  // namespace

// Both layouts set the same parts, so a row can switch either way any number of times. Parts that
// are not there are skipped.
void place_recipe_row(Object& row, bool two_lines) {
    auto* r = row.get<SlotCraft>();
    if (!r) return;
    ui::rect_of(row).size_delta.y = two_lines ? 128 : 72;
    if (auto* icon = r->craft_img.get())
        two_lines ? b::fixed(icon->object(), b::kTopLeft, {8, -6}, {60, 60})
                  : b::fixed(icon->object(), b::kLeft, {8, 0}, {60, 60});
    if (auto* yield = r->craft_txt_num.get())
        two_lines ? b::fixed(yield->object(), b::kTopLeft, {8, -6}, {64, 60})
                  : b::fixed(yield->object(), b::kLeft, {8, 0}, {64, 60});
    if (Object* badges = r->PanelUseCraft.get())
        two_lines ? b::stretch(*badges, {0, 0}, {1, 0}, {8, 6}, {-8, 62})
                  : b::stretch(*badges, {0, 0}, {1, 1}, {84, 8}, {-144, -8});
    if (auto* btn = r->btn_Craft.get())
        two_lines ? b::fixed(btn->object(), b::kTopRight, {-10, -12}, {120, 48})
                  : b::fixed(btn->object(), b::kRight, {-10, 0}, {120, 48});
    if (Object* name = row.find_child("Name"))
        two_lines ? b::stretch(*name, {0, 1}, {1, 1}, {80, -68}, {-140, -6})
                  : b::stretch(*name, {0, 0}, {1, 1}, {84, 8}, {-144, -8});
}

// Measured from the canvas's bottom left corner. A 1280 by 720 canvas gives (12, 100) to (1146,
// 700); a 720 by 1280 one with the touch panel active gives (12, 364) to (586, 1130).
ui::Rect HudFit::panel_area(Vec2 size) const {
    bool tall_screen = size.y > size.x;
    bool controls = touch.get() && touch.get()->active_self();
    ui::Rect r;
    r.min = {kEdge, tall_screen && controls ? kAboveTallControls : kAboveHotBar};
    r.max = {size.x - kRightColumn, size.y - (tall_screen ? kTallTop : kWideTop)};
    // On a tiny canvas the margins would cross; this keeps the area at least 1 by 1.
    r.max = glm::max(r.max, r.min + Vec2(1, 1));
    return r;
}

void HudFit::on_start() {
    if (auto* ph = chat_placeholder.get(); ph && touch.get() && touch.get()->active_self()) ph->text = "Tap here to chat";
    // The authored places are the wide layout; keep them to come back to.
    for (const Tall& t : tall) {
        Object* o = t.widget.get();
        if (!o) continue;
        auto& rt = ui::rect_of(*o);
        authored_.push_back({t.widget, rt.anchor_min, rt.anchor_max, rt.pivot, rt.anchored_position, rt.size_delta});
    }
    on_frame();
}

void HudFit::on_frame() {
    Object* c = canvas.get();
    if (!c) return;
    Vec2 size = ui::canvas_rect(*c, runtime().service<ui::Screen>().size).size();
    // fitted_ starts at (-1, -1), so the first usable size always gets a fit.
    if (size.x <= 0 || size.y <= 0 || size == fitted_) return;
    fit(size);
}

void HudFit::fit(Vec2 size) {
    fitted_ = size;
    tall_now_ = size.y > size.x;
    if (tall_now_) {
        for (const Tall& t : tall)
            if (Object* o = t.widget.get())
                b::fixed(*o, t.anchor, t.by_centre ? Vec2(0.5f, 0.5f) : t.anchor, t.position, t.size);
    } else {
        for (const Authored& a : authored_) {
            Object* o = a.widget.get();
            if (!o) continue;
            auto& rt = ui::rect_of(*o);
            // Position and size only have meaning against the anchors and pivot, so all five go
            // back together.
            rt.anchor_min = a.anchor_min;
            rt.anchor_max = a.anchor_max;
            rt.pivot = a.pivot;
            rt.anchored_position = a.position;
            rt.size_delta = a.size;
        }
    }

    ui::Rect area = panel_area(size);
    Vec2 centre = area.center();
    if (Object* panel = bag.get(); panel && bag_grid) {
        // The largest slots that let the whole bag fit, as many columns as the width allows.
        float slot = 48, gap = 6;
        int columns = 1;
        // Tries the largest slots first and stops at the first size whose rows fit the height. If
        // none does, the last size that gave a column stays.
        for (float s : {72.0f, 64.0f, 56.0f, 48.0f}) {
            float g = s >= 72 ? 8.0f : 6.0f;
            // n slots take n * (s + g) - g, and 32 is the side padding: an area 814 wide holds
            // (814 - 32 + 8) / 80, so 9 columns of 72.
            int cols = std::min(kBagMaxColumns, static_cast<int>((area.width() - 32 + g) / (s + g)));
            if (cols < 1) continue;
            slot = s, gap = g, columns = cols;
            int rows = (kBagSlots + cols - 1) / cols;
            // The 64 is 16 below the grid and 48 above it, where the close button sits.
            if (rows * (s + g) - g + 64 <= area.height()) break;
        }
        int rows = (kBagSlots + columns - 1) / columns;
        Vec2 grid{columns * (slot + gap) - gap, rows * (slot + gap) - gap};
        auto* g = bag_grid.get();
        g->cell_size = {slot, slot};
        g->spacing = {gap, gap};
        g->columns = columns;
        b::fixed(g->object(), b::kBottom, {0, 16}, grid);
        b::fixed(*panel, b::kBottomLeft, {0.5f, 0.5f}, centre, grid + Vec2(32, 64));
    }
    if (Object* panel = craft.get()) {
        Vec2 want = tall_now_ ? kCraftTall : kCraftWide;
        Vec2 s = glm::min(want, area.size());
        b::fixed(*panel, b::kBottomLeft, {0.5f, 0.5f}, centre, s);
        // The panel's final width decides, not the screen's shape.
        bool two_lines = s.x < kRecipeOneLineWidth;
        if (Object* rows = craft_rows.get())
            for (Object* row : rows->children()) place_recipe_row(*row, two_lines);
    }
}

}  // namespace quellmir::content
