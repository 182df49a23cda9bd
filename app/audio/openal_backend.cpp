#include "app/audio/openal_backend.h"

namespace quellmir::app::audio {

OpenAlBackend::~OpenAlBackend() {
    for (auto& [id, v] : voices_) al_.stop(v.al);
}

int OpenAlBackend::start_voice(const platform::audio::VoiceParams& p) {
    OpenAlAudio::VoiceId v = al_.start_voice(p.clip, p.position, p.volume, p.pitch, p.loop, p.spatial);
    // A silent device still hands out ids, so sources behave the same with or without sound.
    int id = next_++;
    voices_[id] = {v, p.spatial};
    return id;
}

void OpenAlBackend::update_voice(int id, const platform::audio::VoiceParams& p) {
    auto it = voices_.find(id);
    if (it == voices_.end()) return;
    al_.set_voice(it->second.al, it->second.spatial ? p.position : Vec3(0), p.volume, p.pitch);
}

void OpenAlBackend::stop_voice(int id) {
    auto it = voices_.find(id);
    if (it == voices_.end()) return;
    al_.stop(it->second.al);
    voices_.erase(it);
}

bool OpenAlBackend::voice_playing(int id) const {
    auto it = voices_.find(id);
    return it != voices_.end() && al_.playing(it->second.al);
}

void OpenAlBackend::set_listener(Vec3 position, Quat rotation) {
    al_.set_listener(position, quellmir::forward(rotation), quellmir::up(rotation));
}

void OpenAlBackend::update(double) {
    // Finished one-off voices free their sources; their ids then read as not playing.
    for (auto it = voices_.begin(); it != voices_.end();) {
        if (!al_.playing(it->second.al)) {
            al_.stop(it->second.al);
            it = voices_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace quellmir::app::audio
