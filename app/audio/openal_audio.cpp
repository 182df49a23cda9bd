/*
 * Turns the synthesised clips into OpenAL buffers and plays them through two kinds of source: a
 * fixed pool shared by one-shots, and one source per voice, found again by its id. Opening a
 * device or the loopback first closes what was open, then creates the context and fills buffers
 * and pool; playback calls look clips up by name and return early while there is no context.
 * Callers keep voice ids rather than OpenAL names, so an id whose voice is gone is simply not
 * found. World positions and directions have x negated on their way to OpenAL.
 */
#include "app/audio/openal_audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#ifdef __EMSCRIPTEN__
// The browser's OpenAL has no loopback device; the tests that mix into memory run natively.
using LPALCRENDERSAMPLESSOFT = void (*)(ALCdevice*, ALCvoid*, ALCsizei);
#else
#include <AL/alext.h>
#endif

#include <algorithm>
#include <map>
#include <vector>

#include "app/audio/synth.h"
#include "platform/log/log.h"

namespace quellmir::app::audio {
namespace {

constexpr int kOneShotSources = 24;
// Equal to kSampleRate, so a clip at pitch 1 needs no rate conversion in the loopback mix.
constexpr int kLoopbackRate = 22050;

}  // namespace

// Holds all OpenAL state behind the header. A non-null context is the sign that sound is
// available; the buffers, pool sources and voice sources belong to that context and go with it in
// close().
struct OpenAlAudio::Impl {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    float master = 1.0f;
    // std::less<> lets buffer() search with a string_view without building a std::string.
    std::map<std::string, ALuint, std::less<>> buffers;
    std::vector<ALuint> one_shots;
    size_t next_one_shot = 0;
    std::map<VoiceId, ALuint> voices;
    // Starts at 1 because 0 means "no voice". close() does not reset it, so ids from before a
    // reopen do not match voices started after it.
    VoiceId next_voice = 1;
    LPALCRENDERSAMPLESSOFT render = nullptr;

    bool ready() const { return context != nullptr; }
    bool start(ALCdevice* dev, const ALCint* attrs);
    void close();
    // Returns 0 for an unknown clip; OpenAL never gives 0 to a generated buffer, so callers can
    // test the result directly.
    ALuint buffer(std::string_view name) const {
        auto it = buffers.find(name);
        return it == buffers.end() ? 0 : it->second;
    }
};

// Takes over dev and stores it before creating the context, so that close() also closes the device
// if the context cannot be created or made current. Every later al* call works on the current
// context, hence this order.
bool OpenAlAudio::Impl::start(ALCdevice* dev, const ALCint* attrs) {
    device = dev;
    context = alcCreateContext(device, attrs);
    if (!context || !alcMakeContextCurrent(context)) {
        close();
        return false;
    }
    // With reference distance 4, maximum 80 and the default rolloff of 1, gain is 4 / distance
    // between those limits: full up to 4 units, half at 8, and 0.05 at 80 and beyond.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    for (const Clip& c : synthesise_all()) {
        ALuint b = 0;
        alGenBuffers(1, &b);
        // Mono matters, since OpenAL positions only mono buffers in space. The size is in bytes,
        // and the call copies the samples, so the clip may be destroyed afterwards.
        alBufferData(b, AL_FORMAT_MONO16, c.samples.data(), static_cast<ALsizei>(c.samples.size() * sizeof(int16_t)),
                     kSampleRate);
        buffers[c.name] = b;
    }
    one_shots.resize(kOneShotSources);
    alGenSources(kOneShotSources, one_shots.data());
    for (ALuint s : one_shots) {
        alSourcef(s, AL_REFERENCE_DISTANCE, 4.0f);
        alSourcef(s, AL_MAX_DISTANCE, 80.0f);
    }
    // Applies a master volume that was set before there was a context to take it.
    alListenerf(AL_GAIN, master);
    return alGetError() == AL_NO_ERROR;
}

