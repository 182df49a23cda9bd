/*
 * Tests the input service by scripting a device and reading the result one tick at a time. Calls
 * on the scripted device only queue or change raw state; a tick latches it, and keys, axes,
 * buttons and touches then read the same until the next tick. Edges such as key_down describe what
 * happened since the previous tick, so many tests depend on the exact number of ticks. Named axes
 * and buttons combine several sources, and the tests pin down which source wins.
 */
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using namespace quellmir::platform;
using input::Input;
using input::Key;
using input::MouseButton;
using input::ScriptedInput;

namespace {

constexpr double kFrame = 1.0 / 60;

// Records what on_frame saw each tick, to show that reads inside the tick see the latched state.
class KeyWatcher : public Component {
public:
    // One entry is added per on_frame call, so the index is the number of the tick since the
    // watcher started.
    std::vector<bool> down, held;
    void on_frame() override {
        auto& in = runtime().service<Input>();
        down.push_back(in.key_down(Key::Space));
        held.push_back(in.key(Key::Space));
    }
};

struct Fixture : ::testing::Test {
    // The order of these members matters: `in` is taken from rt, and `dev` from `in`, as each is
    // initialised.
    Runtime rt;
    Input& in = rt.service<Input>();
    ScriptedInput& dev = in.use_scripted();
    void tick() { rt.tick(kFrame); }
};

using InputTest = Fixture;

}  // namespace

TEST_F(InputTest, IsOneServicePerRuntimeAndLatchesBeforeFrameHooks) {
    EXPECT_EQ(&rt.service<Input>(), &in);
    Runtime other;
    EXPECT_NE(&other.service<Input>(), &in);

    auto& w = rt.create("w").add<KeyWatcher>();
    tick();                 // the watcher starts here
    dev.press(Key::Space);  // held for three ticks
    tick();
    tick();
    tick();
    dev.release(Key::Space);
    tick();
    // Five ticks give five entries: start, press, two of holding, release. The press shows in the
    // same tick that latched it, which proves that latching runs before on_frame.
    EXPECT_EQ(w.down, (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(w.held, (std::vector<bool>{false, true, true, true, false}));
}

TEST_F(InputTest, KeyEdgesAcrossTicks) {
    // One row of the script: an action, then the state expected after a single tick. Rows build on
    // each other because the device keeps its state, so they cannot be reordered freely.
    struct Step {
        const char* what;
        void (*act)(ScriptedInput&);
        bool held, down, up;
    };
    const Step steps[] = {
        {"idle", [](ScriptedInput&) {}, false, false, false},
        {"press", [](ScriptedInput& d) { d.press(Key::W); }, true, true, false},
        {"still held", [](ScriptedInput&) {}, true, false, false},
        {"press again while held", [](ScriptedInput& d) { d.press(Key::W); }, true, false, false},
        {"release", [](ScriptedInput& d) { d.release(Key::W); }, false, false, true},
        {"still released", [](ScriptedInput&) {}, false, false, false},
        {"tap between ticks", [](ScriptedInput& d) { d.tap(Key::W); }, false, true, true},
        {"after the tap", [](ScriptedInput&) {}, false, false, false},
        {"press and release", [](ScriptedInput& d) { d.press(Key::W), d.release(Key::W); }, false, true,
         true},
        {"press", [](ScriptedInput& d) { d.press(Key::W); }, true, true, false},
        {"release and press again", [](ScriptedInput& d) { d.release(Key::W), d.press(Key::W); }, true, true,
         true},
        {"release all", [](ScriptedInput& d) { d.release_all(); }, false, false, true},
    };
    // The edges record events and not just a change of level. A tap ends with the key up but still
    // reports both edges, and a release followed by a press reports both while the key reads as
    // held.
    for (const Step& s : steps) {
        s.act(dev);
        tick();
        EXPECT_EQ(in.key(Key::W), s.held) << s.what;
        EXPECT_EQ(in.key_down(Key::W), s.down) << s.what;
        EXPECT_EQ(in.key_up(Key::W), s.up) << s.what;
        EXPECT_FALSE(in.key(Key::S)) << s.what;
    }
}

TEST_F(InputTest, MovementAxesFromKeys) {
    struct Case {
        std::vector<Key> keys;
        float horizontal, vertical;
    };
    // Keys for the same direction do not add up, so Right with D is 1 and not 2. Opposite keys
    // cancel to 0, even from different pairs such as Left with D. A diagonal is not shortened: W
    // with A gives -1 and 1.
    const Case cases[] = {
        {{}, 0, 0},
        {{Key::A}, -1, 0},
        {{Key::D}, 1, 0},
        {{Key::Left}, -1, 0},
        {{Key::Right, Key::D}, 1, 0},
        {{Key::A, Key::D}, 0, 0},
        {{Key::Left, Key::D}, 0, 0},
        {{Key::W}, 0, 1},
        {{Key::Up}, 0, 1},
        {{Key::S, Key::Down}, 0, -1},
        {{Key::W, Key::S}, 0, 0},
        {{Key::W, Key::A}, -1, 1},
        {{Key::Q, Key::E, Key::Space}, 0, 0},
    };
    for (const Case& c : cases) {
        // The device keeps its keys from row to row, so each row starts by letting go of
        // everything.
        dev.release_all();
        for (Key k : c.keys) dev.press(k);
        tick();
        std::string label;
        for (Key k : c.keys) label += std::string(input::key_name(k)) + " ";
        EXPECT_EQ(in.axis("Horizontal"), c.horizontal) << label;
        EXPECT_EQ(in.axis("Vertical"), c.vertical) << label;
    }
}

TEST_F(InputTest, DeviceAxisUsedWhenNoKeyIsHeld) {
    dev.set_axis("Horizontal", 0.25f);  // a stick
    tick();
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), 0.25f);
    dev.press(Key::A);
    tick();
    // The stick is still at 0.25 here. The key replaces it and is not added to it, which would
    // give -0.75.
    EXPECT_EQ(in.axis("Horizontal"), -1);
    dev.release(Key::A);
    dev.clear_axis("Horizontal");
    tick();
    EXPECT_EQ(in.axis("Horizontal"), 0);
}

