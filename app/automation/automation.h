#pragma once
// The automation of a game client, for multiplayer tests across processes, load and
// demonstrations: --room NAME walks the game's own scenes (name, room browser) into the game
// room NAME on the room server, joining it or opening it; --bot wander (or gather) then plays
// the local player through a scripted keyboard and mouse. Every event it sees is one line on
// stdout ("auto: ..."), which is what tests read. The headless client runs it with --room;
// the desktop client with --bot (the window shows the bot at play); the browser build with
// the page setting bot=MODE.
#include <optional>
#include <string>

#include "app/automation/autopilot.h"
#include "app/automation/bot_modes.h"
#include "platform/cli/flags.h"
#include "platform/scene/runtime.h"

namespace quellmir::automation {

// Adds --name, --bot and --wait-players; --server and --room are every client's
// (app/client_setup), and --room here means the automation's way into the room.
void add_automation_flags(platform::cli::Flags& flags);
// Checks the automation flags (after app::read_client_flags); an error text for bad values or
// combinations.
std::optional<std::string> check_automation_flags(const platform::cli::Flags& flags);
// What the flags ask of the automation (the input device is filled in at the start).
AutopilotConfig automation_config(const platform::cli::Flags& flags);
// The automation object (kept across scenes), playing by the runtime's input, which it turns
// into a scripted device. Call it before the first scene loads.
void start_automation(platform::scene::Runtime& rt, AutopilotConfig config);
bool automation_joins_room(const platform::cli::Flags& flags);

}  // namespace quellmir::automation
