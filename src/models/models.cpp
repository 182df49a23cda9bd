/*
 * Builds the tree, bush, rock, water and effect meshes from coloured primitives and hands their
 * builders to the mesh library under the names in models.h. Uneven shapes are jittered with seeds
 * written in the code, so changing a seed changes the shape. terrain_color stands apart: it
 * registers nothing and works out a ground colour from height and slope.
 */
#include "models/models.h"

#include <algorithm>

#include "models/vehicle_models.h"
#include "platform/render/mesh_library.h"

namespace quellmir::models {
namespace {

using platform::render::cone;
using platform::render::cylinder;
using platform::render::frustum;
using platform::render::Mesh;
using platform::render::Part;
using platform::render::sphere;

constexpr Vec4 kBark{0.42f, 0.29f, 0.18f, 1};
constexpr Vec4 kPineDark{0.13f, 0.36f, 0.20f, 1};
constexpr Vec4 kPineLight{0.18f, 0.45f, 0.24f, 1};
constexpr Vec4 kLeaf{0.30f, 0.55f, 0.22f, 1};
constexpr Vec4 kLeafLight{0.40f, 0.63f, 0.26f, 1};
constexpr Vec4 kStone{0.52f, 0.52f, 0.50f, 1};

// The tiers overlap so that no gap shows: the cones span heights 1.2 to 3.6, 2.4 to 4.5 and 3.5 to
// 5.3, and the lowest hides the top of the 1.6 trunk. The turns about y keep the seven-sided edges
// from lining up.
Mesh pine() {
    return platform::render::merge({
        {frustum(0.28f, 0.18f, 1.6f, 6, kBark)},
        {cone(1.7f, 2.4f, 7, kPineDark), {0, 1.2f, 0}},
        {cone(1.35f, 2.1f, 7, kPineLight), {0, 2.4f, 0}, glm::angleAxis(0.4f, Vec3(0, 1, 0))},
        {cone(0.95f, 1.8f, 7, kPineDark), {0, 3.5f, 0}, glm::angleAxis(0.9f, Vec3(0, 1, 0))},
    });
}

Mesh oak() {
    Mesh crown = sphere(1.6f, 4, 7, kLeaf);
    crown.jitter(0.22f, 7);
    Mesh top = sphere(1.0f, 3, 6, kLeafLight);
    top.jitter(0.15f, 11);
    return platform::render::merge({
        {frustum(0.32f, 0.2f, 2.2f, 6, kBark)},
        {crown, {0, 3.1f, 0}, glm::angleAxis(0.3f, Vec3(0, 1, 0)), {1, 0.85f, 1}},
        {top, {0.5f, 3.9f, 0.3f}},
    });
}

Mesh bush() {
    Mesh a = sphere(0.8f, 3, 6, kLeaf);
    a.jitter(0.12f, 3);
    Mesh b = sphere(0.6f, 3, 6, kLeafLight);
    b.jitter(0.1f, 5);
    return platform::render::merge({{a, {0, 0.45f, 0}, Quat(1, 0, 0, 0), {1, 0.7f, 1}},
                                    {b, {0.55f, 0.4f, 0.2f}, Quat(1, 0, 0, 0), {1, 0.7f, 1}}});
}

// The lift is 0.45 of the scaled half-height, so part of the rock lies below its origin: with
// scale.y 0.8 the centre is at 0.36 and the underside near -0.44 before jitter.
Mesh rock(uint32_t seed, Vec3 scale) {
    Mesh r = sphere(1.0f, 4, 6, kStone);
    r.jitter(0.28f, seed);
    Mesh m = platform::render::merge({{r, {0, 0.45f * scale.y, 0}, Quat(1, 0, 0, 0), scale}});
    return m;
}

Mesh hit_burst() {
    std::vector<Part> parts;
    const Vec4 chip{1.0f, 0.92f, 0.6f, 1};
    for (int i = 0; i < 8; ++i) {
        // Chips stand 45 degrees apart while b cycles through -0.4, 0.1 and 0.6. For i = 2, a is
        // 90 degrees and b is 0.6, which puts the chip near (0.21, 0.13, 0).
        float a = 6.2831853f * static_cast<float>(i) / 8, b = 0.5f * static_cast<float>(i % 3) - 0.4f;
        Vec3 dir = glm::normalize(Vec3(std::sin(a), b, std::cos(a)));
        parts.push_back({platform::render::box({0.06f, 0.06f, 0.06f}, chip), dir * 0.25f, glm::angleAxis(a, Vec3(0, 1, 0))});
    }
    parts.push_back({sphere(0.12f, 3, 6, Vec4(1, 1, 0.85f, 1))});
    return platform::render::merge(parts);
}

Mesh smoke() {
    Mesh m = sphere(0.25f, 3, 6, Vec4(0.55f, 0.55f, 0.58f, 1));
    m.jitter(0.05f, 17);
    return m;
}

// The turn of -90 degrees about x lays the cones down with their tips towards -z, the car's rear.
Mesh flame() {
    return platform::render::merge({{cone(0.18f, 0.7f, 7, Vec4(1.0f, 0.45f, 0.1f, 1)), {0, 0, 0}, glm::angleAxis(-1.5708f, Vec3(1, 0, 0))},
                                    {cone(0.1f, 0.45f, 7, Vec4(1.0f, 0.9f, 0.45f, 1)), {0, 0, 0.02f}, glm::angleAxis(-1.5708f, Vec3(1, 0, 0))}});
}

}  // namespace

Vec4 terrain_color(float h, float ny) {
    const Vec4 sand{0.80f, 0.74f, 0.52f, 1}, grass{0.36f, 0.60f, 0.25f, 1}, high{0.27f, 0.48f, 0.22f, 1},
        rock{0.48f, 0.45f, 0.42f, 1}, wet{0.55f, 0.50f, 0.36f, 1};
    // Returns before the slope is looked at, so ground this low has one colour.
    if (h < -0.3f) return wet;
    Vec4 c = h < 0.8f ? sand : glm::mix(grass, high, std::clamp((h - 6.0f) / 10.0f, 0.0f, 1.0f));
    // Steep faces show bare rock whatever their height.
    float steep = std::clamp((0.86f - ny) / 0.12f, 0.0f, 1.0f);
    // steep is 0 from ny 0.86 up and 1 from 0.74 down; 0.80 gives an even mix.
    return glm::mix(c, rock, steep);
}

Mesh water_mesh(float edge) {
    Mesh m;
    float h = 0.5f * edge;
    // This corner order makes the quad's normal point up, towards +y.
    m.add_quad({-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}, Vec4(0.20f, 0.45f, 0.62f, 1));
    m.compute_bounds();
    return m;
}

void register_models() {
    using platform::render::define_mesh;
    define_mesh(kTreePine, pine);
    define_mesh(kTreeOak, oak);
    define_mesh(kBush, bush);
    define_mesh(kRocks[0], [] { return rock(21, {1.2f, 0.8f, 1.0f}); });
    define_mesh(kRocks[1], [] { return rock(37, {0.8f, 0.6f, 0.9f}); });
    define_mesh(kRocks[2], [] { return rock(53, {1.6f, 1.1f, 1.3f}); });
    define_mesh(kWater, [] { return water_mesh(1.0f); });
    register_vehicle_models();
    define_mesh(kEffectHit, hit_burst);
    define_mesh(kEffectSmoke, smoke);
    define_mesh(kEffectFlame, flame);
}

}  // namespace quellmir::models
