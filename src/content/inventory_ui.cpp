#include "content/inventory_ui.h"

#include <string>

#include "animation/params.h"
#include "items/Inventory.h"
#include "items/Panel_bag.h"
#include "items/SlotScript.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/layout_group.h"

namespace quellmir::content {

using platform::scene::Object;
namespace ui = platform::ui;
namespace build = platform::ui::build;

namespace {

constexpr Vec2 kSlotSize{72, 72};
constexpr float kSlotGap = 8;
const Vec4 kSlotBack{0.10f, 0.10f, 0.12f, 0.70f};
const Vec4 kPanelBack{0.06f, 0.06f, 0.08f, 0.85f};
// The highlight is a strip along the slot's top edge: hovering tints it yellow and leaving
// tints it white, which is also its look at rest, so a slot the pointer has left looks like
// one it never crossed.
const Vec4 kRestTint{1, 1, 1, 1};
const Vec4 kSelected{0.35f, 0.85f, 1.0f, 1};
constexpr const char* kEmptySlotSprite = "Slot/Empty";

// Graphics of display-only parts let the pointer through to the slot underneath.
ui::Image& passive_image(Object& parent, const std::string& name, Vec4 colour) {
    ui::Image& i = build::image(parent, name, colour);
    i.raycast_target = false;
    return i;
}

}  // namespace

void build_slot_view(Object& view, bool pressable) {
    ui::rect_of(view).size_delta = kSlotSize;
    auto& back = view.add<ui::Image>();
    back.color = kSlotBack;
    ui::Image& highlight = passive_image(view, "Highlight", kRestTint);
    build::stretch(highlight.object(), {0, 1}, {1, 1}, {0, -4}, {0, 0});
    ui::Image& icon = passive_image(view, "Icon", {1, 1, 1, 1});
    build::stretch(icon.object(), {0, 0}, {1, 1}, {8, 8}, {-8, -8});
    ui::Text& count = build::text(view, "Count", "", 18, ui::TextAlign::LowerRight);
    build::stretch(count.object(), {0, 0}, {1, 1}, {4, 2}, {-4, -2});
    Object& led = view.runtime().create("Led", &view);
    build::fixed(led, build::kTopLeft, {0, 1}, {2, -5}, {22, 22});
    ui::Text& number = build::text(led, "Text", "", 16, ui::TextAlign::UpperLeft, {1, 0.92f, 0.6f, 1});

    auto& s = view.add<SlotScript>();
    s.img_item = &icon;
    s.txt_itemValue = &count;
    s.spr_none = kEmptySlotSprite;
    s.led = &led;
    s.Text_led = &number;
    s.use = pressable;
    if (pressable) {
        // The frame of the slot whose item is in hand (HotBarSelection shows it).
        Object& frame = view.runtime().create("Selected", &view);
        build::stretch(frame);
        const Vec2 edges[4][2] = {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}};
        const Vec4 offsets[4] = {{0, -3, 0, 1}, {0, -1, 0, 3}, {-3, 0, 1, 0}, {-1, 0, 3, 0}};
        for (int i = 0; i < 4; ++i) {
            ui::Image& e = passive_image(frame, "Edge", kSelected);
            build::stretch(e.object(), edges[i][0], edges[i][1], {offsets[i].x, offsets[i].y},
                           {offsets[i].z, offsets[i].w});
        }
        frame.set_active(false);
    }
}

void HotBarSelection::on_frame() {
    Inventory* inv = Inventory::In();
    Object* player = inv ? inv->player_.get() : nullptr;
    auto* anim = player ? player->get_in_children<platform::scene::Animator>() : nullptr;
    int32_t in_hand = anim ? anim->GetInteger(anim_param::kIntTool) : -1;
    bool shown = false;
    for (Object* view : object().children()) {
        auto* s = view->get<SlotScript>();
        Object* frame = view->find_child("Selected");
        if (!s || !frame) continue;
        // The first view that shows the item in hand; the same item twice marks one slot.
        bool mine = !shown && in_hand > 0 && to_int(s->slotItemID) == in_hand && inv->getValueItem(s->slotItemID) > 0;
        shown = shown || mine;
        if (frame->active_self() != mine) frame->set_active(mine);
    }
}

