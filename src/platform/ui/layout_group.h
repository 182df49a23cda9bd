#pragma once
// Layout groups line up the active children of their object, in child order, so that clones
// placed under a container fall into rows or a grid without positions of their own. Each
// child's anchors are set to the container's top left; inactive children, children with
// ignore_layout and children being destroyed take no place. With fit_content the container
// grows or shrinks to hold its children (a scroll view's content).
#include "platform/math.h"
#include "platform/scene/component.h"

namespace quellmir::platform::ui {

struct Padding {
    float left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutGroup : public scene::Component {
public:
    Padding padding;
    bool fit_content = false;

    // Places the children; the layout pass calls it children-first, every frame.
    virtual void arrange(Vec2 screen_px) = 0;

    void on_enable() override;
    void on_disable() override;
};

// Rows from the top. Children keep their height; with control_child_width they take the
// container's width less the padding.
class VerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool control_child_width = true;
    void arrange(Vec2 screen_px) override;
};

// Columns from the left. Children keep their width; with control_child_height they take the
// container's height less the padding.
class HorizontalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool control_child_height = true;
    void arrange(Vec2 screen_px) override;
};

// Cells of one size, left to right, then top to bottom. columns 0: as many as fit the width.
class GridLayoutGroup : public LayoutGroup {
public:
    Vec2 cell_size{100, 100};
    Vec2 spacing{0, 0};
    int columns = 0;
    void arrange(Vec2 screen_px) override;
};

}  // namespace quellmir::platform::ui
