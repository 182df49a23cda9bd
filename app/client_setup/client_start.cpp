#include "app/client_setup/client_start.h"

#include "leaderboard/LeaderBoardPHP.h"

namespace quellmir::app {

void start_game(platform::scene::Runtime& rt, const std::string& scene) {
    platform::scene::Runtime::Scope scope(rt);
    rt.load_scene_now(scene);
    // Kept across scenes by itself; its identifier comes from the preferences, so those must
    // be in place first.
    rt.create("LeaderBoardPHP").add<LeaderBoardPHP>();
}

}  // namespace quellmir::app
