#pragma once
// The browser build's client: the canvas (through emscripten's GLFW), the runtime with its
// browser backends, the renderer and sound shared with the desktop client, and one frame of
// all of them, which the browser calls from requestAnimationFrame.
#include <memory>
#include <string>

#include "app/web/page_settings.h"

namespace quellmir::platform::scene {
class Runtime;
}

namespace quellmir::app::web {

class WebClient {
public:
    explicit WebClient(PageSettings settings);
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // Opens the canvas, the renderer and the sound, installs the services and loads the first
    // scene. False with a reason when nothing can be drawn.
    bool start(std::string& error);
    // One frame: input, the simulation for the time since the last frame, drawing.
    void frame();

    platform::scene::Runtime& runtime();
    // Centre of the named screen widget of the current scene, in CSS pixels from the canvas's
    // top left, as "x y"; empty when no such widget is drawn. For tests and automation.
    std::string widget_center(const std::string& name);
    // The rectangles of every drawn screen widget of that name, "left top right bottom" in CSS
    // pixels from the canvas's top left, one per line, in drawing order; clipped by their masks.
    std::string widget_rects(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quellmir::app::web
