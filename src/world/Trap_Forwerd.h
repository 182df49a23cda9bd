#pragma once
// The pusher's plate: shoots forward when a player enters the pusher and snaps back. Runs on
// every peer for show only; the push itself acts on the player (trap_contacts.h).
#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class Trap_Forwerd : public platform::scene::Component {
public:
    static constexpr Vec3 kRestScale{1, 1, 0.3f};
    static constexpr float kLimit = 10;       // depth scale at which the plate snaps back
    static constexpr float kGrowthPerS = 20;  // scale units per second

    platform::scene::ObjectRef trap;  // the moving plate
    bool trap_on = false;             // the plate is moving out

    void on_frame() override;
};

}  // namespace quellmir
