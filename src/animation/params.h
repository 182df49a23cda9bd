#pragma once
// The animation parameters the game's components share. Each name is a contract between the
// peer that writes it, the peers that read it through the network's animator synchronisation,
// and the authored templates that declare it, so it is spelt once, here. A misspelt name would
// read as its default on every peer; the animator logs a name it does not have instead.

namespace quellmir::anim_param {

// Players (every one is declared by the player template and synchronised from the owner).
inline constexpr const char* kIntTool = "a_IntTool";    // int: the ItemID in hand, 0 or -1 for none
inline constexpr const char* kIntAnim = "a_IntAnim";    // int: the held item's ItemAnim
inline constexpr const char* kShoot = "a_Shoot";        // bool: the use action of the item in hand
inline constexpr const char* kShootGun = "a_ShootGun";  // bool: the owner found and spent a bullet
inline constexpr const char* kMove = "a_Move";          // bool: walking
inline constexpr const char* kDive = "a_Dive";          // int: the car's network id, -1 on foot

// Bots.
inline constexpr const char* kAtk = "a_atk";  // bool: the attack pose

}  // namespace quellmir::anim_param
