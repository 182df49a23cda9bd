// One physics step of a full game room, and of rooms 2, 5 and 10 times as full on areas as
// many times as large (so each collider keeps about as many neighbours): the cost should grow
// about linearly with the count. A step here is one tick of 0.02 s: the walkers' own
// per-step work (a ground ray each, like the game's players and bots), then the physics
// update (wheels, bodies, grid, push-out, contacts, sensors, contact calls).
#include <benchmark/benchmark.h>

#include "platform/log/log.h"
#include "platform/physics/testing/scenes.h"
#include "platform/physics/world.h"

using namespace quellmir::platform;

static void BM_RoomPhysicsStep(benchmark::State& state) {
    float k = static_cast<float>(state.range(0));
    scene::Runtime rt;
    size_t colliders = physics::testing::build_room(rt, physics::testing::scaled_room(k));
    for (int i = 0; i < 50; ++i) rt.tick(scene::Runtime::kFixedStep);  // settle cars and walkers
    for (auto _ : state) rt.tick(scene::Runtime::kFixedStep);
    const auto& stats = physics::World::of(rt).stats();
    state.counters["colliders"] = static_cast<double>(colliders);
    state.counters["pairs"] = static_cast<double>(stats.candidate_pairs);
    state.counters["contacts"] = static_cast<double>(stats.contacts);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(colliders));
}
BENCHMARK(BM_RoomPhysicsStep)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

// The 10-times room crammed onto the normal room's area: neighbours grow with the count,
// so this shows what the grid costs when crowding, not just size, goes up.
static void BM_CrowdedRoomPhysicsStep(benchmark::State& state) {
    float k = static_cast<float>(state.range(0));
    scene::Runtime rt;
    auto counts = physics::testing::scaled_room(k);
    counts.size = 300;
    size_t colliders = physics::testing::build_room(rt, counts);
    for (int i = 0; i < 50; ++i) rt.tick(scene::Runtime::kFixedStep);
    for (auto _ : state) rt.tick(scene::Runtime::kFixedStep);
    const auto& stats = physics::World::of(rt).stats();
    state.counters["colliders"] = static_cast<double>(colliders);
    state.counters["pairs"] = static_cast<double>(stats.candidate_pairs);
    state.counters["contacts"] = static_cast<double>(stats.contacts);
}
BENCHMARK(BM_CrowdedRoomPhysicsStep)->Arg(10)->Unit(benchmark::kMicrosecond);
