/*
 * Tracks which pointers hold the button and the frames of its last press and release. Only the
 * first finger down and the last finger up record a frame, so a second finger changes neither.
 */
#include "platform/controls/touch_button.h"

#include <algorithm>

#include "platform/scene/runtime.h"

namespace quellmir::platform::controls {

// Frame 0 stands for no press yet.
bool TouchButton::went_down() const { return down_frame_ != 0 && down_frame_ == runtime().frame_count(); }
bool TouchButton::went_up() const { return up_frame_ != 0 && up_frame_ == runtime().frame_count(); }

void TouchButton::on_pointer_down(ui::PointerEventData& e) {
    if (std::find(pointers_.begin(), pointers_.end(), e.pointer_id) != pointers_.end()) return;
    if (pointers_.empty()) down_frame_ = runtime().frame_count();
    pointers_.push_back(e.pointer_id);
}

void TouchButton::on_pointer_up(ui::PointerEventData& e) {
    auto it = std::find(pointers_.begin(), pointers_.end(), e.pointer_id);
    if (it == pointers_.end()) return;
    pointers_.erase(it);
    if (pointers_.empty()) up_frame_ = runtime().frame_count();
}

void TouchButton::on_disable() {
    // Disabling a held button counts as a release in this frame.
    if (!pointers_.empty()) up_frame_ = runtime().frame_count();
    pointers_.clear();
}

}  // namespace quellmir::platform::controls
