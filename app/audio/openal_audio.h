#pragma once
// Sound through OpenAL: the synthesised clips loaded once, one-shots at world positions from a
// pool of sources, looping voices with pitch and volume, a listener that follows the camera,
// and the master volume. With no sound device every call is a no-op and the client runs silent
// (said once in the log).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/math.h"

namespace quellmir::app::audio {

class OpenAlAudio {
public:
    using VoiceId = uint32_t;  // 0 is never a voice

    OpenAlAudio();
    ~OpenAlAudio();
    OpenAlAudio(const OpenAlAudio&) = delete;
    OpenAlAudio& operator=(const OpenAlAudio&) = delete;

    // Opens the default device (or the named one) and loads every clip. False when there is
    // no device: the object stays usable and silent.
    bool open(const char* device_name = nullptr);
    // Mixes into memory instead of a device, for tests that listen to what was played.
    bool open_loopback();
    bool silent() const;

    void set_master_volume(float v);  // 0 to 1
    float master_volume() const;
    void set_listener(Vec3 position, Vec3 forward, Vec3 up);

    // Plays a clip once at a world position; unknown names and a full pool play nothing.
    void play_at(std::string_view clip, Vec3 position, float volume = 1.0f, float pitch = 1.0f);
    // Plays a clip without position (interface clicks, ambience).
    void play_flat(std::string_view clip, float volume = 1.0f);

    // A voice that repeats its clip until stopped (engine, ambience).
    VoiceId start_loop(std::string_view clip, Vec3 position, float volume = 1.0f, float pitch = 1.0f);
    // A voice under the caller's control: looping or not, heard at a position or everywhere.
    VoiceId start_voice(std::string_view clip, Vec3 position, float volume, float pitch, bool loop, bool spatial);
    void set_voice(VoiceId v, Vec3 position, float volume, float pitch);
    void stop(VoiceId v);
    bool playing(VoiceId v) const;

    // Renders `frames` stereo frames of the loopback mix into `out` (2 * frames floats).
    void render_loopback(float* out, int frames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quellmir::app::audio
