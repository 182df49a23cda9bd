#pragma once
// Turns a runtime's widgets into interface geometry: every screen-space graphic in drawing
// order (images with their sprites or plain colour, button tints by state, texts, the caret of
// the field being edited), then world-space canvases (floating health bars, name plates)
// projected through the main camera. Pure CPU work over the widget layer; tests run it headless.
#include "app/render/font.h"
#include "app/render/ui_batch.h"
#include "platform/math.h"

namespace quellmir::platform::scene {
class Runtime;
}

namespace quellmir::app::render {

struct UiSceneParams {
    Vec2 screen_px{1280, 720};
    Mat4 view_proj{1.0f};      // the main camera's, for world-space canvases
    Vec3 camera_pos{0, 0, 0};
    bool have_camera = false;
    double time_s = 0;         // for the caret's blink
    float world_max_distance = 60.0f;  // world canvases farther than this are not drawn
};

void draw_interface(platform::scene::Runtime& rt, UiBatch& batch, const Font* font, const UiSceneParams& p);

// The widget layer's alignment as the font's.
Align to_align(int text_align);

}  // namespace quellmir::app::render
