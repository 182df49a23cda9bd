/*
 * Passes sound calls on to a replaceable backend, starting with a silent one, and keeps the master
 * volume itself. Each frame's end moves the listener, then advances the backend by the time
 * begin_frame stored.
 */
#include "platform/audio/audio.h"

#include <cmath>

#include "platform/audio/silent_backend.h"
#include "platform/log/log.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::audio {

Audio::Audio(scene::Runtime& rt) : rt_(rt), backend_(std::make_unique<SilentBackend>()) {}
Audio::~Audio() = default;

void Audio::set_master_volume(float v) {
    if (std::isnan(v)) {
        log::error("audio: a master volume that is not a number was refused; it stays at " +
                   std::to_string(master_volume_));
        return;
    }
    master_volume_ = glm::clamp(v, 0.0f, 1.0f);
    backend_->set_master_volume(master_volume_);
}

void Audio::play_one_shot(std::string_view clip, Vec3 position, float volume) {
    backend_->play_one_shot(std::string(clip), position, glm::clamp(volume, 0.0f, 1.0f));
}

void Audio::define_clip(const std::string& name, double seconds) {
    // Does nothing once a backend that is not silent is set.
    if (auto* s = silent()) s->clip_lengths[name] = seconds;
}

void Audio::set_backend(std::unique_ptr<Backend> b) {
    if (!b) return;
    backend_ = std::move(b);
    // The new backend has not heard earlier volume calls, so it is told now.
    backend_->set_master_volume(master_volume_);
}

SilentBackend* Audio::silent() { return dynamic_cast<SilentBackend*>(backend_.get()); }

void Audio::end_frame() {
    // Without a main camera the listener is not updated, but the backend still advances.
    if (scene::Camera* cam = scene::Camera::main(rt_))
        backend_->set_listener(cam->object().position(), cam->object().rotation());
    backend_->update(dt_);
}

}  // namespace quellmir::platform::audio
