#pragma once
// A small particle emitter: while playing it sends out particles at `emission_rate` per
// second (plus `burst` at once when play starts), each a mesh that rises from the emitter,
// grows and fades over its lifetime. Particles live in world space, so smoke stays behind a
// moving car. They are scene objects of their own, made once and re-used.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::render {

class ParticleSystem : public scene::Component {
public:
    std::string mesh;          // a name in the mesh library
    Vec4 tint{1, 1, 1, 1};     // the alpha fades from this to 0 over a particle's life
    float emission_rate = 10;  // particles per second while playing
    int burst = 0;             // particles sent at once when play starts
    float lifetime_s = 1;
    float start_size = 0.2f;
    float end_size = 0.6f;
    Vec3 velocity{0, 0.5f, 0};  // initial velocity, in the emitter's frame
    float spread = 0.3f;        // random extra speed in each direction, metres per second
    size_t max_particles = 64;  // live at once; more are not sent until one ends
    bool play_on_start = false;

    ParticleSystem() = default;
    // A copy carries the authored fields and starts stopped, with no particles of its own.
    ParticleSystem(const ParticleSystem& o);

    void play();
    void stop();  // sends no more; those already out live their life
    bool is_playing() const { return playing_; }
    size_t alive() const;

    void on_start() override;
    void on_frame() override;
    void on_disable() override;
    void on_destroy() override;

private:
    struct Particle {
        scene::ObjectRef obj;
        float age = 0;
        Vec3 vel{0, 0, 0};
        bool alive = false;
    };
    void emit();
    void clear();

    std::vector<Particle> pool_;
    float owed_ = 0;  // fractional particles carried to the next frame
    bool playing_ = false;
};

}  // namespace quellmir::platform::render

namespace quellmir::platform {
using render::ParticleSystem;
}
