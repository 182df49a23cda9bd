#pragma once
// The movement and control components of the player template, added by the movement work.
#include "platform/scene/runtime.h"

// Adds the player's movement controller and what it needs to the template root. Everything it
// adds to the root is switched off on copies that the local peer does not own.
void add_player_controls(quellmir::platform::Object& player_root);
