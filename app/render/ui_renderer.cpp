/*
 * Owns the interface's program, vertex buffer and textures, and draws batches with them. A
 * texture's id is its index in textures_, so entries are never removed or reordered, and init()
 * must run before any texture is added so that the font atlas gets id 0. Textures rendered on the
 * GPU go through make_target_texture(), adopt_texture() and finish_target_texture(), in that
 * order. All of it, the destructor included, needs the GL context current.
 */
#include "app/render/ui_renderer.h"

#include <cstddef>
#include <vector>

#include "app/render/shaders.h"

namespace quellmir::app::render {

UiRenderer::~UiRenderer() {
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
}

bool UiRenderer::init(const Font& font, std::string& error) {
    // On failure textures_ stays empty, which makes draw() return without touching GL.
    if (!prog_.build("ui", shaders::kUiVertex, shaders::kUiFragment, error)) return false;
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    // Each glVertexAttribPointer call records the buffer bound at that moment, so vbo_ has to be
    // bound first. The indices match the locations in kUiVertex.
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, uv)));
    glEnableVertexAttribArray(2);
    // Normalised: the four colour bytes reach the shader as 0 to 1, with 255 as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, sdf)));
    glBindVertexArray(0);

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Atlas rows are one byte per pixel with no padding. Under the default alignment of 4, a row
    // of 510 would be read as 512 and the glyphs would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The atlas reads as white with its value in alpha, so one shader serves text, solid
    // rectangles (the atlas's solid block) and colour sprites alike.
#ifdef __EMSCRIPTEN__
    // WebGL has no texture swizzle: the white is stored.
    std::vector<uint8_t> rgba(font.atlas().size() * 4, 255);
    for (size_t i = 0; i < font.atlas().size(); ++i) rgba[i * 4 + 3] = font.atlas()[i];
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, font.atlas_width(), font.atlas_height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
#else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, font.atlas_width(), font.atlas_height(), 0, GL_RED, GL_UNSIGNED_BYTE,
                 font.atlas().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
#endif
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textures_.push_back(tex);
    return true;
}

int UiRenderer::add_texture(int w, int h, const std::vector<uint8_t>& rgba) {
    // Returns 0 for an empty size or too little data. That is also the atlas's id, so callers
    // should read 0 as failure.
    if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4) return 0;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textures_.push_back(tex);
    return static_cast<int>(textures_.size() - 1);
}

// The pixels are undefined until something is rendered into them. The caller owns the texture
// until adopt_texture() takes it.
GLuint UiRenderer::make_target_texture(int w, int h) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return tex;
}

int UiRenderer::adopt_texture(GLuint tex, bool mipmapped) {
    if (mipmapped) {
        glBindTexture(GL_TEXTURE_2D, tex);
        // With this filter the texture is incomplete until its mip levels exist, so
        // finish_target_texture() must run before it is drawn.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    textures_.push_back(tex);
    return static_cast<int>(textures_.size() - 1);
}

void UiRenderer::finish_target_texture(int id) {
    // Id 0 is refused as well, so the font atlas never gets mip levels.
    if (id <= 0 || static_cast<size_t>(id) >= textures_.size()) return;
    glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(id)]);
    glGenerateMipmap(GL_TEXTURE_2D);
}

uint32_t UiRenderer::draw(const UiBatch& batch, int w, int h) {
    const auto& v = batch.vertices();
    if (v.empty() || textures_.empty()) return 0;
    // Targets the window's framebuffer, so call this after the scene has been drawn there.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    prog_.use();
    glUniform2f(prog_.uniform("u_screen"), static_cast<float>(w), static_cast<float>(h));
    glUniform1i(prog_.uniform("u_texture"), 0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    size_t bytes = v.size() * sizeof(UiVertex);
    // Grows to at least double and never shrinks: from 1000 bytes, a need of 1200 gives 2000 and a
    // need of 5000 gives 5000.
    if (bytes > capacity_) capacity_ = std::max(bytes, capacity_ * 2);
    // Asking for new storage each time lets the driver keep the old one for draws still in flight
    // instead of waiting for them.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), v.data());
    glActiveTexture(GL_TEXTURE0);
    uint32_t calls = 0;
    for (const UiDraw& d : batch.draws()) {
        // An unknown id falls back to the atlas, which the check at the top guarantees is there.
        size_t t = d.texture >= 0 && static_cast<size_t>(d.texture) < textures_.size() ? static_cast<size_t>(d.texture) : 0;
        glBindTexture(GL_TEXTURE_2D, textures_[t]);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(d.first), static_cast<GLsizei>(d.count));
        ++calls;
    }
    glBindVertexArray(0);
    // Blending and depth testing go back to what the scene expects, but face culling stays off; a
    // later pass that wants it must enable it.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    return calls;
}

}  // namespace quellmir::app::render
