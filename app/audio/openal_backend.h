#pragma once
// The game's audio interface (platform/audio) played through OpenAL: the Audio service drives
// this backend; the sounds are the synthesised clips of synth.h, by name.
#include <map>
#include <string>

#include "app/audio/openal_audio.h"
#include "platform/audio/backend.h"

namespace quellmir::app::audio {

class OpenAlBackend : public platform::audio::Backend {
public:
    explicit OpenAlBackend(OpenAlAudio& device) : al_(device) {}
    ~OpenAlBackend() override;

    void set_master_volume(float volume) override { al_.set_master_volume(volume); }
    void play_one_shot(const std::string& clip, Vec3 position, float volume) override {
        al_.play_at(clip, position, volume);
    }
    int start_voice(const platform::audio::VoiceParams& p) override;
    void update_voice(int id, const platform::audio::VoiceParams& p) override;
    void stop_voice(int id) override;
    bool voice_playing(int id) const override;
    void set_listener(Vec3 position, Quat rotation) override;
    void update(double dt) override;

private:
    struct Voice {
        OpenAlAudio::VoiceId al = 0;
        bool spatial = true;
    };
    OpenAlAudio& al_;
    std::map<int, Voice> voices_;
    int next_ = 1;
};

}  // namespace quellmir::app::audio
