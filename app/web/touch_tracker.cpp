#include "app/web/touch_tracker.h"

#include <algorithm>

namespace quellmir::app::web {

using platform::input::Touch;
using platform::input::TouchPhase;

TouchTracker::Finger* TouchTracker::find(int64_t browser_id) {
    for (auto& f : fingers_)
        if (f.browser_id == browser_id) return &f;
    return nullptr;
}

int TouchTracker::free_id() const {
    for (int id = 0;; ++id) {
        bool used =
            std::any_of(fingers_.begin(), fingers_.end(), [id](const Finger& f) { return f.id == id; });
        if (!used) return id;
    }
}

void TouchTracker::begin(int64_t browser_id, Vec2 position) {
    seen_ = true;
    if (Finger* f = find(browser_id)) {
        // The end of its last touch never came (events can be lost when the page is hidden):
        // what is down now is a new touch.
        *f = Finger{browser_id, f->id, position};
        return;
    }
    if (fingers_.size() >= kMaxFingers) return;
    fingers_.push_back(Finger{browser_id, free_id(), position});
}

void TouchTracker::move(int64_t browser_id, Vec2 position) {
    Finger* f = find(browser_id);
    if (!f || f->ending || f->canceled) return;
    if (f->position != position) f->moved = true;
    f->position = position;
}

void TouchTracker::end(int64_t browser_id, Vec2 position) {
    Finger* f = find(browser_id);
    if (!f || f->canceled) return;
    f->position = position;
    f->ending = true;
}

void TouchTracker::cancel(int64_t browser_id) {
    if (Finger* f = find(browser_id)) f->canceled = true;
}

void TouchTracker::cancel_all() {
    for (auto& f : fingers_) f.canceled = true;
}

void TouchTracker::poll(std::vector<Touch>& out) {
    for (auto& f : fingers_) {
        Touch t;
        t.id = f.id;
        t.position = f.position;
        if (!f.reported) {
            // A finger that has not begun for the game yet begins now, even if it was taken
            // away already: the game then sees it end (or cancel) in the next frame.
            t.phase = TouchPhase::Began;
            f.reported = true;
        } else if (f.canceled) {
            t.phase = TouchPhase::Canceled;
            f.done = true;
        } else if (f.ending) {
            t.phase = TouchPhase::Ended;
            f.done = true;
        } else {
            t.phase = f.moved ? TouchPhase::Moved : TouchPhase::Stationary;
        }
        f.moved = false;
        out.push_back(t);
    }
    std::erase_if(fingers_, [](const Finger& f) { return f.done; });
}

}  // namespace quellmir::app::web
