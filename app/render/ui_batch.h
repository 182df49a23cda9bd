#pragma once
// Screen-space interface geometry for one frame: solid rectangles, sprites and text as quads,
// clipped on the CPU to their masks, in drawing order. The GL side (ui_renderer.h) uploads it
// in one buffer and draws a run per texture.
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/render/font.h"

namespace quellmir::app::render {

struct UiVertex {
    Vec2 position;  // pixels, origin bottom left
    Vec2 uv;
    uint32_t color;  // RGBA8
    float sdf;       // 1: the texel is a distance (text), 0: a colour
};

// A run of triangles that share a texture. Texture 0 is the font atlas.
struct UiDraw {
    int texture = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

class UiBatch {
public:
    explicit UiBatch(const Font* font = nullptr) : font_(font) {}
    void set_font(const Font* font) { font_ = font; }
    void clear();

    void rect(const PxRect& r, Vec4 color, const PxRect* clip = nullptr);
    // A sprite: `uv` is (min u, min v, max u, max v) in `texture`.
    void image(const PxRect& r, int texture, Vec4 uv, Vec4 color, const PxRect* clip = nullptr);
    void text(std::string_view utf8, float size_px, const PxRect& box, Align align, Vec4 color,
              const PxRect* clip = nullptr);
    // A thin frame inside the rectangle (input field outlines, the caret's box).
    void outline(const PxRect& r, float thickness, Vec4 color, const PxRect* clip = nullptr);

    const std::vector<UiVertex>& vertices() const { return vertices_; }
    const std::vector<UiDraw>& draws() const { return draws_; }

private:
    void quad(PxRect r, Vec2 uv_min, Vec2 uv_max, uint32_t color, float sdf, int texture, const PxRect* clip);

    const Font* font_;
    std::vector<UiVertex> vertices_;
    std::vector<UiDraw> draws_;
};

}  // namespace quellmir::app::render
