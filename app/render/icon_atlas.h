#pragma once
// Item icons, rendered at start from the item models into one texture and registered as
// sprites under their names, so slot views and recipe rows show the items as they look.
#include <string>
#include <vector>

#include "app/render/gl.h"

namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene

namespace quellmir::app::render {

class Renderer;
class UiRenderer;

struct IconSource {
    std::string sprite;                            // the name slot views ask for
    const platform::scene::Object* model = nullptr;  // the tree to draw (an item template)
};

class IconAtlas {
public:
    static constexpr int kTile = 128;

    IconAtlas() = default;
    ~IconAtlas();
    IconAtlas(const IconAtlas&) = delete;
    IconAtlas& operator=(const IconAtlas&) = delete;

    // Draws every source into a tile of a new texture, hands the texture to `ui`, and defines
    // each sprite in the runtime's sprite registry. Returns how many icons were made.
    int build(Renderer& renderer, UiRenderer& ui, platform::scene::Runtime& rt, const std::vector<IconSource>& sources);

private:
    GLuint fbo_ = 0, depth_ = 0;
};

}  // namespace quellmir::app::render
