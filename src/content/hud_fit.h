#pragma once
// Fits the game room's HUD to the screen it is drawn on. The HUD is authored for a wide screen
// (hud_layout.cpp); on a tall one (a phone held upright) the on-screen controls gather below
// the middle, above the hot bar, the score moves under the vitals, and the room's buttons stand
// in a column at the right. The bag and the crafting panel are sized on every screen to the room
// left between the hot bar (and the controls) and the top, and beside the room's buttons, so
// their close buttons stay on screen and the hot bar and the Bag button stay free to use.
// The reasons behind the numbers are in docs/ui.md.
//
// One on the HUD canvas; it re-fits whenever the canvas's size in canvas units changes.
#include <vector>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/rect.h"

namespace quellmir::platform::ui {
class GridLayoutGroup;
class Text;
}

namespace quellmir::content {

class HudFit : public platform::scene::Component {
public:
    // A widget that takes another place on a tall screen; its authored place is kept for a wide one.
    struct Tall {
        platform::scene::ObjectRef widget;
        Vec2 anchor;  // also the pivot, except for controls, which are placed by their centre
        Vec2 position;
        Vec2 size;
        bool by_centre = false;
    };
    std::vector<Tall> tall;
    platform::scene::ObjectRef bag;       // "Panel_Bag"
    platform::scene::Ref<platform::ui::GridLayoutGroup> bag_grid;
    platform::scene::ObjectRef craft;     // "Panel_Craft"
    platform::scene::ObjectRef craft_rows;  // its rows' holder, the row template among them
    platform::scene::ObjectRef touch;     // "Panel_Touch": whether the controls take room
    platform::scene::ObjectRef canvas;
    // The chat field's hint: a phone has no Return key to name.
    platform::scene::Ref<platform::ui::Text> chat_placeholder;

    // Where the panels may lie, in canvas units, on a canvas of `size` (for tests and the fit).
    platform::ui::Rect panel_area(Vec2 size) const;
    // Places everything for a canvas of `size`.
    void fit(Vec2 size);
    bool is_tall() const { return tall_now_; }

    void on_start() override;
    void on_frame() override;

private:
    struct Authored {
        platform::scene::ObjectRef widget;
        Vec2 anchor_min, anchor_max, pivot, position, size;
    };
    std::vector<Authored> authored_;
    Vec2 fitted_{-1, -1};
    bool tall_now_ = false;
};

// Lays a recipe row out on one line (wide panels) or two, with the badges on the second (narrow).
void place_recipe_row(platform::scene::Object& row, bool two_lines);

}  // namespace quellmir::content
