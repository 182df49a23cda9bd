/*
 * Builds its scenes in code: a hilly world with a lake, by day or by night, and a gallery that
 * lines up models and item templates on nearly flat ground. In the world, one height function
 * fills a height field, which gives both the ground mesh and the height at which trees and rocks
 * are set. Their places come from the runtime's random generator, so the number and order of draws
 * shape the layout. Registration defines the models and templates first, because the scene
 * builders use them.
 */
#include "app/demo/demo_scene.h"

#include <cmath>

#include "animation/params.h"
#include "app/demo/fly_camera.h"
#include "content/hud_layout.h"
#include "content/inventory_ui.h"
#include "content/item_catalogue.h"
#include "models/character.h"
#include "models/models.h"
#include "models/vehicle_models.h"
#include "platform/render/mesh_library.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/animator.h"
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

// Gives a lattice point the same value each time, from 0 to 1 inclusive. Negative coordinates wrap
// in the cast to unsigned, which is well defined, and the 24 bits kept fit a float exactly.
float hash2(int x, int z) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(z) * 0xd8163841u;
    h = (h ^ (h >> 13)) * 0x85ebca6bu;
    h ^= h >> 16;
    return static_cast<float>(h & 0xffffff) / 16777215.0f;
}

// Blends the hashes of the four surrounding lattice points. floor, unlike a plain cast, keeps the
// fraction in range below zero: x = -0.3 gives cell -1 and fraction 0.7. The cubic flattens the
// blend at both ends of a cell (0.25 becomes about 0.156), so no creases show along cell borders.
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
    // The first octave has lattice points 40 units apart. The four amplitudes add up to about
    // 12.2, and with the noise centred on zero the hills stay within about 6.1 either way.
    float amp = 7.0f, freq = 1.0f / 40.0f;
    for (int o = 0; o < 4; ++o) {
        h += amp * (value_noise(x * freq, z * freq) - 0.5f);
        amp *= 0.45f;
        freq *= 2.1f;
    }
    // A bell-shaped dip around (28, 30): the full 7.5 deep at its centre, about 4.5 at 18 units
    // away.
    float lake = std::exp(-((x - 28) * (x - 28) + (z - 30) * (z - 30)) / (2 * 18.0f * 18.0f));
    // Measured by the larger coordinate, so the rise follows the square edge: nothing up to 80, 14
    // units at 120.
    float rim = std::max(0.0f, std::max(std::abs(x), std::abs(z)) - 80.0f) * 0.35f;
    return h + 3.0f - 7.5f * lake + rim;
}

