/*
 * Counts down the remaining time of each voice instead of playing it. A voice that does not loop
 * leaves the map when its time is used up, and from then on it no longer counts as playing.
 */
#include "platform/audio/silent_backend.h"

#include <cmath>

namespace quellmir::platform::audio {

int SilentBackend::start_voice(const VoiceParams& p) {
    auto it = clip_lengths.find(p.clip);
    double len = it != clip_lengths.end() ? it->second : 1.0;
    int id = next_id_++;
    voices_[id] = Voice{p, len};
    return id;
}

void SilentBackend::update_voice(int id, const VoiceParams& p) {
    if (auto it = voices_.find(id); it != voices_.end()) it->second.p = p;
}

void SilentBackend::update(double dt) {
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& v = it->second;
        // At pitch 2 a 1 s clip ends after 0.5 s of updates. A negative pitch counts by its size.
        if (!v.p.loop) v.left_s -= dt * std::fabs(static_cast<double>(v.p.pitch));
        if (!v.p.loop && v.left_s <= 0)
            it = voices_.erase(it);
        else
            ++it;
    }
}

const VoiceParams* SilentBackend::voice(int id) const {
    auto it = voices_.find(id);
    return it == voices_.end() ? nullptr : &it->second.p;
}

}  // namespace quellmir::platform::audio
