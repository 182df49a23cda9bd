#include "app/render/sky.h"

#include <algorithm>

namespace quellmir::app::render {
namespace {

float smooth(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

constexpr Vec3 kNightZenith{0.010f, 0.014f, 0.040f};
constexpr Vec3 kNightHorizon{0.035f, 0.045f, 0.090f};
constexpr Vec3 kDayZenith{0.30f, 0.55f, 0.92f};
constexpr Vec3 kDeepZenith{0.17f, 0.38f, 0.82f};
constexpr Vec3 kDayHorizon{0.74f, 0.85f, 0.96f};
constexpr Vec3 kHazyHorizon{0.86f, 0.84f, 0.78f};
constexpr Vec3 kMoonAmbient{0.030f, 0.036f, 0.060f};

}  // namespace

SkyLook sky_look(float thickness, float sun_intensity, Vec3 sun_color) {
    float t = std::max(thickness, 0.0f);
    float day = smooth(0.0f, 1.1f, t);        // how much daylight the atmosphere scatters
    float deep = std::clamp((t - 1.0f) / 1.4f, 0.0f, 1.0f);  // thick air: deeper blue, hazier rim
    float sun = std::clamp(sun_intensity, 0.0f, 1.0f);
    // The light's own fade dims the sky too, so dusk reads even before the air thins.
    float lit = day * (0.35f + 0.65f * sun);

    SkyLook s;
    Vec3 zen_day = glm::mix(kDayZenith, kDeepZenith, deep);
    Vec3 hor_day = glm::mix(kDayHorizon, kHazyHorizon, deep * 0.6f);
    // Twilight: a warm band on the horizon while the day is half gone.
    float twilight = day * (1 - day) * 4 * 0.35f;
    s.zenith = glm::mix(kNightZenith, zen_day, lit);
    s.horizon = glm::mix(kNightHorizon, hor_day, lit) + twilight * Vec3(0.45f, 0.18f, 0.02f);
    s.ground = s.horizon * 0.55f + Vec3(0.03f, 0.025f, 0.02f) * lit;
    s.sun_disc = sun_color * (sun * (0.4f + 0.6f * day)) * 3.0f;
    s.stars = 1.0f - smooth(0.0f, 0.5f, t);
    return s;
}

SceneLight scene_light(float sun_intensity, Vec3 sun_color, float ambient_intensity, const SkyLook& sky) {
    SceneLight l;
    // Intensities are read as a square: dusk fades them by a fixed step per frame, so a slow
    // device ends the dusk with a quarter of the light left, and a quarter must already look like
    // night. A full day (1) is unchanged.
    float sun = std::max(sun_intensity, 0.0f);
    l.sun_color = sun_color * (sun * sun) * 0.85f;
    float a = std::max(ambient_intensity, 0.0f);
    a *= a;
    Vec3 sky_tone = glm::mix(sky.zenith, sky.horizon, 0.5f);
    // Ambient follows the intensity setting first and the sky's tint second: the sky at night is
    // nearly black, but a scene author who keeps ambient at 1 means a lit world.
    l.ambient_sky = a * glm::mix(Vec3(0.42f, 0.46f, 0.55f), sky_tone, 0.4f) + kMoonAmbient;
    l.ambient_ground = a * Vec3(0.24f, 0.22f, 0.19f) + kMoonAmbient * 0.5f;
    return l;
}

}  // namespace quellmir::app::render
