/*
 * Derives animation events from counters: WalkCycle adds up frame time for footfalls, ToolSwing
 * counts physics steps for blows. Both follow an animator flag and send entry names through
 * fire_animation_event to the live Play_SoundTool receivers on the model.
 */
#include "weapons/animation_events.h"

#include <algorithm>

#include "animation/params.h"
#include "platform/physics/collider.h"
#include "platform/scene/animator.h"
#include "platform/scene/object.h"
#include "platform/scene/runtime.h"
#include "weapons/Play_SoundTool.h"
#include "player/Player_Status.h"

namespace quellmir {

bool fire_animation_event(platform::scene::Object& model, std::string_view entry) {
    bool taken = false;
    // The call stands left of the "or", so later receivers still hear an event that an earlier one
    // took.
    for (auto* r : model.get_all<Play_SoundTool>())
        if (r->is_live()) taken = r->animation_event(entry) || taken;
    return taken;
}

void WalkCycle::on_frame() {
    auto* anim = object().get<platform::scene::Animator>();
    bool walking = anim && anim->GetBool(anim_param::kMove);
    if (!walking || !(cycle_s > 0)) {
        walking_ = false;
        return;
    }
    if (!walking_) t_ = 0;  // a new walk starts its cycle from the beginning
    walking_ = true;
    float before = t_;
    float after = t_ + runtime().delta_time();
    static constexpr std::string_view kFeet[] = {"sound_Play_Foot1", "sound_Play_Foot2", "sound_Play_Foot3",
                                                 "sound_Play_Foot4"};
    float spacing = cycle_s / 4;
    // Footfalls at first_step_s + k * spacing, k = 0..3, each heard once as time passes it;
    // a long frame may pass several, and the cycle wraps.
    while (before < after) {
        // With the defaults, a frame from 1.7 s to 2.3 s first covers 1.7 to 2.0 and sounds foot 4
        // (1.75), then wraps to cover 0 to 0.3 and sounds foot 1 (0.25).
        float end = std::min(after, cycle_s);
        for (int k = 0; k < 4; ++k) {
            float at = first_step_s + static_cast<float>(k) * spacing;
            if (at >= before && at < end) fire_animation_event(object(), kFeet[k]);
        }
        if (after < cycle_s) break;
        before = 0;
        after -= cycle_s;
    }
    t_ = after;
}

void ToolSwing::set_volume(bool on) {
    for (auto* c : object().get_all<platform::physics::Collider>())
        if (c->enabled() != on) c->set_enabled(on);
}

void ToolSwing::on_physics_step() {
    auto* ps = object().get_in_parent<Player_Status>();
    auto* anim = ps ? ps->anim.get() : nullptr;
    if (!anim || !anim->GetBool(anim_param::kShoot)) {
        // From -1 the next use starts at step 0, with a full wind-up.
        step_ = -1;
        set_volume(true);
        return;
    }
    int32_t cycle = windup_steps + blow_steps;
    // With 14 and 14 the steps run 0 to 27: the volume is off for 0 to 13 and on from 14, where
    // the sound fires once.
    step_ = cycle > 0 ? (step_ + 1) % cycle : 0;
    if (step_ < windup_steps) {
        set_volume(false);
        return;
    }
    set_volume(true);
    if (step_ == windup_steps) fire_animation_event(anim->object(), "sound_Play_tool");
}

}  // namespace quellmir