// Night changes only the lighting values; ground, water and placement follow the same code as by
// day.
void build_demo(Runtime& rt, bool night) {
        // Both edges need a sample, hence the extra one: 240 / 2 + 1 = 121 per side.
        int n = static_cast<int>(2 * kHalfExtent / kCell) + 1;
        HeightField field = HeightField::from_function(n, n, kCell, terrain_height);
        platform::render::put_mesh("Terrain/demo",
                                   platform::render::height_field_mesh(field, models::terrain_color));

        auto& settings = rt.render_settings();
        settings.set_sky_float("_AtmosphereThickness", night ? 0.0f : 1.2f);
        settings.ambient_intensity = night ? 0.0f : 1.0f;
        settings.reflection_intensity = night ? 0.0f : 1.0f;

        auto& sun = rt.create("Directional Light");
        sun.set_local_rotation(euler_deg(48, -35, 0));
        auto& light = sun.add<Light>();
        light.intensity = night ? 0.0f : 1.0f;

        auto& terrain = rt.create("Terrain");
        // The ground takes shadows; its own gentle hills hardly cast any, and skipping it in the
        // shadow pass halves the vertices the ground costs.
        add_mesh(terrain, "Terrain/demo").cast_shadows = false;
        auto& water = rt.create("Water");
        water.set_local_position({0, 0.0f, 0});
        water.set_local_scale({2 * kHalfExtent, 1, 2 * kHalfExtent});
        add_mesh(water, models::kWater, Vec4(1, 1, 1, 0.82f)).cast_shadows = false;

        auto& rnd = rt.random();
        // Tries up to 20 random spots and places nothing if none fits, so the counts in the loops
        // below are upper limits.
        auto place = [&](const char* mesh, const char* name, float min_h, float scale_lo, float scale_hi) {
            for (int tries = 0; tries < 20; ++tries) {
                float x = rnd.range(-kHalfExtent + 10, kHalfExtent - 10);
                float z = rnd.range(-kHalfExtent + 10, kHalfExtent - 10);
                // Water lies at y = 0, so `min_h` is the height above the lake: pines need 1.0,
                // while rocks at 0.2 may stand closer to the shore.
                float y = field.sample(x, z);
                // Keep the view from the camera open and nothing in the lake.
                if (y < min_h || (std::abs(x) < 7 && z < -20)) continue;
                auto& o = rt.create(name);
                // Compared as std::string because == on two char pointers would compare addresses.
                // Any name other than "Rock" gets the "Wood" tag, bushes included.
                o.set_tag(std::string(name) == "Rock" ? "Ston" : "Wood");
                o.set_local_position({x, y - 0.1f, z});
                o.set_local_rotation(euler_deg(0, rnd.range(0.0f, 360.0f), 0));
                float s = rnd.range(scale_lo, scale_hi);
                o.set_local_scale({s, s, s});
                add_mesh(o, mesh);
                return;
            }
        };
        // Each attempt draws from the shared generator, so changing a count or the order of these
        // loops also moves what is placed later.
        for (int i = 0; i < 110; ++i) place(models::kTreePine, "Tree", 1.0f, 0.8f, 1.5f);
        for (int i = 0; i < 60; ++i) place(models::kTreeOak, "Tree", 1.0f, 0.8f, 1.3f);
        for (int i = 0; i < 40; ++i) place(models::kBush, "Bush", 0.8f, 0.7f, 1.3f);
        for (int i = 0; i < 45; ++i) place(models::kRocks[i % 3], "Rock", 0.2f, 0.6f, 1.6f);

        auto& cam = rt.create("Main Camera");
        cam.set_tag("MainCamera");
        cam.set_local_position({0, field.sample(0, -48) + 9.0f, -48});
        cam.look_at({4, 4, 10});
        cam.add<Camera>();
        // FlyCamera takes its starting angles from the object's rotation, which look_at has set by
        // now.
        cam.add<FlyCamera>();
        // The game room's heads-up display over the demo world.
        content::build_hud(rt);
}

