// The look pad: a finger's drag turns the camera on touch devices, a tap does not, and the
// pad means nothing to a desktop's camera.
#include "player/BtnLookPad.h"

#include <gtest/gtest.h>

#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "player/OrbitCameraRig.h"
#include "player/camera_input.h"

using namespace quellmir;
using namespace quellmir::platform;

namespace {

// One physics step per frame, so the pad's per-step speed and the per-frame input line up.
constexpr double kFrame = 0.02;

struct PadScene {
    Runtime rt;
    input::ScriptedInput* dev = nullptr;
    BtnLookPad* pad = nullptr;
    OrbitCameraRig* rig = nullptr;

    explicit PadScene(bool phone) {
        Runtime::Scope s(rt);
        dev = &rt.service<input::Input>().use_scripted();
        rt.service<hud::HudServices>().phone = phone;
        Runtime::Batch batch(rt);
        rt.create("HUD").add<UI_Player>();
        Object& canvas = ui::build::canvas(rt, "Canvas");
        auto& area = ui::build::image(canvas, "LookPad", ui::build::kClear);
        ui::build::stretch(area.object());
        pad = &area.object().add<BtnLookPad>();

        Object& root = rt.create("CameraRig");
        Object& pivot = rt.create("Pivot", &root);
        Object& cam = rt.create("Main Camera", &pivot);
        cam.set_tag("MainCamera");
        cam.set_local_position({0, 0, -3});
        cam.add<Camera>();
        rig = &root.add<OrbitCameraRig>();
        rig->m_AutoTargetPlayer = false;
        rig->m_TurnSmoothing = 1000;
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) rt.tick(kFrame);
    }
};

TEST(BtnLookPad, ADragTurnsTheCameraByThePixelsMoved) {
    PadScene s(true);
    s.tick();
    ASSERT_EQ(BtnLookPad::In(), s.pad);
    s.dev->touch_down(0, {600, 300});
    s.tick();
    EXPECT_TRUE(s.pad->IsPressed());
    // Past the drag threshold, then on: 20 px a frame for three frames after the first.
    float x = 600;
    for (int i = 0; i < 4; ++i) {
        x += 20;
        s.dev->touch_move(0, {x, 300});
        s.tick();
    }
    EXPECT_NEAR(s.pad->touchInput.x, 20 / kFrame, 1e-2f);  // pixels per second
    EXPECT_NEAR(s.pad->LookInput().x, 20, 1e-3f);          // pixels this frame
    // Every pixel of the drag turned the camera: 80 px at 2 degrees' worth in radians each,
    // times the turn speed.
    EXPECT_NEAR(s.rig->m_LookAngle, 80 * kTouchLookScale * s.rig->m_TurnSpeed, 1e-3f);

    s.dev->touch_up(0);
    s.tick();
    EXPECT_FALSE(s.pad->IsPressed());
    EXPECT_EQ(s.pad->touchInput, Vec2(0, 0));
    float after = s.rig->m_LookAngle;
    s.tick(5);
    EXPECT_FLOAT_EQ(s.rig->m_LookAngle, after);
}

TEST(BtnLookPad, ATapWithoutDraggingNeverTurns) {
    PadScene s(true);
    s.tick();
    s.dev->touch_down(0, {600, 300});
    s.tick(3);
    s.dev->touch_move(0, {605, 303});  // a finger's tremble, inside the drag threshold
    s.tick(2);
    s.dev->touch_up(0);
    s.tick(3);
    EXPECT_FLOAT_EQ(s.rig->m_LookAngle, 0);
    EXPECT_FLOAT_EQ(s.rig->m_TiltAngle, 0);
    // No drag ended, so the pad still reads as pressed, with nothing to give.
    EXPECT_TRUE(s.pad->IsPressed());
    EXPECT_EQ(s.pad->LookInput(), Vec2(0, 0));
}

TEST(BtnLookPad, OnADesktopThePadDoesNotTurnTheCamera) {
    PadScene s(false);
    s.tick();
    s.dev->touch_down(0, {600, 300});
    s.tick();
    for (float x = 620; x <= 700; x += 20) {
        s.dev->touch_move(0, {x, 300});
        s.tick();
    }
    EXPECT_GT(s.pad->LookInput().x, 0);  // the pad itself still measures the drag
    EXPECT_FLOAT_EQ(s.rig->m_LookAngle, 0);
}

}  // namespace
