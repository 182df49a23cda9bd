#pragma once
// Marks the hand anchor of a player model: held item models are attached to its object.
#include "platform/scene/component.h"

namespace quellmir {

class Hand_ : public platform::scene::Component {};

}  // namespace quellmir
