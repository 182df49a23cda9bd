#pragma once
// The scenes of the online flow before the game room: "splash" (the game's name; moves on at
// once), "room_name" (the player's name and the lobby button) and "room_lobby" (the room
// browser, or with OnlineSettings::auto_join the automatic joiner). docs/online.md shows them.
//
//   content::define_online_scenes();   // once per process, before the first scene loads

namespace quellmir::content {

inline constexpr const char* kSplashScene = "splash";

// Registers the three scenes. Idempotent.
void define_online_scenes();

}  // namespace quellmir::content
