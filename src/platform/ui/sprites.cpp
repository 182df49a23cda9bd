/*
 * Stores sprite data by name in an ordered map, whose entries stay in place, so returned
 * references and pointers survive later additions.
 */
#include "platform/ui/sprites.h"

namespace quellmir::platform::ui {

// Overwrites an existing entry in place, so earlier references see the new data.
SpriteInfo& Sprites::define(const std::string& name, SpriteInfo info) { return sprites_[name] = info; }

SpriteInfo& Sprites::ensure(const std::string& name) { return sprites_[name]; }

const SpriteInfo* Sprites::find(std::string_view name) const {
    auto it = sprites_.find(name);
    return it == sprites_.end() ? nullptr : &it->second;
}

std::vector<std::string> Sprites::names() const {
    std::vector<std::string> out;
    out.reserve(sprites_.size());
    for (auto& [n, s] : sprites_) out.push_back(n);
    return out;
}

}  // namespace quellmir::platform::ui
