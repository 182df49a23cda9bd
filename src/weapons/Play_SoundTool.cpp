/*
 * Turns animation event names into one-shot clips on the audio source. animation_event picks the
 * entry point, which drops the event when the model belongs to another peer; footsteps also need a
 * grounded mover.
 */
#include "weapons/Play_SoundTool.h"

#include "platform/net/net_view.h"
#include "platform/scene/object.h"
#include "player/Player_MoveRigi.h"

namespace quellmir {

void Play_SoundTool::on_create() {
    if (!Player_Move) Player_Move = object().get_in_parent<Player_MoveRigi>();
}

void Play_SoundTool::on_start() {
    if (!Player_Move) Player_Move = object().get_in_parent<Player_MoveRigi>();
}

// A model with no NetView above it counts as local, so it is heard.
bool Play_SoundTool::local_player() const {
    const auto* view = object().get_in_parent<platform::net::NetView>();
    return view ? view->is_mine() : true;
}

void Play_SoundTool::play(const std::string& clip) {
    if (auto* a = audio.get()) a->play_one_shot(clip);
}

void Play_SoundTool::play_foot(int n) {
    if (!local_player()) return;
    const Player_MoveRigi* move = Player_Move.get();
    if (!move || !move->grounded) return;
    // Events count from 1, so event 3 plays index 2; an n of 0 would wrap to a huge index and fail
    // the size check.
    auto i = static_cast<size_t>(n - 1);
    // Fewer clips than events is an authoring slip; the missing steps are silent.
    if (i < sound_footstop.size()) play(sound_footstop[i]);
}

void Play_SoundTool::sound_Play_tool() {
    if (!local_player()) return;
    play(sound_tool);
}

// True means the name was recognised, not that a sound played.
bool Play_SoundTool::animation_event(std::string_view entry) {
    static constexpr std::string_view kFeet[] = {"sound_Play_Foot1", "sound_Play_Foot2", "sound_Play_Foot3",
                                                 "sound_Play_Foot4"};
    for (int n = 1; n <= 4; ++n) {
        if (entry == kFeet[n - 1]) {
            play_foot(n);
            return true;
        }
    }
    if (entry == "sound_Play_tool") {
        sound_Play_tool();
        return true;
    }
    return false;
}

}  // namespace quellmir
