// The spinner: -5 degrees about its own vertical axis per physics step, whatever the frame rate.
#include "world/Scr_Rot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/scene/runtime.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;

namespace {

float angle_deg(Vec3 a, Vec3 b) {
    return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0f, 1.0f)) / kDeg2Rad;
}

}  // namespace

TEST(Scr_Rot, TurnsAtTwoHundredFiftyDegreesASecondAtAnyFrameRate) {
    // After 1.1 s (55 steps) a spinner has turned -275 degrees: its forward is +85 degrees off.
    const Vec3 want = forward(euler_deg(0, -275, 0));
    Vec3 seen[3];
    int i = 0;
    for (double fps : {30.0, 60.0, 144.0}) {
        Runtime rt;
        Runtime::Scope scope(rt);
        Object& o = rt.create("Blades");
        o.add<Scr_Rot>();
        const int frames = static_cast<int>(std::lround(1.1 * fps));
        for (int f = 0; f < frames; ++f) rt.tick(1 / fps);
        seen[i] = o.forward();
        // Within one step of the expected turn: a frame-based turn would be far off.
        EXPECT_LE(angle_deg(seen[i], want), 5.01f) << fps;
        EXPECT_NEAR(o.up().y, 1, 1e-5f);
        ++i;
    }
    EXPECT_LE(angle_deg(seen[0], seen[2]), 5.01f);
}

TEST(Scr_Rot, TurnsAboutItsOwnVerticalAxisUnderATiltedParent) {
    Runtime rt;
    Runtime::Scope scope(rt);
    Object& tilted = rt.create("Tilted");
    tilted.set_local_rotation(euler_deg(90, 0, 0));  // the child's vertical axis lies along the ground
    Object& o = rt.create("Blades", &tilted);
    o.add<Scr_Rot>();
    const Vec3 up0 = o.up();
    const Vec3 fw0 = o.forward();
    for (int s = 0; s < 18; ++s) rt.tick(Runtime::kFixedStep);  // 18 steps: -90 degrees
    EXPECT_LE(angle_deg(o.up(), up0), 1e-3f);
    EXPECT_NEAR(angle_deg(o.forward(), fw0), 90, 1e-3f);
}
