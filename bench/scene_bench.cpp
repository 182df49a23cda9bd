// One tick of a scene of 10,000 objects with 3 components each: a spinner (frame), a mover
// (physics step) and a counter (frame and late frame), the mix of hooks a game room has.
#include <benchmark/benchmark.h>

#include "platform/scene/runtime.h"

using namespace quellmir;
using namespace quellmir::platform;

namespace {

struct Spinner : Component {
    float speed = 30;
    float angle = 0;
    void on_frame() override {
        angle += speed * runtime().delta_time();
        object().set_local_rotation(glm::angleAxis(angle * kDeg2Rad, Vec3(0, 1, 0)));
    }
};
struct Mover : Component {
    Vec3 velocity{0.1f, 0, 0};
    void on_physics_step() override { object().set_local_position(object().local_position() + velocity * runtime().delta_time()); }
};
struct Counter : Component {
    int frames = 0, lates = 0;
    void on_frame() override { ++frames; }
    void on_late_frame() override { ++lates; }
};

void BM_TickTenThousandObjects(benchmark::State& state) {
    Runtime rt;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        auto& o = rt.create("o");
        o.set_local_position({float(i % 100), 0, float(i / 100)});
        o.add<Spinner>();
        o.add<Mover>();
        o.add<Counter>();
    }
    rt.tick(1.0 / 60);  // starts everything
    for (auto _ : state) rt.tick(1.0 / 60);
    state.counters["objects"] = n;
}
BENCHMARK(BM_TickTenThousandObjects)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
