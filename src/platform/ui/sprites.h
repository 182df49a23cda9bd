#pragma once
// The icon registry of one runtime (rt.service<ui::Sprites>()): sprites by name. Content
// names the icons it uses; the renderer fills in where each one lives in its textures. A
// headless run holds only the names.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace quellmir::platform::ui {

struct SpriteInfo {
    int texture = -1;     // the renderer's texture id; -1 until it has one
    Vec4 uv{0, 0, 1, 1};  // min u, min v, max u, max v within the texture
    Vec2 size_px{0, 0};   // natural size, 0 when unknown
};

class Sprites {
public:
    // Adds a name (or replaces what is known about it) and returns its entry.
    SpriteInfo& define(const std::string& name, SpriteInfo info = {});
    // Adds a name unless present; the renderer's data for a known name stays.
    SpriteInfo& ensure(const std::string& name);
    const SpriteInfo* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    std::vector<std::string> names() const;  // in byte order
    size_t size() const { return sprites_.size(); }

private:
    std::map<std::string, SpriteInfo, std::less<>> sprites_;
};

}  // namespace quellmir::platform::ui
