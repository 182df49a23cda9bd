/*
 * Shows the name and detail of the item under the mouse or a held finger. On a frame, on_frame
 * picks the hovered widget, item_under climbs its parents to find an item id, and the catalogue
 * row for that id fills the label; if no row results, the panel is hidden. make_item_tooltip wires
 * the references, and without a panel on_frame does nothing.
 */
#include "content/item_tooltip.h"

#include <glm/geometric.hpp>

#include "content/item_catalogue.h"
#include "crafting/SlotCraft.h"
#include "crafting/SlotCraftItemUse.h"
#include "items/Inventory.h"
#include "items/SlotScript.h"
#include "platform/input/input.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/event_system.h"

namespace quellmir::content {

namespace b = platform::ui::build;
namespace ui = platform::ui;
using platform::scene::Object;
using ID = TypeGame::ItemID;

std::optional<ID> ItemTooltip::item_under(const Object* o) {
    // The nearest match wins, so an ingredient badge inside a recipe row gives the ingredient, not
    // the product. A null start gives no item.
    for (; o; o = o->parent()) {
        if (auto* s = o->get<SlotScript>()) {
            Inventory* inv = Inventory::In();
            const Slot_Item* record = inv && s->slotNumber >= 0 ? inv->slot(s->slotNumber) : nullptr;
            if (!record || record->empty()) return std::nullopt;
            return record->itemID;
        }
        if (auto* badge = o->get<SlotCraftItemUse>()) return badge->itemID;
        if (auto* row = o->get<SlotCraft>()) return row->itemID == ID::None ? std::nullopt : std::optional(row->itemID);
    }
    return std::nullopt;
}

void ItemTooltip::on_frame() {
    auto& rt = runtime();
    auto& in = rt.service<platform::input::Input>();
    auto* es = rt.find_service<ui::EventSystem>();
    Object* p = panel.get();
    if (!es || !p) return;
    const Object* under = nullptr;
    Vec2 at{0, 0};
    if (in.touch_count() > 0) {
        const auto& t = in.touches().front();
        if (t.id != touch_id_) {
            touch_id_ = t.id;
            touch_start_ = t.position;
            touch_since_ = rt.unscaled_time();
        }
        bool still = glm::length(t.position - touch_start_) <= kStillPx;
        // Elapsed time is now hugely negative, so this finger cannot count as held again even if
        // it returns to its start. Moving from x 100 to x 130 is 30 px, past the limit of 24.
        if (!still) touch_since_ = rt.unscaled_time() + 1e9;  // a drag, not a long press
        if (rt.unscaled_time() - touch_since_ >= kLongPressS) {
            under = es->hovered(t.id);
            at = t.position;
        }
    } else {
        // Forgetting the id restarts the timer for the next touch, even one that reuses the same
        // id.
        touch_id_ = -1;
        if (in.has_pointer()) {
            under = es->hovered(ui::kMousePointer);
            at = in.pointer_position();
        }
    }
    std::optional<ID> id = item_under(under);
    const ItemRow* row = id ? find_item_row(*id) : nullptr;
    if (!row) {
        p->set_active(false);
        return;
    }
    if (auto* n = name.get()) n->text = row->name;
    if (auto* d = detail.get()) d->text = row->detail;
    p->set_active(true);
    // Above and to the right of the finger or the cursor, kept on screen.
    Vec2 screen = rt.service<ui::Screen>().size;
    auto r = ui::screen_rect(*p, screen);
    Vec2 size = r ? r->size() : Vec2(0, 0);
    Vec2 pos = at + Vec2(24, 24);
    // On a screen 1280 wide, a label 360 wide stops at 1280 - 360 - 4 = 916, so a pointer at 1000
    // gives 916, not 1024. The lower bound of 4 is applied last and wins when the label does not
    // fit.
    pos.x = std::min(pos.x, screen.x - size.x - 4);
    pos.y = std::min(pos.y, screen.y - size.y - 4);
    ui::set_screen_position(*p, glm::max(pos, Vec2(4, 4)), screen);
}

ItemTooltip& make_item_tooltip(Object& canvas) {
    auto& back = b::image(canvas, "Panel_Tooltip", Vec4(0.04f, 0.04f, 0.06f, 0.92f));
    back.raycast_target = false;
    b::fixed(back.object(), b::kBottomLeft, {0, 0}, {0, 0}, {360, 96});
    auto& n = b::text(back.object(), "txt_item_name", "", 24, ui::TextAlign::UpperLeft, {1, 0.92f, 0.6f, 1});
    b::stretch(n.object(), {0, 1}, {1, 1}, {12, -40}, {-12, -8});
    auto& d = b::text(back.object(), "txt_item_detail", "", 18, ui::TextAlign::UpperLeft);
    b::stretch(d.object(), {0, 0}, {1, 1}, {12, 6}, {-12, -42});
    back.object().set_active(false);
    // Kept off the panel, because on_frame switches the panel off and must keep running to show it
    // again.
    auto& tip = canvas.runtime().create("ItemTooltip", &canvas).add<ItemTooltip>();
    tip.panel = &back.object();
    tip.name = &n;
    tip.detail = &d;
    return tip;
}

}  // namespace quellmir::content
