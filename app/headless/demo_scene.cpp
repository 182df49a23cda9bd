/*
 * Registers a scene whose builder adds one to a stored run counter, saves it, and creates a single
 * turning object. The object's frame step adds to the rotation, while a repeating timer set on
 * creation only reads and logs it.
 */
#include "demo_scene.h"

#include <cmath>
#include <cstdio>

#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"

namespace quellmir::headless {
namespace {

using platform::Component;

// Turns its object about the vertical axis and reports where it points once a second.
class Spinner : public Component {
public:
    float degrees_per_s = 90;

    void on_create() override {
        every("Report", 1.0, 1.0, [this] { report(); });
    }
    void on_frame() override { object().rotate_euler_deg({0, degrees_per_s * runtime().delta_time(), 0}); }

private:
    void report() {
        char line[96];
        // Shifting by half a degree around the modulo keeps a heading just short of a full turn
        // from printing as 360: 359.7 becomes 360.2, then 0.2, then -0.3.
        std::snprintf(line, sizeof line, "demo: t=%.0f s, spinner heading %.0f deg", runtime().time(),
                      std::fmod(to_euler_deg(object().rotation()).y + 0.5f, 360.0f) - 0.5f);
        platform::log::debug(line);
    }
};

}  // namespace

void define_demo_scene() {
    platform::scene::define_scene(kDemoScene, [](platform::Runtime& rt) {
        auto& prefs = rt.service<platform::prefs::Prefs>();
        int32_t runs = prefs.get_int("demo.runs") + 1;
        prefs.set_int("demo.runs", runs);
        prefs.save();
        platform::log::debug("demo: run " + std::to_string(runs) + " with this data folder");

        auto& spinner = rt.create("Spinner");
        spinner.add<Spinner>();
    });
}

}  // namespace quellmir::headless
