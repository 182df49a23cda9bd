/*
 * Assembles widgets out of scene objects. canvas and node create an object with its RectTransform,
 * image and text put a graphic on such a node, and the larger builders stack these as children and
 * then store pointers to them in a component on the root object. A node starts out filling its
 * parent, so a caller that wants another placement calls fixed or stretch afterwards. Creation
 * order matters: later siblings draw over earlier ones.
 */
#include "platform/ui/build.h"

#include "platform/scene/runtime.h"

namespace quellmir::platform::ui::build {

Object& canvas(Runtime& rt, std::string name, RenderMode mode, Object* parent) {
    Object& o = rt.create(std::move(name), parent);
    auto& t = rect_of(o);
    // screen_widgets hands a screen-space root its rectangle directly, so zero will do there; a
    // world canvas has no screen to fill and starts at 100 x 20 units.
    t.size_delta = mode == RenderMode::WorldSpace ? Vec2(100, 20) : Vec2(0, 0);
    auto& c = o.add<Canvas>();
    c.render_mode = mode;
    return o;
}

Object& node(Object& parent, std::string name) {
    Object& o = parent.runtime().create(std::move(name), &parent);
    stretch(o);
    return o;
}

RectTransform& fixed(Object& o, Vec2 anchor, Vec2 position, Vec2 size) {
    return fixed(o, anchor, anchor, position, size);
}

RectTransform& fixed(Object& o, Vec2 anchor, Vec2 pivot, Vec2 position, Vec2 size) {
    auto& t = rect_of(o);
    t.set_fixed(anchor, pivot, position, size);
    return t;
}

RectTransform& stretch(Object& o, Vec2 anchor_min, Vec2 anchor_max, Vec2 offset_min, Vec2 offset_max) {
    auto& t = rect_of(o);
    t.set_stretch(anchor_min, anchor_max, offset_min, offset_max);
    return t;
}

Image& image(Object& parent, std::string name, Vec4 color, std::string sprite) {
    Object& o = node(parent, std::move(name));
    auto& i = o.add<Image>();
    i.color = color;
    i.sprite = std::move(sprite);
    return i;
}

Text& text(Object& parent, std::string name, std::string str, float size, TextAlign align, Vec4 color) {
    Object& o = node(parent, std::move(name));
    auto& t = o.add<Text>();
    t.text = std::move(str);
    t.font_size = size;
    t.alignment = align;
    t.color = color;
    return t;
}

Button& button(Object& parent, std::string name, std::string label, Vec4 color) {
    Image& img = image(parent, std::move(name), color);
    Object& o = img.object();
    auto& b = o.add<Button>();
    // A pointer that hits the label still presses the button, because handler_object climbs from
    // the hit object to the nearest ancestor with a handler.
    if (!label.empty())
        text(o, "Text", std::move(label), 22, TextAlign::MiddleCenter, Vec4(0.1f, 0.1f, 0.1f, 1));
    return b;
}

Slider& slider(Object& parent, std::string name, float value, Vec4 fill_color, Vec4 back_color,
               bool draggable) {
    Object& o = node(parent, std::move(name));
    // Only a draggable slider catches the pointer here; a plain bar lets it through to what lies
    // behind.
    image(o, "Background", back_color).raycast_target = draggable;
    Image& fill = image(o, "Fill", fill_color);
    fill.raycast_target = false;
    auto& s = o.add<Slider>();
    s.fill = &fill.object();
    if (draggable) {
        Image& h = image(o, "Handle", kWhite);
        rect_of(h.object()).size_delta = {20, 0};
        s.handle = &h.object();
    }
    s.draggable = draggable;
    s.set_value_without_notify(value);
    s.sync_visuals();
    return s;
}

InputField& input_field(Object& parent, std::string name, std::string placeholder) {
    Image& back = image(parent, std::move(name), Vec4(1, 1, 1, 0.85f));
    Object& o = back.object();
    Text& t = text(o, "Text", "", 20, TextAlign::MiddleLeft, Vec4(0.1f, 0.1f, 0.1f, 1));
    // A field of 200 x 40 leaves 184 x 36 for the text; the placeholder uses the same insets so
    // both start at one point.
    stretch(t.object(), {0, 0}, {1, 1}, {8, 2}, {-8, -2});
    Text& ph =
        text(o, "Placeholder", std::move(placeholder), 20, TextAlign::MiddleLeft, Vec4(0.4f, 0.4f, 0.4f, 1));
    stretch(ph.object(), {0, 0}, {1, 1}, {8, 2}, {-8, -2});
    auto& f = o.add<InputField>();
    f.text_component = &t.object();
    f.placeholder = &ph.object();
    return f;
}

ScrollView& scroll_view(Object& parent, std::string name, Vec4 back_color) {
    Image& back = image(parent, std::move(name), back_color);
    Object& o = back.object();
    Object& vp = node(o, "Viewport");
    vp.add<Mask>();
    Object& content = node(vp, "Content");
    auto& t = rect_of(content);
    // Pinned to the viewport's top edge and as wide as it, with the pivot in the top left corner,
    // so added height extends downward.
    t.anchor_min = {0, 1};
    t.anchor_max = {1, 1};
    t.pivot = {0, 1};
    t.size_delta = {0, 0};
    auto& v = o.add<ScrollView>();
    v.viewport = &vp;
    v.content = &content;
    return v;
}

}  // namespace quellmir::platform::ui::build
