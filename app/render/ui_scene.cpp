#include "app/render/ui_scene.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/input_field.h"
#include "platform/ui/rect.h"
#include "platform/ui/sprites.h"

namespace quellmir::app::render {
namespace {

using platform::scene::Object;
namespace ui = platform::ui;

PxRect px(const ui::Rect& r) { return {r.min, r.max}; }

// The field whose text this Text shows, when that field has the focus.
const ui::InputField* editing_field(const Object& text_obj) {
    for (const Object* o = text_obj.parent(); o; o = o->parent())
        if (auto* f = o->get<ui::InputField>()) return f->is_focused() && f->text_component == &text_obj ? f : nullptr;
    return nullptr;
}

void draw_graphic(UiBatch& batch, const Font* font, ui::Graphic* g, const Object& obj, const PxRect& rect,
                  const PxRect* clip, float scale, const ui::Sprites* sprites, double time_s) {
    Vec4 color = g->color;
    if (auto* b = obj.get<ui::Button>()) color *= b->tint();
    if (auto* img = dynamic_cast<ui::Image*>(g)) {
        const ui::SpriteInfo* s = img->sprite.empty() || !sprites ? nullptr : sprites->find(img->sprite);
        if (s && s->texture >= 0)
            batch.image(rect, s->texture, s->uv, color, clip);
        else
            batch.rect(rect, color, clip);
        return;
    }
    auto* text = dynamic_cast<ui::Text*>(g);
    if (!text || !font) return;
    float size = text->font_size * scale;
    Align align = to_align(static_cast<int>(text->alignment));
    batch.text(text->text, size, rect, align, color, clip);
    if (editing_field(obj) && std::fmod(time_s, 1.0) < 0.55) {
        // The caret after the last character of the last line.
        auto lines = font->wrap(decode_utf8(text->text), size, rect.width());
        float w = lines.empty() ? 0 : font->measure(lines.back(), size);
        int col = static_cast<int>(align) % 3;
        float x = col == 0 ? rect.min.x + w : col == 1 ? 0.5f * (rect.min.x + rect.max.x + w) : rect.max.x;
        float cy = 0.5f * (rect.min.y + rect.max.y);
        float h = size * 0.9f;
        batch.rect({{x + 1, cy - 0.5f * h}, {x + 1 + std::max(1.5f, size * 0.07f), cy + 0.5f * h}}, color, clip);
    }
}

void draw_world_canvases(platform::scene::Runtime& rt, UiBatch& batch, const Font* font, const UiSceneParams& p,
                         const ui::Sprites* sprites) {

    // World space: each canvas's graphics projected to the screen. Bars and plates turn to face
    // the camera, so their projection is close to an upright rectangle.
    auto project = [&](Vec3 world, Vec2& out) {
        Vec4 c = p.view_proj * Vec4(world, 1);
        if (c.w <= 0.05f) return false;
        Vec2 ndc = Vec2(c) / c.w;
        out = (ndc * 0.5f + 0.5f) * p.screen_px;
        return true;
    };
    std::vector<std::pair<float, ui::Canvas*>> canvases;
    for (ui::Canvas* c : ui::world_canvases(rt)) {
        float d = glm::length(c->object().position() - p.camera_pos);
        if (d <= p.world_max_distance) canvases.emplace_back(d, c);
    }
    // Far ones first, so nearer bars cover them.
    std::sort(canvases.begin(), canvases.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [dist, canvas] : canvases) {
        for (ui::Graphic* g : canvas->object().get_all_in_children<ui::Graphic>()) {
            if (!g->is_live()) continue;
            auto corners = ui::world_corners(g->object());
            PxRect r{{1e9f, 1e9f}, {-1e9f, -1e9f}};
            bool ok = true;
            for (Vec3 c : corners) {
                Vec2 s;
                if (!project(c, s)) {
                    ok = false;
                    break;
                }
                r.min = glm::min(r.min, s);
                r.max = glm::max(r.max, s);
            }
            if (!ok || r.width() < 0.5f || r.height() < 0.5f) continue;
            // Text size: canvas units to pixels by how the canvas's height projects.
            ui::Rect cr = ui::canvas_rect(g->object(), p.screen_px);
            float scale = cr.height() > 0 ? r.height() / cr.height() : 0;
            draw_graphic(batch, font, g, g->object(), r, nullptr, scale, sprites, p.time_s);
        }
    }
}

}  // namespace

Align to_align(int a) { return static_cast<Align>(std::clamp(a, 0, 8)); }

void draw_interface(platform::scene::Runtime& rt, UiBatch& batch, const Font* font, const UiSceneParams& p) {
    const ui::Sprites* sprites = rt.find_service<ui::Sprites>();
    // World space first: name plates and floating bars belong to the scene, so every screen
    // panel (the bag, the crafting panel, the game-over text) covers them.
    if (p.have_camera) draw_world_canvases(rt, batch, font, p, sprites);

    // Screen space, back to front.
    for (const ui::ScreenWidget& w : ui::screen_widgets(rt, p.screen_px)) {
        if (!w.graphic || !w.graphic->enabled()) continue;
        ui::Canvas* canvas = ui::root_canvas(*w.object);
        float scale = canvas ? canvas->scale_factor(p.screen_px) : 1.0f;
        PxRect clip = px(w.clip);
        draw_graphic(batch, font, w.graphic, *w.object, px(w.rect), &clip, scale, sprites, p.time_s);
    }

}

}  // namespace quellmir::app::render
