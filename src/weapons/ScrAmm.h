#pragma once
// A bullet: a short-lived local projectile, never a networked object. Every peer fires its own
// copy for each shot it sees and applies what that copy hits to its own copies of the targets.
// A bullet vanishes on trees, rocks and buildings, in the target that takes its damage, or
// after its time runs out.
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::physics {
class Collider;
}

namespace quellmir {

class ScrAmm : public platform::scene::Component {
public:
    static constexpr double kLifetime_s = 5;       // a bullet never outlives this
    static constexpr double kShotSoundLife_s = 3;  // the shot sound object goes after this

    platform::scene::ObjectRef player_ref;  // the shooter's player, set when fired
    float atk = 0;                          // damage, set when fired
    platform::scene::ObjectRef soundAmm;    // template of the shot sound object

    // The bullet that `other` belongs to (tagged "Amm", with its ScrAmm), or nullptr. A bullet
    // already removed in this frame still answers, so every reader of one contact sees it.
    static ScrAmm* of(const platform::physics::Collider& other);
    // Removes this bullet on this peer (at the end of the frame).
    void remove();

    void on_start() override;
    void on_trigger_enter(platform::physics::Collider& other) override;
};

}  // namespace quellmir
