#pragma once
// The headless client's automation mode, for multiplayer tests across processes and for load:
// --room NAME walks the game's own scenes (name, room browser) into the game room NAME on the
// room server, joining it or opening it; --bot wander (or gather) then plays the local player through a
// scripted keyboard and mouse. Every event it sees is one line on stdout ("auto: ..."), which
// is what tests read.
#include <optional>
#include <string>

#include "platform/cli/flags.h"
#include "platform/scene/runtime.h"

namespace quellmir::headless {

// Adds --name, --bot and --wait-players; --server and --room are every client's
// (app/client_setup), and --room here means the automation's way into the room.
void add_automation_flags(platform::cli::Flags& flags);
// Checks the automation flags (after app::read_client_flags); an error text for bad values or
// combinations.
std::optional<std::string> check_automation_flags(const platform::cli::Flags& flags);
// With --room: the automation object (kept across scenes) and the scripted input it plays by.
// Call it before the first scene loads.
void start_automation(platform::scene::Runtime& rt, const platform::cli::Flags& flags);
bool automation_joins_room(const platform::cli::Flags& flags);

}  // namespace quellmir::headless
