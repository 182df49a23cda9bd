#pragma once
// The local player's footsteps and tool sounds, called by events of the player model's walk
// and use animations. Other players' steps and blows are not played on this device.
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class Player_MoveRigi;

class Play_SoundTool : public platform::scene::Component {
public:
    std::vector<std::string> sound_footstop;  // at least four clips, one per footstep event
    std::string sound_tool;
    platform::scene::Ref<platform::audio::AudioSource> audio;
    platform::scene::Ref<Player_MoveRigi> Player_Move;  // found among the ancestors at start

    // Animation event entry points.
    void sound_Play_Foot1() { play_foot(1); }
    void sound_Play_Foot2() { play_foot(2); }
    void sound_Play_Foot3() { play_foot(3); }
    void sound_Play_Foot4() { play_foot(4); }
    void sound_Play_tool();

    // Runs the entry point an animation event names; false for a name that is none of them.
    bool animation_event(std::string_view entry);

    void on_create() override;
    void on_start() override;

private:
    void play_foot(int n);
    bool local_player() const;
    void play(const std::string& clip);
};

}  // namespace quellmir
