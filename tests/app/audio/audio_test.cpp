/*
 * Checks the game's sound from raw samples up to the audio service. The synth tests treat clips as
 * plain 16-bit data and measure loudness, head room, repeatability and loop seams, then confirm
 * that the content names only clips that can be made. The loopback tests render by hand into a
 * float buffer and judge what was heard by its energy, so sound advances with render_loopback and
 * not with the clock; they skip where OpenAL has no loopback device. The last test reaches the
 * same mixer through the runtime's Audio service, which needs ticks as well as renders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <cstdlib>
#include <vector>

#include "app/audio/openal_audio.h"
#include "app/audio/openal_backend.h"
#include "app/audio/synth.h"
#include "content/game_content.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_source.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "weapons/Play_SoundTool.h"

using namespace quellmir;
using namespace quellmir::app::audio;

namespace {

// Tests never open a real sound card: OpenAL's null driver plays in silence.
const int kNullDriver = setenv("ALSOFT_DRIVERS", "null", 0);

// Root mean square of samples [from, to) as a share of full scale, so a constant 16384 gives 0.5.
// The end is clamped to the clip, and an empty range gives 0 instead of dividing by zero.
double rms(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) / 32768.0 : 0;
}

// A plain sum of squares, not an average: it grows with the buffer's length, so compare only
// renders of equal size.
double energy(const std::vector<float>& v) {
    double e = 0;
    for (float x : v) e += double(x) * x;
    return e;
}

}  // namespace

TEST(Synth, EveryClipTheGameNamesIsMadeAndAudible) {
    const char* names[] = {clips::kFootstep,     clips::kToolHit,    clips::kShot,        clips::kZombieGrowl,
                           clips::kNightAmbience, clips::kDayAmbience, clips::kEngineStart, clips::kEngineRoll,
                           clips::kEngineStop,   clips::kBoost,      clips::kCarHit};
    auto all = synthesise_all();
    // The counts must match, so a clip added to the synth fails here until it is listed above and
    // gets the checks below.
    ASSERT_EQ(all.size(), std::size(names));
    for (const char* n : names) {
        Clip c = synthesise(n);
        ASSERT_FALSE(c.samples.empty()) << n;
        EXPECT_GT(c.seconds(), 0.1) << n;
        EXPECT_LT(c.seconds(), 10.0) << n;
        EXPECT_GT(rms(c.samples), 0.03) << n << " is nearly silent";
        int peak = 0;
        for (int16_t v : c.samples) peak = std::max(peak, std::abs(int(v)));
        // 26300 of 32768 is about 0.8 of full scale, which leaves room for several voices to be
        // mixed.
        EXPECT_LE(peak, 26300) << n << " leaves no head room";
        // A second synthesis must match sample for sample, so any noise in a clip has to come from
        // a repeatable source.
        EXPECT_EQ(c.samples, synthesise(n).samples) << n << " differs between runs";
        if (c.loop) {
            // The seam of a loop steps no further than the sound itself does between samples.
            int max_step = 0;
            // The largest jump between neighbours sets the limit for the jump from the last sample
            // back to the first, which a loop plays as neighbours too.
            for (size_t i = 1; i < c.samples.size(); ++i)
                max_step = std::max(max_step, std::abs(int(c.samples[i]) - int(c.samples[i - 1])));
            EXPECT_LE(std::abs(int(c.samples.back()) - int(c.samples.front())), max_step) << n;
        } else {
            // A one-shot ends quiet instead of stopping mid-sound with a click.
            EXPECT_LT(rms(c.samples, c.samples.size() - 44), 0.02) << n;
        }
    }
    EXPECT_TRUE(synthesise("no_such_clip").samples.empty());
}

// The content names its sounds on the templates and scene objects that play them (a source's
// own clip, or the clips a player's sound component plays through its source): each name must
// be one the client synthesises, or the game would be silent there.
TEST(Synth, EveryClipTheContentNamesIsMade) {
    platform::log::set_quiet(true);
    content::define_game_content();
    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope(rt);
    rt.install(std::make_unique<platform::prefs::Prefs>());
    std::set<std::string> named;
    // Gathers clip names from an object and everything below it; the set keeps a name once however
    // many sources share it.
    auto collect = [&](const platform::scene::Object& o, const std::string& where) {
        for (auto* src : o.get_all_in_children<platform::audio::AudioSource>(true))
            if (!src->clip.empty()) named.insert(src->clip);
        for (auto* player : o.get_all_in_children<Play_SoundTool>(true)) {
            EXPECT_GE(player->sound_footstop.size(), 4u) << where;
            for (const std::string& c : player->sound_footstop) named.insert(c);
            named.insert(player->sound_tool);
            EXPECT_TRUE(player->audio) << where << ": footsteps with no source to play them";
        }
    };
    for (const std::string& path : platform::scene::template_paths())
        if (auto* tpl = rt.load(path)) collect(*tpl, path);
    rt.load_scene_now("rm_game");
    // Starts from the roots only, because collect walks down to the children by itself.
    for (auto* o : rt.objects())
        if (!o->parent()) collect(*o, o->name);
    // An empty set would let the loop below pass without checking a single clip.
    ASSERT_FALSE(named.empty()) << "the content plays no sounds at all";
    for (const std::string& n : named) EXPECT_FALSE(synthesise(n).samples.empty()) << "'" << n << "'";
    platform::log::set_quiet(false);
}

TEST(OpenAl, PlaysAtTheListenerAndFollowsTheMasterVolume) {
    OpenAlAudio a;
    if (!a.open_loopback()) GTEST_SKIP() << "no loopback device in this OpenAL";
    a.set_listener({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    // Two floats, left and right, for each of the 4410 frames in a render.
    std::vector<float> buf(2 * 4410);

    a.render_loopback(buf.data(), 4410);
    EXPECT_EQ(energy(buf), 0.0) << "sound before anything played";

    a.play_at(clips::kShot, {0, 0, 2});
    a.render_loopback(buf.data(), 4410);
    // The yardstick for the muted render below, which has the same length and plays the same clip
    // from the same place.
    double loud = energy(buf);
    EXPECT_GT(loud, 1.0);

    a.set_master_volume(0.0f);
    a.render_loopback(buf.data(), 4410);  // the mixer eases gain changes in; let it settle
    a.render_loopback(buf.data(), 4410);
    a.play_at(clips::kShot, {0, 0, 2});
    a.render_loopback(buf.data(), 4410);
    // A ten-thousandth of the energy is a hundredth of the amplitude, so a faint remainder of the
    // gain change is allowed.
    EXPECT_LT(energy(buf), loud * 1e-4);
    a.set_master_volume(std::nanf(""));  // a broken preference value reads as full volume
    EXPECT_FLOAT_EQ(a.master_volume(), 1.0f);

    a.play_at("no_such_clip", {0, 0, 0});  // plays nothing, breaks nothing
    // Audible only because the NaN above put the master volume back to 1; a result of 0 would mean
    // that no voice was started.
    auto v = a.start_loop(clips::kEngineRoll, {0, 0, 3}, 1.0f, 1.3f);
    ASSERT_NE(v, 0u);
    a.render_loopback(buf.data(), 4410);
    EXPECT_TRUE(a.playing(v));
    EXPECT_GT(energy(buf), 0.5);
    a.stop(v);
    EXPECT_FALSE(a.playing(v));
    a.stop(v);  // twice is fine
}

TEST(OpenAl, PositionsAreLeftHanded) {
    OpenAlAudio a;
    if (!a.open_loopback()) GTEST_SKIP() << "no loopback device in this OpenAL";
    a.set_listener({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    // OpenAL's own axes are right-handed: passed on unchanged, this position would be heard on the
    // left.
    a.play_at(clips::kToolHit, {5, 0, 0});  // +x is to the right of a listener looking along +z
    std::vector<float> buf(2 * 2205);
    a.render_loopback(buf.data(), 2205);
    double left = 0, right = 0;
    // Samples alternate left and right, so each pass takes one frame.
    for (size_t i = 0; i + 1 < buf.size(); i += 2) {
        left += double(buf[i]) * buf[i];
        right += double(buf[i + 1]) * buf[i + 1];
    }
    EXPECT_GT(right, left * 1.5);
}

TEST(OpenAl, WithoutADeviceItRunsSilentAndSaysSoOnce) {
    // Capturing starts before open, which is the call expected to log the line.
    platform::log::Capture cap;
    OpenAlAudio a;
    EXPECT_FALSE(a.open("no such sound device"));
    EXPECT_TRUE(a.silent());
    EXPECT_EQ(cap.count("audio: no sound device; the game runs silent"), 1u);
    // Without a device the calls must still be harmless: a loop gives the null voice 0, and the
    // volume is remembered though nothing sounds.
    a.play_at(clips::kShot, {0, 0, 0});
    EXPECT_EQ(a.start_loop(clips::kEngineRoll, {0, 0, 0}), 0u);
    a.set_master_volume(0.5f);
    EXPECT_FLOAT_EQ(a.master_volume(), 0.5f);
}

TEST(OpenAl, TheGamesAudioServicePlaysThroughIt) {
    // Declared before the runtime, so it is destroyed after it and outlives the backend that plays
    // through it.
    OpenAlAudio al;
    if (!al.open_loopback()) GTEST_SKIP() << "no loopback device in this OpenAL";
    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope(rt);
    auto& audio = rt.service<platform::audio::Audio>();
    audio.set_backend(std::make_unique<OpenAlBackend>(al));
    auto& cam = rt.create("Camera");
    cam.set_tag("MainCamera");
    cam.add<platform::scene::Camera>();
    auto& car = rt.create("Car");
    car.set_local_position({0, 0, 3});
    auto& engine = car.add<platform::audio::AudioSource>();
    engine.clip = clips::kEngineRoll;
    engine.loop = true;
    engine.play_on_start = true;
    std::vector<float> buf(2 * 2205);
    for (int i = 0; i < 3; ++i) rt.tick(1.0 / 60);
    EXPECT_TRUE(engine.is_playing());
    al.render_loopback(buf.data(), 2205);
    EXPECT_GT(energy(buf), 0.5);

    // Set on the service this time, not on the mixer, so the value has to travel through the
    // backend.
    audio.set_master_volume(0);
    for (int i = 0; i < 3; ++i) {
        rt.tick(1.0 / 60);
        al.render_loopback(buf.data(), 2205);  // the mixer eases the gain down
    }
    al.render_loopback(buf.data(), 2205);
    EXPECT_LT(energy(buf), 1e-3);

    engine.stop();
    EXPECT_FALSE(engine.is_playing());
    // A one-off voice is freed once it has played out.
    audio.set_master_volume(1);
    auto& hit = car.add<platform::audio::AudioSource>();
    hit.clip = clips::kToolHit;
    hit.play();
    EXPECT_TRUE(hit.is_playing());
    // A loopback voice advances only as it is rendered: the 30 ticks alone make just 0.5 s of game
    // time. Each tick follows a render so that the service can see the voice's progress.
    for (int i = 0; i < 30; ++i) {
        al.render_loopback(buf.data(), 2205);  // 3 s of mixing: the clip is over
        rt.tick(1.0 / 60);
    }
    EXPECT_FALSE(hit.is_playing());
}
