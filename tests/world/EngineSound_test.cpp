// The engine sound: a start when the handbrake comes off, the rolling loop pitched by speed,
// the stop when the car is parked.
#include <gtest/gtest.h>

#include "platform/audio/audio.h"
#include "platform/audio/audio_source.h"
#include "platform/scene/runtime.h"
#include "world/CarDrive.h"
#include "world/EngineSound.h"

namespace quellmir {
namespace {

using platform::Runtime;

// A car with just a sound source, the driving model and the engine sound. The clip lengths set the
// timing of the tests: 0.5 s for start and stop, 2 s for the loop.
struct Engine {
    Runtime rt;
    CarDrive* drive = nullptr;
    EngineSound* sound = nullptr;
    platform::audio::AudioSource* src = nullptr;

    Engine() {
        Runtime::Scope scope(rt);
        auto& audio = rt.service<platform::audio::Audio>();
        audio.define_clip("start", 0.5);
        audio.define_clip("roll", 2);
        audio.define_clip("stop", 0.5);
        auto& car = rt.create("Car");
        src = &car.add<platform::audio::AudioSource>();
        drive = &car.add<CarDrive>();
        drive->isPlayer = false;
        sound = &car.add<EngineSound>();
        sound->starting = "start";
        sound->rolling = "roll";
        sound->stopping = "stop";
        // Starts the components without any time passing. The clip names have to be set before it,
        // and the parking check can be cancelled only once it has been scheduled.
        rt.tick(0);
        // No player can sit in this car: keep the parking check from applying the handbrake.
        drive->cancel("check_player_dive");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) rt.tick(1.0 / 60);
    }
};

TEST(EngineSound, StartsRollsStopsAndStartsAgain) {
    Engine e;
    e.frames(1);
    EXPECT_EQ(e.src->clip, "start");
    EXPECT_TRUE(e.src->is_playing());
    EXPECT_FLOAT_EQ(e.src->pitch, 1);
    // With the frame above this makes 35 frames, about 0.58 s, just past the 0.5 s start clip.
    e.frames(34);  // the start clip is over
    EXPECT_EQ(e.src->clip, "roll");
    EXPECT_TRUE(e.src->is_playing());

    e.drive->handbrake = true;
    e.frames(1);
    EXPECT_EQ(e.src->clip, "stop");
    // One second is twice the stop clip, enough to show that nothing follows it while the
    // handbrake is on.
    e.frames(60);
    EXPECT_EQ(e.src->clip, "stop") << "a parked engine stays stopped";
    EXPECT_FALSE(e.src->is_playing());

    e.drive->handbrake = false;
    e.frames(1);
    EXPECT_EQ(e.src->clip, "start");
    EXPECT_FLOAT_EQ(e.src->pitch, 1);
}

// Parking during the start neither cuts the clip nor plays the stop. The engine falls silent when
// the clip ends, and on release goes straight to the loop without a second start.
TEST(EngineSound, ParkedWhileStartingWaitsAndRollsWhenReleased) {
    Engine e;
    e.frames(1);
    e.drive->handbrake = true;  // the placement's first parking check
    e.frames(60);
    EXPECT_EQ(e.src->clip, "start");
    EXPECT_FALSE(e.src->is_playing());
    e.drive->handbrake = false;
    e.frames(1);
    EXPECT_EQ(e.src->clip, "roll");
}

// The wanted pitch is 0.7 plus a twentieth of the speed's size, so -40 gives 0.7 + 2 = 2.7:
// reversing sounds like going forward.
TEST(EngineSound, TheRollingPitchEasesTowardTheSpeed) {
    struct Case {
        float speed, want;
    };
    for (Case c : {Case{0, 0.7f}, Case{20, 1.7f}, Case{-40, 2.7f}}) {
        SCOPED_TRACE(c.speed);
        Engine e;
        e.frames(40);
        ASSERT_EQ(e.src->clip, "roll");
        e.drive->speed = c.speed;
        float before = e.src->pitch;
        e.frames(1);
        EXPECT_NEAR(e.src->pitch, before + (c.want - before) * 0.05f, 1e-5);
        // Each frame closes 5% of the gap, so after 400 frames practically nothing of it is left.
        e.frames(400);
        EXPECT_NEAR(e.src->pitch, c.want, 1e-3);
    }
}

}  // namespace
}  // namespace quellmir
