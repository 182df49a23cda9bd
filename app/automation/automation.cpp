#include "app/automation/automation.h"

#include <unistd.h>

#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"

namespace quellmir::automation {

namespace scene = platform::scene;

void add_automation_flags(platform::cli::Flags& flags) {
    flags.add_string("name", "NICK",
                     "with --room: the player name typed into the name scene (default: the stored one)");
    flags.add_string("bot", "MODE",
                     "with --room: 'wander' plays the player: walks, turns, jumps, eats, builds, chats; "
                     "'gather' chops the nearest tree, then mines the nearest rock, and again");
    flags.add_int("wait-players", "N",
                  "with --bot: chat and build only once the room holds N players (default 1)", 1, 20);
}

bool automation_joins_room(const platform::cli::Flags& flags) { return flags.has("room"); }

std::optional<std::string> check_automation_flags(const platform::cli::Flags& flags) {
    std::string bot = flags.get_string("bot", "");
    if (flags.has("bot") && !is_bot_mode(bot))
        return "--bot: '" + platform::log::sample(bot) + "' is not a bot mode (wander, gather)";
    if ((flags.has("bot") || flags.has("name")) && !flags.has("room"))
        return std::string("--bot and --name need --room");
    if (flags.has("wait-players") && !flags.has("bot")) return std::string("--wait-players needs --bot");
    // The bots play with the keyboard and mouse; on the touch controls their keys do nothing.
    if (flags.has("bot") && flags.get_switch("touch"))
        return std::string("--bot plays with keys and mouse: drop --touch");
    // The room is joined by name through the room browser; the automatic joiner picks its own.
    if (flags.has("room") && flags.get_switch("auto-join"))
        return std::string("--room and --auto-join exclude each other");
    return std::nullopt;
}

AutopilotConfig automation_config(const platform::cli::Flags& flags) {
    AutopilotConfig cfg;
    cfg.room = flags.get_string("room", "");
    if (flags.has("name")) cfg.nickname = flags.get_string("name", "");
    cfg.wander = flags.get_string("bot", "") == "wander";
    cfg.gather = flags.get_string("bot", "") == "gather";
    cfg.wait_players = static_cast<int>(flags.get_int("wait-players", 1));
    return cfg;
}

void start_automation(scene::Runtime& rt, AutopilotConfig cfg) {
    // Its own draws, seeded by the process: two bots started alike still walk apart.
    cfg.seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull + cfg.seed;
    cfg.keys = &rt.service<platform::input::Input>().use_scripted();
    start_autopilot(rt, cfg);
}

}  // namespace quellmir::automation
