/*
 * Builds the car's two meshes from boxes and cylinders and registers them separately under the
 * names in the header. The front of the car faces +z.
 */
#include "models/vehicle_models.h"

#include "platform/render/mesh_library.h"

namespace quellmir::models {
namespace {

using platform::render::box;
using platform::render::cylinder;
using platform::render::merge;
using platform::render::Mesh;

// The cabin box ends at z 0.55 and -1.05, so the panes at 0.56 and -1.06 stand just proud of it
// and stay visible.
Mesh body() {
    const Vec4 paint{0.85f, 0.22f, 0.16f, 1}, dark{0.2f, 0.2f, 0.22f, 1}, glass{0.55f, 0.75f, 0.9f, 1};
    return merge({
        {box({1.6f, 0.45f, 3.4f}, paint), {0, 0.6f, 0}},
        {box({1.4f, 0.45f, 1.6f}, paint), {0, 1.05f, -0.25f}},
        {box({1.3f, 0.38f, 0.05f}, glass), {0, 1.05f, 0.56f}, glm::angleAxis(-0.35f, Vec3(1, 0, 0))},
        {box({1.3f, 0.36f, 0.05f}, glass), {0, 1.05f, -1.06f}},
        {box({1.7f, 0.18f, 0.2f}, dark), {0, 0.42f, 1.72f}},
        {box({1.7f, 0.18f, 0.2f}, dark), {0, 0.42f, -1.72f}},
        {box({0.3f, 0.14f, 0.05f}, Vec4(1, 0.95f, 0.7f, 1)), {0.55f, 0.68f, 1.71f}},
        {box({0.3f, 0.14f, 0.05f}, Vec4(1, 0.95f, 0.7f, 1)), {-0.55f, 0.68f, 1.71f}},
        {cylinder(0.06f, 0.3f, 6, dark), {0.5f, 0.35f, -1.75f}, glm::angleAxis(1.5708f, Vec3(1, 0, 0))},
    });
}

// After the turn a cylinder runs towards -x, so starting at half its width centres it: the tyre
// spans 0.14 to -0.14. The hub is 0.01 wider on each side. The tyre's radius equals kCarWheelY.
Mesh wheel() {
    const Vec4 tyre{0.12f, 0.12f, 0.13f, 1}, hub{0.7f, 0.7f, 0.72f, 1};
    Quat axle = glm::angleAxis(1.5708f, Vec3(0, 0, 1));  // cylinders rise along y; wheels turn about x
    return merge({{cylinder(0.38f, 0.28f, 10, tyre), {0.14f, 0, 0}, axle},
                  {cylinder(0.2f, 0.3f, 6, hub), {0.15f, 0, 0}, axle}});
}

}  // namespace

void register_vehicle_models() {
    platform::render::define_mesh(kCarBody, body);
    platform::render::define_mesh(kCarWheel, wheel);
}

}  // namespace quellmir::models
