// The same scene gives bit-identical physics at any frame rate: steps are fixed, and every
// order inside a step follows the order colliders joined the world.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "platform/physics/testing/scenes.h"

namespace quellmir::platform::physics {
namespace {

// Plays one crowded, seeded scene for three simulated seconds at three frame rates and demands the
// same result from each. run_at builds the scene, gives every non-template object a recorder
// writing to one shared log, ticks, then folds poses, velocities and log lines into an Outcome.
// The hash goes byte by byte and depends on order, so a change in the last bit of a float, or two
// contact calls swapped, is enough to fail the test.
struct Outcome {
    uint64_t hash = 1469598103934665603ull;
    uint64_t steps = 0;
    size_t calls = 0;
    void mix(const void* p, size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
    }
    void mix(Vec3 v) { mix(&v, sizeof v); }
    void mix(Quat q) { mix(&q, sizeof q); }
    void mix(const std::string& s) { mix(s.data(), s.size()); }
};

Outcome run_at(double fps, double seconds) {
    scene::Runtime rt(42);
    std::vector<std::string> log;
    testing::RoomCounts counts;
    counts.players = 6;
    counts.bots = 12;
    counts.buildings = 30;
    counts.statics = 40;
    counts.cars = 2;
    counts.size = 60;
    testing::build_room(rt, counts, 5);
    {
        scene::Runtime::Batch batch(rt);
        for (int i = 0; i < 8; ++i) {  // boxes raining onto the room
            auto& o = rt.create("Crate");
            o.set_pose(Vec3(-10.0f + 2.5f * static_cast<float>(i), 6.0f + static_cast<float>(i), 3),
                       euler_deg(10.0f * static_cast<float>(i), 0, 5));
            o.add<Body>().mass = 20;
            o.add<BoxCollider>().size = Vec3(1);
        }
        for (auto* o : rt.objects())
            if (!o->is_template()) o->add<test::Recorder>().log = &log;
    }
    // Rounding keeps a product that lands just under a whole number from losing a frame: 3 s gives
    // 90, 180 or 432 ticks. With 150 steps in 3 s a step is 0.02 s, so a frame at 30 fps is longer
    // than a step and one at 144 fps is shorter.
    int frames = static_cast<int>(std::lround(seconds * fps));
    for (int i = 0; i < frames; ++i) rt.tick(1.0 / fps);
    Outcome out;
    for (auto* o : rt.objects()) {
        out.mix(o->position());
        out.mix(o->rotation());
        if (auto* b = o->get<Body>()) out.mix(b->velocity);
    }
    for (auto& line : log) out.mix(line);
    out.calls = log.size();
    out.steps = World::of(rt).stats().steps;
    return out;
}

TEST(Determinism, SameOutcomeAt30_60And144FramesPerSecond) {
    Outcome a = run_at(30, 3), b = run_at(60, 3), c = run_at(144, 3);
    EXPECT_EQ(a.steps, 150u);
    EXPECT_EQ(b.steps, a.steps);
    EXPECT_EQ(c.steps, a.steps);
    EXPECT_GT(a.calls, 1000u);  // the scene does touch and trigger
    EXPECT_EQ(b.calls, a.calls);
    EXPECT_EQ(c.calls, a.calls);
    EXPECT_EQ(b.hash, a.hash);
    EXPECT_EQ(c.hash, a.hash);
}

}  // namespace
}  // namespace quellmir::platform::physics
