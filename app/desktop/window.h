#pragma once
// The desktop window: a GLFW window with an OpenGL 3.3 core context, vsync, resizing and a
// fullscreen toggle. Owned by main; the input backend reads its events.
#include <memory>
#include <string>

struct GLFWwindow;

namespace quellmir::app {

struct WindowConfig {
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    bool gles = false;  // an OpenGL ES 3.0 context, as the browser has, instead of 3.3 core
    std::string title = "Quellmir";
};

class Window {
public:
    // Opens the window and makes its context current; nullptr with a reason in `error`.
    static std::unique_ptr<Window> open(const WindowConfig& cfg, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool should_close() const;
    void request_close();
    void poll_events();
    void swap_buffers();
    void toggle_fullscreen();
    bool fullscreen() const { return fullscreen_; }
    void framebuffer_size(int& w, int& h) const;
    void window_size(int& w, int& h) const;
    void set_cursor_locked(bool locked);
    // Minimised by the window manager (the player sent the game to the background).
    bool iconified() const { return iconified_; }
    GLFWwindow* handle() const { return win_; }

private:
    Window() = default;
    GLFWwindow* win_ = nullptr;
    bool fullscreen_ = false;
    bool iconified_ = false;
    bool vsync_ = true;
    int saved_x_ = 0, saved_y_ = 0, saved_w_ = 1280, saved_h_ = 720;  // pose before fullscreen
};

}  // namespace quellmir::app
