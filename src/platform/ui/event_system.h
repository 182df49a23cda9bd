#pragma once
// The event system of one runtime (rt.service<ui::EventSystem>(), made by the first canvas):
// it keeps the layout of every widget current, hit-tests pointers against screen-space
// widgets, sends pointer events, owns the keyboard focus of input fields, and answers "is the
// pointer over an interface element" for the game.
//
// It is a scene system: at the start of every tick (after the input service has latched the
// tick's input) it runs the layout pass, then handles each pointer's events and the typing
// into the focused field, so every component of the tick sees the same state; at the end of
// the tick it runs the layout pass again for the renderer.
//
// Hit test: screen-space canvases in drawing order (sort_order, then the order they were
// enabled), each tree drawn parent before children and children in child order; the topmost
// graphic is the last drawn that is active, has raycast_target, contains the point and is not
// clipped away by a Mask above it. World-space canvases are drawn but never hit.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/scene/handles.h"
#include "platform/scene/system.h"
#include "platform/ui/events.h"
#include "platform/ui/rect.h"

namespace quellmir::platform::ui {

class Canvas;
class Graphic;
class InputField;
class LayoutGroup;
class ScrollView;
class Slider;

// The size of the screen the interface is laid out for. The window backend writes it every
// frame; headless it stays at its default.
struct Screen {
    Vec2 size{1280, 720};
};

// One frame of pointer and keyboard input as the interface needs it.
struct FrameInput {
    struct Pointer {
        int id = kMousePointer;  // kMousePointer, or a touch id
        Vec2 position{0, 0};     // screen pixels, origin bottom left
        bool pressed = false;    // left button held, or the touch still down
        bool canceled = false;   // the system took the touch away: a release without click or drop
        bool tapped = false;     // pressed and released again between two frames: a whole click
    };
    std::vector<Pointer> pointers;  // every pointer present this frame
    float scroll = 0;               // wheel notches, for the mouse pointer
    std::string text;               // characters typed this frame (UTF-8)
    bool backspace = false;
    bool submit = false;  // Return
    bool cancel = false;  // Escape
};

// A screen widget as drawn: its object, its rectangle and the clip of the masks above it, in
// pixels.
struct ScreenWidget {
    Object* object = nullptr;
    Graphic* graphic = nullptr;
    Rect rect;
    Rect clip;
    int canvas_order = 0;
    float alpha = 1;              // product of the canvas groups above, to multiply into the colour
    bool blocks_raycasts = true;  // false under a canvas group that lets the pointer through
};

// Every screen-space graphic on active objects, back to front, with current layout. The
// renderer draws them in this order; the hit test walks it from the end.
std::vector<ScreenWidget> screen_widgets(Runtime& rt, Vec2 screen_px);

// Every live world-space canvas, for the renderer (each is drawn at its object's pose; its
// graphics are found under it with world_corners).
std::vector<Canvas*> world_canvases(Runtime& rt);

// Updates slider fills, input field texts, layout groups and scroll views. Idempotent; the
// event system runs it twice a tick and a renderer may run it again before drawing.
void update_layout(Runtime& rt, Vec2 screen_px);

class EventSystem : public scene::System {
public:
    using InputSource = std::function<FrameInput(Runtime&)>;

    explicit EventSystem(Runtime& rt);
    ~EventSystem() override;

    // Pixels a pressed pointer must move before a drag begins.
    float drag_threshold_px = 10;

    // Where each tick's input comes from. The default reads the runtime's input service.
    void set_input_source(InputSource source) { source_ = std::move(source); }
    // Characters from a platform's text entry (a window's character callback); when any
    // arrive in a frame they replace the characters derived from key presses.
    void type_text(std::string_view utf8) { typed_ += utf8; }

    void begin_frame(double unscaled_dt) override;
    void end_frame() override;
    // One frame of input, as begin_frame does with the source's frame (tests may call it).
    void process(const FrameInput& in);

    // Queries about the pointers, as of this tick's processing.
    bool is_pointer_over_ui(int pointer_id = kMousePointer) const;
    bool is_any_pointer_over_ui() const;
    Object* hovered(int pointer_id = kMousePointer) const;
    // The topmost raycast target at a screen point, with the current layout.
    Object* hit_test(Vec2 screen_point_px);

    // Keyboard focus.
    InputField* focused() const;
    void set_focus(InputField* field);  // ends the edit of the field that had it
    void clear_focus();

    Vec2 screen_size() const;
    Runtime& runtime() const { return rt_; }

    // Registration by the widgets themselves (on enable and disable).
    void add(Canvas* c) { add_to(canvases_, c); }
    void remove(Canvas* c) { remove_from(canvases_, c); }
    void add(LayoutGroup* c) { add_to(layouts_, c); }
    void remove(LayoutGroup* c) { remove_from(layouts_, c); }
    void add(Slider* c) { add_to(sliders_, c); }
    void remove(Slider* c) { remove_from(sliders_, c); }
    void add(ScrollView* c) { add_to(scroll_views_, c); }
    void remove(ScrollView* c) { remove_from(scroll_views_, c); }
    void add(InputField* c) { add_to(fields_, c); }
    void remove(InputField* c);

    const std::vector<Canvas*>& canvases() const { return canvases_; }
    const std::vector<LayoutGroup*>& layout_groups() const { return layouts_; }
    const std::vector<Slider*>& sliders() const { return sliders_; }
    const std::vector<ScrollView*>& scroll_views() const { return scroll_views_; }
    const std::vector<InputField*>& input_fields() const { return fields_; }

private:
    struct PointerState {
        int id = kMousePointer;
        bool seen = false;
        bool fresh = true;  // first frame: no movement yet
        bool pressed = false;
        bool dragging = false;
        bool eligible_click = false;
        bool use_threshold = true;
        Vec2 position{0, 0};
        Vec2 press_position{0, 0};
        scene::ObjectRef hit;
        std::vector<scene::ObjectRef> hover_chain;  // deepest first
        scene::ObjectRef press_target;
        scene::ObjectRef drag_target;
    };

    template <class T>
    static void add_to(std::vector<T*>& v, T* c) {
        for (T* x : v)
            if (x == c) return;
        v.push_back(c);
    }
    template <class T>
    static void remove_from(std::vector<T*>& v, T* c) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == c) {
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }

    PointerState& pointer_state(int id);
    void step_pointer(PointerState& p, const FrameInput::Pointer& in);
    void update_hover(PointerState& p, Object* hit, bool present);
    void press(PointerState& p, Object* hit);
    void drag(PointerState& p, Vec2 delta);
    void release(PointerState& p, Object* hit, bool canceled);
    void type(const FrameInput& in);
    PointerEventData event_for(const PointerState& p) const;
    Object* topmost(Vec2 pos) const;

    Runtime& rt_;
    InputSource source_;
    std::string typed_;
    std::vector<PointerState> pointers_;
    std::vector<ScreenWidget> widgets_;  // this tick's hit-test list
    scene::Ref<InputField> focus_;

    std::vector<Canvas*> canvases_;
    std::vector<LayoutGroup*> layouts_;
    std::vector<Slider*> sliders_;
    std::vector<ScrollView*> scroll_views_;
    std::vector<InputField*> fields_;
};

// Dispatch helpers, for widgets that pass events on (a scroll view's rows).
// The object itself or its nearest ancestor with a live handler for the event, or nullptr.
Object* handler_object(Object* from, PointerEvent e);
// Delivers the event to every live handler for it on the object; false when there was none.
bool send_event(Object* target, PointerEvent e, PointerEventData& data);

}  // namespace quellmir::platform::ui
