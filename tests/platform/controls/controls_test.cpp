/*
 * Drives on-screen joysticks and buttons with made-up pointer input and checks what game code
 * reads back by control name. A Pad builds the panel and feeds its own pointer list to the event
 * system. A test sets that list, ticks the runtime, and then asks the Controls service for axes,
 * distance, held state and edges. Control state carries over from tick to tick, so the order of
 * pointer changes and ticks is part of each test.
 */
#include <gtest/gtest.h>

#include "platform/controls/build.h"
#include "platform/controls/controls.h"
#include "platform/controls/joystick.h"
#include "platform/controls/touch_button.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/event_system.h"

using namespace quellmir;
using namespace quellmir::platform;
using namespace quellmir::platform::controls;
namespace b = quellmir::platform::ui::build;

namespace {

// A touch panel with the two joysticks and a jump button, on a 1280 x 720 screen.
// "Move" is centred at (200, 200), "Atk" at (1080, 200), both 200 across; "Jump" at (1080, 500).
struct Pad {
    Runtime rt;
    ui::FrameInput in;
    Object* panel = nullptr;

    Pad() {
        Runtime::Scope s(rt);
        Object& canvas = b::canvas(rt, "Canvas");
        panel = &b::node(canvas, "Panel_Touch");
        // Offsets count from the anchored corner, so -200 from the right edge of a 1280 wide
        // screen gives x = 1280 - 200 = 1080.
        make_joystick(*panel, "Move", b::kBottomLeft, {200, 200}, 200);
        make_joystick(*panel, "Atk", b::kBottomRight, {-200, 200}, 200);
        make_touch_button(*panel, "Jump", "Jump", b::kBottomRight, {-200, 500}, {100, 100});
        // The source returns a copy of `in` when it is asked, so a change to pad.in counts from
        // the next tick. It captures `this`, so a Pad has to stay where it was built.
        rt.service<ui::EventSystem>().set_input_source([this](Runtime&) { return in; });
    }
    Controls& c() { return rt.service<Controls>(); }
    void tick() { rt.tick(1.0 / 60); }
};

}  // namespace

TEST(Controls, DistanceFromTheCentreRunsFromZeroToOne) {
    struct Case {
        Vec2 push;  // from the centre, in radii
        float distance;
        // The axes expected once the push has been cut to the rim: {3, 4} has length 5, so it
        // reads as distance 1 and axes 3/5 and 4/5.
        Vec2 axes;
    } cases[] = {
        {{0, 0}, 0, {0, 0}},
        {{0.5f, 0}, 0.5f, {0.5f, 0}},
        {{0, -0.8f}, 0.8f, {0, -0.8f}},
        {{0, 0.81f}, 0.81f, {0, 0.81f}},
        {{0.6f, 0.8f}, 1, {0.6f, 0.8f}},
        {{3, 4}, 1, {0.6f, 0.8f}},
    };
    for (auto& k : cases) {
        Pad pad;
        Runtime::Scope s(pad.rt);
        pad.in.pointers = {{0, {200, 200}, true}};  // lands in the centre, then pushes
        pad.tick();
        // One radius is 100 because the stick is 200 across, so a push of {0.5, 0} puts the finger
        // at (250, 200). It keeps pointer id 0, which makes this a drag of the same finger and not
        // a new touch.
        pad.in.pointers = {{0, Vec2(200, 200) + k.push * 100.0f, true}};
        pad.tick();
        EXPECT_TRUE(pad.c().touched("Move"));
        EXPECT_NEAR(pad.c().distance("Move"), k.distance, 1e-4) << k.push.x << "," << k.push.y;
        EXPECT_NEAR(pad.c().horizontal("Move"), k.axes.x, 1e-4);
        EXPECT_NEAR(pad.c().vertical("Move"), k.axes.y, 1e-4);
    }
}

