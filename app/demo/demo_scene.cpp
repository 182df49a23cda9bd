#include "app/demo/demo_scene.h"

#include <cmath>

#include "app/demo/fly_camera.h"
#include "models/models.h"
#include "platform/render/mesh_library.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir::app::demo {
namespace {

using platform::render::add_mesh;
using platform::render::HeightField;
using platform::scene::Camera;
using platform::scene::Light;
using platform::scene::Object;
using platform::scene::Runtime;

constexpr float kHalfExtent = 120.0f;
constexpr float kCell = 2.0f;

float hash2(int x, int z) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(z) * 0xd8163841u;
    h = (h ^ (h >> 13)) * 0x85ebca6bu;
    h ^= h >> 16;
    return static_cast<float>(h & 0xffffff) / 16777215.0f;
}

float value_noise(float x, float z) {
    int xi = static_cast<int>(std::floor(x)), zi = static_cast<int>(std::floor(z));
    float tx = x - xi, tz = z - zi;
    tx = tx * tx * (3 - 2 * tx);
    tz = tz * tz * (3 - 2 * tz);
    float a = hash2(xi, zi), b = hash2(xi + 1, zi), c = hash2(xi, zi + 1), d = hash2(xi + 1, zi + 1);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * tz;
}

// Rolling hills with a lake to the south-east of the middle and rising ground at the rim.
float terrain_height(float x, float z) {
    float h = 0;
    float amp = 7.0f, freq = 1.0f / 40.0f;
    for (int o = 0; o < 4; ++o) {
        h += amp * (value_noise(x * freq, z * freq) - 0.5f);
        amp *= 0.45f;
        freq *= 2.1f;
    }
    float lake = std::exp(-((x - 28) * (x - 28) + (z - 30) * (z - 30)) / (2 * 18.0f * 18.0f));
    float rim = std::max(0.0f, std::max(std::abs(x), std::abs(z)) - 80.0f) * 0.35f;
    return h + 3.0f - 7.5f * lake + rim;
}

void build_demo(Runtime& rt, bool night) {
        int n = static_cast<int>(2 * kHalfExtent / kCell) + 1;
        HeightField field = HeightField::from_function(n, n, kCell, terrain_height);
        platform::render::put_mesh("Terrain/demo",
                                   platform::render::height_field_mesh(field, models::terrain_color));

        auto& settings = rt.render_settings();
        settings.set_sky_float("_AtmosphereThickness", night ? 0.0f : 1.2f);
        settings.ambient_intensity = night ? 0.0f : 1.0f;
        settings.reflection_intensity = night ? 0.0f : 1.0f;

        auto& sun = rt.create("Directional Light");
        sun.local_rotation = euler_deg(48, -35, 0);
        auto& light = sun.add<Light>();
        light.intensity = night ? 0.0f : 1.0f;

        auto& terrain = rt.create("Terrain");
        add_mesh(terrain, "Terrain/demo");
        auto& water = rt.create("Water");
        water.local_position = {0, 0.0f, 0};
        water.local_scale = {2 * kHalfExtent, 1, 2 * kHalfExtent};
        add_mesh(water, models::kWater, Vec4(1, 1, 1, 0.82f)).cast_shadows = false;

        auto& rnd = rt.random();
        auto place = [&](const char* mesh, const char* name, float min_h, float scale_lo, float scale_hi) {
            for (int tries = 0; tries < 20; ++tries) {
                float x = rnd.range(-kHalfExtent + 10, kHalfExtent - 10);
                float z = rnd.range(-kHalfExtent + 10, kHalfExtent - 10);
                float y = field.sample(x, z);
                // Keep the view from the camera open and nothing in the lake.
                if (y < min_h || (std::abs(x) < 7 && z < -20)) continue;
                auto& o = rt.create(name);
                o.tag = std::string(name) == "Rock" ? "Ston" : "Wood";
                o.local_position = {x, y - 0.1f, z};
                o.local_rotation = euler_deg(0, rnd.range(0.0f, 360.0f), 0);
                float s = rnd.range(scale_lo, scale_hi);
                o.local_scale = {s, s, s};
                add_mesh(o, mesh);
                return;
            }
        };
        for (int i = 0; i < 110; ++i) place(models::kTreePine, "Tree", 1.0f, 0.8f, 1.5f);
        for (int i = 0; i < 60; ++i) place(models::kTreeOak, "Tree", 1.0f, 0.8f, 1.3f);
        for (int i = 0; i < 40; ++i) place(models::kBush, "Bush", 0.8f, 0.7f, 1.3f);
        for (int i = 0; i < 45; ++i) place(models::kRocks[i % 3], "Rock", 0.2f, 0.6f, 1.6f);

        auto& cam = rt.create("Main Camera");
        cam.tag = "MainCamera";
        cam.local_position = {0, field.sample(0, -48) + 9.0f, -48};
        cam.look_at({4, 4, 10});
        cam.add<Camera>();
        cam.add<FlyCamera>();
}

}  // namespace

void register_demo_scene() {
    models::register_models();
    platform::scene::define_scene("world_demo", [](Runtime& rt) { build_demo(rt, false); });
    platform::scene::define_scene("world_demo_night", [](Runtime& rt) { build_demo(rt, true); });
}

}  // namespace quellmir::app::demo
