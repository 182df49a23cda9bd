/*
 * Draws item models side by side into one texture and registers each tile as a sprite. The texture
 * comes from the UiRenderer, is attached to a framebuffer here, and is handed back through
 * adopt_texture() once that framebuffer proves complete. Renderer::render_icon() draws into
 * whatever framebuffer is bound, so the binding has to last for the whole loop.
 */
#include "app/render/icon_atlas.h"

#include <cmath>

#include "app/render/renderer.h"
#include "app/render/ui_renderer.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/sprites.h"

namespace quellmir::app::render {

IconAtlas::~IconAtlas() {
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
}

int IconAtlas::build(Renderer& renderer, UiRenderer& ui, platform::scene::Runtime& rt,
                     const std::vector<IconSource>& sources) {
    if (sources.empty()) return 0;
    // A near-square grid: 10 sources give 4 columns and (10 + 3) / 4 = 3 rows, a texture of 512 by
    // 384.
    int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(sources.size()))));
    int rows = (static_cast<int>(sources.size()) + cols - 1) / cols;
    int w = cols * kTile, h = rows * kTile;

    GLuint tex = ui.make_target_texture(w, h);
    if (!fbo_) glGenFramebuffers(1, &fbo_);
    if (!depth_) glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    GLenum color = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &color);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        platform::log::error("render: cannot draw item icons on this GL; slots show plain colours");
        return 0;
    }
    int texture_id = ui.adopt_texture(tex, true);
    auto& sprites = rt.service<platform::ui::Sprites>();
    int made = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        // A source without a model still uses up its tile, because the position comes from i and
        // not from made.
        if (!sources[i].model) continue;
        int cx = static_cast<int>(i) % cols, cy = static_cast<int>(i) / cols;
        renderer.render_icon(*sources[i].model, cx * kTile, cy * kTile, kTile);
        platform::ui::SpriteInfo info;
        info.texture = texture_id;
        // A texel of margin keeps the neighbours out when the atlas is sampled smaller.
        float u0 = (cx * kTile + 1.0f) / w, v0 = (cy * kTile + 1.0f) / h;
        // For column 1 of a 512 wide atlas, u runs from 129/512 to 255/512.
        float u1 = ((cx + 1) * kTile - 1.0f) / w, v1 = ((cy + 1) * kTile - 1.0f) / h;
        info.uv = {u0, v0, u1, v1};
        info.size_px = {kTile, kTile};
        sprites.define(sources[i].sprite, info);
        ++made;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ui.finish_target_texture(texture_id);
    return made;
}

}  // namespace quellmir::app::render
