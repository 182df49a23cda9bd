// The desktop client's frame in a full game room: the real "rm_game" scene on the in-process
// room server, with 20 players (this device and 19 others, each a runtime of its own joined to
// the room), placed buildings and the bots the room keeps, rendered through the real renderer
// and interface into a hidden window. Needs a display; run it under Xvfb:
//   xvfb-run -a -s '-screen 0 1280x720x24' build/release/bench/game_room_bench
// Arguments: the bot cap (the room's `maxzom`) and the number of buildings.
//
// Every run (every repetition) builds its room afresh from the same seeds, waits until every
// player is in, every bot spawned and every building landed, and then measures a fixed number
// of frames: the room is a deterministic function of the seeds and the frame time, so each
// repetition measures the same frames of the same room. The players stand where they spawned
// and the bots hunt them; the bench heals them between frames so that none dies and leaves.
//
// Counters: sim_ms (this device's tick), submit_ms (the renderer's and interface's CPU work and
// GL calls), prepare_ms (the renderer's own work before its GL calls), draws, instances
// (averages per frame); players, bots, buildings (this device's count when the measurement
// starts) and players_min, bots_min, buildings_min (the fewest seen in any measured frame).
// BM_GameRoomSim is the same room without a window (only the tick), for profilers; under
// callgrind only this device's measured ticks are instrumented, so the count is theirs alone:
//   valgrind --tool=callgrind --instr-atstart=no build/release/bench/game_room_bench
//     --benchmark_filter='Sim/bots:40/'
// (the total over 300 frames; divide by 300 for one frame).
// The other devices and the server's rounds run outside the measured part.
#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/render/font.h"
#include "app/render/gl.h"
#include "app/render/renderer.h"
#include "app/render/ui_batch.h"
#include "app/render/ui_renderer.h"
#include "app/render/ui_scene.h"
#include "bots/AI_Move.h"
#include "bots/NetworkMoveBots.h"
#include "content/building_parts.h"
#include "content/game_content.h"
#include "content/item_catalogue.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/network.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "player/Player_Status.h"
#include "world/Home_Status.h"

namespace {

using namespace quellmir;
using platform::scene::Runtime;
namespace net = platform::net;

constexpr int kPlayers = 20;
constexpr double kDt = 1.0 / 60;
constexpr int kW = 1280, kH = 720;
constexpr int kFrames = 300;  // measured frames per run: 5 s of game time

struct Device {
    std::unique_ptr<Runtime> rt;
    net::Network* net = nullptr;
};

struct Room {
    net::LoopbackServer server;  // before the devices: their transports go first
    std::vector<Device> devices;

    Runtime& me() { return *devices[0].rt; }
    void step_all() {
        for (auto& d : devices) {
            heal(*d.rt);
            d.rt->tick(kDt);
        }
        server.step(kDt);
    }
    // Everything but this device's tick; its player is healed here too, outside the figure.
    void step_others() {
        heal(me());
        for (size_t i = 1; i < devices.size(); ++i) {
            heal(*devices[i].rt);
            devices[i].rt->tick(kDt);
        }
        server.step(kDt);
    }

