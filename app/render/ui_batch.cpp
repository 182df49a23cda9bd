/*
 * Turns rectangles, sprites and text into one vertex list and a list of texture runs. Every shape
 * ends in quad(), which clips it, drops it if empty, and extends the last run or opens a new one.
 * Call order is drawing order, so runs are never sorted or merged across a texture change.
 */
#include "app/render/ui_batch.h"

#include <algorithm>

#include "platform/render/mesh.h"

namespace quellmir::app::render {

void UiBatch::clear() {
    vertices_.clear();
    draws_.clear();
}

void UiBatch::quad(PxRect r, Vec2 uv0, Vec2 uv1, uint32_t color, float sdf, int texture, const PxRect* clip) {
    if (clip) {
        // Trim the quad to the clip and move its texture coordinates with the cut.
        PxRect c{glm::max(r.min, clip->min), glm::min(r.max, clip->max)};
        if (c.min.x >= c.max.x || c.min.y >= c.max.y) return;
        Vec2 size = r.max - r.min;
        // The cut as fractions of the quad: x from 0 to 100 clipped to 25..60 gives 0.25 and 0.6.
        // The return above has ruled out a zero size.
        Vec2 t0 = (c.min - r.min) / size, t1 = (c.max - r.min) / size;
        Vec2 duv = uv1 - uv0;
        Vec2 n0 = uv0 + duv * t0, n1 = uv0 + duv * t1;
        r = c;
        uv0 = n0;
        uv1 = n1;
    }
    // Written as a negation so that NaN sizes are dropped too.
    if (!(r.max.x > r.min.x && r.max.y > r.min.y)) return;
    if (draws_.empty() || draws_.back().texture != texture)
        draws_.push_back({texture, static_cast<uint32_t>(vertices_.size()), 0});
    UiVertex a{r.min, uv0, color, sdf}, b{{r.max.x, r.min.y}, {uv1.x, uv0.y}, color, sdf},
        c{r.max, uv1, color, sdf}, d{{r.min.x, r.max.y}, {uv0.x, uv1.y}, color, sdf};
    vertices_.insert(vertices_.end(), {a, b, c, a, c, d});
    draws_.back().count += 6;
}

void UiBatch::rect(const PxRect& r, Vec4 color, const PxRect* clip) {
    if (color.w <= 0) return;
    // Both corners get the same coordinate, so clipping cannot move it off the solid block.
    Vec2 w = font_ ? font_->white_uv() : Vec2(0);
    quad(r, w, w, platform::render::pack_rgba(color), 0, 0, clip);
}

void UiBatch::image(const PxRect& r, int texture, Vec4 uv, Vec4 color, const PxRect* clip) {
    if (color.w <= 0) return;
    quad(r, {uv.x, uv.y}, {uv.z, uv.w}, platform::render::pack_rgba(color), 0, texture, clip);
}

void UiBatch::text(std::string_view utf8, float size_px, const PxRect& box, Align align, Vec4 color,
                   const PxRect* clip) {
    if (!font_ || color.w <= 0 || utf8.empty()) return;
    uint32_t c = platform::render::pack_rgba(color);
    for (const GlyphQuad& q : font_->layout(utf8, size_px, box, align)) quad(q.rect, q.uv_min, q.uv_max, c, 1, 0, clip);
}

void UiBatch::outline(const PxRect& r, float t, Vec4 color, const PxRect* clip) {
    rect({r.min, {r.max.x, r.min.y + t}}, color, clip);
    rect({{r.min.x, r.max.y - t}, r.max}, color, clip);
    // The sides stop short of the top and bottom strips, so a translucent colour is not blended
    // twice at the corners.
    rect({{r.min.x, r.min.y + t}, {r.min.x + t, r.max.y - t}}, color, clip);
    rect({{r.max.x - t, r.min.y + t}, {r.max.x, r.max.y - t}}, color, clip);
}

}  // namespace quellmir::app::render
