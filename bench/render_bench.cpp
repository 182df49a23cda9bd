// The desktop client's frame in a full room: the demo world with 20 walking players, 100 bots,
// 200 buildings and a few cars, rendered through the real renderer into a hidden window.
// Needs a display; run it under Xvfb:
//   xvfb-run -a -s '-screen 0 1280x720x24' build/release/bench/render_bench
// Counters: sim_ms (tick), submit_ms (the renderer's CPU work and GL calls), prepare_ms (the
// renderer's own work before its GL calls), draws and instances per frame.
#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/demo/demo_scene.h"
#include "app/render/gl.h"
#include "app/render/renderer.h"
#include "models/character.h"
#include "content/item_catalogue.h"
#include "models/vehicle_models.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"

namespace {

using namespace quellmir;
using platform::scene::Object;
using platform::scene::Runtime;

// Walks its object in a circle, as a player or bot going about.
class Wander : public platform::scene::Component {
public:
    float radius = 6, speed = 1.5f, phase = 0;
    Vec3 center{0, 0, 0};
    void on_frame() override {
        phase += runtime().delta_time() * speed / radius;
        Vec3 p = center + Vec3(std::sin(phase), 0, std::cos(phase)) * radius;
        object().set_local_position(p);
        object().set_local_rotation(euler_deg(0, phase * kRad2Deg + 90, 0));
    }
};

void fill_room(Runtime& rt) {
    auto& rnd = rt.random();
    auto spot = [&] { return Vec3(rnd.range(-70.0f, 70.0f), 3.0f, rnd.range(-70.0f, 70.0f)); };
    auto walker = [&](const char* name, Vec3 at, bool player) -> Object& {
        auto& o = rt.create(name);
        auto& a = o.add<platform::scene::Animator>();
        if (player) {
            a.SetBool("a_Move", true);
            a.SetInteger("a_Dive", -1);
        }
        auto& w = o.add<Wander>();
        w.center = at;
        w.phase = rnd.range(0.0f, 6.0f);
        return o;
    };
    for (int i = 0; i < 20; ++i) models::build_character_body(rt, walker("Player", spot(), true), i % 3);
    for (int i = 0; i < 100; ++i) {
        Object& b = walker("Bot", spot(), false);
        if (i % 3 == 2)
            models::build_animal_body(rt, b, i);
        else
            models::build_zombie_body(rt, b, i);
    }
    // Buildings are clones of the item templates, as placing them makes.
    std::vector<Object*> homes;
    for (const auto& row : content::item_rows())
        if (row.type == TypeGame::Item_Type::home)
            if (auto* t = rt.load(content::item_path(row.id))) homes.push_back(t);
    for (int i = 0; i < 200 && !homes.empty(); ++i)
        rt.clone_at(*homes[static_cast<size_t>(i) % homes.size()], spot(), euler_deg(0, 90.0f * static_cast<float>(i % 4), 0));
    // The camera high over the middle, looking across the crowd.
    auto* cam = rt.find_with_tag("MainCamera");
    cam->set_local_position({0, 25, -60});
    cam->look_at({0, 0, 0});
}

// The window, renderer and room are made once: the benchmark runs its function several times,
// and opening a display over and over runs out of connections on a virtual one.
struct Room {
    GLFWwindow* win = nullptr;
    std::unique_ptr<app::render::Renderer> renderer;
    std::unique_ptr<Runtime> rt;
    std::string error;
};

Room& room() {
    static Room r = [] {
        Room s;
        glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "GLFW error %d: %s\n", code, text); });
        if (!glfwInit()) {
            s.error = "no display (run under xvfb-run)";
            return s;
        }
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        s.win = glfwCreateWindow(1280, 720, "bench", nullptr, nullptr);
        if (!s.win) {
            s.error = "no GL 3.3 context";
            return s;
        }
        glfwMakeContextCurrent(s.win);
        glfwSwapInterval(0);
        s.renderer = std::make_unique<app::render::Renderer>();
        if (!s.renderer->init(s.error)) return s;
        app::demo::register_demo_scene();
        s.rt = std::make_unique<Runtime>();
        s.rt->load_scene_now("world_demo");
        {
            Runtime::Scope scope(*s.rt);
            platform::scene::Runtime::Batch batch(*s.rt);
            fill_room(*s.rt);
        }
        for (int i = 0; i < 5; ++i) {  // warm up: meshes uploaded, caches grown
            s.rt->tick(1.0 / 60);
            s.renderer->render(*s.rt, 1280, 720);
            glFinish();
        }
        return s;
    }();
    return r;
}

void BM_FullRoomFrame(benchmark::State& state) {
    Room& r = room();
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    double sim = 0, submit = 0, prepare = 0, draws = 0, instances = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        r.rt->tick(1.0 / 60);
        auto t1 = Clock::now();
        r.renderer->render(*r.rt, 1280, 720);
        auto t2 = Clock::now();
        state.PauseTiming();
        // The software rasteriser of a virtual display works inside the driver; let it finish
        // outside the measured part so the figure is our frame's CPU work.
        glFinish();
        state.ResumeTiming();
        sim += std::chrono::duration<double, std::milli>(t1 - t0).count();
        submit += std::chrono::duration<double, std::milli>(t2 - t1).count();
        prepare += r.renderer->stats().prepare_ms;
        draws += r.renderer->stats().draw_calls;
        instances += r.renderer->stats().instances;
        ++frames;
    }
    if (frames > 0) {
        state.counters["sim_ms"] = sim / frames;
        state.counters["submit_ms"] = submit / frames;
        state.counters["cpu_ms"] = (sim + submit) / frames;
        // Our own CPU work in the renderer; the rest of submit_ms is spent inside the GL driver
        // (on a software rasteriser that includes all vertex processing).
        state.counters["prepare_ms"] = prepare / frames;
        state.counters["draws"] = draws / frames;
        state.counters["instances"] = instances / frames;
    }
}
BENCHMARK(BM_FullRoomFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
