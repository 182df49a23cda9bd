#pragma once
// Small helpers for physics scenarios on the headless runtime.
#include <string>
#include <vector>

#include "platform/physics/world.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::physics::test {

// Runs `steps` physics steps, one per tick.
inline void step(scene::Runtime& rt, int steps = 1) {
    for (int i = 0; i < steps; ++i) rt.tick(scene::Runtime::kFixedStep);
}

// Writes every contact call its object gets as "<call> <other object's name>".
class Recorder : public scene::Component {
public:
    std::vector<std::string>* log = nullptr;
    void on_trigger_enter(Collider& c) override { put("enter", c); }
    void on_trigger_stay(Collider& c) override { put("stay", c); }
    void on_trigger_exit(Collider& c) override { put("exit", c); }
    void on_collision_stay(Collider& c) override { put("touch", c); }

private:
    void put(const char* what, Collider& c) {
        if (log) log->push_back(object().name + ": " + what + " " + c.object().name);
    }
};

template <class T>
T& add_shape(scene::Object& o, bool trigger = false) {
    auto& c = o.add<T>();
    c.is_trigger = trigger;
    return c;
}

}  // namespace quellmir::platform::physics::test
