// The plates of the launcher (Trap_UP) and the pusher (Trap_Forwerd): growth per frame along
// their axis, the snap back to the rest scale, and the time it takes at any frame rate.
#include "world/Trap_UP.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/scene/runtime.h"
#include "world/Trap_Forwerd.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;

namespace {

// One plate kind, seen through what the two share.
struct Kind {
    const char* name;
    bool launcher;
    Vec3 rest;
    float limit;
    int axis;  // 1: height, 2: depth
};
const Kind kKinds[] = {{"launcher", true, Trap_UP::kRestScale, Trap_UP::kLimit, 1},
                       {"pusher", false, Trap_Forwerd::kRestScale, Trap_Forwerd::kLimit, 2}};

struct Rig {
    Runtime rt;
    Object* plate = nullptr;
    bool* trap_on = nullptr;

    explicit Rig(const Kind& k) {
        Runtime::Scope scope(rt);
        Object& o = rt.create("Trap");
        plate = &rt.create("Plate", &o);
        plate->set_local_scale(k.rest);
        if (k.launcher) {
            auto& t = o.add<Trap_UP>();
            t.trap = plate;
            trap_on = &t.trap_on;
        } else {
            auto& t = o.add<Trap_Forwerd>();
            t.trap = plate;
            trap_on = &t.trap_on;
        }
        rt.tick(0.01);
    }
};

}  // namespace

TEST(TrapPlates, GrowToTheLimitInAboutTheTimeTheRateGivesThenSnapBackAtAnyFrameRate) {
    for (const Kind& k : kKinds) {
        for (double fps : {30.0, 60.0, 144.0}) {
            Rig rig(k);
            EXPECT_FALSE(*rig.trap_on) << k.name;
            *rig.trap_on = true;
            const double dt = 1 / fps;
            const double want_s = (k.limit - k.rest[k.axis]) / 20;  // 0.135 s for the launcher
            double t = 0;
            while (rig.plate->local_scale()[k.axis] < k.limit && t < 2) {
                rig.rt.tick(dt);
                t += dt;
                // Only the plate's own axis grows.
                EXPECT_EQ(rig.plate->local_scale()[3 - k.axis], 1) << k.name;
            }
            EXPECT_GE(t, want_s - 1e-9) << k.name << " at " << fps;
            EXPECT_LE(t, want_s + dt + 1e-9) << k.name << " at " << fps;
            EXPECT_TRUE(*rig.trap_on);
            rig.rt.tick(dt);
            EXPECT_EQ(rig.plate->local_scale(), k.rest) << k.name << " at " << fps;
            EXPECT_FALSE(*rig.trap_on);
            rig.rt.tick(dt);
            EXPECT_EQ(rig.plate->local_scale(), k.rest) << "a plate at rest stays there";
        }
    }
    EXPECT_NEAR((Trap_UP::kLimit - Trap_UP::kRestScale.y) / Trap_UP::kGrowthPerS, 0.135, 1e-6);
}

TEST(TrapPlates, APlateAtOrPastItsLimitWhenStartedResetsInTheNextFrame) {
    struct Case {
        float along;  // the plate's scale along its axis when started
        bool resets;
    } cases[] = {{0.3f, false}, {2.999f, false}, {3, true}, {3.5f, true}, {12, true}};
    for (const Kind& k : kKinds) {
        for (auto c : cases) {
            float along = c.along * k.limit / 3;  // the same rows for the pusher's limit of 10
            Rig rig(k);
            Vec3 start(2, 2, 2);  // the other axes off their rest value too
            start[k.axis] = along;
            rig.plate->set_local_scale(start);
            *rig.trap_on = true;
            rig.rt.tick(1.0 / 60);
            if (c.resets) {
                EXPECT_EQ(rig.plate->local_scale(), k.rest) << k.name << " " << along;
                EXPECT_FALSE(*rig.trap_on);
            } else {
                EXPECT_NEAR(rig.plate->local_scale()[k.axis], along + 20.0f / 60, 1e-4f)
                    << k.name << " " << along;
                EXPECT_TRUE(*rig.trap_on);
            }
        }
    }
}

TEST(TrapPlates, ATrapWithoutItsPlateDoesNothing) {
    Runtime rt;
    Runtime::Scope scope(rt);
    auto& up = rt.create("Launcher").add<Trap_UP>();
    auto& fw = rt.create("Pusher").add<Trap_Forwerd>();
    up.trap_on = fw.trap_on = true;
    for (int i = 0; i < 30; ++i) rt.tick(1.0 / 60);
    EXPECT_TRUE(up.trap_on);
    EXPECT_TRUE(fw.trap_on);
}
