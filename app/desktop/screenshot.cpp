#include "app/desktop/screenshot.h"

#include <stb_image_write.h>

#include <vector>

#include "app/render/gl.h"

namespace quellmir::app {

bool write_screenshot(const std::string& path, int w, int h, std::string& error) {
    if (w <= 0 || h <= 0) {
        error = "the window has no area";
        return false;
    }
    // RGBA is the one read format OpenGL ES promises; the alpha is dropped below.
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) px[i * 3 + c] = rgba[i * 4 + c];
    // GL rows start at the bottom; PNG rows at the top.
    stbi_flip_vertically_on_write(1);
    int ok = stbi_write_png(path.c_str(), w, h, 3, px.data(), w * 3);
    stbi_flip_vertically_on_write(0);
    if (!ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace quellmir::app
