#pragma once
// Marks the hand anchor of the player template: held item models are attached to the object
// that carries it. Exactly one descendant of "Player_" has one.
#include "platform/scene/component.h"

namespace quellmir {

class Hand_ : public platform::scene::Component {};

}  // namespace quellmir
