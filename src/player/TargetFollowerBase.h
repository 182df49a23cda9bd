#pragma once
// The bottom of the camera rig: what it follows, finding a player to follow when it has none,
// and when the follow step runs. A local object of each peer, never networked.
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::physics {
class Body;
}

namespace quellmir {

class TargetFollowerBase : public platform::scene::Component {
public:
    enum UpdateType : int { FixedUpdate = 0, LateUpdate = 1, ManualUpdate = 2 };

    platform::scene::ObjectRef m_Target;
    bool m_AutoTargetPlayer = true;  // with no usable target, look for a player
    int m_UpdateType = FixedUpdate;
    platform::scene::Ref<platform::physics::Body> targetBody;  // taken at start; nothing reads it

    // The follower that started last.
    static TargetFollowerBase* In();

    virtual void SetTarget(platform::scene::Object* newTransform);
    platform::scene::Object* Target() const { return m_Target.get(); }
    // One follow step over deltaTime seconds.
    virtual void FollowTarget(float deltaTime) = 0;
    // The entry for m_UpdateType ManualUpdate, called by whoever drives the rig by hand.
    void Manual();
    // Follows an object tagged "Player", if there is one.
    void FindAndTargetPlayer();

    void on_start() override;
    void on_physics_step() override { step(FixedUpdate); }
    void on_late_frame() override { step(LateUpdate); }

private:
    void step(int entry);
};

}  // namespace quellmir
