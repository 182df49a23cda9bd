#pragma once
// The authored layout of the board screen: a panel with a title, a scrolling list of rows
// (position, name, score), the previous and next buttons, and "Back", which closes it; wired
// to its UI_LeaderBoard. The name scene and the game-over panel open it with their
// "Leaderboard" buttons.
//
//   content::build_leaderboard_screen(rt);  // in a scene builder; the first page loads 1 s later
//   auto& b = content::leaderboard_button(canvas, canvas, "btnLeaderboard");  // opens it there
#include "platform/scene/handles.h"

namespace quellmir {
class UI_LeaderBoard;
}
namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene
namespace quellmir::platform::ui {
class Button;
}

namespace quellmir::content {

struct LeaderboardScreen {
    UI_LeaderBoard* board = nullptr;
    platform::scene::Object* canvas = nullptr;  // "Canvas_LeaderBoard"
    platform::scene::Object* rows = nullptr;    // the scroll view's content, row template included
};

// Under `parent` (a canvas of its own when none is given).
LeaderboardScreen build_leaderboard_screen(platform::scene::Runtime& rt,
                                           platform::scene::Object* parent = nullptr);

// A "Leaderboard" button under `parent` (laid out by the caller) that opens a fresh board
// screen as the last child of `screen_parent`, so above everything there, unless one is open.
platform::ui::Button& leaderboard_button(platform::scene::Object& parent, platform::scene::Object& screen_parent,
                                         const char* name);

}  // namespace quellmir::content
