#pragma once
// The flags every game client takes, desktop and headless alike: where the game starts, where
// its preferences live, which controls it shows, and how it reaches the room server and the
// leaderboard. Each program adds its own flags beside these.
//
//   cli::Flags flags("quellmir", "...");
//   app::add_client_flags(flags);
//   if (auto err = flags.parse(argc, argv)) ...
//   app::ClientSetup setup;
//   if (auto err = app::read_client_flags(flags, setup)) ...
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "online/online_settings.h"
#include "platform/cli/flags.h"
#include "platform/prefs/prefs.h"

namespace quellmir::app {

struct ClientSetup {
    std::optional<std::string> scene;     // --scene: the first scene (checked by the program)
    std::optional<std::string> data_dir;  // --data-dir: the preference folder
    bool touch = false;                   // --touch: pose as a phone, with the touch controls
    bool loopback = false;                // --loopback: a room server inside the process
    std::optional<std::string> server;    // --server: the room server (every region's default)
    std::optional<std::string> room;      // --room: the room to go into (see straight_into_room)
    std::optional<uint64_t> seed;         // --seed: the runtime's random generator
    online::OnlineSettings online;        // --auto-join, --region-servers, --server
    // --server-timeout-ms: how long a silent room server takes to count as lost
    std::optional<int> server_timeout_ms;
};

// Declares --scene, --data-dir, --seed, --touch, --auto-join, --region-servers, --server,
// --server-timeout-ms, --room, --loopback and the leaderboard's flags. `seed_default` is the
// help's word for the seed without the flag.
void add_client_flags(platform::cli::Flags& flags, const std::string& seed_default = "a fresh one each run");

// After flags.parse: checks the values and their combinations, applies the leaderboard's
// settings, and fills `out`. The error text names the flag.
std::optional<std::string> read_client_flags(const platform::cli::Flags& flags, ClientSetup& out);

// The game's own way with --room: the lobby joins that room by itself (opening it when it does
// not exist), and the run starts there. The headless client's automation takes --room its own
// way instead, through the name scene and the room browser.
void straight_into_room(ClientSetup& setup);

// The first scene: --scene when given; after straight_into_room the lobby; otherwise
// `game_start` (the splash scene).
std::string first_scene(const ClientSetup& setup, const std::string& game_start);

// The store of the preference folder: --data-dir, else the user's data folder, else (no HOME)
// memory only, which `program` says once in the log.
std::unique_ptr<platform::prefs::PrefsBackend> open_preference_store(const ClientSetup& setup,
                                                                     const std::string& program);

}  // namespace quellmir::app
