#pragma once
// The headless client's automation mode, for multiplayer tests across processes and for load:
// --server ADDR joins that room server, --room NAME joins (or opens) the room, --bot wander
// walks, turns and streams like a player. Every event it sees is one line on stdout
// ("auto: ..."), which is what tests read.
#include <optional>
#include <string>

#include "platform/cli/flags.h"
#include "platform/scene/runtime.h"

namespace quellmir::headless {

// Adds --server, --room, --name and --bot.
void add_automation_flags(platform::cli::Flags& flags);
// Installs the WebSocket network and the automation object when the flags ask for them;
// an error text for bad values.
std::optional<std::string> start_automation(platform::scene::Runtime& rt, const platform::cli::Flags& flags);
// Whether the flags ask for a server: the run then defaults to real time without end.
bool automation_wanted(const platform::cli::Flags& flags);

}  // namespace quellmir::headless
