#include <gtest/gtest.h>

#include "app/render/sky.h"

using namespace quellmir;
using namespace quellmir::app::render;

namespace {
float lum(Vec3 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
}  // namespace

TEST(Sky, FollowsTheAtmosphereFromNightToDay) {
    const Vec3 white(1);
    // The dusk fade takes thickness 2.4 -> 0 and the sun 1 -> 0; every step must get no brighter.
    float prev_zenith = 1e9f, prev_stars = -1;
    for (int i = 0; i <= 24; ++i) {
        float t = 2.4f - 0.1f * static_cast<float>(i);
        float sun = std::max(0.0f, 1.0f - static_cast<float>(i) / 18.0f);
        SkyLook s = sky_look(t, sun, white);
        EXPECT_LE(lum(s.zenith), prev_zenith + 1e-5f) << "thickness " << t;
        EXPECT_GE(s.stars, prev_stars) << "thickness " << t;
        prev_zenith = lum(s.zenith);
        prev_stars = s.stars;
    }
    SkyLook day = sky_look(2.4f, 1, white), night = sky_look(0, 0, white), clear = sky_look(1, 1, white);
    EXPECT_GT(lum(day.zenith), 0.35f);
    EXPECT_GT(day.zenith.z, day.zenith.x);  // blue
    EXPECT_LT(lum(night.zenith), 0.03f);
    EXPECT_LT(lum(night.horizon), 0.06f);
    EXPECT_FLOAT_EQ(night.stars, 1.0f);
    EXPECT_FLOAT_EQ(day.stars, 0.0f);
    EXPECT_EQ(night.sun_disc, Vec3(0));
    EXPECT_GT(lum(clear.zenith), lum(sky_look(0.5f, 1, white).zenith));
    // Bad settings (negative thickness from a fade that overshot) read as night, not as garbage.
    SkyLook neg = sky_look(-0.003f, -0.001f, white);
    EXPECT_EQ(neg.zenith, night.zenith);
}

TEST(Sky, LightFollowsIntensitiesAndKeepsANightFloor) {
    SkyLook day = sky_look(2.4f, 1, Vec3(1));
    SkyLook night = sky_look(0, 0, Vec3(1));
    SceneLight lit = scene_light(1, Vec3(1), 1, day);
    SceneLight dark = scene_light(0, Vec3(1), 0, night);
    EXPECT_GT(lum(lit.sun_color), 0.5f);
    EXPECT_EQ(dark.sun_color, Vec3(0));
    EXPECT_GT(lum(lit.ambient_sky), 4 * lum(dark.ambient_sky));
    EXPECT_GT(lum(dark.ambient_sky), 0.0f);  // shapes stay visible against the night sky
    EXPECT_LT(lum(dark.ambient_sky), 0.06f);
    SceneLight half = scene_light(0.5f, Vec3(1), 0.5f, day);
    EXPECT_NEAR(lum(half.sun_color), 0.25f * lum(lit.sun_color), 1e-4f);
    // A dusk at 15 frames a second leaves a quarter of every intensity when the clock runs out:
    // the world must be lit little more than by the night's floor.
    SkyLook late = sky_look(2.4f - 0.003f * 750, 0.25f, Vec3(1));
    SceneLight quarter = scene_light(0.25f, Vec3(1), 0.25f, late);
    EXPECT_LT(lum(quarter.ambient_sky), 2.5f * lum(dark.ambient_sky));
    EXPECT_LT(lum(quarter.sun_color), 0.1f * lum(lit.sun_color));
}
