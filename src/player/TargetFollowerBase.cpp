#include "player/TargetFollowerBase.h"

#include "platform/physics/body.h"
#include "platform/scene/runtime.h"

namespace quellmir {

TargetFollowerBase* TargetFollowerBase::In() { return platform::scene::instance<TargetFollowerBase>(); }

void TargetFollowerBase::SetTarget(platform::scene::Object* newTransform) { m_Target = newTransform; }

void TargetFollowerBase::FindAndTargetPlayer() {
    platform::scene::Object* found = runtime().find_with_tag("Player");
    if (!found) return;
    // A player's own parts may carry its tag too (its hit volume): follow the player itself,
    // so what the rig reads of its target (the animator) is there.
    for (auto* p = found->parent(); p; p = p->parent())
        if (p->tag() == "Player") found = p;
    SetTarget(found);
}

void TargetFollowerBase::on_start() {
    runtime().set_instance<TargetFollowerBase>(this);
    if (m_AutoTargetPlayer) FindAndTargetPlayer();
    if (auto* t = m_Target.get()) targetBody = t->get<platform::physics::Body>();
}

void TargetFollowerBase::Manual() { step(ManualUpdate); }

void TargetFollowerBase::step(int entry) {
    platform::scene::Object* t = m_Target.get();
    if (m_AutoTargetPlayer && (!t || !t->active_in_hierarchy())) FindAndTargetPlayer();
    // In a physics step the runtime's delta time is the step's length.
    if (m_UpdateType == entry) FollowTarget(runtime().delta_time());
}

}  // namespace quellmir
