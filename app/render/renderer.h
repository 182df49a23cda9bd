#pragma once
// The scene renderer: reads a runtime's mesh renderers, main camera, sun light and render
// settings and draws them with GL. One per window; owns every GL object it makes.
#include <cstdint>
#include <memory>
#include <string>

namespace quellmir::platform::scene {
class Runtime;
}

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    FrameStats stats_;
};

}  // namespace quellmir::app::render
