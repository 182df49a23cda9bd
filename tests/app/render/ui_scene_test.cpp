// The widget tree turned into interface geometry, headless.
#include <gtest/gtest.h>

#include "app/render/ui_scene.h"
#include "platform/render/mesh.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/event_system.h"
#include "platform/ui/sprites.h"

using namespace quellmir;
using namespace quellmir::app::render;
namespace ui = platform::ui;
namespace b = platform::ui::build;
using platform::scene::Object;

namespace {

// Builds small canvases in a scene Runtime, lets one tick pass, hands the runtime to
// draw_interface with a UiBatch, and checks the vertices that come out. boxes() folds the batch's
// triangles back into coloured rectangles, so the tests can compare places, tints and drawing
// order. World canvases also need a camera in UiSceneParams, while screen canvases need just the
// screen size. The tests share the one font loaded here: the load runs once, but its result is
// checked at every call, so a missing font file shows up in each test.
const Font& font() {
    static Font f;
    static bool ok = [] {
        std::string e;
        return f.load(Font::kDefaultPath, e);
    }();
    EXPECT_TRUE(ok);
    return f;
}

struct Box {
    // The bounds start inside out, so the first vertex taken in sets both corners.
    Vec2 min{1e9f}, max{-1e9f};
    uint32_t color = 0;
    int texture = -1;
    size_t quads = 0;
};

// The bounds and colour of each run of quads of one colour, in drawing order.
std::vector<Box> boxes(const UiBatch& batch) {
    std::vector<Box> out;
    const auto& v = batch.vertices();
    for (const UiDraw& d : batch.draws()) {
        // A quad is two triangles, six vertices, and its first vertex gives the colour for the
        // whole quad.
        for (uint32_t i = d.first; i < d.first + d.count; i += 6) {
            // Neighbouring quads that share colour and texture grow one box, even across draws, so
            // a label's glyphs come out as a single box with many quads.
            if (out.empty() || out.back().color != v[i].color || out.back().texture != d.texture) {
                out.push_back({});
                out.back().color = v[i].color;
                out.back().texture = d.texture;
            }
            for (uint32_t k = i; k < i + 6; ++k) {
                out.back().min = glm::min(out.back().min, v[k].position);
                out.back().max = glm::max(out.back().max, v[k].position);
            }
            ++out.back().quads;
        }
    }
    return out;
}

}  // namespace

TEST(UiScene, DrawsScreenWidgetsInOrderWithTheirTintsAndSprites) {
    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope(rt);
    Object& canvas = b::canvas(rt, "HUD");
    auto& back = b::image(canvas, "Back", Vec4(0, 0, 1, 1));
    b::fixed(back.object(), b::kBottomLeft, {0, 0}, {10, 10}, {200, 100});
    auto& icon = b::image(back.object(), "Icon", Vec4(1), "Item/Axe");
    // Stretched over its parent with an inset of 10, the icon's left edge lands at 10 + 10 = 20.
    b::stretch(icon.object(), {0, 0}, {1, 1}, {10, 10}, {-10, -10});
    rt.service<ui::Sprites>().define("Item/Axe", {3, Vec4(0.5f, 0.5f, 0.75f, 0.75f), Vec2(128)});
    auto& btn = b::button(canvas, "Go", "Go", Vec4(1));
    b::fixed(btn.object(), b::kTopRight, {-10, -10}, {120, 40});
    btn.interactable = false;  // drawn with the disabled tint
    rt.tick(1.0 / 60);

    UiBatch batch(&font());
    UiSceneParams p;
    p.screen_px = {1280, 720};
    draw_interface(rt, batch, &font(), p);
    auto bx = boxes(batch);
    // The checks below index up to bx[3], so a shorter list has to stop the test here.
    ASSERT_GE(bx.size(), 4u);
    // The blue back first, at its place; the icon on top of it, from the sprite's texture.
    EXPECT_EQ(bx[0].color, platform::render::pack_rgba(Vec4(0, 0, 1, 1)));
    EXPECT_NEAR(bx[0].min.x, 10, 0.5f);
    EXPECT_NEAR(bx[0].max.y, 110, 0.5f);
    EXPECT_EQ(bx[1].texture, 3);
    EXPECT_NEAR(bx[1].min.x, 20, 0.5f);
    // Skipping six vertices for each quad of the back reaches the icon's first vertex, whose u is
    // the left edge of the sprite's rectangle.
    EXPECT_NEAR(batch.vertices()[bx[0].quads * 6].uv.x, 0.5f, 1e-4f);
    // The button in its disabled tint, then its label's glyphs inside it.
    EXPECT_EQ(bx[2].color, platform::render::pack_rgba(btn.disabled_color));
    // The right edge is the screen width less the offset: 1280 - 10 = 1270.
    EXPECT_NEAR(bx[2].max.x, 1270, 0.5f);
    EXPECT_GT(bx[3].quads, 1u);
    EXPECT_GT(bx[3].min.x, bx[2].min.x);
    EXPECT_LT(bx[3].max.y, bx[2].max.y);
}

