#pragma once
// The player's contact rows for the trap parts, registered with the player's contact table:
//
//   "Trap_UP"       entering, every peer: the launcher's plate springs;
//                   owning peer: the movement intent's vertical factor becomes 3
//   "Trap_Forwerd"  entering, every peer: the pusher's plate springs;
//                   owning peer: the player's body takes an impulse of 1000 along the pusher's forward
//   "Trap_ATK"      each physics step inside, owning peer: health -= 0.1 x the building's atk x step

namespace quellmir {

// Registers the three rows; a second call replaces them.
void define_trap_contacts();

}  // namespace quellmir
