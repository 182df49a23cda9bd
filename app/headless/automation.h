#pragma once
// The headless client's automation mode, for multiplayer tests across processes and for load:
// --server ADDR joins that room server, --room NAME joins (or opens) the room, --bot wander
// walks, turns and streams like a player. Every event it sees is one line on stdout
// ("auto: ..."), which is what tests read.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cli/flags.h"
#include "platform/scene/runtime.h"

namespace quellmir::headless {

// Adds --name and --bot; --server and --room are every client's (app/client_setup).
void add_automation_flags(platform::cli::Flags& flags);
// Checks the automation flags (after app::read_client_flags); an error text for bad values
// or combinations.
std::optional<std::string> check_automation_flags(const platform::cli::Flags& flags);
// With --room: the object that joins the room and plays the bot, in the scene just loaded.
void start_automation(platform::scene::Runtime& rt, const platform::cli::Flags& flags);
// --room takes the place of the game's lobby: the run starts in the plain demo scene unless a
// scene is named.
bool automation_joins_room(const platform::cli::Flags& flags);

}  // namespace quellmir::headless
