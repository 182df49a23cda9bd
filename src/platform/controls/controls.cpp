/*
 * Turns control names into scene objects and answers input queries about them. The queries go
 * through find, which tries a cached handle, then scans the runtime's objects, and remembers a
 * failed scan for the rest of the frame. A missing control therefore reads as false or zero
 * instead of failing.
 */
#include "platform/controls/controls.h"

#include "platform/controls/joystick.h"
#include "platform/controls/touch_button.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::controls {
namespace {

const std::string* name_of(const scene::Object& o) {
    // The Joystick is asked first, so an object with both components is known by its joystick's
    // name alone.
    if (auto* j = o.get<Joystick>()) return &j->control_name;
    if (auto* b = o.get<TouchButton>()) return &b->control_name;
    return nullptr;
}

}  // namespace

scene::Object* Controls::find(std::string_view name) {
    if (auto it = cache_.find(name); it != cache_.end()) {
        scene::Object* o = it->second.get();
        if (o && !o->is_destroying()) {
            // control_name can be changed by anyone, so a cached object must still carry the name
            // it was found under.
            const std::string* n = name_of(*o);
            if (n && *n == name) return o;
        }
        // A stale entry has to go, because the emplace below would not replace it.
        cache_.erase(it);
    }
    // A scene without these controls (a test room, a server) asks every frame: search it once.
    if (auto it = missing_.find(name); it != missing_.end() && it->second == rt_.frame_count()) return nullptr;
    // Inactive objects too: a control hidden with its panel must still be found to enable it.
    for (scene::Object* o : rt_.objects()) {
        if (!o || o->is_template() || o->is_destroying()) continue;
        const std::string* n = name_of(*o);
        if (n && *n == name) {
            cache_.emplace(std::string(name), o->ref());
            return o;
        }
    }
    // Later queries in this frame skip the scan, so a control added meanwhile is found from the
    // next frame on.
    missing_[std::string(name)] = rt_.frame_count();
    if (warned_.insert(std::string(name)).second)
        log::error("controls: no on-screen control named '" + std::string(name) + "'; it reads as idle");
    return nullptr;
}

Joystick* Controls::joystick(std::string_view name) {
    scene::Object* o = find(name);
    // Also null when the name belongs to a control without a Joystick.
    return o ? o->get<Joystick>() : nullptr;
}

TouchButton* Controls::button(std::string_view name) {
    scene::Object* o = find(name);
    return o ? o->get<TouchButton>() : nullptr;
}

void Controls::set_enabled(std::string_view name, bool enabled) {
    if (scene::Object* o = find(name)) o->set_active(enabled);
}

bool Controls::is_enabled(std::string_view name) {
    scene::Object* o = find(name);
    return o && o->active_self();
}

bool Controls::held(std::string_view name) {
    TouchButton* b = button(name);
    return b && b->is_live() && b->held();
}

bool Controls::went_down(std::string_view name) {
    TouchButton* b = button(name);
    return b && b->is_live() && b->went_down();
}

bool Controls::went_up(std::string_view name) {
    TouchButton* b = button(name);
    // Unlike went_down, this does not ask is_live: disabling a held button records a release,
    // which must still be readable in that frame.
    return b && b->went_up();
}

Vec2 Controls::axes(std::string_view name) {
    Joystick* j = joystick(name);
    return j && j->is_live() ? j->axes() : Vec2(0, 0);
}

float Controls::distance(std::string_view name) {
    Joystick* j = joystick(name);
    return j && j->is_live() ? j->distance() : 0.0f;
}

bool Controls::touched(std::string_view name) {
    Joystick* j = joystick(name);
    return j && j->is_live() && j->touched();
}

}  // namespace quellmir::platform::controls
