#pragma once
// The game's item icons, shared by the desktop and browser clients.
namespace quellmir::platform::scene {
class Runtime;
}

namespace quellmir::app::render {

class Renderer;
class UiRenderer;
class IconAtlas;
class Font;

// Every item template's icon, drawn once from its model, and the sprite of an empty slot, which
// shows nothing (it needs the font's clear texel, so it is skipped without a font).
void make_item_icons(Renderer& renderer, UiRenderer& ui, IconAtlas& atlas, const Font* font,
                     platform::scene::Runtime& rt);

}  // namespace quellmir::app::render
