#pragma once
// What cars do to bots, and bots to cars. A car going faster than 10 hurts a bot it touches:
// a jolt on entering and its atk per second while it stays; a bot touching a car strikes its
// attack pose. A bot that enters a car's trigger volume costs the car the bot's atk x the step
// length, once per entry, on the car's owner only (the owner streams the car's health).
namespace quellmir {

// Registers the bots' "Car" row and the cars' "Zombie" row. Idempotent.
void define_bot_car_contacts();

}  // namespace quellmir
