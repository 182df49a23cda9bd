/*
 * GLFW events are folded into held state, tapped latches, a scroll sum and typed text, which wait
 * here until they are collected. poll copies the first three out once a frame: held keys and
 * buttons stay set across polls, while taps and scroll are cleared by the poll that reports them.
 * The pointer is read from GLFW at poll time instead of being tracked through events. With touch
 * on, the left button also drives a small finger state machine that runs from Began to Ended.
 * Typed text leaves separately, through take_typed.
 */
#include "app/desktop/glfw_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>

#ifndef GLFW_HOVERED
// emscripten's GLFW header predates the attribute; its windows answer 0 (the web backend
// reports the pointer itself).
#define GLFW_HOVERED 0x0002000B
#endif

namespace quellmir::app {
namespace {

using platform::input::Key;
using platform::input::MouseButton;
using platform::input::Touch;
using platform::input::TouchPhase;

// The window's user pointer belongs to the Window class, so the one backend of the one
// window is found here instead.
GlfwInput* g_backend = nullptr;

GlfwInput* self(GLFWwindow*) { return g_backend; }

}  // namespace

// Letters and digits are mapped by offset, so Key must keep A to Z and Digit0 to Digit9 in
// consecutive order: GLFW_KEY_C is two past GLFW_KEY_A and becomes the value two past Key::A.
std::optional<Key> GlfwInput::map_key(int k) {
    if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return static_cast<Key>(static_cast<int>(Key::A) + (k - GLFW_KEY_A));
    if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9)
        return static_cast<Key>(static_cast<int>(Key::Digit0) + (k - GLFW_KEY_0));
    switch (k) {
        case GLFW_KEY_SPACE: return Key::Space;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER: return Key::Return;
        case GLFW_KEY_ESCAPE: return Key::Escape;
        case GLFW_KEY_TAB: return Key::Tab;
        case GLFW_KEY_BACKSPACE: return Key::Backspace;
        case GLFW_KEY_LEFT: return Key::Left;
        case GLFW_KEY_RIGHT: return Key::Right;
        case GLFW_KEY_UP: return Key::Up;
        case GLFW_KEY_DOWN: return Key::Down;
        case GLFW_KEY_LEFT_SHIFT:
        case GLFW_KEY_RIGHT_SHIFT: return Key::Shift;
        case GLFW_KEY_LEFT_CONTROL:
        case GLFW_KEY_RIGHT_CONTROL: return Key::Ctrl;
        case GLFW_KEY_LEFT_ALT:
        case GLFW_KEY_RIGHT_ALT: return Key::Alt;
        default: return std::nullopt;
    }
}

GlfwInput::GlfwInput(GLFWwindow* window, bool touch) : win_(window), touch_(touch) {
    g_backend = this;
    if (!win_) return;
    // GLFW takes plain function pointers, so these lambdas cannot capture this; they find the
    // backend through self and drop the event when there is none.
    glfwSetKeyCallback(win_, [](GLFWwindow* w, int key, int, int action, int) {
        if (auto* s = self(w)) s->on_key(key, action);
    });
    glfwSetMouseButtonCallback(win_, [](GLFWwindow* w, int button, int action, int) {
        if (auto* s = self(w)) s->on_mouse_button(button, action);
    });
    glfwSetScrollCallback(win_, [](GLFWwindow* w, double, double dy) {
        if (auto* s = self(w)) s->on_scroll(dy);
    });
    glfwSetWindowFocusCallback(win_, [](GLFWwindow* w, int focused) {
        if (auto* s = self(w)) s->on_focus(focused == GLFW_TRUE);
    });
    glfwSetCharCallback(win_, [](GLFWwindow* w, unsigned int cp) {
        if (auto* s = self(w)) s->on_char(cp);
    });
}

GlfwInput::~GlfwInput() { detach(); }

void GlfwInput::detach() {
    // A newer backend may have taken the slot since, and its pointer must survive the end of this
    // one.
    if (g_backend == this) g_backend = nullptr;
    if (win_) {
        glfwSetKeyCallback(win_, nullptr);
        glfwSetMouseButtonCallback(win_, nullptr);
        glfwSetScrollCallback(win_, nullptr);
        glfwSetWindowFocusCallback(win_, nullptr);
        glfwSetCharCallback(win_, nullptr);
        // With the pointer cleared, a second detach, such as the one from the destructor, makes no
        // GLFW calls, and poll goes on without asking the window for anything.
        win_ = nullptr;
    }
}

void GlfwInput::on_key(int glfw_key, int action) {
    auto k = map_key(glfw_key);
    if (!k) return;
    size_t i = platform::input::key_index(*k);
    if (action == GLFW_PRESS) {
        keys_[i] = true;
        // The latch outlives the release, so a key pressed and let go between two polls is still
        // reported once as tapped.
        keys_tapped_[i] = true;
    } else if (action == GLFW_RELEASE) {
        keys_[i] = false;
    }
    // GLFW_REPEAT is the system's auto-repeat: the key stays held, no new press.
}

