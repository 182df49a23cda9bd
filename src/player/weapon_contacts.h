#pragma once
// The player's contact rows for weapons, registered with the player's contact table:
//
//   "Tool", owning peer:  another player's tool in its use action and armed strikes: that tool
//                         copy is re-armed on this peer and health drops by its atk
//   "Amm", every peer:    the bullet is removed
//   "Amm", owning peer:   health drops by the bullet's atk, once
namespace quellmir {

void define_weapon_contacts();

}  // namespace quellmir
