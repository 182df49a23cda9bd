/*
 * Builds a plain scene with a camera, a title and a column of buttons, each of which calls one
 * request method of a single LB_Board_Ex. The table in build_check pairs object name, label and
 * method, so a new request needs only a new entry there.
 */
#include "content/leaderboard_check.h"

#include "content/ui_palette.h"
#include "leaderboard/LB_Board_Ex.h"
#include "leaderboard/LB_ManagerBoard.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/button.h"

namespace quellmir::content {
namespace {

namespace b = platform::ui::build;
using platform::scene::Object;
using platform::scene::Runtime;

void build_check(Runtime& rt) {
    rt.create("Main Camera").add<platform::scene::Camera>();
    Object& canvas = b::canvas(rt, "Canvas_LeaderboardCheck");
    auto& title = b::text(canvas, "Title", "Leaderboard check (results in the log)", 36);
    b::fixed(title.object(), b::kTop, {0, -40}, {900, 56});

    rt.create("LB_ManagerBoard").add<Board_Game::LB_ManagerBoard>();
    auto& ex = rt.create("LB_Board_Ex").add<LB_Board_Ex>();
    platform::Ref<LB_Board_Ex> self(&ex);
    struct Entry {
        const char* name;
        const char* label;
        void (LB_Board_Ex::*press)();
    };
    static constexpr Entry kEntries[] = {
        {"btnADDScore", "Post 100", &LB_Board_Ex::btnADDScore},
        {"btnADDScoreRandom", "Post 1 to 99", &LB_Board_Ex::btnADDScoreRandom},
        {"btnGetTOPALL", "Top 3, 30 days", &LB_Board_Ex::btnGetTOPALL},
        {"btnGetTOP7", "Top 3, this week", &LB_Board_Ex::btnGetTOP7},
        {"btnGetTOP", "Top 10, today", &LB_Board_Ex::btnGetTOP},
        {"btnGetUUID_Score", "My rank, this week", &LB_Board_Ex::btnGetUUID_Score},
    };
    // The title ends 96 below the top edge. Buttons are 52 high and 66 apart, leaving gaps of 14,
    // so the six start at -130, -196 and so on down to -460.
    float y = -130;
    for (const Entry& e : kEntries) {
        auto& button = b::button(canvas, e.name, e.label, palette::kButton);
        b::fixed(button.object(), b::kTop, {0, y}, {340, 52});
        // The method pointer is copied, and the component is looked up at press time, so a press
        // after it is gone does nothing.
        button.add_listener([self, press = e.press] {
            if (auto* s = self.get()) (s->*press)();
        });
        y -= 66;
    }
}

}  // namespace

void define_leaderboard_check_scene() { platform::scene::define_scene(kLeaderboardCheckScene, build_check); }

}  // namespace quellmir::content
