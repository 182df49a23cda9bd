#pragma once
// What a widget shows. The renderer reads these fields; nothing here draws.
#include <string>

#include "platform/math.h"
#include "platform/scene/component.h"

namespace quellmir::platform::ui {

// Something visible on a widget. Only graphics are hit by the pointer, and only those with
// raycast_target set: a widget with no graphic is a holder that pointers pass through.
class Graphic : public scene::Component {
public:
    Vec4 color{1, 1, 1, 1};  // tint, multiplied with the sprite
    bool raycast_target = true;
};

// A sprite by name (the icon registry, sprites.h) or, with no sprite, a plain coloured
// rectangle. A name the registry does not know draws as the plain colour.
class Image : public Graphic {
public:
    std::string sprite;
};

enum class TextAlign {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

// A line or block of UTF-8 text inside the widget's rectangle. Texts let the pointer through
// by default: a label must not make the pointer count as "over the interface".
class Text : public Graphic {
public:
    Text() { raycast_target = false; }
    std::string text;
    float font_size = 24;  // canvas units
    TextAlign alignment = TextAlign::MiddleCenter;
};

// Clips its descendants, for drawing and for the pointer, to its own rectangle (the viewport
// of a scroll view).
class Mask : public scene::Component {};

// Settings for a whole subtree: its opacity (multiplied down the tree) and whether the
// pointer can hit it at all (a drag image that must not catch the drop meant for the slot
// beneath it).
class CanvasGroup : public scene::Component {
public:
    float alpha = 1;
    bool blocks_raycasts = true;
};

}  // namespace quellmir::platform::ui
