// The bot position text for 100 bots against a plain decimal text of the same positions, and
// the per-frame cost of the director and the bots with 100 bots, on the room master and on
// another peer (two loopback peers of a game room).
#include <benchmark/benchmark.h>

#include <charconv>
#include <memory>
#include <random>

#include "bot_stream/bot_stream_codec.h"
#include "bots/AI_Move.h"
#include "bots/NetworkMoveBots.h"
#include "content/bot_templates.h"
#include "content/hud_layout.h"
#include "hud/UI_Player.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/network.h"
#include "platform/physics/collider.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
namespace net = platform::net;
namespace bs = bot_stream;

namespace {

constexpr size_t kBots = 100;

std::vector<Vec3> room_positions() {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> xz(-200, 200), y(0, 9.5f);
    std::vector<Vec3> out(kBots);
    for (auto& p : out) p = Vec3(xz(gen), y(gen), xz(gen));
    return out;
}

// The same positions as plain numbers, one decimal, separated by commas.
std::string plain_encode(const std::vector<Vec3>& ps) {
    std::string out;
    for (const Vec3& p : ps)
        for (int k = 0; k < 3; ++k) {
            if (!out.empty()) out.push_back(',');
            out += bs::write_number(p[k]);
        }
    return out;
}
std::vector<Vec3> plain_decode(std::string_view s) {
    std::vector<Vec3> out;
    Vec3 cur{};
    int k = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        float v = 0;
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) break;
        cur[k] = v;
        if (++k == 3) {
            out.push_back(cur);
            k = 0;
        }
        p = r.ptr + (r.ptr < end ? 1 : 0);
    }
    return out;
}

void BM_BotTextEncode(benchmark::State& state) {
    auto ps = room_positions();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string t = bs::encode(ps);
        bytes = t.size();
        benchmark::DoNotOptimize(t);
    }
    state.counters["bytes_per_send"] = static_cast<double>(bytes);
}
void BM_BotTextDecode(benchmark::State& state) {
    std::string t = bs::encode(room_positions());
    for (auto _ : state) {
        auto d = bs::decode(t, kBots);
        benchmark::DoNotOptimize(d);
    }
    state.counters["bytes_per_send"] = static_cast<double>(t.size());
}
void BM_PlainTextEncode(benchmark::State& state) {
    auto ps = room_positions();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string t = plain_encode(ps);
        bytes = t.size();
        benchmark::DoNotOptimize(t);
    }
    state.counters["bytes_per_send"] = static_cast<double>(bytes);
}
void BM_PlainTextDecode(benchmark::State& state) {
    std::string t = plain_encode(room_positions());
    for (auto _ : state) {
        auto d = plain_decode(t);
        benchmark::DoNotOptimize(d);
    }
    state.counters["bytes_per_send"] = static_cast<double>(t.size());
}

// Two peers of a room with 100 wandering bots made by peer 0's director.
struct Room {
    net::LoopbackServer server;
    std::vector<std::unique_ptr<Runtime>> rts;
    std::vector<net::Network*> nets;

    Room() {
        platform::log::set_quiet(true);
        content::define_hud_templates();
        content::define_bot_templates();
        for (int i = 0; i < 2; ++i) {
            rts.push_back(std::make_unique<Runtime>(7 + i));
            Runtime& rt = *rts.back();
            nets.push_back(
                &rt.install<net::Network>(std::make_unique<net::Network>(rt, server.make_transport())));
            Runtime::Scope scope(rt);
            Runtime::Batch batch(rt);
            rt.create("HUD").add<UI_Player>();
            Object& ground = rt.create("Ground");
            ground.set_local_position({0, -1, 0});
            ground.add<platform::physics::BoxCollider>().size = {400, 2, 400};
            rt.create("MainAI").set_tag(AI_Move::kHolderTag);
            rt.create("BeginAI").set_tag(NetworkMoveBots::kSpawnPointTag);
        }
        for (auto* n : nets) n->connect_using_settings();
        step(10);
        nets[0]->create_room("bench", {});
        step(10);
        nets[1]->join_room("bench");
        step(10);
        for (auto& rt : rts) {
            Runtime::Scope scope(*rt);
            content::build_bot_director(*rt, {}).maxzom = static_cast<int32_t>(kBots);
        }
        for (int f = 0; f < 60 * 30 && director(1).bots.size() < kBots; ++f) step(1);
        step(60 * 6);  // every bot has made its first target choice and walks
    }
    ~Room() { rts.clear(); }
    void step(int frames) {
        for (int f = 0; f < frames; ++f) {
            for (auto& r : rts) r->tick(1.0 / 60);
            server.step(1.0 / 60);
        }
    }
    NetworkMoveBots& director(size_t i) { return *rts[i]->instance<NetworkMoveBots>(); }
};

Room& room() {
    static Room r;
    return r;
}

// Only the director's and the bots' own frame work, as the tick would call it.
void frame_of(Runtime& rt, NetworkMoveBots& d) {
    d.on_frame();
    for (auto& b : d.bots)
        if (auto* ai = b ? b->get<AI_Move>() : nullptr) ai->on_frame();
    (void)rt;
}

void BM_BotFrameOnMaster(benchmark::State& state) {
    Room& r = room();
    Runtime& rt = *r.rts[0];
    Runtime::Scope scope(rt);
    NetworkMoveBots& d = r.director(0);
    for (auto _ : state) frame_of(rt, d);
    state.counters["bots"] = static_cast<double>(d.bots.size());
}

void BM_BotFrameOnOtherPeer(benchmark::State& state) {
    Room& r = room();
    Runtime& rt = *r.rts[1];
    Runtime::Scope scope(rt);
    NetworkMoveBots& d = r.director(1);
    // Keep every bot short of its report so the smoothing does its whole work each frame
    // (rewriting the 100 reports costs about a tenth of a microsecond of the figure).
    std::vector<Vec3> base = d.new_pos;
    int flip = 0;
    for (auto _ : state) {
        float dx = (flip ^= 1) ? 0.5f : -0.5f;
        for (size_t i = 0; i < base.size(); ++i) d.new_pos[i] = base[i] + Vec3(dx, 0, 0);
        frame_of(rt, d);
    }
    state.counters["bots"] = static_cast<double>(d.bots.size());
}

// The whole tick of both peers (physics, network, everything in the room) for context.
void BM_RoomTickTwoPeers(benchmark::State& state) {
    Room& r = room();
    for (auto _ : state) r.step(1);
}

}  // namespace

BENCHMARK(BM_BotTextEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BotTextDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTextEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTextDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BotFrameOnMaster)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BotFrameOnOtherPeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoomTickTwoPeers)->Unit(benchmark::kMicrosecond);
