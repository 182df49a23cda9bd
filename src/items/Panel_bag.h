#pragma once
// Marks the bag panel, the inventory's window that the HUD shows and hides.
#include "platform/scene/component.h"

namespace quellmir {

class Panel_bag : public platform::scene::Component {};

}  // namespace quellmir
