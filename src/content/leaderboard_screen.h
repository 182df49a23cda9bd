#pragma once
// The authored layout of the board screen: a panel with a title, a scrolling list of rows
// (position, name, score) and the previous and next buttons, wired to its UI_LeaderBoard.
//
//   content::build_leaderboard_screen(rt);  // in a scene builder; the first page loads 1 s later
#include "platform/scene/handles.h"

namespace quellmir {
class UI_LeaderBoard;
}
namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene

namespace quellmir::content {

struct LeaderboardScreen {
    UI_LeaderBoard* board = nullptr;
    platform::scene::Object* canvas = nullptr;  // "Canvas_LeaderBoard"
    platform::scene::Object* rows = nullptr;    // the scroll view's content, row template included
};

// Under `parent` (a canvas of its own when none is given).
LeaderboardScreen build_leaderboard_screen(platform::scene::Runtime& rt,
                                           platform::scene::Object* parent = nullptr);

}  // namespace quellmir::content
