/*
 * Window::open starts GLFW for the first window, creates a window with the wanted OpenGL context
 * and makes that context current; the destructor undoes this and shuts GLFW down with the last
 * window. The count of live windows ties the two together. Most other methods are thin calls on
 * the GLFW handle, while toggle_fullscreen also remembers the windowed position and size so that
 * it can return to them.
 */
#include "app/desktop/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/render/gl.h"
#include "platform/log/log.h"

namespace quellmir::app {
namespace {

int g_windows = 0;  // glfwTerminate once the last window goes

void on_glfw_error(int code, const char* text) {
    platform::log::error("window: GLFW error " + std::to_string(code) + ": " + (text ? text : ""));
}

}  // namespace

std::unique_ptr<Window> Window::open(const WindowConfig& cfg, std::string& error) {
    // GLFW allows this before glfwInit, so errors from a failing start are logged too.
    glfwSetErrorCallback(on_glfw_error);
    if (g_windows == 0 && !glfwInit()) {
        error = "no display: the window system could not be started (is DISPLAY set?)";
        return nullptr;
    }
    // Hints persist between windows, so they are reset first; otherwise a GLES window would leave
    // its API choice to the next one.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    if (cfg.gles) {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
        glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    } else {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_SAMPLES, 4);

    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<Window> w(new Window());
    w->win_ = glfwCreateWindow(cfg.width, cfg.height, cfg.title.c_str(), nullptr, nullptr);
    if (!w->win_) {
        // Some drivers refuse multisampling; a plain framebuffer is better than no window.
        glfwWindowHint(GLFW_SAMPLES, 0);
        w->win_ = glfwCreateWindow(cfg.width, cfg.height, cfg.title.c_str(), nullptr, nullptr);
    }
    if (!w->win_) {
        // GLFW is shut down here only when no other window uses it. The Window being dropped has a
        // null handle, so its destructor does not touch the count.
        if (g_windows == 0) glfwTerminate();
        error = cfg.gles ? "no OpenGL ES 3.0 context could be created" : "no OpenGL 3.3 core context could be created";
        return nullptr;
    }
    ++g_windows;
    // The object lives on the heap, so this address stays good when the unique_ptr is moved to the
    // caller.
    glfwSetWindowUserPointer(w->win_, w.get());
    glfwSetWindowIconifyCallback(w->win_, [](GLFWwindow* win, int iconified) {
        if (auto* self = static_cast<Window*>(glfwGetWindowUserPointer(win))) self->iconified_ = iconified == GLFW_TRUE;
    });
    glfwMakeContextCurrent(w->win_);
    w->vsync_ = cfg.vsync;
    // The swap interval belongs to the current context, so the context must be made current first.
    glfwSwapInterval(cfg.vsync ? 1 : 0);
    w->saved_w_ = cfg.width;
    w->saved_h_ = cfg.height;
    if (cfg.fullscreen) w->toggle_fullscreen();
    platform::log::debug(std::string("window: OpenGL ") +
                         reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ", " +
                         reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return w;
}

Window::~Window() {
    if (win_) {
        glfwDestroyWindow(win_);
        if (--g_windows == 0) glfwTerminate();
    }
}

bool Window::should_close() const { return glfwWindowShouldClose(win_); }
void Window::request_close() { glfwSetWindowShouldClose(win_, GLFW_TRUE); }
void Window::poll_events() { glfwPollEvents(); }
void Window::swap_buffers() { glfwSwapBuffers(win_); }
void Window::framebuffer_size(int& w, int& h) const { glfwGetFramebufferSize(win_, &w, &h); }
void Window::window_size(int& w, int& h) const { glfwGetWindowSize(win_, &w, &h); }

void Window::toggle_fullscreen() {
    if (!fullscreen_) {
        GLFWmonitor* mon = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = mon ? glfwGetVideoMode(mon) : nullptr;
        if (!mode) {
            platform::log::error("window: no monitor to go fullscreen on");
            return;
        }
        // Saved before the switch, because afterwards GLFW would report the fullscreen size and
        // the way back would be lost.
        glfwGetWindowPos(win_, &saved_x_, &saved_y_);
        glfwGetWindowSize(win_, &saved_w_, &saved_h_);
        glfwSetWindowMonitor(win_, mon, 0, 0, mode->width, mode->height, mode->refreshRate);
        fullscreen_ = true;
    } else {
        glfwSetWindowMonitor(win_, nullptr, saved_x_, saved_y_, saved_w_, saved_h_, 0);
        fullscreen_ = false;
    }
    // Some platforms reset the swap interval with the new mode.
    glfwSwapInterval(vsync_ ? 1 : 0);
}

void Window::set_cursor_locked(bool locked) {
    glfwSetInputMode(win_, GLFW_CURSOR, locked ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

}  // namespace quellmir::app
