/*
 * Keeps a component's enabled flag, cached liveness and hooks in step, and hands timers and
 * routines to the runtime with this component as their owner.
 */
#include "platform/scene/component.h"

#include "platform/scene/runtime.h"

namespace quellmir::platform::scene {


void Component::set_enabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    if (object_) refresh_live();
    // Templates and destroyed components keep the new flag but run no hooks.
    if (!object_ || object_->is_template() || destroyed_) return;
    if (e) {
        if (object_->active_in_hierarchy()) runtime().activate(*this);
    } else if (enabled_called_) {
        // Cleared before the hook, so that enabling again inside on_disable does not lose its own
        // mark.
        enabled_called_ = false;
        on_disable();
    }
}

void Component::after(std::string_view name, double seconds, std::function<void()> fn) {
    // The -1 takes the period's place: this timer does not repeat.
    runtime().add_timer(*this, name, seconds, -1, std::move(fn));
}

void Component::every(std::string_view name, double first_s, double period_s, std::function<void()> fn) {
    runtime().add_timer(*this, name, first_s, period_s, std::move(fn));
}

bool Component::pending(std::string_view name) const { return runtime().has_timer(*this, name); }
void Component::cancel(std::string_view name) { runtime().cancel_timer(*this, name); }
void Component::cancel_all_timers() { runtime().cancel_timers(*this); }
void Component::start_routine(Routine r) { runtime().start_routine(*this, std::move(r)); }
void Component::stop_routines() { runtime().stop_routines(*this); }

}  // namespace quellmir::platform::scene
