#pragma once
// The start every game client shares: the first scene, and beside it what lives across all
// scenes of a run (the leaderboard client the save pass posts through and the board screen
// reads). The desktop, headless and browser clients all start here, so none can forget one.
#include <string>

#include "platform/scene/runtime.h"

namespace quellmir::app {

// Loads `scene` now and creates the run's leaderboard client. Call once, after the services
// (preferences, network, device) are installed.
void start_game(platform::scene::Runtime& rt, const std::string& scene);

}  // namespace quellmir::app