TEST_F(InputTest, FireButtonsFromKeysAndMouse) {
    // Fire1: Ctrl or the left mouse button; Fire2: Alt or the right one.
    dev.press(Key::Ctrl);
    tick();
    EXPECT_TRUE(in.button("Fire1") && in.button_down("Fire1"));
    EXPECT_FALSE(in.button("Fire2"));
    dev.press(MouseButton::Left);  // a second source while already held: no new press
    tick();
    EXPECT_TRUE(in.button("Fire1"));
    // A button's edges follow its combined state. Ctrl or the mouse held it in both ticks, so
    // there is no new press.
    EXPECT_FALSE(in.button_down("Fire1"));
    dev.release(Key::Ctrl);  // still held by the mouse
    tick();
    EXPECT_TRUE(in.button("Fire1"));
    EXPECT_FALSE(in.button_up("Fire1"));
    dev.release(MouseButton::Left);
    tick();
    EXPECT_FALSE(in.button("Fire1"));
    EXPECT_TRUE(in.button_up("Fire1"));
    tick();
    EXPECT_FALSE(in.button_up("Fire1"));

    dev.click(MouseButton::Right);  // down and up before one tick
    tick();
    // Both events fell between two ticks, so the tick reports both edges although the button is
    // already up.
    EXPECT_TRUE(in.button_down("Fire2") && in.button_up("Fire2"));
    EXPECT_FALSE(in.button("Fire2"));
    EXPECT_TRUE(in.mouse_button_down(MouseButton::Right));
    dev.press(Key::Alt);
    tick();
    EXPECT_TRUE(in.button_down("Fire2"));
}

TEST_F(InputTest, RegisteredAndDeviceNames) {
    // E stands in the second key list, the positive side, so it reads as +1 below.
    in.define_axis("Strafe", {{Key::Q}, {Key::E}, input::AxisBinding::Motion::None});
    in.define_button("Jump", {{Key::Space}, {}});
    dev.press(Key::E);
    dev.press(Key::Space);
    // "Throttle" and "Btn_Attack" were never defined on the service; that the device reports them
    // is enough to make the names readable.
    dev.set_axis("Throttle", 0.5f);
    dev.set_button("Btn_Attack", true);  // an on-screen button
    tick();
    EXPECT_EQ(in.axis("Strafe"), 1);
    EXPECT_TRUE(in.button_down("Jump"));
    EXPECT_FLOAT_EQ(in.axis("Throttle"), 0.5f);
    EXPECT_TRUE(in.button_down("Btn_Attack"));
    dev.set_button("Btn_Attack", false);
    tick();
    EXPECT_TRUE(in.button_up("Btn_Attack"));
    EXPECT_FALSE(in.button("Btn_Attack"));
}

TEST_F(InputTest, UnknownNamesReadAsZeroAndLogOnce) {
    log::Capture cap;
    log::set_quiet(true);
    // Six reads of unknown names in three rounds must leave just two log lines, so repeats from a
    // frame loop cannot flood the log.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in.axis("Nope"), 0);
        EXPECT_FALSE(in.button_down("Nope"));
    }
    log::set_quiet(false);
    EXPECT_EQ(cap.lines().size(), 2u);  // one for the axis, one for the button
}

