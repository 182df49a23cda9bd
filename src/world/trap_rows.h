#pragma once
// The player's contact rows for the trap parts, registered with the player's contact table:
//
//   "Trap_UP"       entering, every peer: the launcher's plate springs;
//                   owning peer: the movement intent's vertical factor becomes 3
//   "Trap_Forwerd"  entering, every peer: the pusher's plate springs;
//                   owning peer: the player's body takes an impulse of 1000 along the pusher's forward
//   "Trap_ATK"      each physics step inside, owning peer: health -= 0.1 x the building's atk x step
#include <functional>

namespace quellmir {

class Player_Status;

// Sets the vertical factor of a player's movement intent (the movement controller owns it).
using TrapLaunch = std::function<void(Player_Status& player, float factor)>;

// Registers the three rows; a second call replaces them. Without `launch` a launcher still
// springs on every peer but throws no one.
void define_trap_contacts(TrapLaunch launch);

}  // namespace quellmir
