/*
 * Turns each tick's pointer and text input into widget events and keeps the layout current.
 * begin_frame fetches the input and process lays out the interface, flattens it into a list in
 * drawing order and steps every pointer against that list; scroll and typed text come after. A
 * pointer's state (hover chain, press target, drag target) lives from frame to frame until the
 * pointer disappears. Events travel in two stages: handler_object picks the receiving object and
 * send_event runs its handlers. end_frame lays out again, after the rest of the tick has changed
 * the scene.
 */
#include "platform/ui/event_system.h"

#include <algorithm>
#include <exception>

#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/graphics.h"
#include "platform/ui/input_field.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"

namespace quellmir::platform::ui {

// Reads the runtime's input service (input_source.cpp).
FrameInput read_input_service(Runtime& rt);
void prepare_input_service(Runtime& rt);

// ---------------------------------------------------------------------------------------------
// [SECTION] Drawing order and layout

namespace {

// A canvas below another is reached while its outer canvas is walked; treating it as a root too
// would list its widgets twice. The outer one counts even when it is disabled.
bool is_root(const Canvas& c) {
    for (const Object* o = c.object().parent(); o; o = o->parent())
        if (o->get<Canvas>()) return false;
    return true;
}

std::vector<Canvas*> sorted_roots(Runtime& rt, RenderMode mode) {
    std::vector<Canvas*> out;
    if (auto* es = rt.find_service<EventSystem>())
        for (Canvas* c : es->canvases())
            if (c->is_live() && c->render_mode == mode && is_root(*c)) out.push_back(c);
    // Stable, so canvases with equal sort_order keep the order of canvases(): orders 5, 0, 5
    // become 0, first 5, second 5.
    std::stable_sort(out.begin(), out.end(),
                     [](Canvas* a, Canvas* b) { return a->sort_order < b->sort_order; });
    return out;
}

// Only the first enabled graphic counts, so an object adds at most one entry to the widget list.
Graphic* graphic_of(const Object& o) {
    for (Graphic* g : o.get_all<Graphic>())
        if (g->enabled()) return g;
    return nullptr;
}

bool has_live_mask(const Object& o) {
    Mask* m = o.get<Mask>();
    return m && m->enabled();
}

// What a widget takes from the widgets above it.
struct Inherited {
    Rect clip;
    float alpha = 1;
    bool blocks = true;
};

// Walks depth first and appends a parent before its children, so a later entry draws over an
// earlier one. `r` is in canvas units, while the listed rectangles and clips are in pixels. `in`
// is passed by value: what a widget changes in it reaches its descendants but not its siblings.
void visit(Object& o, const Rect& r, Inherited in, float scale, int order, std::vector<ScreenWidget>& out) {
    Rect px{r.min * scale, r.max * scale};
    if (CanvasGroup* g = o.get<CanvasGroup>(); g && g->enabled()) {
        // Nested groups multiply: 0.5 inside 0.5 gives 0.25. Blocking works the same way, so an
        // inner group cannot turn raycasts back on under an outer one that turned them off.
        in.alpha *= glm::clamp(g->alpha, 0.0f, 1.0f);
        in.blocks = in.blocks && g->blocks_raycasts;
    }
    if (Graphic* g = graphic_of(o)) out.push_back({&o, g, px, in.clip, order, in.alpha, in.blocks});
    // Narrowed after the object's own entry is added, so a mask clips its children but not its own
    // graphic.
    if (has_live_mask(o)) in.clip = in.clip.intersect(px);
    for (Object* c : o.children()) {
        if (!c->active_in_hierarchy()) continue;
        const RectTransform* t = c->get<RectTransform>();
        // A child without a RectTransform passes its parent's rectangle on to its own children.
        visit(*c, t ? t->rect_in(r) : r, in, scale, order, out);
    }
}

int depth_of(const Object& o) {
    int d = 0;
    for (const Object* p = o.parent(); p; p = p->parent()) ++d;
    return d;
}

}  // namespace

std::vector<ScreenWidget> screen_widgets(Runtime& rt, Vec2 screen_px) {
    std::vector<ScreenWidget> out;
    Rect screen{{0, 0}, screen_px};
    for (Canvas* c : sorted_roots(rt, RenderMode::ScreenSpace)) {
        float s = c->scale_factor(screen_px);
        // The root is laid out in canvas units and scaled back in visit: at scale 2, a 2560 x 1440
        // screen is a canvas of 1280 x 720, and x = 100 on it lands at pixel 200.
        visit(c->object(), Rect{{0, 0}, screen_px / s}, Inherited{screen}, s, c->sort_order, out);
    }
    return out;
}

std::vector<Canvas*> world_canvases(Runtime& rt) { return sorted_roots(rt, RenderMode::WorldSpace); }

void update_layout(Runtime& rt, Vec2 screen_px) {
    auto* es = rt.find_service<EventSystem>();
    if (!es) return;
    // Copies: a layout step never enables or disables widgets, but stay safe if one does.
    for (InputField* f : std::vector<InputField*>(es->input_fields()))
        if (f->is_live()) f->sync_visuals();
    for (Slider* s : std::vector<Slider*>(es->sliders()))
        if (s->is_live()) s->sync_visuals();
    // Children before parents, so a container that fits its content sees its children's final sizes.
    std::vector<std::pair<int, LayoutGroup*>> groups;
    for (LayoutGroup* g : es->layout_groups())
        if (g->is_live()) groups.emplace_back(depth_of(g->object()), g);
    // A group at depth 4 is arranged before the group at depth 2 that holds it.
    std::stable_sort(groups.begin(), groups.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [d, g] : groups) g->arrange(screen_px);
    // Scroll views come last because arranging the groups may have resized their content.
    for (ScrollView* v : std::vector<ScrollView*>(es->scroll_views()))
        if (v->is_live()) v->sync_visuals(screen_px);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Dispatch

Object* handler_object(Object* from, PointerEvent e) {
    // The nearest object wins and the search stops there, so an event goes to one object and does
    // not bubble further once handled.
    for (Object* o = from; o; o = o->parent())
        for (auto& c : o->components())
            if (c->is_live())
                if (auto* h = scene::component_cast<PointerHandler>(c.get()); h && (h->handled_events() & e))
                    return o;
    return nullptr;
}

// Returns whether the target had a live handler for the event, even if that handler then threw.
bool send_event(Object* target, PointerEvent e, PointerEventData& data) {
    if (!target) return false;
    // Collect first: a handler may add components or destroy this object.
    std::vector<scene::Ref<scene::Component>> handlers;
    for (auto& c : target->components())
        if (c->is_live())
            if (auto* h = scene::component_cast<PointerHandler>(c.get()); h && (h->handled_events() & e))
                handlers.emplace_back(c.get());
    for (auto& ref : handlers) {
        scene::Component* c = ref.get();
        // An earlier handler in this loop may have destroyed or disabled this component.
        if (!c || !c->is_live()) continue;
        auto* h = scene::component_cast<PointerHandler>(c);
        // Caught per handler, so one that throws stops neither the target's other handlers nor the
        // rest of the frame's input.
        try {
            switch (e) {
                case kPointerEnter: h->on_pointer_enter(data); break;
                case kPointerExit: h->on_pointer_exit(data); break;
                case kPointerDown: h->on_pointer_down(data); break;
                case kPointerUp: h->on_pointer_up(data); break;
                case kPointerClick: h->on_pointer_click(data); break;
                case kBeginDrag: h->on_begin_drag(data); break;
                case kDrag: h->on_drag(data); break;
                case kDrop: h->on_drop(data); break;
                case kEndDrag: h->on_end_drag(data); break;
                case kScroll: h->on_scroll(data); break;
            }
        } catch (const std::exception& ex) {
            log::error(std::string("ui: a ") + pointer_event_name(e) + " handler on '" + target->name +
                       "' failed: " + ex.what());
        } catch (...) {
            log::error(std::string("ui: a ") + pointer_event_name(e) + " handler on '" + target->name +
                       "' failed");
        }
    }
    return !handlers.empty();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Event system

EventSystem::EventSystem(Runtime& rt) : rt_(rt) {
    // The input service must latch each tick before this system reads it: make sure it was
    // installed first, since systems run in the order they were installed.
    prepare_input_service(rt);
}

EventSystem::~EventSystem() = default;

Vec2 EventSystem::screen_size() const {
    // A screen without area becomes 1 x 1, so that canvas scales are not worked out from a zero
    // size.
    Vec2 s = rt_.service<Screen>().size;
    return (s.x > 0 && s.y > 0) ? s : Vec2(1, 1);
}

void EventSystem::begin_frame(double) {
    // A source set on the system replaces the input service entirely.
    FrameInput in = source_ ? source_(rt_) : read_input_service(rt_);
    process(in);
}

void EventSystem::end_frame() { update_layout(rt_, screen_size()); }

// Searches from the last drawn widget back to the first. The clip test keeps a row scrolled out of
// its viewport from being hit, and the active test is made now because a handler may have
// deactivated the object since the list was built.
Object* EventSystem::topmost(Vec2 pos) const {
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it)
        if (it->graphic->raycast_target && it->blocks_raycasts && it->rect.contains(pos) &&
            it->clip.contains(pos) && it->object->active_in_hierarchy())
            return it->object;
    return nullptr;
}

// Lays out and rebuilds the list first, so the answer reflects changes made since the last frame;
// the list that topmost searches is replaced as a side effect.
Object* EventSystem::hit_test(Vec2 screen_point_px) {
    Vec2 screen = screen_size();
    update_layout(rt_, screen);
    widgets_ = screen_widgets(rt_, screen);
    return topmost(screen_point_px);
}

EventSystem::PointerState& EventSystem::pointer_state(int id) {
    for (auto& p : pointers_)
        if (p.id == id) return p;
    pointers_.push_back(PointerState{});
    pointers_.back().id = id;
    return pointers_.back();
}

// A snapshot of the pointer; delta and scroll are left for the caller to fill in.
PointerEventData EventSystem::event_for(const PointerState& p) const {
    PointerEventData d;
    d.pointer_id = p.id;
    d.position = p.position;
    d.press_position = p.press_position;
    d.hit = p.hit;
    d.press_target = p.press_target;
    d.drag_target = p.drag_target;
    d.dragging = p.dragging;
    return d;
}

void EventSystem::process(const FrameInput& in) {
    Vec2 screen = screen_size();
    update_layout(rt_, screen);
    // Only a pointer looks for what is under it; walking every widget of the interface for a
    // frame without one (a phone nobody touches, a headless client) was wasted.
    if (in.pointers.empty())
        widgets_.clear();
    else
        widgets_ = screen_widgets(rt_, screen);

    // Pointers still unmarked after the loop below are missing from this frame's input; they are
    // cancelled and then erased.
    for (auto& p : pointers_) p.seen = false;
    for (const auto& ip : in.pointers) {
        // Index, not reference: pointer_state may grow the vector.
        pointer_state(ip.id);
        for (auto& p : pointers_)
            if (p.id == ip.id) {
                if (p.seen) break;  // the same id twice in a frame: the first wins
                p.seen = true;
                step_pointer(p, ip);
                break;
            }
    }
    // A pointer that went away without a release is cancelled where it was last seen.
    for (auto& p : pointers_) {
        if (p.seen) continue;
        if (p.pressed) release(p, p.hit.get(), true);
        update_hover(p, nullptr, false);
    }
    pointers_.erase(
        std::remove_if(pointers_.begin(), pointers_.end(), [](const PointerState& p) { return !p.seen; }),
        pointers_.end());

    // Scroll belongs to the mouse and goes to the nearest scroll handler at or above the widget
    // under it, so a wheel turn over a row reaches its scroll view.
    if (in.scroll != 0)
        for (auto& p : pointers_)
            if (p.id == kMousePointer)
                if (Object* t = handler_object(p.hit.get(), kScroll)) {
                    PointerEventData d = event_for(p);
                    d.scroll = in.scroll;
                    send_event(t, kScroll, d);
                }
    // Runs after the pointers, so a press that ends an edit in this frame also keeps the frame's
    // text out of that field.
    type(in);
}

void EventSystem::step_pointer(PointerState& p, const FrameInput::Pointer& in) {
    Vec2 pos = in.position;
    bool pressed = in.pressed && !in.canceled;
    // A new pointer has no earlier position to measure from, so its first frame counts as no
    // movement.
    Vec2 delta = p.fresh ? Vec2(0, 0) : pos - p.position;
    p.fresh = false;
    p.position = pos;
    Object* hit = topmost(pos);
    p.hit = hit;
    update_hover(p, hit, true);
    if (in.tapped && !pressed && !p.pressed) {
        // A click shorter than a frame: press and release in this one.
        press(p, hit);
        release(p, hit, false);
        return;
    }
    // The order lets one frame do several steps: on a release that also moved, the last movement
    // is dragged before the drag ends.
    if (pressed && !p.pressed) press(p, hit);
    if (p.pressed) drag(p, delta);
    if (!pressed && p.pressed) release(p, hit, in.canceled);
}

// The chain holds the hit object and all its ancestors, and only the difference to the old chain
// gets events. Moving from a button's label to the button itself sends an exit to the label and
// nothing to the button. With `present` false the chain is empty and everything hovered gets its
// exit.
void EventSystem::update_hover(PointerState& p, Object* hit, bool present) {
    std::vector<scene::ObjectRef> chain;
    if (present)
        for (Object* o = hit; o; o = o->parent()) chain.emplace_back(o);
    auto contains = [](const std::vector<scene::ObjectRef>& v, const scene::ObjectRef& r) {
        return std::find(v.begin(), v.end(), r) != v.end();
    };
    auto old = p.hover_chain;
    // Stored before any event goes out, and the loops use local copies, so handlers cannot disturb
    // the comparison.
    p.hover_chain = chain;
    for (auto& r : old)
        if (!contains(chain, r))
            if (Object* o = r.get()) {
                PointerEventData d = event_for(p);
                send_event(o, kPointerExit, d);
            }
    for (auto& r : chain)
        if (!contains(old, r))
            if (Object* o = r.get()) {
                PointerEventData d = event_for(p);
                send_event(o, kPointerEnter, d);
            }
}

void EventSystem::press(PointerState& p, Object* hit) {
    p.pressed = true;
    p.dragging = false;
    p.eligible_click = true;
    p.press_position = p.position;

    // A press anywhere but on the focused field ends its edit.
    InputField* field = nullptr;
    for (Object* o = hit; o && !field; o = o->parent())
        if (auto* f = o->get<InputField>(); f && f->is_live() && f->interactable) field = f;
    if (focus_ && focus_.get() != field) clear_focus();

    // Without a handler for the press itself, the click handler's object becomes the target, so a
    // widget that handles only clicks can still be clicked.
    Object* target = handler_object(hit, kPointerDown);
    if (!target) target = handler_object(hit, kPointerClick);
    p.press_target = target;
    p.drag_target = handler_object(hit, kDrag);
    p.use_threshold = true;
    if (Object* dt = p.drag_target.get())
        for (auto& c : dt->components())
            if (auto* h = scene::component_cast<PointerHandler>(c.get());
                h && c->is_live() && (h->handled_events() & kDrag))
                p.use_threshold = p.use_threshold && h->use_drag_threshold();
    PointerEventData d = event_for(p);
    send_event(target, kPointerDown, d);
}

void EventSystem::drag(PointerState& p, Vec2 delta) {
    Object* dt = p.drag_target.get();
    if (!dt) return;
    if (!p.dragging) {
        // Measured from the press point, not per frame: with a threshold of 10, straight moves of
        // 4, 4 and 4 start the drag on the third. Its events then carry a delta of 4; the first 8
        // are not made up.
        float moved = glm::length(p.position - p.press_position);
        if (p.use_threshold && moved < drag_threshold_px) return;
        p.dragging = true;
        PointerEventData d = event_for(p);
        d.delta = delta;
        send_event(dt, kBeginDrag, d);
        // Dragging something other than what took the press (a row inside a scroll view)
        // cancels the press: no click at the end.
        if (p.press_target.get() != dt) {
            // The early release lets the widget drop its pressed look; clearing the target
            // afterwards keeps release from sending a second one.
            if (Object* pt = p.press_target.get()) {
                PointerEventData u = event_for(p);
                send_event(pt, kPointerUp, u);
            }
            p.press_target = nullptr;
            p.eligible_click = false;
        }
    }
    if (delta != Vec2(0, 0)) {
        PointerEventData d = event_for(p);
        d.delta = delta;
        // Looked up again because the begin-drag handler may have destroyed the target.
        if (Object* t = p.drag_target.get()) send_event(t, kDrag, d);
    }
}

void EventSystem::release(PointerState& p, Object* hit, bool canceled) {
    // Taken before the state is reset, so these handlers still see the targets and whether a drag
    // was under way.
    PointerEventData d = event_for(p);
    if (Object* pt = p.press_target.get()) {
        send_event(pt, kPointerUp, d);
        // A click needs the release to land on the object that took the press, or on a descendant
        // with no click handler of its own. A widget that is its own drag target can still be
        // clicked after a drag.
        Object* click = canceled ? nullptr : handler_object(hit, kPointerClick);
        if (p.eligible_click && click && click == pt) send_event(pt, kPointerClick, d);
    }
    if (p.dragging) {
        // The drop comes before the end of the drag; a cancelled drag gets only the end.
        if (Object* drop = canceled ? nullptr : handler_object(hit, kDrop)) send_event(drop, kDrop, d);
        if (Object* dt = p.drag_target.get()) send_event(dt, kEndDrag, d);
    }
    p.pressed = false;
    p.dragging = false;
    p.eligible_click = false;
    p.press_target = nullptr;
    p.drag_target = nullptr;
}

void EventSystem::type(const FrameInput& in) {
    // Queued text takes the place of this frame's input text, and is discarded even when no field
    // has the focus, so it cannot turn up in a field focused later.
    std::string text = typed_.empty() ? in.text : typed_;
    typed_.clear();
    InputField* f = focused();
    if (!f || !f->interactable) return;
    // Text goes in before submit, so characters that arrive in the same frame as Enter are part of
    // what is submitted.
    if (!text.empty()) f->insert(text);
    if (in.backspace) f->backspace();
    if (in.submit)
        f->submit();
    else if (in.cancel)
        clear_focus();
}

bool EventSystem::is_pointer_over_ui(int pointer_id) const {
    // Answers from the last processed frame; a pointer that was absent from it has no state and
    // counts as off the interface.
    for (auto& p : pointers_)
        if (p.id == pointer_id) return p.hit.get() != nullptr;
    return false;
}

bool EventSystem::is_any_pointer_over_ui() const {
    for (auto& p : pointers_)
        if (p.hit.get()) return true;
    return false;
}

Object* EventSystem::hovered(int pointer_id) const {
    for (auto& p : pointers_)
        if (p.id == pointer_id) return p.hit.get();
    return nullptr;
}

InputField* EventSystem::focused() const {
    InputField* f = focus_.get();
    // A field that is no longer live keeps its place in focus_ but is not reported, so it receives
    // no text.
    return f && f->is_live() ? f : nullptr;
}

void EventSystem::set_focus(InputField* field) {
    if (focus_.get() == field) return;
    InputField* old = focus_.get();
    // The new focus is in place before the old field's edit ends, so a handler run by that sees
    // the new field, and a focus it sets itself is not overwritten.
    focus_ = field;
    if (old) old->end_edit_();
}

void EventSystem::clear_focus() { set_focus(nullptr); }

void EventSystem::remove(InputField* c) {
    // A field that goes away loses the focus without running its end-of-edit handlers: it may
    // be in the middle of being destroyed.
    if (focus_.get() == c) focus_ = nullptr;
    remove_from(fields_, c);
}

}  // namespace quellmir::platform::ui
