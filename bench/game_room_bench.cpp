// The desktop client's frame in a full game room: the real "rm_game" scene on the in-process
// room server, with 20 players (this device and 19 others, each a runtime of its own joined to
// the room), 200 placed buildings and whatever bots the room itself keeps, rendered through
// the real renderer and interface into a hidden window. Needs a display; run it under Xvfb:
//   xvfb-run -a -s '-screen 0 1280x720x24' build/release/bench/game_room_bench
// Counters: sim_ms (this device's tick), submit_ms (the renderer's and interface's CPU work and
// GL calls), prepare_ms (the renderer's own work before its GL calls), draws, instances.
// The other devices and the server's rounds run outside the measured part.
#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/render/font.h"
#include "bots/AI_Move.h"
#include "app/render/gl.h"
#include "app/render/renderer.h"
#include "app/render/ui_batch.h"
#include "app/render/ui_renderer.h"
#include "app/render/ui_scene.h"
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

namespace {

using namespace quellmir;
using platform::scene::Runtime;
namespace net = platform::net;

constexpr int kPlayers = 20;
constexpr int kBuildings = 200;
constexpr double kDt = 1.0 / 60;
constexpr int kW = 1280, kH = 720;

struct Device {
    std::unique_ptr<Runtime> rt;
    net::Network* net = nullptr;
};

struct Room {
    GLFWwindow* win = nullptr;
    std::unique_ptr<app::render::Renderer> renderer;
    std::unique_ptr<app::render::Font> font;
    std::unique_ptr<app::render::UiRenderer> ui;
    std::unique_ptr<app::render::UiBatch> batch;
    net::LoopbackServer server;  // before the devices: their transports go first
    std::vector<Device> devices;
    std::string error;

    void step_all() {
        for (auto& d : devices) d.rt->tick(kDt);
        server.step(kDt);
    }
    void step_others() {
        for (size_t i = 1; i < devices.size(); ++i) devices[i].rt->tick(kDt);
        server.step(kDt);
    }
};

bool fill(Room& r) {
    content::define_game_content();
    for (int i = 0; i < kPlayers; ++i) {
        Device d;
        d.rt = std::make_unique<Runtime>(100 + i);
        Runtime& rt = *d.rt;
        rt.install(std::make_unique<platform::prefs::Prefs>());
        rt.service<platform::prefs::Prefs>().set_string("name", "p" + std::to_string(i));
        d.net = &rt.install<net::Network>(std::make_unique<net::Network>(rt, r.server.make_transport()));
        rt.service<platform::input::Input>();
        rt.service<platform::ui::Screen>().size = Vec2(kW, kH);
        d.net->connect_using_settings();
        r.devices.push_back(std::move(d));
    }
    auto until = [&](auto pred) {
        for (int f = 0; f < 600; ++f) {
            if (pred()) return true;
            r.step_all();
        }
        return pred();
    };
    if (!until([&] {
            for (auto& d : r.devices)
                if (d.net->state() != net::ClientState::OnMaster) return false;
            return true;
        }))
        return false;
    r.devices[0].net->create_room("bench", {});
    if (!until([&] { return r.devices[0].net->in_room(); })) return false;
    for (size_t i = 1; i < r.devices.size(); ++i) {
        r.devices[i].net->join_room("bench");
        if (!until([&] { return r.devices[i].net->in_room(); })) return false;
    }
    for (auto& d : r.devices) d.rt->load_scene_now("rm_game");
    // Buildings, placed by this device as the player places them: network spawns of the
    // building item templates, spread over the island.
    Runtime& me = *r.devices[0].rt;
    {
        Runtime::Scope scope(me);
        std::vector<std::string> homes;
        for (const auto& row : content::item_rows())
            if (row.type == TypeGame::Item_Type::home) homes.push_back(content::item_path(row.id));
        auto& rnd = me.random();
        for (int i = 0; i < kBuildings && !homes.empty(); ++i)
            r.devices[0].net->spawn(homes[static_cast<size_t>(i) % homes.size()],
                                    {rnd.range(-60.0f, 60.0f), 2.0f, rnd.range(-60.0f, 60.0f)},
                                    euler_deg(0, 90.0f * static_cast<float>(i % 4), 0));
    }
    for (int f = 0; f < 180; ++f) r.step_all();  // everyone landed, every spawn delivered
    return true;
}

Room& room() {
    static Room* r = [] {
        auto* s = new Room;
        platform::log::set_quiet(true);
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
        if (!fill(*s)) s->error = "the devices did not get into one room";
        return s;
    }();
    return *r;
}

// What the client does after its tick: the world, then the interface over it.
uint32_t draw_frame(Room& r) {
    Runtime& rt = *r.devices[0].rt;
    r.renderer->render(rt, kW, kH);
    uint32_t draws = r.renderer->stats().draw_calls;
    r.batch->clear();
    app::render::UiSceneParams up;
    up.screen_px = Vec2(kW, kH);
    up.have_camera = r.renderer->has_camera();
    up.view_proj = r.renderer->view_proj();
    up.camera_pos = r.renderer->camera_position();
    up.time_s = rt.unscaled_time();
    app::render::draw_interface(rt, *r.batch, r.font.get(), up);
    return draws + r.ui->draw(*r.batch, kW, kH);
}

void BM_GameRoomFrame(benchmark::State& state) {
    Room& r = room();
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    double sim = 0, submit = 0, prepare = 0, draws = 0, instances = 0;
    int64_t frames = 0;
    Runtime& me = *r.devices[0].rt;
    for (auto _ : state) {
        state.PauseTiming();
        r.step_others();
        state.ResumeTiming();
        auto t0 = Clock::now();
        me.tick(kDt);
        auto t1 = Clock::now();
        uint32_t d = draw_frame(r);
        auto t2 = Clock::now();
        state.PauseTiming();
        glFinish();  // the software rasteriser's own work stays outside the figure
        state.ResumeTiming();
        sim += std::chrono::duration<double, std::milli>(t1 - t0).count();
        submit += std::chrono::duration<double, std::milli>(t2 - t1).count();
        prepare += r.renderer->stats().prepare_ms;
        draws += d;
        instances += r.renderer->stats().instances;
        ++frames;
    }
    if (frames > 0) {
        state.counters["sim_ms"] = sim / frames;
        state.counters["submit_ms"] = submit / frames;
        state.counters["cpu_ms"] = (sim + submit) / frames;
        state.counters["prepare_ms"] = prepare / frames;
        state.counters["draws"] = draws / frames;
        state.counters["instances"] = instances / frames;
        state.counters["players"] = static_cast<double>(me.find_components<Player_Status>().size());
        state.counters["bots"] = static_cast<double>(me.find_components<AI_Move>().size());
    }
}
BENCHMARK(BM_GameRoomFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