void GlfwInput::on_mouse_button(int glfw_button, int action) {
    int b = glfw_button == GLFW_MOUSE_BUTTON_LEFT    ? 0
            : glfw_button == GLFW_MOUSE_BUTTON_RIGHT ? 1
            : glfw_button == GLFW_MOUSE_BUTTON_MIDDLE ? 2
                                                      : -1;
    if (b < 0) return;
    bool down = action == GLFW_PRESS;
    mouse_[static_cast<size_t>(b)] = down;
    if (down) mouse_tapped_[static_cast<size_t>(b)] = true;
    if (touch_ && b == 0) {
        if (down) {
            finger_down_ = true;
            finger_reported_ = false;
            finger_ending_ = false;
            // The press position is kept at once, because a tap may be over before the next poll
            // and Began must still report where it landed.
            finger_pos_ = pointer_pixels();
        } else if (finger_down_) {
            finger_down_ = false;
            finger_ending_ = true;
        }
    }
}

void GlfwInput::on_scroll(double dy) {
    // One infinite or NaN step would spoil the whole sum until the next poll.
    if (std::isfinite(dy)) scroll_ += static_cast<float>(dy);
}

void GlfwInput::on_char(unsigned int cp) {
    // Control characters arrive as keys (Return, Backspace); surrogates and values past
    // Unicode are not characters.
    if (cp < 0x20 || cp == 0x7f || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return;
    // A flood of typing between two frames (a stuck key, a paste) is bounded.
    if (typed_.size() > 4096) return;
    if (cp < 0x80) {
        typed_ += static_cast<char>(cp);
    } else if (cp < 0x800) {
        typed_ += static_cast<char>(0xc0 | (cp >> 6));
        typed_ += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        // UTF-8 puts the top bits in the lead byte and six bits in each byte after it: U+20AC
        // gives e2, 82, ac.
        typed_ += static_cast<char>(0xe0 | (cp >> 12));
        typed_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        typed_ += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        typed_ += static_cast<char>(0xf0 | (cp >> 18));
        typed_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        typed_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        typed_ += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

std::string GlfwInput::take_typed() {
    std::string out;
    out.swap(typed_);
    return out;
}

void GlfwInput::on_focus(bool focused) {
    // Releases that happen while another window has the focus never reach us: let go of
    // everything rather than leave a key held down forever.
    if (focused) return;
    // The tapped latches are left alone, so a press made just before the focus went is still
    // reported by the next poll.
    keys_.reset();
    mouse_.reset();
    if (finger_down_) {
        finger_down_ = false;
        finger_ending_ = true;
    }
}

// Scales the cursor to framebuffer pixels and flips y, since GLFW counts down from the top. With a
// window 720 high and a framebuffer 1440 high, a cursor y of 100 becomes 1440 - 200 = 1240.
Vec2 GlfwInput::pointer_pixels() const {
    if (!win_) return {0, 0};
    double x = 0, y = 0;
    glfwGetCursorPos(win_, &x, &y);
    int ww = 1, wh = 1, fw = 1, fh = 1;
    glfwGetWindowSize(win_, &ww, &wh);
    glfwGetFramebufferSize(win_, &fw, &fh);
    // Window coordinates differ from pixels on high-density screens.
    float sx = ww > 0 ? static_cast<float>(fw) / ww : 1.0f, sy = wh > 0 ? static_cast<float>(fh) / wh : 1.0f;
    return {static_cast<float>(x) * sx, static_cast<float>(fh) - static_cast<float>(y) * sy};
}

void GlfwInput::poll(platform::input::InputSnapshot& out) {
    out.keys = keys_;
    out.keys_tapped = keys_tapped_;
    out.mouse = mouse_;
    out.mouse_tapped = mouse_tapped_;
    out.scroll = scroll_;
    keys_tapped_.reset();
    mouse_tapped_.reset();
    scroll_ = 0;
    Vec2 p = finger_pos_;
    if (win_) {
        p = pointer_pixels();
        // The pointer is passed on while it is over the window, captured, or dragging with a
        // button held, which may carry it outside. Otherwise out.pointer stays as the caller set
        // it.
        if (glfwGetWindowAttrib(win_, GLFW_HOVERED) || glfwGetInputMode(win_, GLFW_CURSOR) == GLFW_CURSOR_DISABLED ||
            mouse_.any())
            out.pointer = p;
    }

    if (!touch_) return;
    if (finger_down_ || finger_ending_) {
        Touch t;
        t.id = 0;
        Vec2 was = finger_pos_;
        // A released finger no longer follows the mouse, so Ended carries the last position known
        // while it was held.
        if (finger_down_) finger_pos_ = p;
        t.position = finger_pos_;
        if (!finger_reported_) {
            t.phase = TouchPhase::Began;
            finger_reported_ = true;
        } else if (finger_ending_) {
            t.phase = TouchPhase::Ended;
        } else {
            // Movement is measured against the previous poll, and a shift of up to a hundredth of
            // a pixel counts as standing still.
            t.phase = glm::length(finger_pos_ - was) > 0.01f ? TouchPhase::Moved : TouchPhase::Stationary;
        }
        // A tap shorter than a frame still reports Began, then Ended in the next poll.
        if (finger_ending_ && t.phase == TouchPhase::Ended) finger_ending_ = false;
        out.touches.push_back(t);
    }
}

}  // namespace quellmir::app
