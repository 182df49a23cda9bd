#pragma once
// The ways the automation can play the local player, by the name every client's settings use.
#include <string_view>

namespace quellmir::automation {

inline constexpr std::string_view kBotModes[] = {"wander", "gather"};

inline bool is_bot_mode(std::string_view mode) {
    for (std::string_view m : kBotModes)
        if (m == mode) return true;
    return false;
}

}  // namespace quellmir::automation
