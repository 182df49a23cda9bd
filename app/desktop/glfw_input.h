#pragma once
// The window's input backend: GLFW key, button, cursor and wheel events gathered between two
// frames into the snapshot platform/input reads. With `touch` on, the left mouse button acts
// as one finger, so the touch scheme can be played and tested on a desktop.
#include <bitset>
#include <optional>
#include <string>

#include "platform/input/backend.h"

struct GLFWwindow;

namespace quellmir::app {

class GlfwInput : public platform::input::InputBackend {
public:
    // Installs callbacks on the window (which must outlive this backend, or call detach()).
    GlfwInput(GLFWwindow* window, bool touch);
    ~GlfwInput() override;
    GlfwInput(const GlfwInput&) = delete;
    GlfwInput& operator=(const GlfwInput&) = delete;

    void poll(platform::input::InputSnapshot& out) override;
    void detach();

    // Event entry points (the GLFW callbacks call these; tests may too).
    void on_key(int glfw_key, int action);
    void on_mouse_button(int glfw_button, int action);
    void on_scroll(double dy);
    void on_focus(bool focused);
    void on_char(unsigned int codepoint);

    // Characters typed since the last call, as UTF-8 (for the focused text field).
    std::string take_typed();

    // The GLFW key code's game key; none for keys the game does not read.
    static std::optional<platform::input::Key> map_key(int glfw_key);

private:
    Vec2 pointer_pixels() const;  // framebuffer pixels, origin bottom left, +y up

    GLFWwindow* win_;
    bool touch_;
    std::bitset<platform::input::kKeyCount> keys_, keys_tapped_;
    std::bitset<platform::input::kMouseButtonCount> mouse_, mouse_tapped_;
    float scroll_ = 0;
    std::string typed_;
    // The one finger of touch mode.
    bool finger_down_ = false;     // held now
    bool finger_reported_ = false; // its Began went out
    bool finger_ending_ = false;   // released, Ended not yet reported
    Vec2 finger_pos_{0, 0};
};

}  // namespace quellmir::app
