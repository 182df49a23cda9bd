// The particle emitter: its rate, its burst, the pool limit, particles that stay in world space
// and fade, and a stop that lets those already out finish.
#include <gtest/gtest.h>

#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::render {
namespace {

struct Emitter {
    scene::Runtime rt;
    scene::Object* car = nullptr;
    ParticleSystem* ps = nullptr;
    Emitter() {
        scene::Runtime::Scope s(rt);
        car = &rt.create("Car");
        ps = &car->add<ParticleSystem>();
        ps->mesh = "Effect/Smoke";
        ps->lifetime_s = 1;
        ps->spread = 0;
        ps->velocity = {0, 1, 0};
    }
    void frames(int n, double dt = 0.1) {
        for (int i = 0; i < n; ++i) rt.tick(dt);
    }
};

TEST(ParticleSystem, EmitsAtItsRateAndParticlesLiveTheirLife) {
    Emitter e;
    e.ps->emission_rate = 10;
    e.ps->play();
    e.frames(5);  // 0.5 s
    EXPECT_EQ(e.ps->alive(), 5u);
    e.frames(20);  // steady state: one second's worth
    EXPECT_NEAR(static_cast<double>(e.ps->alive()), 10, 1);
    e.ps->stop();
    e.frames(5);
    EXPECT_GT(e.ps->alive(), 0u) << "those already out finish";
    e.frames(10);
    EXPECT_EQ(e.ps->alive(), 0u);
}

TEST(ParticleSystem, BurstPoolAndRateZero) {
    Emitter e;
    e.ps->burst = 12;
    e.ps->max_particles = 8;
    e.ps->emission_rate = 0;
    e.ps->play();
    EXPECT_EQ(e.ps->alive(), 8u) << "never more than the pool";
    e.frames(30);
    EXPECT_EQ(e.ps->alive(), 0u) << "a rate of 0 sends nothing after the burst";
}

TEST(ParticleSystem, ParticlesStayBehindAndFade) {
    Emitter e;
    e.ps->burst = 1;
    e.ps->emission_rate = 0;
    e.frames(1);
    e.ps->play();
    e.car->set_position({50, 0, 0});  // the emitter drives off
    e.frames(5);                      // half a life
    scene::Object* p = nullptr;
    for (scene::Object* o : e.rt.objects())
        if (o && o->name == "Car.particle" && o->active_self()) p = o;
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->position().x, 0, 1e-4);
    EXPECT_NEAR(p->position().y, 0.5f, 1e-3);
    EXPECT_NEAR(p->get<MeshRenderer>()->tint.w, 0.5f, 0.01f);
    e.rt.destroy(e.car);
    e.frames(1);
    EXPECT_EQ(e.rt.find("Car.particle"), nullptr) << "particles go with their emitter";
}

}  // namespace
}  // namespace quellmir::platform::render
