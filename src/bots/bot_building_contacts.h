#pragma once
// What buildings do to bots, and bots to buildings, as rows of the bot contact table: a bot
// standing in a building's trap volume ("Trap_ATK") loses a fifth of the building's atk per
// second; a bot pressing against a building ("Home") strikes its attack pose and takes a tenth
// of its own atk per second off the building. Every peer applies them to its own copies; the
// building's owner streams its health.
namespace quellmir {

// Registers the "Trap_ATK" and "Home" rows. Idempotent.
void define_bot_building_contacts();

}  // namespace quellmir
