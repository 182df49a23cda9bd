#pragma once
// TEMPORARY STUB (uncommitted) until the movement controller lands.
#include "platform/scene/component.h"
namespace quellmir {
class Player_MoveRigi : public platform::scene::Component {
public:
    bool grounded = false;
};
}  // namespace quellmir
