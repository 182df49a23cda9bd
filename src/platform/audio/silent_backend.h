#pragma once
// A backend that makes no sound but keeps time like one: a voice plays for its clip's
// length divided by its pitch (clip lengths from Audio::define_clip; 1 s when unknown), a
// looping voice until stopped. It remembers what was asked of it, for tests.
#include <map>
#include <string>
#include <vector>

#include "platform/audio/backend.h"

namespace quellmir::platform::audio {

class SilentBackend : public Backend {
public:
    struct OneShot {
        std::string clip;
        Vec3 position;
        float volume;
    };

    float master_volume = 1;
    std::vector<OneShot> one_shots;  // every one-shot so far, oldest first
    Vec3 listener{0, 0, 0};

    // Looked up by the Audio service when a voice starts.
    std::map<std::string, double, std::less<>> clip_lengths;

    void set_master_volume(float v) override { master_volume = v; }
    void play_one_shot(const std::string& clip, Vec3 position, float volume) override {
        one_shots.push_back({clip, position, volume});
    }
    int start_voice(const VoiceParams& p) override;
    void update_voice(int id, const VoiceParams& p) override;
    void stop_voice(int id) override { voices_.erase(id); }
    bool voice_playing(int id) const override { return voices_.count(id) != 0; }
    void set_listener(Vec3 position, Quat) override { listener = position; }
    void update(double dt) override;

    const VoiceParams* voice(int id) const;

private:
    struct Voice {
        VoiceParams p;
        double left_s;  // of the clip, at pitch 1
    };
    std::map<int, Voice> voices_;
    int next_id_ = 1;
};

}  // namespace quellmir::platform::audio
