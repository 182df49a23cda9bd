#include "app/render/renderer.h"

#include "app/render/gl.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir::app::render {

struct Renderer::Impl {};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

bool Renderer::init(std::string&) { return true; }

void Renderer::render(platform::scene::Runtime& rt, int w, int h) {
    stats_ = {};
    glViewport(0, 0, w, h);
    Vec4 c{0.05f, 0.05f, 0.08f, 1};
    if (auto* cam = platform::scene::Camera::main(rt)) c = cam->clear_color;
    glClearColor(c.x, c.y, c.z, c.w);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace quellmir::app::render
