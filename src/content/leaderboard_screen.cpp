/*
 * Builds the board screen and the button that opens it. build_leaderboard_screen lays out the
 * panel, hands its scroll view, row template and page buttons to a UI_LeaderBoard, and returns
 * pointers to the result. leaderboard_button calls it on a press, with a parent, so the board
 * covers what is already there; its Back button destroys the whole canvas object, and the next
 * press builds a new one.
 */
#include "content/leaderboard_screen.h"

#include "leaderboard/UI_LeaderBoard.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/button.h"

namespace quellmir::content {
namespace build = platform::ui::build;
using platform::ui::TextAlign;
using platform::ui::VerticalLayoutGroup;

namespace {

constexpr Vec4 kPanel{0.08f, 0.1f, 0.12f, 1};
constexpr Vec4 kBackdrop{0, 0, 0, 0.6f};
constexpr Vec4 kRowBack{1, 1, 1, 0.06f};
constexpr Vec4 kButton{0.25f, 0.45f, 0.65f, 1};
constexpr float kRowHeight = 44;

}  // namespace

LeaderboardScreen build_leaderboard_screen(platform::scene::Runtime& rt, platform::scene::Object* parent) {
    LeaderboardScreen out;
    platform::scene::Object& canvas =
        parent ? build::node(*parent, "Canvas_LeaderBoard") : build::canvas(rt, "Canvas_LeaderBoard");
    // The result holds plain pointers, which must not be used after Back has destroyed the canvas.
    out.canvas = &canvas;
    if (parent) {
        // Over a scene: what is beneath is dimmed and takes no clicks while the board is open.
        build::stretch(canvas);
        // Added before the panel, so it is drawn beneath it.
        build::stretch(build::image(canvas, "BackdropLeaderBoard", kBackdrop).object());
    }

    platform::scene::Object& panel = build::image(canvas, "PanelLeaderBoard", kPanel).object();
    build::fixed(panel, build::kCenter, {0, 0}, {640, 600});
    auto& title = build::text(panel, "Title", "Leaderboard", 34);
    build::fixed(title.object(), build::kTop, {0, -16}, {600, 48});

    auto& scroll = build::scroll_view(panel, "ScrollBoard");
    // Inside the 640 by 600 panel this leaves 600 by 430, the width of one row. The bottom inset
    // of 90 clears the buttons, which reach up to 76, and the top inset of 80 clears the title,
    // which ends at 64. Nine rows with their gaps take 9 * 44 + 8 * 4 = 428.
    build::stretch(scroll.object(), {0, 0}, {1, 1}, {20, 90}, {-20, -80});
    platform::scene::Object* content = scroll.content.get();
    auto& layout = content->add<VerticalLayoutGroup>();
    layout.spacing = 4;
    layout.fit_content = true;
    out.rows = content;

    // The row template: inactive inside the content, cloned once per entry.
    platform::scene::Object& row = build::image(*content, "Row", kRowBack).object();
    // Across the 600 units, the position takes 0 to 70, the name 100 to 430 and the score 434 to
    // 584, so a wider name column would run into the score.
    build::fixed(row, build::kTopLeft, {0, 0}, {600, kRowHeight});
    auto& position = build::text(row, "Position", "1", 24, TextAlign::MiddleRight);
    build::fixed(position.object(), build::kLeft, {0, 0}, {70, kRowHeight});
    auto& name = build::text(row, "Name", "", 24, TextAlign::MiddleLeft);
    build::fixed(name.object(), build::kLeft, {100, 0}, {330, kRowHeight});
    auto& score = build::text(row, "Score", "", 24, TextAlign::MiddleRight);
    build::fixed(score.object(), build::kRight, {-16, 0}, {150, kRowHeight});
    row.set_active(false);

    auto& prev = build::button(panel, "btnPev", "<", kButton);
    build::fixed(prev.object(), build::kBottomLeft, {20, 20}, {120, 56});
    auto& next = build::button(panel, "btnNext", ">", kButton);
    build::fixed(next.object(), build::kBottomRight, {-20, 20}, {120, 56});
    prev.object().set_active(false);
    next.object().set_active(false);
    // The way back to where the screen was opened from: it goes, and the next opening starts
    // again on the first page.
    auto& back = build::button(panel, "btnBackBoard", "Back", kButton);
    build::fixed(back.object(), build::kBottom, {0, 20}, {200, 56});
    // The reference is tested first, so a press after the canvas is gone does nothing.
    back.add_listener([&rt, root = platform::scene::ObjectRef(&canvas)] {
        if (root) rt.destroy(root);
    });

    // Placed on the panel, under the canvas, so destroying the canvas removes the component
    // together with the widgets it points to.
    auto& board = panel.add<UI_LeaderBoard>();
    board.scroll = &scroll;
    board.perfab_leaderboard = &row;
    board.btnNext = &next.object();
    board.btnPev = &prev.object();
    platform::Ref<UI_LeaderBoard> ref(&board);
    next.add_listener([ref] {
        if (auto* b = ref.get()) b->BtnNext();
    });
    prev.add_listener([ref] {
        if (auto* b = ref.get()) b->BtnPev();
    });
    out.board = &board;
    return out;
}

platform::ui::Button& leaderboard_button(platform::scene::Object& parent, platform::scene::Object& screen_parent,
                                         const char* name) {
    auto& button = build::button(parent, name, "Leaderboard", kButton);
    platform::scene::Runtime& rt = parent.runtime();
    button.add_listener([&rt, where = platform::scene::ObjectRef(&screen_parent)] {
        platform::scene::Object* at = where.get();
        if (!at) return;
        // Looks only at direct children and relies on the name given in build_leaderboard_screen;
        // if the two differ, repeated presses stack boards. A board already being destroyed is
        // ignored, so one that was just closed does not block opening another.
        for (platform::scene::Object* c : at->children())
            if (c->name == "Canvas_LeaderBoard" && !c->is_destroying()) return;
        build_leaderboard_screen(rt, at);
    });
    return button;
}

}  // namespace quellmir::content
