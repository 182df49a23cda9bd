#pragma once
// Sound for one runtime (rt.service<audio::Audio>()): the master volume, one-shot clips at a
// position, and the voices of AudioSource components. Clips are named; the client that plays
// them synthesises or loads them under those names. The listener is the main camera.
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio/backend.h"
#include "platform/math.h"
#include "platform/scene/system.h"

namespace quellmir::platform::scene {
class Runtime;
}

namespace quellmir::platform::audio {

class Audio : public scene::System {
public:
    explicit Audio(scene::Runtime& rt);
    ~Audio() override;

    // 0 mutes, 1 is full volume. Values outside are clamped; not-a-number is refused.
    float master_volume() const { return master_volume_; }
    void set_master_volume(float v);

    void play_one_shot(std::string_view clip, Vec3 position, float volume = 1);

    // The length of a clip in seconds, for backends that keep time without playing.
    void define_clip(const std::string& name, double seconds);

    Backend& backend() { return *backend_; }
    void set_backend(std::unique_ptr<Backend> b);
    // The silent backend in use, or nullptr when a real one was set.
    class SilentBackend* silent();

    void begin_frame(double unscaled_dt) override { dt_ = unscaled_dt; }
    void end_frame() override;

private:
    scene::Runtime& rt_;
    std::unique_ptr<Backend> backend_;
    float master_volume_ = 1;
    double dt_ = 0;
};

}  // namespace quellmir::platform::audio
