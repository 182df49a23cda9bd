#pragma once
// The browser build's input backend: keys, mouse and wheel through emscripten's GLFW (the
// desktop's own backend), fingers through the page's touch events. Once the page has seen a
// touch, the mouse that browsers make up from touches is ignored, so a tap is not a click too.
#include <memory>

#include "app/desktop/glfw_input.h"
#include "app/web/touch_tracker.h"
#include "platform/input/backend.h"

struct GLFWwindow;

namespace quellmir::app::web {

class WebInput : public platform::input::InputBackend {
public:
    // `mouse_as_finger`: the mouse plays one finger (touch controls forced on a desktop).
    WebInput(GLFWwindow* window, const char* canvas_selector, bool mouse_as_finger);
    ~WebInput() override;
    WebInput(const WebInput&) = delete;
    WebInput& operator=(const WebInput&) = delete;

    void poll(platform::input::InputSnapshot& out) override;
    GlfwInput& glfw() { return glfw_; }
    TouchTracker& touches() { return touches_; }
    // Canvas pixels per CSS pixel, and the canvas height in pixels: touch positions arrive in
    // CSS pixels from the top left.
    void set_canvas_scale(float px_per_css, int height_px) {
        scale_ = px_per_css;
        height_px_ = height_px;
    }
    Vec2 to_pixels(double css_x, double css_y) const;

private:
    GLFWwindow* win_;
    GlfwInput glfw_;
    TouchTracker touches_;
    const char* selector_;
    float scale_ = 1;
    int height_px_ = 0;
};

}  // namespace quellmir::app::web
