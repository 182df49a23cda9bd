#pragma once
// The look of the sky and the light it gives, worked out on the CPU once a frame from the render
// settings and the sun, so that the sky shader, the fog and the ambient light agree. Pure maths:
// tests check night, dawn and day without a GL context.
#include "platform/math.h"

namespace quellmir::app::render {

struct SkyLook {
    Vec3 zenith;    // colour straight up
    Vec3 horizon;   // colour at the horizon; also the fog colour
    Vec3 ground;    // colour below the horizon
    Vec3 sun_disc;  // colour of the sun's disc (black when the sun is out)
    float stars = 0;  // 0 by day, 1 on a clear night
};

struct SceneLight {
    Vec3 sun_color;      // light colour times intensity
    Vec3 ambient_sky;    // hemisphere ambient from above
    Vec3 ambient_ground; // and from below
};

// `thickness` is the sky's "_AtmosphereThickness": 0 is the night sky, about 1 a clear day,
// higher a deeper and hazier day (the game's day runs at 2.4). `sun_intensity` dims the disc.
SkyLook sky_look(float thickness, float sun_intensity, Vec3 sun_color);

// Light falling on the world. The sun and ambient intensities count squared (half the setting
// is a quarter of the light), so that a dusk cut short by a low frame rate still reads as
// night. Ambient has a small floor so that a moonless night still shows shapes against the sky.
SceneLight scene_light(float sun_intensity, Vec3 sun_color, float ambient_intensity, const SkyLook& sky);

}  // namespace quellmir::app::render
