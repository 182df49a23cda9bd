/*
 * Collects an icon source from each catalogue row whose template loads, has Item_Data and names a
 * sprite, then has the atlas draw them all. The empty-slot sprite is settled after that.
 */
#include "app/render/item_icons.h"

#include <string>
#include <vector>

#include "app/render/font.h"
#include "app/render/icon_atlas.h"
#include "content/item_catalogue.h"
#include "items/Item_Data.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/sprites.h"

namespace quellmir::app::render {

void make_item_icons(Renderer& renderer, UiRenderer& ui, IconAtlas& atlas, const Font* font,
                     platform::scene::Runtime& rt) {
    platform::scene::Runtime::Scope scope(rt);
    std::vector<IconSource> sources;
    for (const auto& row : content::item_rows()) {
        auto* tpl = rt.load(content::item_path(row.id));
        auto* data = tpl ? tpl->get<Item_Data>() : nullptr;
        if (data && !data->item_spr.empty()) sources.push_back({data->item_spr, tpl});
    }
    int made = atlas.build(renderer, ui, rt, sources);
    platform::log::debug("render: " + std::to_string(made) + " item icons drawn");
    auto& sprites = rt.service<platform::ui::Sprites>();
    // An existing sprite with a texture is kept. Otherwise both UV corners are the same clear
    // texel, so the whole quad samples that one point.
    if (font && (!sprites.has("Slot/Empty") || sprites.find("Slot/Empty")->texture < 0)) {
        Vec2 c = font->clear_uv();
        sprites.define("Slot/Empty", {0, Vec4(c, c), Vec2(0)});
    }
}

}  // namespace quellmir::app::render
