#pragma once
// Pointer events as widgets receive them. A component takes part by also deriving from
// PointerHandler and saying which events it handles; the event system delivers an event to
// the nearest object, from the one under the pointer up through its parents, that has a live
// handler for that event, and then to every such handler on that object.
//
// Order within one frame, per pointer: leave and enter (when the widget under the pointer
// changed), press, begin drag and drag, then on release: release, click (when released over
// the widget that took the press), drop (on the widget under the pointer) and end drag (on
// the widget where the drag began). A drop always comes before the end drag of its gesture.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {

inline constexpr int kMousePointer = -1;  // touches use their own ids, 0 and up

enum PointerEvent : uint32_t {
    kPointerEnter = 1u << 0,
    kPointerExit = 1u << 1,
    kPointerDown = 1u << 2,
    kPointerUp = 1u << 3,
    kPointerClick = 1u << 4,
    kBeginDrag = 1u << 5,
    kDrag = 1u << 6,
    kDrop = 1u << 7,
    kEndDrag = 1u << 8,
    kScroll = 1u << 9,
};

const char* pointer_event_name(PointerEvent e);

struct PointerEventData {
    int pointer_id = kMousePointer;
    Vec2 position{0, 0};            // screen pixels, origin bottom left
    Vec2 delta{0, 0};               // movement since the previous frame
    Vec2 press_position{0, 0};      // where the press began
    float scroll = 0;               // wheel notches (scroll events)
    scene::ObjectRef hit;           // the topmost graphic under the pointer, or none
    scene::ObjectRef press_target;  // the object that took the press
    scene::ObjectRef drag_target;   // the object being dragged
    bool dragging = false;
};

class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    // Bits of PointerEvent this handler takes now (it may change with the handler's state:
    // a button that is not interactable still takes events so they do not fall through).
    virtual uint32_t handled_events() const = 0;
    // False: a drag starts on the press, without the distance threshold (joysticks).
    virtual bool use_drag_threshold() const { return true; }

    virtual void on_pointer_enter(PointerEventData&) {}
    virtual void on_pointer_exit(PointerEventData&) {}
    virtual void on_pointer_down(PointerEventData&) {}
    virtual void on_pointer_up(PointerEventData&) {}
    virtual void on_pointer_click(PointerEventData&) {}
    virtual void on_begin_drag(PointerEventData&) {}
    virtual void on_drag(PointerEventData&) {}
    virtual void on_drop(PointerEventData&) {}
    virtual void on_end_drag(PointerEventData&) {}
    virtual void on_scroll(PointerEventData&) {}
};

// Handlers set up in code, per event, on any widget (a touch area, a slot view's extras).
// A handler that captures ObjectRef or Ref values is carried onto clones with its
// references mapped into the clone, like any other field.
class EventTrigger : public scene::Component, public PointerHandler {
public:
    using Handler = std::function<void(PointerEventData&)>;
    std::vector<std::pair<PointerEvent, Handler>> handlers;

    void add(PointerEvent e, Handler h) { handlers.emplace_back(e, std::move(h)); }

    uint32_t handled_events() const override;
    void on_pointer_enter(PointerEventData& d) override { run(kPointerEnter, d); }
    void on_pointer_exit(PointerEventData& d) override { run(kPointerExit, d); }
    void on_pointer_down(PointerEventData& d) override { run(kPointerDown, d); }
    void on_pointer_up(PointerEventData& d) override { run(kPointerUp, d); }
    void on_pointer_click(PointerEventData& d) override { run(kPointerClick, d); }
    void on_begin_drag(PointerEventData& d) override { run(kBeginDrag, d); }
    void on_drag(PointerEventData& d) override { run(kDrag, d); }
    void on_drop(PointerEventData& d) override { run(kDrop, d); }
    void on_end_drag(PointerEventData& d) override { run(kEndDrag, d); }
    void on_scroll(PointerEventData& d) override { run(kScroll, d); }

private:
    void run(PointerEvent e, PointerEventData& d);
};

}  // namespace quellmir::platform::ui
