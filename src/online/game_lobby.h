#pragma once
// What both lobby controllers agree on: the game's lobby, the options of every room the game
// creates, and the names of the scenes of the online flow.
#include "platform/protocol/types.h"

namespace quellmir::online {

inline constexpr const char* kGameLobbyName = "lobby_quellmir1.1";
inline constexpr int32_t kRoomMaxPlayers = 20;

inline constexpr const char* kNameScene = "room_name";
inline constexpr const char* kLobbyScene = "room_lobby";
inline constexpr const char* kGameScene = "rm_game";

inline platform::net::TypedLobby game_lobby() {
    return platform::net::TypedLobby{kGameLobbyName, platform::net::LobbyType::Default};
}

// Up to 20 players, listed and open; a leaving player's objects go with it, and nobody waits
// for an inactive player or keeps an empty room.
inline platform::net::RoomOptions game_room_options() {
    platform::net::RoomOptions o;
    o.max_players = kRoomMaxPlayers;
    o.is_visible = true;
    o.is_open = true;
    o.cleanup_on_leave = true;
    o.player_ttl_ms = 0;
    o.empty_room_ttl_ms = 0;
    return o;
}

}  // namespace quellmir::online
