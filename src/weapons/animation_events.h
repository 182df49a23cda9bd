#pragma once
// The events of the player's animations that the game listens to: the footfalls of the walk
// and the blow of a melee tool's swing. Both run on every peer, as the animations do; what an
// event does (Play_SoundTool) decides whether this device plays it.
#include <cstdint>
#include <string_view>

#include "platform/scene/component.h"

namespace quellmir::platform::scene {
class Object;
}
namespace quellmir::platform::physics {
class Collider;
}

namespace quellmir {

// Calls the entry point `entry` on the event receivers of an animated model (the object with
// the player's animator). True when something there took it.
bool fire_animation_event(platform::scene::Object& model, std::string_view entry);

// The walk: while the animator on this object says "a_Move", one stride cycle of four
// footfalls, each calling its entry "sound_Play_Foot1" to "sound_Play_Foot4" in turn.
class WalkCycle : public platform::scene::Component {
public:
    float cycle_s = 2.0f;        // four footfalls: two strides at the body's walking pace
    float first_step_s = 0.25f;  // the first foot lands this far into the cycle

    void on_frame() override;

private:
    float t_ = 0;
    bool walking_ = false;
};

// A melee tool's swing, on the tool's hit volume. While its holder performs the use action the
// volume is drawn back out of whatever it touches for the wind-up and brought down for the
// blow, so each blow meets the target anew; at each blow the holder's model hears
// "sound_Play_tool". Counted in physics steps, so it swings alike at any frame rate.
class ToolSwing : public platform::scene::Component {
public:
    int32_t windup_steps = 14;  // 0.28 s back ...
    int32_t blow_steps = 14;    // ... and 0.28 s down: a blow every 0.56 s, past the re-arm delay

    void on_physics_step() override;

private:
    void set_volume(bool on);
    int32_t step_ = -1;  // steps into the current swing; -1 while the holder is not using it
};

}  // namespace quellmir
