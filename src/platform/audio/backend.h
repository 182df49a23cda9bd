#pragma once
// What a sound device does for the game. The Audio service (audio.h) drives one backend; the
// desktop and browser clients bring one that plays through their sound library, tests and
// headless runs use the SilentBackend.
#include <string>

#include "platform/math.h"

namespace quellmir::platform::audio {

struct VoiceParams {
    std::string clip;
    float volume = 1;  // 0 to 1, before the master volume
    float pitch = 1;   // playback rate
    bool loop = false;
    bool spatial = true;  // false: heard at full volume wherever the listener is
    Vec3 position{0, 0, 0};
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual void set_master_volume(float volume) = 0;
    // A sound that plays once and needs no further control.
    virtual void play_one_shot(const std::string& clip, Vec3 position, float volume) = 0;
    // A voice a source controls; ids are the backend's own and never 0.
    virtual int start_voice(const VoiceParams& p) = 0;
    virtual void update_voice(int id, const VoiceParams& p) = 0;  // position, volume, pitch
    virtual void stop_voice(int id) = 0;
    virtual bool voice_playing(int id) const = 0;
    virtual void set_listener(Vec3 position, Quat rotation) = 0;
    // Once a frame with the real (unscaled) frame time.
    virtual void update(double dt) = 0;
};

}  // namespace quellmir::platform::audio