// Everything the models library holds, on flat ground in good light: for looking at models.
void build_gallery(Runtime& rt) {
    auto& settings = rt.render_settings();
    settings.set_sky_float("_AtmosphereThickness", 1.0f);
    auto& sun = rt.create("Directional Light");
    sun.set_local_rotation(euler_deg(50, -40, 0));
    sun.add<Light>();
    HeightField flat = HeightField::from_function(41, 41, 2.0f, [](float x, float z) {
        return 2.0f + 0.02f * std::sin(x * 0.7f) * std::cos(z * 0.5f);  // grass height above the water line
    });
    platform::render::put_mesh("Terrain/gallery", platform::render::height_field_mesh(flat, models::terrain_color));
    auto& ground = rt.create("Ground");
    // The mesh is coloured at heights near 2 and then lowered by 1, which puts the surface at
    // about 1.0, where the actors and the car stand.
    ground.set_local_position({0, -1.0f, 0});
    add_mesh(ground, "Terrain/gallery");

    // Sets up a posed figure: the holder carries position and animator parameters, and `build`
    // then adds the body to it.
    auto actor = [&](float x, float z, float yaw, auto build, bool move, int anim, bool shoot) {
        auto& holder = rt.create("Actor");
        holder.set_local_position({x, 1.0f, z});
        holder.set_local_rotation(euler_deg(0, yaw, 0));
        auto& a = holder.add<platform::scene::Animator>();
        a.SetBool(anim_param::kMove, move);
        a.SetInteger(anim_param::kIntAnim, anim);
        a.SetBool(anim_param::kShoot, shoot);
        a.SetInteger(anim_param::kIntTool, shoot ? 109 : 0);
        a.SetInteger(anim_param::kDive, -1);
        a.SetBool(anim_param::kAtk, shoot);
        build(holder);
        return &holder;
    };
    for (int look = 0; look < models::kPlayerLooks; ++look) {
        auto* p = actor(-3.0f + 1.5f * look, 2.0f, 180, [&](Object& h) { models::build_character_body(rt, h, look); },
                        look == 0, 22, look == 1);
        if (look == 1) {
            // These names must match the hierarchy build_character_body makes; rename a part there
            // and this path has to follow.
            Object* hand = p->child(0)->find_child("Hips")->find_child("Torso")->find_child("ArmR")->find_child("Hand");
            if (auto* axe = rt.load("Item/Tool_Axe2")) rt.clone(*axe, hand);
        }
    }
    actor(2.0f, 2.5f, 200, [&](Object& h) { models::build_zombie_body(rt, h, 0); }, true, 0, false);
    actor(3.6f, 3.0f, 210, [&](Object& h) { models::build_zombie_body(rt, h, 1); }, false, 0, true);
    actor(-5.5f, 3.5f, 140, [&](Object& h) { models::build_animal_body(rt, h, 0); }, false, 0, false);

    auto& car = rt.create("Car");
    car.set_local_position({6.5f, 1.0f, 6.0f});
    car.set_local_rotation(euler_deg(0, 235, 0));
    add_mesh(rt.create("Body", &car), models::kCarBody);
    // The low bit of `i` picks the side and the high bit the end: 0 is (-X, +Z), 3 is (+X, -Z),
    // relative to the car.
    for (int i = 0; i < 4; ++i) {
        auto& w = rt.create("Wheel", &car);
        w.set_local_position({i % 2 ? models::kCarWheelX : -models::kCarWheelX, models::kCarWheelY,
                              i / 2 ? -models::kCarWheelZ : models::kCarWheelZ});
        add_mesh(w, models::kCarWheel);
    }

    // Every item template: hand items in a row, buildings behind.
    int small = 0, big = 0;
    // Each row has its own counter, raised only when something is placed, so skipped items leave
    // no gap. The third hand item stands at x = -6 + 2 * 0.42 = -5.16.
    for (const auto& row : content::item_rows()) {
        auto* tpl = rt.load(content::item_path(row.id));
        if (!tpl || row.id == TypeGame::ItemID::Car0) continue;
        bool building = row.type == TypeGame::Item_Type::home;
        Vec3 at = building ? Vec3(-13.0f + 3.4f * static_cast<float>(big++), 1.0f, 12.0f)
                           : Vec3(-6.0f + 0.42f * static_cast<float>(small++), 1.35f, -0.5f);
        rt.clone_at(*tpl, at, building ? quat_identity() : euler_deg(0, 90, 0));
    }
    auto& cam = rt.create("Main Camera");
    cam.set_tag("MainCamera");
    cam.set_local_position({0, 4.2f, -6.5f});
    cam.look_at({0, 2.0f, 4.0f});
    cam.add<Camera>();
    cam.add<FlyCamera>();
}

}  // namespace

void register_demo_scene() {
    models::register_models();
    content::define_item_templates();
    content::define_inventory_templates();
    content::define_hud_templates();
    platform::scene::define_scene("world_demo", [](Runtime& rt) { build_demo(rt, false); });
    platform::scene::define_scene("world_demo_night", [](Runtime& rt) { build_demo(rt, true); });
    platform::scene::define_scene("model_gallery", build_gallery);
}

}  // namespace quellmir::app::demo
