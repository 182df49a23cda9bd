#pragma once
// "leaderboard_check", a scene for operators, not players: it holds the general leaderboard
// client and its test screen, which on entry posts a score of 100 under the stored name for the
// game id "qel", reads the 30-day board and this installation's rank of the last 7 days, and
// has a button for each request kind (today's and the week's boards among them). Results go to
// the log. Reached with --scene leaderboard_check; the players' own board is the board screen.
//
//   content::define_leaderboard_check_scene();   // once per process (define_game_content does)

namespace quellmir::content {

inline constexpr const char* kLeaderboardCheckScene = "leaderboard_check";

void define_leaderboard_check_scene();

}  // namespace quellmir::content
