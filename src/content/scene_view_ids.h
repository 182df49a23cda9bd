#pragma once
// Authored view ids of the game room's networked scene objects. Every peer builds the same
// scene, so an id names the same object everywhere; ids are 1 to 999 and must not repeat.
#include <cstdint>

namespace quellmir::content {

inline constexpr int32_t kChatViewId = 2;  // the room chat (Chat_Game)
inline constexpr int32_t kBotDirectorViewId = 3;  // the bot director and world clock (NetworkMoveBots)

}  // namespace quellmir::content
