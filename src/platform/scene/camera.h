#pragma once
// Camera and light: data the renderer reads. The main camera is the first active camera on
// an object tagged "MainCamera".
#include "platform/math.h"
#include "platform/scene/component.h"

namespace quellmir::platform::scene {

class Runtime;

class Camera : public Component {
public:
    float field_of_view_deg = 60.0f;  // vertical
    float near_clip = 0.1f;
    float far_clip = 1000.0f;
    Vec4 clear_color{0.45f, 0.62f, 0.85f, 1.0f};

    static Camera* main(const Runtime& rt);
};

class Light : public Component {
public:
    enum class Kind { Directional, Point };
    Kind kind = Kind::Directional;
    float intensity = 1.0f;
    Vec3 color{1.0f, 0.96f, 0.88f};
    float range = 10.0f;  // point lights
};

}  // namespace quellmir::platform::scene

namespace quellmir::platform {
using scene::Camera;
using scene::Light;
}  // namespace quellmir::platform
