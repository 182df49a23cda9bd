#pragma once
// The scene renderer: reads a runtime's mesh renderers, main camera, sun light and render
// settings and draws them with GL. One per window; owns every GL object it makes.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/math.h"

namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene

namespace quellmir::app::render {

struct FrameStats {
    uint32_t draw_calls = 0;
    uint32_t instances = 0;
    uint32_t triangles = 0;
    // CPU time of the frame's own work (walking the scene, culling, batching) before any GL
    // call, apart from what the driver spends inside the calls.
    double prepare_ms = 0;
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Compiles shaders and makes buffers; needs a current GL context. False with a reason.
    bool init(std::string& error);
    // Draws one frame of the scene into the default framebuffer of size w x h.
    void render(platform::scene::Runtime& rt, int w, int h);
    const FrameStats& stats() const { return stats_; }

    // Draws the meshes of one object tree (a template too) into the bound framebuffer's
    // square at (x, y) of `size` pixels, seen from the front, above and to the right, fitted
    // to the square with a transparent background: an item's icon.
    void render_icon(const platform::scene::Object& root, int x, int y, int size);
    // The main camera of the last frame drawn (for world-space interface); none without one.
    bool has_camera() const { return has_camera_; }
    const Mat4& view_proj() const { return view_proj_; }
    Vec3 camera_position() const { return camera_pos_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    FrameStats stats_;
    bool has_camera_ = false;
    Mat4 view_proj_{1.0f};
    Vec3 camera_pos_{0, 0, 0};
};

}  // namespace quellmir::app::render
