/*
 * Checks the bar that floats over another object: when it hides itself, how it turns to the camera
 * and how it shows its value. A small fixture clones the bar from its template under an owner and
 * runs frames up to a chosen game time. The hiding test depends on that timeline, since hides
 * queued by earlier showings stay pending and can end a later one.
 */
#include "hud/UI_HP_Other.h"

#include <gtest/gtest.h>

#include "content/hud_layout.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"

using namespace quellmir;
using namespace quellmir::platform;

namespace {

struct Bar {
    Runtime rt;
    double dt;
    Object* owner = nullptr;
    Object* bar = nullptr;

    explicit Bar(double frame_dt) : dt(frame_dt) {
        Runtime::Scope s(rt);
        content::define_hud_templates();
        owner = &rt.create("Zombie");
        bar = &rt.clone(*rt.load("Canvas_HP"), owner);
    }
    // Runs frames until the game time reaches t (within one frame).
    void run_to(double t) {
        while (rt.time() + dt * 0.5 < t) rt.tick(dt);
    }
};

}  // namespace

TEST(UI_HP_Other, EveryShowingHidesLaterAndEarlierHidesAreNeverCancelled) {
    // The same timeline runs at three frame rates. Checks stand at least 0.05 s away from a hide,
    // more than one 30 fps frame of about 0.033 s.
    for (double fps : {30.0, 60.0, 144.0}) {
        Bar b(1.0 / fps);
        Runtime::Scope s(b.rt);
        ASSERT_NE(b.bar->get<UI_HP_Other>(), nullptr);
        b.run_to(1.5);
        b.bar->set_active(true);  // hit while shown: no new showing
        b.run_to(1.95);
        EXPECT_TRUE(b.bar->active_self()) << fps;
        b.run_to(2.1);
        EXPECT_FALSE(b.bar->active_self()) << "the first-frame hide at the 2-second mark, " << fps;

        b.run_to(3);
        b.bar->set_active(true);  // shown again: its own hide at 8 s, but creation's at 5 s comes first
        b.run_to(4.95);
        EXPECT_TRUE(b.bar->active_self()) << fps;
        b.run_to(5.1);
        EXPECT_FALSE(b.bar->active_self()) << "creation's hide at 5 s, " << fps;

        b.run_to(5.5);
        b.bar->set_active(true);
        b.run_to(7.95);
        EXPECT_TRUE(b.bar->active_self()) << fps;
        b.run_to(8.1);
        EXPECT_FALSE(b.bar->active_self()) << "the 3-second showing's hide at 8 s, " << fps;
        b.run_to(9);
        // This showing would last until 14 s by its own hide. The one queued by the showing at 5.5
        // s falls due five seconds after it, at 10.5 s, and ends it first.
        b.bar->set_active(true);
        b.run_to(10.45);
        EXPECT_TRUE(b.bar->active_self()) << fps;
        b.run_to(10.6);
        EXPECT_FALSE(b.bar->active_self()) << fps;
    }
}

TEST(UI_HP_Other, TurnsToTheMainCameraAfterEachFrame) {
    Bar b(1.0 / 60);
    Runtime::Scope s(b.rt);
    Object& cam = b.rt.create("Main Camera");
    cam.set_tag("MainCamera");
    cam.add<Camera>();
    // The camera is at the bar's own height, so the expected direction is level.
    cam.set_local_position({10, 2.4f, 0});
    b.owner->set_local_position({0, 0, 0});
    b.owner->set_local_rotation(euler_deg(0, 90, 0));  // the owner's turn must not matter
    b.rt.tick(1.0 / 60);
    Vec3 to_cam = glm::normalize(cam.position() - b.bar->position());
    EXPECT_NEAR(glm::dot(b.bar->forward(), to_cam), 1.0f, 1e-4);
    EXPECT_NEAR(b.bar->position().y, 2.4f, 1e-4);  // floats above its owner
    // The owner drives the bar's value; the bar shows it.
    b.bar->get<UI_HP_Other>()->slider_hp->value = 0.25f;
    b.rt.tick(1.0 / 60);
    // The fill's right anchor follows the value directly: 0.25 fills a quarter of the width.
    EXPECT_FLOAT_EQ(ui::rect_of(*b.bar->get<UI_HP_Other>()->slider_hp->fill.get()).anchor_max.x, 0.25f);
}
