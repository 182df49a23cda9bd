#include "content/leaderboard_screen.h"

#include "leaderboard/UI_LeaderBoard.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"

namespace quellmir::content {
namespace build = platform::ui::build;
using platform::ui::TextAlign;
using platform::ui::VerticalLayoutGroup;

namespace {

constexpr Vec4 kPanel{0.08f, 0.1f, 0.12f, 0.92f};
constexpr Vec4 kRowBack{1, 1, 1, 0.06f};
constexpr Vec4 kButton{0.25f, 0.45f, 0.65f, 1};
constexpr float kRowHeight = 44;

}  // namespace

LeaderboardScreen build_leaderboard_screen(platform::scene::Runtime& rt, platform::scene::Object* parent) {
    LeaderboardScreen out;
    platform::scene::Object& canvas =
        parent ? build::node(*parent, "Canvas_LeaderBoard") : build::canvas(rt, "Canvas_LeaderBoard");
    out.canvas = &canvas;

    platform::scene::Object& panel = build::image(canvas, "PanelLeaderBoard", kPanel).object();
    build::fixed(panel, build::kCenter, {0, 0}, {640, 600});
    auto& title = build::text(panel, "Title", "Leaderboard", 34);
    build::fixed(title.object(), build::kTop, {0, -16}, {600, 48});

    auto& scroll = build::scroll_view(panel, "ScrollBoard");
    build::stretch(scroll.object(), {0, 0}, {1, 1}, {20, 90}, {-20, -80});
    platform::scene::Object* content = scroll.content.get();
    auto& layout = content->add<VerticalLayoutGroup>();
    layout.spacing = 4;
    layout.fit_content = true;
    out.rows = content;

    // The row template: inactive inside the content, cloned once per entry.
    platform::scene::Object& row = build::image(*content, "Row", kRowBack).object();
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

}  // namespace quellmir::content