// Sources go before buffers, because OpenAL refuses to delete a buffer still attached to a source.
// The context is released as current before it is destroyed, and the device is closed last, once
// it has no context. Clearing the handles makes a second call harmless, which the open functions
// and the destructor rely on.
void OpenAlAudio::Impl::close() {
    if (context) {
        alcMakeContextCurrent(context);
        for (auto& [id, s] : voices) alDeleteSources(1, &s);
        if (!one_shots.empty()) alDeleteSources(static_cast<ALsizei>(one_shots.size()), one_shots.data());
        for (auto& [n, b] : buffers) alDeleteBuffers(1, &b);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
    voices.clear();
    one_shots.clear();
    buffers.clear();
    context = nullptr;
    device = nullptr;
}

OpenAlAudio::OpenAlAudio() : impl_(std::make_unique<Impl>()) {}
OpenAlAudio::~OpenAlAudio() { impl_->close(); }

bool OpenAlAudio::open(const char* device_name) {
    impl_->close();
    ALCdevice* dev = alcOpenDevice(device_name);
    if (!dev || !impl_->start(dev, nullptr)) {
        if (!dev) impl_->device = nullptr;
        platform::log::debug("audio: no sound device; the game runs silent");
        return false;
    }
    const ALCchar* name = alcGetString(impl_->device, ALC_DEVICE_SPECIFIER);
    platform::log::debug(std::string("audio: playing on ") + (name ? name : "the default device"));
    return true;
}

// The loopback functions are an extension, so their addresses are looked up at run time and false
// is returned if any piece is absent. The earlier output is already closed by then.
bool OpenAlAudio::open_loopback() {
    impl_->close();
#ifdef __EMSCRIPTEN__
    return false;
#else
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    auto open_fn = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    impl_->render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open_fn || !impl_->render) return false;
    ALCdevice* dev = open_fn(nullptr);
    if (!dev) return false;
    // Key and value pairs ending in 0. They fix the mix as stereo floats, which is what gives
    // render_loopback its two floats per frame.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, kLoopbackRate, 0};
    impl_->loopback = true;
    return impl_->start(dev, attrs);
#endif
}

bool OpenAlAudio::silent() const { return !impl_->ready(); }

void OpenAlAudio::set_master_volume(float v) {
    // The preference may hold anything a file can: keep the gain a sane number.
    impl_->master = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
    if (impl_->ready()) alListenerf(AL_GAIN, impl_->master);
}

float OpenAlAudio::master_volume() const { return impl_->master; }

void OpenAlAudio::set_listener(Vec3 p, Vec3 f, Vec3 u) {
    if (!impl_->ready()) return;
    // OpenAL is right-handed; our world is left-handed, so x flips on the way in.
    alListener3f(AL_POSITION, -p.x, p.y, p.z);
    ALfloat ori[6] = {-f.x, f.y, f.z, -u.x, u.y, u.z};
    alListenerfv(AL_ORIENTATION, ori);
}

void OpenAlAudio::play_at(std::string_view clip, Vec3 p, float volume, float pitch) {
    if (!impl_->ready()) return;
    ALuint b = impl_->buffer(clip);
    if (!b) return;
    // Round robin over the pool, skipping sources still playing; when all play, the oldest
    // is cut, since a new sound matters more than the tail of an old one.
    ALuint src = 0;
    for (size_t k = 0; k < impl_->one_shots.size(); ++k) {
        ALuint s = impl_->one_shots[(impl_->next_one_shot + k) % impl_->one_shots.size()];
        ALint state = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) {
            src = s;
            // The next search starts just after the source taken. With next_one_shot at 22, source
            // 22 busy and 23 idle, k is 1 and the index wraps to (22 + 1 + 1) % 24 = 0.
            impl_->next_one_shot = (impl_->next_one_shot + k + 1) % impl_->one_shots.size();
            break;
        }
    }
    if (!src) {
        src = impl_->one_shots[impl_->next_one_shot];
        impl_->next_one_shot = (impl_->next_one_shot + 1) % impl_->one_shots.size();
        // OpenAL rejects a new buffer on a source that is playing, so it is stopped before the
        // buffer is set.
        alSourceStop(src);
    }
    alSourcei(src, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(src, AL_POSITION, -p.x, p.y, p.z);
    alSourcef(src, AL_GAIN, std::clamp(volume, 0.0f, 4.0f));
    alSourcef(src, AL_PITCH, std::clamp(pitch, 0.25f, 4.0f));
    alSourcei(src, AL_LOOPING, AL_FALSE);
    alSourcePlay(src);
}

