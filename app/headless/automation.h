#pragma once
// The headless client's automation mode, for multiplayer tests across processes and for load:
// --room NAME walks the game's own scenes (name, room browser) into the game room NAME on the
// room server, joining it or opening it; --bot wander then plays the local player through a
// scripted keyboard and mouse. Every event it sees is one line on stdout ("auto: ..."), which
// is what tests read.
#include <optional>
#include <string>

#include "platform/cli/flags.h"
#include "platform/scene/runtime.h"

namespace quellmir::headless {

// Adds --server, --room, --name and --bot.
void add_automation_flags(platform::cli::Flags& flags);
// Checks the automation flags; an error text for bad values or combinations.
std::optional<std::string> check_automation_flags(const platform::cli::Flags& flags);
// Installs the network on the room server's WebSocket client, before the first scene, so the
// game's own components use it. Each connection goes to the server that OnlineSettings names
// for its region (--server sets the default, --region-servers the others).
void install_server_network(platform::scene::Runtime& rt);
// With --room: the automation object (kept across scenes) and the scripted input it plays by.
// Call it before the first scene loads.
void start_automation(platform::scene::Runtime& rt, const platform::cli::Flags& flags);
bool automation_joins_room(const platform::cli::Flags& flags);

}  // namespace quellmir::headless
