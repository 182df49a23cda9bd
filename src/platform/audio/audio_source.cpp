/*
 * Plays a component's clip through the Audio service's backend and keeps the id of the one voice
 * it controls, with 0 meaning none. Starting stores the id, each late frame sends the current
 * settings and object position to that voice, and a stop or a finished clip sets the id back to 0.
 */
#include "platform/audio/audio_source.h"

#include "platform/audio/audio.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::audio {
namespace {

VoiceParams params_of(const AudioSource& s) {
    VoiceParams p;
    p.clip = s.clip;
    p.volume = glm::clamp(s.volume, 0.0f, 1.0f);
    p.pitch = s.pitch;
    p.loop = s.loop;
    p.spatial = s.spatial;
    p.position = s.object().position();
    return p;
}

}  // namespace

void AudioSource::play() {
    if (!is_live() || clip.empty()) return;
    auto& a = runtime().service<Audio>();
    // The old voice has to end before its id is overwritten, or this source could no longer stop
    // it.
    if (voice_) a.backend().stop_voice(voice_);
    voice_ = a.backend().start_voice(params_of(*this));
}

void AudioSource::play_one_shot(const std::string& clip_name) {
    if (!is_live() || clip_name.empty()) return;
    runtime().service<Audio>().play_one_shot(clip_name, object().position(), glm::clamp(volume, 0.0f, 1.0f));
}

void AudioSource::stop() {
    if (!voice_) return;
    // Without an Audio service there is nothing to stop, but the id is still cleared.
    if (auto* a = runtime().find_service<Audio>()) a->backend().stop_voice(voice_);
    voice_ = 0;
}

bool AudioSource::is_playing() const {
    if (!voice_) return false;
    auto* a = runtime().find_service<Audio>();
    return a && a->backend().voice_playing(voice_);
}

void AudioSource::on_start() {
    if (play_on_start) play();
}

void AudioSource::on_late_frame() {
    if (!voice_) return;
    auto* a = runtime().find_service<Audio>();
    if (!a) return;
    if (!a->backend().voice_playing(voice_)) {
        voice_ = 0;
        return;
    }
    a->backend().update_voice(voice_, params_of(*this));
}

}  // namespace quellmir::platform::audio