// Takes the next pool source without looking for an idle one. Since sources are shared with
// play_at, each call sets position, relative mode, pitch and looping again, so nothing carries
// over from the previous sound.
void OpenAlAudio::play_flat(std::string_view clip, float volume) {
    if (!impl_->ready()) return;
    ALuint b = impl_->buffer(clip);
    if (!b) return;
    ALuint src = impl_->one_shots[impl_->next_one_shot];
    impl_->next_one_shot = (impl_->next_one_shot + 1) % impl_->one_shots.size();
    alSourceStop(src);
    alSourcei(src, AL_BUFFER, static_cast<ALint>(b));
    // Relative to the listener at the origin means at the listener itself, so distance and
    // direction have no effect wherever the camera goes.
    alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(src, AL_POSITION, 0, 0, 0);
    alSourcef(src, AL_GAIN, std::clamp(volume, 0.0f, 4.0f));
    alSourcef(src, AL_PITCH, 1.0f);
    alSourcei(src, AL_LOOPING, AL_FALSE);
    alSourcePlay(src);
}

OpenAlAudio::VoiceId OpenAlAudio::start_loop(std::string_view clip, Vec3 p, float volume, float pitch) {
    return start_voice(clip, p, volume, pitch, true, true);
}

// Gives the voice a source of its own, outside the pool, so one-shots can never cut it. Returns 0
// when silent, when the clip is unknown or when OpenAL has no source left.
OpenAlAudio::VoiceId OpenAlAudio::start_voice(std::string_view clip, Vec3 p, float volume, float pitch, bool loop,
                                              bool spatial) {
    if (!impl_->ready()) return 0;
    ALuint b = impl_->buffer(clip);
    if (!b) return 0;
    ALuint src = 0;
    alGenSources(1, &src);
    if (alGetError() != AL_NO_ERROR) return 0;
    alSourcei(src, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(src, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcei(src, AL_SOURCE_RELATIVE, spatial ? AL_FALSE : AL_TRUE);
    alSourcef(src, AL_REFERENCE_DISTANCE, 4.0f);
    alSourcef(src, AL_MAX_DISTANCE, 80.0f);
    VoiceId id = impl_->next_voice++;
    // Must be stored before set_voice, which finds the source through this map.
    impl_->voices[id] = src;
    set_voice(id, spatial ? p : Vec3(0), volume, pitch);
    alSourcePlay(src);
    return id;
}

// Needs no check for a context: close() empties the map, so without one no id is found. Volume is
// limited to 0 to 4 and pitch to 0.25 to 4, two octaves either way.
void OpenAlAudio::set_voice(VoiceId v, Vec3 p, float volume, float pitch) {
    auto it = impl_->voices.find(v);
    if (it == impl_->voices.end()) return;
    alSource3f(it->second, AL_POSITION, -p.x, p.y, p.z);
    alSourcef(it->second, AL_GAIN, std::clamp(volume, 0.0f, 4.0f));
    alSourcef(it->second, AL_PITCH, std::clamp(pitch, 0.25f, 4.0f));
}

// Releases the source as well as silencing it. A voice that ran to its end keeps its source until
// this is called, which is why OpenAlBackend::update calls it for finished voices.
void OpenAlAudio::stop(VoiceId v) {
    auto it = impl_->voices.find(v);
    if (it == impl_->voices.end()) return;
    alSourceStop(it->second);
    alDeleteSources(1, &it->second);
    impl_->voices.erase(it);
}

bool OpenAlAudio::playing(VoiceId v) const {
    auto it = impl_->voices.find(v);
    if (it == impl_->voices.end()) return false;
    ALint state = 0;
    alGetSourcei(it->second, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// Without a loopback to render, the buffer is filled with silence, so the caller never reads stale
// samples.
void OpenAlAudio::render_loopback(float* out, int frames) {
    if (!impl_->ready() || !impl_->loopback || !impl_->render) {
        std::fill(out, out + 2 * frames, 0.0f);
        return;
    }
    impl_->render(impl_->device, out, frames);
}

}  // namespace quellmir::app::audio
