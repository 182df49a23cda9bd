#pragma once
// What makes an item template a building: its networked object, Home_Status, the solid
// colliders tagged "Home", the station volume of the campfire and the mine, and the trap parts
// (damage volume, launcher, pusher, spinner). docs/content.md lists which building has what.
#include <span>

#include "items/TypeGame.h"
#include "platform/scene/object.h"

namespace quellmir::content {

// Every item that is placed as a building, in identifier order.
std::span<const TypeGame::ItemID> building_ids();
bool is_building(TypeGame::ItemID id);

// Adds the building's parts to an item template that the catalogue has just built (its
// "Model" child already holds the parts that the traps' plates and spinners take over).
// Does nothing for an item that is not a building.
void add_building_parts(platform::scene::Object& root, TypeGame::ItemID id);

}  // namespace quellmir::content
