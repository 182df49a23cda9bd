#pragma once
// An on-screen button: held while any finger (or the mouse) that pressed it is down, even if
// it slides off; "went down" and "went up" are true in the one tick where that changed.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scene/component.h"
#include "platform/ui/events.h"

namespace quellmir::platform::controls {

class TouchButton : public scene::Component, public ui::PointerHandler {
public:
    std::string control_name;  // "Jump", "Eat", "Craft", "Car", "Boot", "Drift"

    TouchButton() = default;
    // A clone starts released, whatever its source was doing.
    TouchButton(const TouchButton& o) : Component(o), PointerHandler(o), control_name(o.control_name) {}

    bool held() const { return !pointers_.empty(); }
    bool went_down() const;
    bool went_up() const;

    uint32_t handled_events() const override { return ui::kPointerDown | ui::kPointerUp; }
    void on_pointer_down(ui::PointerEventData& e) override;
    void on_pointer_up(ui::PointerEventData& e) override;
    void on_disable() override;

private:
    std::vector<int> pointers_;
    uint64_t down_frame_ = 0;
    uint64_t up_frame_ = 0;
};

}  // namespace quellmir::platform::controls