void define_inventory_templates() {
    platform::scene::define_template("BtnSlot", [](Object& root) { build_slot_view(root, false); });
}

InventoryUi build_inventory_ui(Object& canvas) {
    auto& rt = canvas.runtime();
    InventoryUi out;

    // Hot bar: five pressable views along the bottom edge, labelled 1 to 5.
    Object& bar = rt.create("HotBar", &canvas);
    float bar_width = 5 * kSlotSize.x + 4 * kSlotGap;
    build::fixed(bar, build::kBottom, {0, 16}, {bar_width, kSlotSize.y});
    auto& row = bar.add<ui::HorizontalLayoutGroup>();
    row.spacing = kSlotGap;
    row.control_child_height = false;
    for (int i = 0; i < Inventory::kHotBarSlots; ++i) {
        Object& v = rt.create("Slot" + std::to_string(i), &bar);
        build_slot_view(v, true);
        v.get<SlotScript>()->slotNumber = i;
        out.hot_views[static_cast<size_t>(i)] = &v;
    }
    bar.add<HotBarSelection>();
    out.hot_bar = &bar;

    // Bag: 55 slots in eleven columns, filled by the inventory at its creation.
    Object& bag = rt.create("Panel_Bag", &canvas);
    const int columns = 11;
    float grid_w = columns * kSlotSize.x + (columns - 1) * kSlotGap;
    float grid_h = 5 * kSlotSize.y + 4 * kSlotGap;
    build::fixed(bag, build::kCenter, {0, 40}, {grid_w + 32, grid_h + 64});
    bag.add<ui::Image>().color = kPanelBack;
    bag.add<Panel_bag>();
    ui::Text& title = build::text(bag, "Title", "Bag", 22, ui::TextAlign::UpperCenter);
    build::stretch(title.object(), {0, 1}, {1, 1}, {0, -36}, {0, -6});
    title.raycast_target = false;
    Object& grid_obj = rt.create("contac_btnSlotBag", &bag);
    build::fixed(grid_obj, build::kBottom, {0, 16}, {grid_w, grid_h});
    auto& grid = grid_obj.add<ui::GridLayoutGroup>();
    grid.cell_size = kSlotSize;
    grid.spacing = {kSlotGap, kSlotGap};
    grid.columns = columns;
    bag.set_active(false);
    out.bag_panel = &bag;
    out.bag_container = &grid_obj;

    // Pickup notices: a column at the left edge, newest on top; the original stays hidden.
    Object& list = rt.create("LogItems", &canvas);
    build::fixed(list, build::kLeft, {0, 1}, {16, 200}, {150, 400});
    auto& column = list.add<ui::VerticalLayoutGroup>();
    column.spacing = 6;
    Object& notice = rt.create("Panel_LogItem", &list);
    ui::rect_of(notice).size_delta = {150, 44};
    auto& nback = notice.add<ui::Image>();
    nback.color = kPanelBack;
    nback.raycast_target = false;
    ui::Image& nicon = passive_image(notice, "Icon", {1, 1, 1, 1});
    build::fixed(nicon.object(), build::kLeft, {0, 0.5f}, {6, 0}, {36, 36});
    ui::Text& ncount = build::text(notice, "Count", "", 22, ui::TextAlign::MiddleLeft);
    build::stretch(ncount.object(), {0, 0}, {1, 1}, {50, 0}, {-6, 0});
    notice.set_active(false);
    out.notice_list = &list;

    // Drag image: last under the canvas so it draws over everything; it never takes the pointer.
    Object& drag = rt.create("DragItem", &canvas);
    build::fixed(drag, build::kBottomLeft, {0.5f, 0.5f}, {0, 0}, kSlotSize);
    build_slot_view(drag, false);
    drag.get<ui::Image>()->raycast_target = false;
    drag.get<SlotScript>()->slotNumber = SlotScript::kDragImage;
    drag.set_active(false);
    out.drag_image = &drag;

    Object& holder = rt.create("Inventory");
    auto& inv = holder.add<Inventory>();
    inv.contac_btnSlotBag = &grid_obj;
    inv.Panel_LogItem = &notice;
    inv.draggingObject = &drag;
    out.inventory = &holder;
    return out;
}

}  // namespace quellmir::content