TEST(Controls, TwoJoysticksFollowTwoFingers) {
    Pad pad;
    Runtime::Scope s(pad.rt);
    pad.in.pointers = {{0, {250, 200}, true}, {1, {1080, 150}, true}};
    pad.tick();
    // The finger is 50 right of the centre and the radius is 100, hence 0.5. The other finger is
    // 50 below its own centre, hence -0.5.
    EXPECT_NEAR(pad.c().horizontal("Move"), 0.5f, 1e-4);
    EXPECT_NEAR(pad.c().vertical("Atk"), -0.5f, 1e-4);

    // The move finger slides far outside its base: the stick stays with it, pushed to the rim.
    pad.in.pointers = {{0, {600, 200}, true}, {1, {1080, 150}, true}};
    pad.tick();
    EXPECT_NEAR(pad.c().horizontal("Move"), 1.0f, 1e-4);
    EXPECT_NEAR(pad.c().distance("Move"), 1.0f, 1e-4);

    // A third finger landing on the move stick does not take it over.
    pad.in.pointers = {{0, {600, 200}, true}, {1, {1080, 150}, true}, {2, {200, 150}, true}};
    pad.tick();
    // Finger 2 sits straight below the centre and would give a horizontal of 0, so a reading of 1
    // shows that finger 0 still owns the stick.
    EXPECT_NEAR(pad.c().horizontal("Move"), 1.0f, 1e-4);

    // Only finger 1 lifts. Its stick must fall back to zero without disturbing the one held by
    // finger 0.
    pad.in.pointers = {{0, {600, 200}, true}, {1, {1080, 150}, false}, {2, {200, 150}, true}};
    pad.tick();
    EXPECT_FALSE(pad.c().touched("Atk"));
    EXPECT_EQ(pad.c().axes("Atk"), Vec2(0, 0));
    EXPECT_TRUE(pad.c().touched("Move"));
}

TEST(Controls, ButtonsAreHeldAndWentDownInOneTickOnly) {
    Pad pad;
    Runtime::Scope s(pad.rt);
    // The mouse drives the controls too.
    pad.in.pointers = {{ui::kMousePointer, {1080, 500}, true}};
    pad.tick();
    EXPECT_TRUE(pad.c().held("Jump"));
    EXPECT_TRUE(pad.c().went_down("Jump"));
    pad.in.pointers = {{ui::kMousePointer, {700, 400}, true}};  // slides off and stays down
    pad.tick();
    EXPECT_TRUE(pad.c().held("Jump"));
    EXPECT_FALSE(pad.c().went_down("Jump"));
    pad.in.pointers = {{ui::kMousePointer, {700, 400}, false}};
    pad.tick();
    EXPECT_FALSE(pad.c().held("Jump"));
    EXPECT_TRUE(pad.c().went_up("Jump"));
    // The input is unchanged here, so this extra tick shows that the release edge lasts for a
    // single tick.
    pad.tick();
    EXPECT_FALSE(pad.c().went_up("Jump"));
}

TEST(Controls, DisabledControlsReadIdleAndHiddenOnesCanBeEnabled) {
    Pad pad;
    Runtime::Scope s(pad.rt);
    pad.in.pointers = {{0, {1080, 500}, true}, {1, {250, 200}, true}};
    pad.tick();
    // No tick follows the two disable calls: the controls must read idle at once, even though both
    // fingers are still down.
    pad.c().disable("Jump");
    pad.c().disable("Move");
    EXPECT_FALSE(pad.c().held("Jump"));
    EXPECT_FALSE(pad.c().touched("Move"));
    EXPECT_EQ(pad.c().axes("Move"), Vec2(0, 0));
    EXPECT_FALSE(pad.c().is_enabled("Move"));

    // A hidden panel hides its controls, but they are still found by name.
    pad.in.pointers = {};
    pad.tick();
    pad.panel->set_active(false);
    // Enabling works while the panel is inactive, but being enabled is not being pressed, so held
    // stays false.
    pad.c().enable("Jump");
    EXPECT_TRUE(pad.c().is_enabled("Jump"));
    EXPECT_FALSE(pad.c().held("Jump"));
    pad.panel->set_active(true);
    // All pointers were lifted before the panel was hidden, so this is a fresh landing and must
    // give a press edge.
    pad.in.pointers = {{0, {1080, 500}, true}};
    pad.tick();
    EXPECT_TRUE(pad.c().went_down("Jump"));
}

TEST(Controls, AnUnknownNameReadsIdleAndIsLoggedOnce) {
    Pad pad;
    Runtime::Scope s(pad.rt);
    log::Capture cap;
    log::set_quiet(true);
    EXPECT_FALSE(pad.c().held("Fly"));
    EXPECT_FALSE(pad.c().went_down("Fly"));
    pad.c().enable("Fly");
    log::set_quiet(false);
    // Three calls used the unknown name, yet one line is expected. The capture still receives it
    // while logging is quiet.
    EXPECT_EQ(cap.count("controls: no on-screen control named 'Fly'; it reads as idle"), 1u);
}
