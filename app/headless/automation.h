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

// Adds --server, --room, --name and --bot.
void add_automation_flags(platform::cli::Flags& flags);
// Checks the automation flags; an error text for bad values or combinations.
std::optional<std::string> check_automation_flags(const platform::cli::Flags& flags);
// With --server: installs the network on the WebSocket client, before the first scene, so the
// game's own components use it too. Regions go to `address_for_region` (whose default is the
// --server address).
void install_server_network(platform::scene::Runtime& rt, const platform::cli::Flags& flags,
                            std::function<std::string(std::string_view region)> address_for_region);
// With --room: the object that joins the room and plays the bot, in the scene just loaded.
void start_automation(platform::scene::Runtime& rt, const platform::cli::Flags& flags);
// --room takes the place of the game's lobby: the run starts in the plain demo scene unless a
// scene is named.
bool automation_joins_room(const platform::cli::Flags& flags);

}  // namespace quellmir::headless
