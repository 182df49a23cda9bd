#pragma once
// Draws a UiBatch over the frame: blending on, no depth, one draw per texture run.
#include <string>
#include <vector>

#include "app/render/gl.h"
#include "app/render/gl_program.h"
#include "app/render/ui_batch.h"

namespace quellmir::app::render {

class UiRenderer {
public:
    UiRenderer() = default;
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Builds the program and uploads the font atlas (texture 0 of every batch).
    bool init(const Font& font, std::string& error);
    // Adds an RGBA8 texture (icon atlas, sprites) and returns its id for UiBatch::image.
    int add_texture(int w, int h, const std::vector<uint8_t>& rgba);
    // An empty RGBA8 texture to render into (the icon atlas), not yet adopted.
    GLuint make_target_texture(int w, int h);
    // Takes ownership of a texture and returns its id for UiBatch::image.
    int adopt_texture(GLuint tex, bool mipmapped);
    // Makes the mip levels once rendering into the texture is done.
    void finish_target_texture(int id);
    // Returns the number of draw calls made.
    uint32_t draw(const UiBatch& batch, int w, int h);

private:
    GlProgram prog_;
    GLuint vao_ = 0, vbo_ = 0;
    size_t capacity_ = 0;
    std::vector<GLuint> textures_;  // [0] is the font atlas
};

}  // namespace quellmir::app::render
