// The window backend's event handling, fed directly (no window): what reaches the snapshot.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/desktop/glfw_input.h"

using quellmir::app::GlfwInput;
using namespace quellmir::platform::input;

TEST(GlfwInput, MapsTheKeysTheGameReads) {
    struct Case {
        int glfw;
        Key key;
    };
    // Several window keys may share one game key: both Enter keys give Return, and the right Shift
    // gives plain Shift.
    const Case cases[] = {
        {GLFW_KEY_W, Key::W},         {GLFW_KEY_A, Key::A},          {GLFW_KEY_S, Key::S},
        {GLFW_KEY_D, Key::D},         {GLFW_KEY_E, Key::E},          {GLFW_KEY_B, Key::B},
        {GLFW_KEY_Z, Key::Z},         {GLFW_KEY_0, Key::Digit0},     {GLFW_KEY_1, Key::Digit1},
        {GLFW_KEY_6, Key::Digit6},    {GLFW_KEY_9, Key::Digit9},     {GLFW_KEY_SPACE, Key::Space},
        {GLFW_KEY_ENTER, Key::Return}, {GLFW_KEY_KP_ENTER, Key::Return}, {GLFW_KEY_ESCAPE, Key::Escape},
        {GLFW_KEY_LEFT, Key::Left},   {GLFW_KEY_UP, Key::Up},        {GLFW_KEY_RIGHT_SHIFT, Key::Shift},
        {GLFW_KEY_LEFT_CONTROL, Key::Ctrl}, {GLFW_KEY_BACKSPACE, Key::Backspace},
    };
    for (const Case& c : cases) EXPECT_EQ(GlfwInput::map_key(c.glfw), c.key) << c.glfw;
    // An unmapped key yields an empty result, which differs from every real Key.
    EXPECT_FALSE(GlfwInput::map_key(GLFW_KEY_F11));  // the window's own key
    EXPECT_FALSE(GlfwInput::map_key(GLFW_KEY_UNKNOWN));
}

TEST(GlfwInput, APressBetweenTwoFramesIsNotLost) {
    // No window and no touch mode; events are fed in by calling the handlers.
    GlfwInput in(nullptr, false);
    InputSnapshot s;
    in.on_key(GLFW_KEY_SPACE, GLFW_PRESS);
    in.on_key(GLFW_KEY_SPACE, GLFW_RELEASE);
    in.on_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    in.on_scroll(1);
    in.on_scroll(-3);
    in.poll(s);
    // Held state is what is true at the poll, and the key is up again by then; the separate tapped
    // flag keeps the press.
    EXPECT_FALSE(s.keys[key_index(Key::Space)]);
    EXPECT_TRUE(s.keys_tapped[key_index(Key::Space)]);
    EXPECT_TRUE(s.mouse[1]);
    // Scroll adds up between polls: 1 - 3 = -2. The next poll starts again from 0.
    EXPECT_FLOAT_EQ(s.scroll, -2);
    InputSnapshot next;
    in.on_key(GLFW_KEY_W, GLFW_REPEAT);  // auto-repeat of a key not seen pressed: nothing
    in.poll(next);
    EXPECT_FALSE(next.keys_tapped.any());
    EXPECT_FALSE(next.keys.any());
    EXPECT_FLOAT_EQ(next.scroll, 0);
    // No release came for the right button, so it stays down across polls, unlike taps and scroll.
    EXPECT_TRUE(next.mouse[1]);
    EXPECT_TRUE(next.touches.empty());  // no touches without touch mode
}

TEST(GlfwInput, LosingFocusLetsGoOfEverything) {
    // Touch mode is on, so the left button is also a finger that has to be ended.
    GlfwInput in(nullptr, true);
    in.on_key(GLFW_KEY_W, GLFW_PRESS);
    in.on_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    InputSnapshot a;
    // This poll reports the finger's beginning, which leaves only its end for the poll after the
    // focus is lost.
    in.poll(a);
    ASSERT_TRUE(a.keys[key_index(Key::W)]);
    // No release events are sent for the key or button, so the loss of focus alone must clear
    // them.
    in.on_focus(false);
    InputSnapshot b;
    in.poll(b);
    EXPECT_FALSE(b.keys.any());
    EXPECT_FALSE(b.mouse.any());
    // The finger is reported once more as Ended instead of just vanishing, so code following it
    // can finish the touch.
    ASSERT_EQ(b.touches.size(), 1u);
    EXPECT_EQ(b.touches[0].phase, TouchPhase::Ended);
}

TEST(GlfwInput, TouchModeTurnsTheLeftButtonIntoOneFinger) {
    GlfwInput in(nullptr, true);
    // Polls the given number of frames and strings their touch phases together. A frame without
    // touches adds nothing, so a result shorter than the count means that some frames were empty.
    auto phases = [&](int frames) {
        std::vector<TouchPhase> out;
        for (int i = 0; i < frames; ++i) {
            InputSnapshot s;
            in.poll(s);
            for (const Touch& t : s.touches) out.push_back(t.phase);
        }
        return out;
    };
    in.on_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    EXPECT_EQ(phases(2), (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Stationary}));
    in.on_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    // Two polls but one phase: the finger is gone in the frame after Ended.
    EXPECT_EQ(phases(2), (std::vector<TouchPhase>{TouchPhase::Ended}));
    // A tap shorter than a frame still begins and ends, in two frames.
    in.on_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    in.on_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    // The release is held back one frame so that Began is seen first; the third poll is empty.
    EXPECT_EQ(phases(3), (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended}));
    // The right button is no finger.
    in.on_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    EXPECT_TRUE(phases(1).empty());
}