TEST(UiScene, WorldCanvasesProjectThroughTheCameraAndHideBehindIt) {
    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope(rt);
    Object& bar = b::canvas(rt, "Canvas_HP", ui::RenderMode::WorldSpace);
    // The bar stands level with the camera and ten units ahead, so its centre must land at the
    // centre of the screen.
    bar.set_local_position({0, 2, 10});
    auto& fill = b::image(bar, "Fill", Vec4(1, 0, 0, 1));
    (void)fill;
    rt.tick(1.0 / 60);

    Mat4 view = glm::lookAtLH(Vec3(0, 2, 0), Vec3(0, 2, 1), Vec3(0, 1, 0));
    Mat4 proj = glm::perspectiveLH_NO(60 * kDeg2Rad, 16.0f / 9.0f, 0.1f, 500.0f);
    UiSceneParams p;
    p.screen_px = {1280, 720};
    p.have_camera = true;
    p.view_proj = proj * view;
    p.camera_pos = {0, 2, 0};
    UiBatch front(&font());
    draw_interface(rt, front, &font(), p);
    auto bx = boxes(front);
    ASSERT_EQ(bx.size(), 1u);
    Vec2 c = 0.5f * (bx[0].min + bx[0].max);
    EXPECT_NEAR(c.x, 640, 2);  // straight ahead: the middle of the screen
    EXPECT_NEAR(c.y, 360, 2);
    EXPECT_GT(bx[0].max.x - bx[0].min.x, 10);

    // No tick runs between this move and the draw, so the drawing has to use the position as it is
    // now.
    bar.set_local_position({0, 2, -10});  // behind the camera
    UiBatch behind(&font());
    draw_interface(rt, behind, &font(), p);
    EXPECT_TRUE(behind.vertices().empty());
    // The far plane is at 500, so at 100 the bar is still inside the view volume and only a
    // distance limit can drop it.
    bar.set_local_position({0, 2, 100});  // too far to matter
    UiBatch far(&font());
    draw_interface(rt, far, &font(), p);
    EXPECT_TRUE(far.vertices().empty());
}

TEST(UiScene, ScreenPanelsCoverWorldBarsAndPlates) {
    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope(rt);
    // A screen panel made before the bar, over the middle of the screen where the bar projects.
    Object& hud = b::canvas(rt, "HUD");
    auto& panel = b::image(hud, "Panel_Bag", Vec4(0, 0, 1, 1));
    b::fixed(panel.object(), b::kCenter, {0, 0}, {600, 400});
    // The bar is made after the panel, so drawing in order of creation would put it on top.
    Object& bar = b::canvas(rt, "Canvas_HP", ui::RenderMode::WorldSpace);
    bar.set_local_position({0, 2, 10});
    b::image(bar, "Fill", Vec4(1, 0, 0, 1));
    rt.tick(1.0 / 60);

    UiSceneParams p;
    p.screen_px = {1280, 720};
    p.have_camera = true;
    p.view_proj = glm::perspectiveLH_NO(60 * kDeg2Rad, 16.0f / 9.0f, 0.1f, 500.0f) *
                  glm::lookAtLH(Vec3(0, 2, 0), Vec3(0, 2, 1), Vec3(0, 1, 0));
    p.camera_pos = {0, 2, 0};
    UiBatch batch(&font());
    draw_interface(rt, batch, &font(), p);
    auto bx = boxes(batch);
    // Both must be present: a covered bar is still drawn, just earlier.
    ASSERT_EQ(bx.size(), 2u);
    // The red bar first, the blue panel drawn over it.
    EXPECT_EQ(bx[0].color, platform::render::pack_rgba(Vec4(1, 0, 0, 1)));
    EXPECT_EQ(bx[1].color, platform::render::pack_rgba(Vec4(0, 0, 1, 1)));
}
