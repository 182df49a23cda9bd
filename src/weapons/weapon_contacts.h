#pragma once
// The weapons' contact rows. With the player's contact table:
//
//   "Tool", owning peer:  another player's tool in its use action and armed strikes: that tool
//                         copy is re-armed on this peer and health drops by its atk
//   "Amm", every peer:    the bullet is removed
//   "Amm", owning peer:   health drops by the bullet's atk, once
//
// and with the bots' contact table, on every peer's copy of a bot:
//
//   "Amm":                health drops by the bullet's atk and the bullet is removed there
//
// and with the cars' contact table, on the car owner's copy only:
//
//   "Amm":                health drops by the bullet's atk and the bullet is removed there
namespace quellmir {

void define_weapon_contacts();

}  // namespace quellmir
