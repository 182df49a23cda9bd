/*
 * Moves the page offset and asks the LeaderBoardPHP instance for that page; without an instance
 * num still moves but nothing is fetched.
 */
#include "leaderboard/board_page_view.h"

#include <algorithm>

#include "leaderboard/LeaderBoardPHP.h"

namespace quellmir::leaderboard {

void BoardPageView::BtnNext() {
    num += kPageSize;
    ini();
}

void BoardPageView::BtnPev() {
    num = std::max(0, num - kPageSize);
    ini();
}

void BoardPageView::ini() {
    if (auto* php = LeaderBoardPHP::In()) php->BtnShowLeaderboard(num, kPageSize);
}

}  // namespace quellmir::leaderboard
