#pragma once
// Helpers that make widget objects with their usual parts, for content builders and tests.
// Every widget gets a RectTransform; the returned component sits on the widget's root object.
#include <string>

#include "platform/math.h"
#include "platform/scene/object.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"
#include "platform/ui/input_field.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/rect.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"

namespace quellmir::platform::ui::build {

inline constexpr Vec4 kWhite{1, 1, 1, 1};
inline constexpr Vec4 kClear{1, 1, 1, 0};

// Anchor points of a parent, for fixed().
inline constexpr Vec2 kBottomLeft{0, 0}, kBottom{0.5f, 0}, kBottomRight{1, 0};
inline constexpr Vec2 kLeft{0, 0.5f}, kCenter{0.5f, 0.5f}, kRight{1, 0.5f};
inline constexpr Vec2 kTopLeft{0, 1}, kTop{0.5f, 1}, kTopRight{1, 1};

// A root canvas. Screen space: reference 1280 x 720, matched half by width and half by height.
Object& canvas(Runtime& rt, std::string name, RenderMode mode = RenderMode::ScreenSpace,
               Object* parent = nullptr);
// A holder widget that fills its parent.
Object& node(Object& parent, std::string name);

// Placement: a fixed size at an anchor of the parent (pivot at the same point unless given).
RectTransform& fixed(Object& o, Vec2 anchor, Vec2 position, Vec2 size);
RectTransform& fixed(Object& o, Vec2 anchor, Vec2 pivot, Vec2 position, Vec2 size);
// Placement: stretched over a part of the parent, edges inset by the offsets.
RectTransform& stretch(Object& o, Vec2 anchor_min = {0, 0}, Vec2 anchor_max = {1, 1},
                       Vec2 offset_min = {0, 0}, Vec2 offset_max = {0, 0});

Image& image(Object& parent, std::string name, Vec4 color = kWhite, std::string sprite = "");
Text& text(Object& parent, std::string name, std::string str, float size = 24,
           TextAlign align = TextAlign::MiddleCenter, Vec4 color = kWhite);
// An image with a Button, and a label child "Text" when the label is not empty.
Button& button(Object& parent, std::string name, std::string label = "", Vec4 color = kWhite);
// Children "Background" and "Fill" (and "Handle" when draggable).
Slider& slider(Object& parent, std::string name, float value, Vec4 fill_color, Vec4 back_color,
               bool draggable = false);
// A background image with children "Text" and "Placeholder".
InputField& input_field(Object& parent, std::string name, std::string placeholder = "");
// Children "Viewport" (a mask) and, under it, "Content", which grows with its rows.
ScrollView& scroll_view(Object& parent, std::string name, Vec4 back_color = kClear);

}  // namespace quellmir::platform::ui::build
