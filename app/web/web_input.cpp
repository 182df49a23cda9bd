#include "app/web/web_input.h"

#include <emscripten/html5.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace quellmir::app::web {
namespace {

EM_BOOL on_touch(int type, const EmscriptenTouchEvent* e, void* user) {
    auto* self = static_cast<WebInput*>(user);
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        Vec2 p = self->to_pixels(static_cast<double>(t.targetX), static_cast<double>(t.targetY));
        switch (type) {
            case EMSCRIPTEN_EVENT_TOUCHSTART: self->touches().begin(t.identifier, p); break;
            case EMSCRIPTEN_EVENT_TOUCHMOVE: self->touches().move(t.identifier, p); break;
            case EMSCRIPTEN_EVENT_TOUCHEND: self->touches().end(t.identifier, p); break;
            default: self->touches().cancel(t.identifier); break;
        }
    }
    // Handled: the page neither scrolls, zooms nor makes up mouse events from the touch.
    return EM_TRUE;
}

EM_BOOL on_blur(int, const EmscriptenFocusEvent*, void* user) {
    static_cast<WebInput*>(user)->touches().cancel_all();
    return EM_FALSE;
}

}  // namespace

WebInput::WebInput(GLFWwindow* window, const char* canvas_selector, bool mouse_as_finger)
    : win_(window), glfw_(window, mouse_as_finger), selector_(canvas_selector) {
    emscripten_set_touchstart_callback(selector_, this, EM_TRUE, on_touch);
    emscripten_set_touchmove_callback(selector_, this, EM_TRUE, on_touch);
    emscripten_set_touchend_callback(selector_, this, EM_TRUE, on_touch);
    emscripten_set_touchcancel_callback(selector_, this, EM_TRUE, on_touch);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, on_blur);
}

WebInput::~WebInput() {
    emscripten_set_touchstart_callback(selector_, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchmove_callback(selector_, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchend_callback(selector_, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchcancel_callback(selector_, nullptr, EM_TRUE, nullptr);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
}

Vec2 WebInput::to_pixels(double css_x, double css_y) const {
    return {static_cast<float>(css_x) * scale_,
            static_cast<float>(height_px_) - static_cast<float>(css_y) * scale_};
}

void WebInput::poll(platform::input::InputSnapshot& out) {
    glfw_.poll(out);
    if (touches_.any_seen()) {
        // A touch screen: the mouse is the browser's echo of the fingers.
        out.mouse.reset();
        out.mouse_tapped.reset();
        out.pointer.reset();
        out.touches.clear();
        touches_.poll(out.touches);
        return;
    }
    // The page's GLFW does not say whether the cursor is over the canvas; the browser sends
    // mouse positions only while it is (or while a button is held), so the last one stands.
    if (!out.pointer && win_) {
        double x = 0, y = 0;
        glfwGetCursorPos(win_, &x, &y);
        out.pointer = Vec2(static_cast<float>(x), static_cast<float>(height_px_) - static_cast<float>(y));
    }
}

}  // namespace quellmir::app::web
