#pragma once
// Names what the pointer rests on: an item in the bag or the hot bar, a recipe or an
// ingredient of the crafting panel. The mouse shows it on hover; a finger by a long press
// (held still for kLongPressS), so a tap still selects and a drag still drags. The label
// never takes the pointer. One on the HUD canvas.
#include <optional>

#include "items/TypeGame.h"
#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {
class Text;
}

namespace quellmir::content {

class ItemTooltip : public platform::scene::Component {
public:
    static constexpr double kLongPressS = 0.45;
    static constexpr float kStillPx = 24;
    platform::scene::ObjectRef panel;
    platform::scene::Ref<platform::ui::Text> name;
    platform::scene::Ref<platform::ui::Text> detail;

    // The item a widget (or one of its parents) shows: a slot's item, a recipe's product, an
    // ingredient; none for anything else or an empty slot.
    static std::optional<TypeGame::ItemID> item_under(const platform::scene::Object* widget);

    void on_frame() override;

private:
    int touch_id_ = -1;
    Vec2 touch_start_{0, 0};
    double touch_since_ = 0;
};

// The label and its tooltip under the HUD canvas (drawn over the panels).
ItemTooltip& make_item_tooltip(platform::scene::Object& canvas);

}  // namespace quellmir::content
