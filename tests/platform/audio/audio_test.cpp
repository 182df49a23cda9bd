/*
 * Checks the audio service and its sources through the silent backend, which records volume,
 * listener, one-shots and voices so that the tests can read them back. Each test builds its own
 * Runtime, so clips and voices do not carry over from one to the next. Playback time advances
 * through rt.tick, so lengths are counted in frames of 1/60 s and do not depend on the real clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/audio.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/silent_backend.h"
#include "platform/log/log.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using namespace quellmir::platform;
using namespace quellmir::platform::audio;

TEST(Audio, MasterVolumeIsClampedAndReachesTheBackend) {
    Runtime rt;
    auto& a = rt.service<Audio>();
    struct Case {
        float in, want;
    } cases[] = {{0.3f, 0.3f}, {0, 0}, {1, 1}, {-2, 0}, {7, 1}};
    for (auto& c : cases) {
        a.set_master_volume(c.in);
        EXPECT_FLOAT_EQ(a.master_volume(), c.want);
        EXPECT_FLOAT_EQ(a.silent()->master_volume, c.want);
    }
    log::Capture cap;
    log::set_quiet(true);
    a.set_master_volume(std::nanf(""));
    log::set_quiet(false);
    // NaN has no place in the range to be clamped to, so the volume stays at the 1 left by the
    // last case (7 clamped to 1), and one line is logged.
    EXPECT_FLOAT_EQ(a.master_volume(), 1);
    EXPECT_EQ(cap.lines().size(), 1u);
}

TEST(Audio, OneShotsAreHeardAtTheirPositionAndTheListenerIsTheMainCamera) {
    Runtime rt;
    Runtime::Scope s(rt);
    auto& a = rt.service<Audio>();
    Object& cam = rt.create("Cam");
    cam.set_tag("MainCamera");
    cam.add<Camera>();
    cam.set_local_position({1, 2, 3});
    a.play_one_shot("hit", {5, 0, 5}, 0.5f);
    rt.tick(1.0 / 60);
    ASSERT_EQ(a.silent()->one_shots.size(), 1u);
    EXPECT_EQ(a.silent()->one_shots[0].clip, "hit");
    EXPECT_EQ(a.silent()->one_shots[0].position, Vec3(5, 0, 5));
    EXPECT_EQ(a.silent()->listener, Vec3(1, 2, 3));
}

TEST(AudioSource, PlaysForItsClipLengthOverPitchAndStops) {
    Runtime rt;
    Runtime::Scope s(rt);
    auto& a = rt.service<Audio>();
    a.define_clip("engine", 1.0);
    Object& car = rt.create("Car");
    auto& src = car.add<AudioSource>();
    src.clip = "engine";
    src.pitch = 2;  // twice the speed: half a second
    src.play();
    EXPECT_TRUE(src.is_playing());
    for (int i = 0; i < 27; ++i) rt.tick(1.0 / 60);  // 0.45 s
    EXPECT_TRUE(src.is_playing());
    for (int i = 0; i < 6; ++i) rt.tick(1.0 / 60);  // 0.55 s
    EXPECT_FALSE(src.is_playing());

    src.loop = true;
    src.play();
    // 120 frames are 2 s, four times the half second that ended the same clip without the loop.
    for (int i = 0; i < 120; ++i) rt.tick(1.0 / 60);
    EXPECT_TRUE(src.is_playing());
    car.set_active(false);  // a hidden object falls silent
    EXPECT_FALSE(src.is_playing());
    car.set_active(true);
    src.play();
    src.stop();
    EXPECT_FALSE(src.is_playing());
}

TEST(AudioSource, AVoiceFollowsItsObjectAndAClonePlaysItsOwn) {
    Runtime rt;
    Runtime::Scope s(rt);
    auto& a = rt.service<Audio>();
    Object& car = rt.create("Car");
    auto& src = car.add<AudioSource>();
    src.clip = "engine";
    src.loop = true;
    src.play();
    car.set_local_position({10, 0, 0});
    src.pitch = 1.5f;
    rt.tick(1.0 / 60);
    // Position and pitch were changed after play(), so these values show that the tick passes a
    // source's current state on to a voice already running.
    const VoiceParams* v = a.silent()->voice(src.voice());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->position, Vec3(10, 0, 0));
    EXPECT_FLOAT_EQ(v->pitch, 1.5f);
    Object& copy = rt.clone(car);
    EXPECT_FALSE(copy.get<AudioSource>()->is_playing());
    // If the clone had taken over the original's voice handle, this stop would silence the car as
    // well.
    copy.get<AudioSource>()->stop();  // stopping the copy must not stop the original
    EXPECT_TRUE(src.is_playing());
}