TEST_F(InputTest, MouseAxesFollowPointerMotionAndWheel) {
    dev.move_pointer({100, 100});
    tick();
    EXPECT_EQ(in.axis("Mouse X"), 0);  // nothing to compare with yet
    EXPECT_EQ(in.pointer_position(), Vec2(100, 100));
    dev.move_pointer({130, 80});
    dev.scroll(1);
    dev.scroll(0.5f);
    tick();
    // Motion is the difference between two ticks: 130 - 100 = 30 across and 80 - 100 = -20 for y,
    // each times the sensitivity. The two scroll steps add up to 1 + 0.5 = 1.5 without that
    // factor.
    EXPECT_FLOAT_EQ(in.axis("Mouse X"), 30 * in.mouse_sensitivity);
    EXPECT_FLOAT_EQ(in.axis("Mouse Y"), -20 * in.mouse_sensitivity);
    EXPECT_FLOAT_EQ(in.axis("Mouse ScrollWheel"), 1.5f);
    // Nothing moves before this tick, so the motion and wheel axes must drop back to 0 instead of
    // keeping their last value.
    tick();
    EXPECT_EQ(in.axis("Mouse X"), 0);
    EXPECT_EQ(in.axis("Mouse ScrollWheel"), 0);
    dev.remove_pointer();
    tick();
    EXPECT_FALSE(in.has_pointer());
    EXPECT_EQ(in.pointer_position(), Vec2(130, 80));  // last seen
    dev.move_pointer({0, 0});                         // reappearing is not a jump
    tick();
    // Compared with the last seen position, this would have read as a move of -130.
    EXPECT_EQ(in.axis("Mouse X"), 0);
    dev.set_axis("Mouse X", 2.0f);  // a locked pointer reports raw motion instead
    tick();
    // A value set on the device is passed on as it is, without the mouse sensitivity.
    EXPECT_EQ(in.axis("Mouse X"), 2.0f);
}

TEST_F(InputTest, TouchPhasesPerTick) {
    // Writes the touches of the current tick as text such as "1:Moved 2:Began ", in list order.
    // The names are indexed by the phase's numeric value, so they must stay in the order of the
    // enum.
    auto phases = [&] {
        std::string s;
        for (const auto& t : in.touches()) {
            static const char* names[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};
            s += std::to_string(t.id) + ":" + names[static_cast<int>(t.phase)] + " ";
        }
        return s;
    };
    dev.touch_down(1, {10, 10});
    tick();
    EXPECT_EQ(phases(), "1:Began ");
    tick();
    EXPECT_EQ(phases(), "1:Stationary ");
    dev.touch_move(1, {12, 10});
    dev.touch_down(2, {50, 50});
    tick();
    EXPECT_EQ(phases(), "1:Moved 2:Began ");
    EXPECT_EQ(in.touches()[0].position, Vec2(12, 10));
    dev.touch_up(1);
    dev.touch_cancel(2);
    tick();
    EXPECT_EQ(phases(), "1:Ended 2:Canceled ");
    // An ended or cancelled touch is listed for one tick and is gone in the next.
    tick();
    EXPECT_EQ(phases(), "");
    // A touch that begins and ends between two ticks still shows both phases, one per tick.
    dev.touch_down(3, {1, 1});
    dev.touch_up(3);
    tick();
    EXPECT_EQ(phases(), "3:Began ");
    dev.touch_down(3, {2, 2});  // the id is free again once the old touch ended
    tick();
    // The end of the old touch was held back for this tick, so two entries share id 3, with the
    // ended one first. Code that looks touches up by id has to expect this.
    EXPECT_EQ(phases(), "3:Ended 3:Began ");
    dev.touch_up(3);
    tick();
    EXPECT_EQ(phases(), "3:Ended ");
}

TEST_F(InputTest, NewBackendStartsWithNothingHeld) {
    dev.press(Key::D);
    dev.press(MouseButton::Left);
    tick();
    ASSERT_EQ(in.axis("Horizontal"), 1);
    // `dev` belongs to the backend that is being replaced, so the test goes on with `fresh`.
    auto& fresh = in.use_scripted();
    // Read without a tick in between: the old state must vanish at once.
    EXPECT_EQ(in.axis("Horizontal"), 0);
    EXPECT_FALSE(in.button("Fire1"));
    tick();
    // Dropping a held key through a change of backend is not a release, so there must be no key_up
    // edge either.
    EXPECT_FALSE(in.key(Key::D) || in.key_up(Key::D));
    fresh.press(Key::D);
    tick();
    EXPECT_TRUE(in.key_down(Key::D));
}

TEST(KeyNames, RoundTripAndReject) {
    std::set<std::string> seen;
    // Casting each index to Key relies on the enum running from 0 to kKeyCount - 1 without gaps.
    for (size_t i = 0; i < input::kKeyCount; ++i) {
        auto k = static_cast<Key>(i);
        std::string name(input::key_name(k));
        // insert reports false for a name already in the set, so two keys with the same name fail
        // here.
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_EQ(input::key_from_name(name), k) << name;
    }
    // Lookup ignores case and takes "9" for Digit9, but a shortened name such as "spac" finds
    // nothing.
    EXPECT_EQ(input::key_from_name("SPACE"), Key::Space);
    EXPECT_EQ(input::key_from_name("9"), Key::Digit9);
    EXPECT_EQ(input::key_from_name("spac"), std::nullopt);
    EXPECT_EQ(input::key_from_name(""), std::nullopt);
}