    // The players stand where they spawned and the bots hunt them: each device's own player is
    // brought back to full vitals before its tick, as though it ate, so the room keeps its
    // twenty players while every bite, hit and stream value still happens.
    static void heal(Runtime& rt) {
        Runtime::Scope scope(rt);
        for (Player_Status* p : rt.find_components<Player_Status>()) {
            if (!p->is_mine()) continue;
            p->player_hp = p->player_hpmax;
            p->player_food = p->player_foodmax;
            p->player_water = p->player_watermax;
        }
    }
};

struct Census {
    int players = 0, bots = 0, buildings = 0;
};

Census census(Runtime& rt) {
    return {static_cast<int>(rt.find_components<Player_Status>().size()),
            static_cast<int>(rt.find_components<AI_Move>().size()),
            static_cast<int>(rt.find_components<Home_Status>().size())};
}

// Steps every device until pred holds, for at most `frames` frames.
template <class Pred>
bool until(Room& r, int frames, Pred pred) {
    for (int f = 0; f < frames; ++f) {
        if (pred()) return true;
        r.step_all();
    }
    return pred();
}

// The room with every player in, `bots` bots spawned and `buildings` buildings landed; an
// empty error when it got there.
std::unique_ptr<Room> build_room(int bots, int buildings, std::string& error) {
    auto r = std::make_unique<Room>();
    for (int i = 0; i < kPlayers; ++i) {
        Device d;
        d.rt = std::make_unique<Runtime>(100 + i);
        Runtime& rt = *d.rt;
        rt.install(std::make_unique<platform::prefs::Prefs>());
        rt.service<platform::prefs::Prefs>().set_string("name", "p" + std::to_string(i));
        d.net = &rt.install<net::Network>(std::make_unique<net::Network>(rt, r->server.make_transport()));
        rt.service<platform::input::Input>();
        rt.service<platform::ui::Screen>().size = Vec2(kW, kH);
        d.net->connect_using_settings();
        r->devices.push_back(std::move(d));
    }
    if (!until(*r, 600, [&] {
            for (auto& d : r->devices)
                if (d.net->state() != net::ClientState::OnMaster) return false;
            return true;
        })) {
        error = "the devices did not connect";
        return r;
    }
    r->devices[0].net->create_room("bench", {});
    if (!until(*r, 600, [&] { return r->devices[0].net->in_room(); })) {
        error = "the room was not created";
        return r;
    }
    for (size_t i = 1; i < r->devices.size(); ++i) {
        r->devices[i].net->join_room("bench");
        if (!until(*r, 600, [&] { return r->devices[i].net->in_room(); })) {
            error = "a device did not get into the room";
            return r;
        }
    }
    for (auto& d : r->devices) d.rt->load_scene_now("rm_game");
    r->step_all();  // the scene's objects start
    Runtime& me = r->me();
    {
        Runtime::Scope scope(me);
        // This device made the room, so it is the master that keeps the bots.
        NetworkMoveBots* director = NetworkMoveBots::In();
        if (!director) {
            error = "the game room has no bot director";
            return r;
        }
        director->maxzom = bots;
    }
    // The director spawns a bot every 0.1 s.
    if (!until(*r, 60 * (bots / 10 + 10), [&] { return census(me).bots >= bots; })) {
        error = "the director spawned only " + std::to_string(census(me).bots) + " bots";
        return r;
    }
    {
        Runtime::Scope scope(me);
        // Buildings, placed by this device as the player places them: network spawns of the
        // building item templates, spread over the island (the car, a
        // "home" item that is not a building, is left out). Placed once the bots are all in, so
        // that none is lost to a bot before the measurement starts.
        std::vector<std::string> homes;
        for (TypeGame::ItemID id : content::building_ids()) homes.push_back(content::item_path(id));
        if (homes.empty()) {
            error = "the catalogue has no buildings";
            return r;
        }
        auto& rnd = me.random();
        for (int i = 0; i < buildings; ++i)
            r->devices[0].net->spawn(homes[static_cast<size_t>(i) % homes.size()],
                                     {rnd.range(-60.0f, 60.0f), 2.0f, rnd.range(-60.0f, 60.0f)},
                                     euler_deg(0, 90.0f * static_cast<float>(i % 4), 0));
    }
    r->step_all();
    if (Census c = census(me); c.buildings < buildings || c.players < kPlayers) {
        error = "the room did not fill: " + std::to_string(c.players) + " players, " +
                std::to_string(c.bots) + " bots, " + std::to_string(c.buildings) + " buildings";
        return r;
    }
    // Everyone lands and every spawn reaches every device.
    for (int f = 0; f < 120; ++f) r->step_all();
    return r;
}

struct Gfx {
    GLFWwindow* win = nullptr;
    std::unique_ptr<app::render::Renderer> renderer;
    std::unique_ptr<app::render::Font> font;
    std::unique_ptr<app::render::UiRenderer> ui;
    std::unique_ptr<app::render::UiBatch> batch;
    std::string error;
};

void setup_once() {
    static bool done = [] {
        platform::log::set_quiet(true);
        content::define_game_content();
        return true;
    }();
    (void)done;
}

Gfx& gfx() {
    static Gfx* g = [] {
        auto* s = new Gfx;
        if (!glfwInit()) {
            s->error = "no display (run under xvfb-run)";
            return s;
        }
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        s->win = glfwCreateWindow(kW, kH, "bench", nullptr, nullptr);
        if (!s->win) {
            s->error = "no GL 3.3 context";
            return s;
        }
        glfwMakeContextCurrent(s->win);
        glfwSwapInterval(0);
        s->renderer = std::make_unique<app::render::Renderer>();
        if (!s->renderer->init(s->error)) return s;
        s->font = std::make_unique<app::render::Font>();
        if (!s->font->load(app::render::Font::kDefaultPath, s->error)) return s;
        s->ui = std::make_unique<app::render::UiRenderer>();
        if (!s->ui->init(*s->font, s->error)) return s;
        s->batch = std::make_unique<app::render::UiBatch>(s->font.get());
        return s;
    }();
    return *g;
}

// What the client does after its tick: the world, then the interface over it.
uint32_t draw_frame(Gfx& g, Runtime& rt) {
    g.renderer->render(rt, kW, kH);
    uint32_t draws = g.renderer->stats().draw_calls;
    g.batch->clear();
    app::render::UiSceneParams up;
    up.screen_px = Vec2(kW, kH);
    up.have_camera = g.renderer->has_camera();
    up.view_proj = g.renderer->view_proj();
    up.camera_pos = g.renderer->camera_position();
    up.time_s = rt.unscaled_time();
    app::render::draw_interface(rt, *g.batch, g.font.get(), up);
    return draws + g.ui->draw(*g.batch, kW, kH);
}

// This device's tick, kept out of line so that a profiler can collect exactly it.
[[gnu::noinline]] void measured_tick(Runtime& rt) { rt.tick(kDt); }

void run_room(benchmark::State& state, Gfx* g) {
    setup_once();
    int bots = static_cast<int>(state.range(0));
    int buildings = static_cast<int>(state.range(1));
    std::string error;
    if (g) {
        // A renderer keeps handles into the runtime it drew; each room is new, so it gets a new one.
        g->renderer = std::make_unique<app::render::Renderer>();
        if (!g->renderer->init(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    std::unique_ptr<Room> r = build_room(bots, buildings, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    double sim = 0, submit = 0, prepare = 0, draws = 0, instances = 0;
    int64_t frames = 0;
    Runtime& me = r->me();
    Census start = census(me), least = start;
    for (auto _ : state) {
        state.PauseTiming();
        r->step_others();
        state.ResumeTiming();
        auto t0 = Clock::now();
        CALLGRIND_START_INSTRUMENTATION;
        measured_tick(me);
        CALLGRIND_STOP_INSTRUMENTATION;
        auto t1 = Clock::now();
        if (g) {
            uint32_t d = draw_frame(*g, me);
            auto t2 = Clock::now();
            state.PauseTiming();
            glFinish();  // the software rasteriser's own work stays outside the figure
            submit += std::chrono::duration<double, std::milli>(t2 - t1).count();
            prepare += g->renderer->stats().prepare_ms;
            draws += d;
            instances += g->renderer->stats().instances;
        } else {
            state.PauseTiming();
        }
        Census c = census(me);
        least.players = std::min(least.players, c.players);
        least.bots = std::min(least.bots, c.bots);
        least.buildings = std::min(least.buildings, c.buildings);
        state.ResumeTiming();
        sim += std::chrono::duration<double, std::milli>(t1 - t0).count();
        ++frames;
    }
    if (g) g->renderer.reset();  // before the runtime it holds handles into
    r.reset();  // after the loop: outside the figure
    if (frames == 0) return;
    auto& c = state.counters;
    c["sim_ms"] = sim / frames;
    if (g) {
        c["submit_ms"] = submit / frames;
        c["cpu_ms"] = (sim + submit) / frames;
        c["prepare_ms"] = prepare / frames;
        c["draws"] = draws / frames;
        c["instances"] = instances / frames;
    }
    c["players"] = start.players;
    c["bots"] = start.bots;
    c["buildings"] = start.buildings;
    c["players_min"] = least.players;
    c["bots_min"] = least.bots;
    c["buildings_min"] = least.buildings;
}

void BM_GameRoomFrame(benchmark::State& state) {
    Gfx& g = gfx();
    if (!g.error.empty()) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    run_room(state, &g);
}

void BM_GameRoomSim(benchmark::State& state) { run_room(state, nullptr); }

// {bots, buildings}: the room as the game keeps it, and a crowded one.
BENCHMARK(BM_GameRoomFrame)
    ->ArgNames({"bots", "buildings"})
    ->Args({40, 200})
    ->Args({160, 400})
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameRoomSim)
    ->ArgNames({"bots", "buildings"})
    ->Args({40, 200})
    ->Args({160, 400})
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond);

}  // namespace
