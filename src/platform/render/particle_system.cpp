/*
 * Runs a particle emitter on a pool of slots that grows up to max_particles. play() and on_frame()
 * both send through emit(), which takes a free slot before it adds one. on_frame() first ages,
 * moves and fades what is already out, then sends what the rate owes. Stopping ends only the
 * sending, disabling also hides the particles, and destroying removes their scene objects.
 */
#include "platform/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "platform/render/mesh_renderer.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::render {

namespace {
// Looks only: the spread draws from a generator of their own, so an effect on screen never
// shifts the game's random draws.
float jitter(uint32_t& state) {
    // The state wraps modulo 2^32. Its top 24 bits fit a float exactly, so the result runs from -1
    // up to but not including 1; a shifted value of 2^23 gives 0.
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
}
uint32_t g_seed = 0x9e3779b9u;
}  // namespace

// A new authored field must be added to this list too, or copies get its default.
ParticleSystem::ParticleSystem(const ParticleSystem& o)
    : Component(o),
      mesh(o.mesh),
      tint(o.tint),
      emission_rate(o.emission_rate),
      burst(o.burst),
      lifetime_s(o.lifetime_s),
      start_size(o.start_size),
      end_size(o.end_size),
      velocity(o.velocity),
      spread(o.spread),
      max_particles(o.max_particles),
      play_on_start(o.play_on_start) {}

void ParticleSystem::play() {
    if (playing_) return;
    playing_ = true;
    owed_ = 0;
    for (int i = 0; i < burst; ++i) emit();
}

void ParticleSystem::stop() { playing_ = false; }

size_t ParticleSystem::alive() const {
    return static_cast<size_t>(
        std::count_if(pool_.begin(), pool_.end(), [](const Particle& p) { return p.alive; }));
}

void ParticleSystem::on_start() {
    if (play_on_start) play();
}

void ParticleSystem::emit() {
    Particle* slot = nullptr;
    // A slot whose object was removed elsewhere counts as free even while it is marked alive.
    for (auto& p : pool_)
        if (!p.alive || !p.obj) {
            slot = &p;
            break;
        }
    if (!slot) {
        if (pool_.size() >= max_particles) return;
        slot = &pool_.emplace_back();
    }
    if (!slot->obj) {
        // Made on first use, or again when something else removed it.
        scene::Object& o = runtime().create(object().name + ".particle");
        // Only a new object is given the mesh; a re-used one keeps the mesh it was made with,
        // while its tint is set on every emit.
        add_mesh(o, mesh, tint).cast_shadows = false;
        slot->obj = &o;
    }
    scene::Object* o = slot->obj.get();
    o->set_active(true);
    o->set_position(object().position());
    o->set_local_rotation(object().rotation());
    o->set_local_scale(Vec3(std::max(0.0f, start_size)));
    slot->age = 0;
    Vec3 j{jitter(g_seed), jitter(g_seed), jitter(g_seed)};
    // Turned into a world direction once, here, so a later turn of the emitter does not bend
    // particles already out.
    slot->vel = object().transform_direction(velocity) + j * spread;
    slot->alive = true;
    if (auto* r = o->get<MeshRenderer>()) r->tint = tint;
}

void ParticleSystem::on_frame() {
    float dt = runtime().delta_time();
    float life = std::max(lifetime_s, 1e-3f);
    for (auto& p : pool_) {
        if (!p.alive) continue;
        scene::Object* o = p.obj.get();
        p.age += dt;
        if (!o || p.age >= life) {
            p.alive = false;
            if (o) o->set_active(false);
            continue;
        }
        // Halfway through its life (t = 0.5) a particle of sizes 0.2 to 0.6 is 0.4 wide and has
        // half the tint's alpha.
        float t = p.age / life;
        o->set_position(o->position() + p.vel * dt);
        o->set_local_scale(Vec3(std::max(0.0f, start_size + (end_size - start_size) * t)));
        if (auto* r = o->get<MeshRenderer>()) r->tint = Vec4(Vec3(tint), tint.w * (1 - t));
    }
    if (!playing_) return;
    float rate = std::isfinite(emission_rate) ? std::max(0.0f, emission_rate) : 0.0f;
    // At 10 per second a frame of 0.25 s owes 2.5: two are sent and 0.5 waits for the next frame.
    owed_ += rate * dt;
    // A long frame sends at most a pool's worth, not a backlog.
    owed_ = std::min(owed_, static_cast<float>(max_particles));
    while (owed_ >= 1) {
        owed_ -= 1;
        emit();
    }
}

void ParticleSystem::on_disable() {
    playing_ = false;
    clear();
}

void ParticleSystem::on_destroy() {
    for (auto& p : pool_)
        if (scene::Object* o = p.obj.get()) runtime().destroy(o);
    pool_.clear();
}

void ParticleSystem::clear() {
    for (auto& p : pool_) {
        p.alive = false;
        if (scene::Object* o = p.obj.get()) o->set_active(false);
    }
}

}  // namespace quellmir::platform::render
