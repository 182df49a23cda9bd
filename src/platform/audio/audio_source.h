#pragma once
// A sound that belongs to an object: one clip, played, stopped and re-pitched by the game,
// heard from the object's position.
#include <string>

#include "platform/scene/component.h"

namespace quellmir::platform::audio {

class AudioSource : public scene::Component {
public:
    std::string clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool spatial = true;
    bool play_on_start = false;

    AudioSource() = default;
    // A clone has its own voice, not its source's.
    AudioSource(const AudioSource& o)
        : Component(o),
          clip(o.clip),
          volume(o.volume),
          pitch(o.pitch),
          loop(o.loop),
          spatial(o.spatial),
          play_on_start(o.play_on_start) {}

    void play();  // from the start, replacing what this source was playing
    void stop();
    // Plays `clip_name` once from this source's position at its volume, beside whatever the
    // source itself plays (footsteps and blows through one source).
    void play_one_shot(const std::string& clip_name);
    bool is_playing() const;
    int voice() const { return voice_; }  // the backend's id while playing, else 0

    void on_start() override;
    void on_late_frame() override;  // follows the object and picks up pitch or volume changes
    void on_disable() override { stop(); }

private:
    int voice_ = 0;
};

}  // namespace quellmir::platform::audio
