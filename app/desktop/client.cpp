#include "app/desktop/client.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/audio/openal_audio.h"
#include "app/client_setup/client_network.h"
#include "app/client_setup/client_start.h"
#include "app/automation/automation.h"
#include "app/audio/openal_backend.h"
#include "platform/audio/audio.h"
#include "app/demo/demo_scene.h"
#include "app/desktop/frame_stats.h"
#include "app/desktop/glfw_input.h"
#include "app/desktop/screenshot.h"
#include "app/desktop/window.h"
#include "app/render/gl.h"
#include "app/render/font.h"
#include "app/render/icon_atlas.h"
#include "app/render/item_icons.h"
#include "content/game_content.h"
#include "content/online_scenes.h"
#include "content/item_catalogue.h"
#include "items/Item_Data.h"
#include "platform/ui/sprites.h"
#include "app/render/renderer.h"
#include "app/render/shaders.h"
#include "app/render/ui_batch.h"
#include "app/render/ui_renderer.h"
#include "app/render/ui_scene.h"
#include "platform/ui/event_system.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir::app {
namespace {

namespace log = platform::log;
using Clock = std::chrono::steady_clock;

// A stall (window dragged, debugger, slow first frame) should not fling the world forward:
// longer frames are simulated as this long.
constexpr double kMaxFrameS = 0.1;
// A screenshot waits for a few frames even with --after 0, so it never shows an empty buffer.
constexpr uint64_t kMinFramesBeforeShot = 3;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

void register_client_scenes() {
    content::define_game_content();
    // The renderer's own demo scenes, for --scene.
    demo::register_demo_scene();
}

int run_client(const DesktopOptions& opts) {
    register_client_scenes();
    std::string scene = first_scene(opts.client, content::kSplashScene);
    if (!platform::scene::has_scene(scene)) {
        std::fprintf(stderr, "quellmir: no scene named '%s'\n", log::sample(scene).c_str());
        return 2;
    }

    std::string error;
    WindowConfig cfg;
    cfg.width = opts.width;
    cfg.height = opts.height;
    cfg.fullscreen = opts.fullscreen;
    cfg.vsync = opts.vsync && !opts.screenshot;  // a screenshot run should not wait on a display
    cfg.gles = opts.gles;
    if (opts.gles) render::set_profile(render::GlslProfile::Es300);
    auto window = Window::open(cfg, error);
    if (!window) {
        std::fprintf(stderr, "quellmir: %s\n", error.c_str());
        return 1;
    }
    render::Renderer renderer;
    if (!renderer.init(error)) {
        std::fprintf(stderr, "quellmir: renderer: %s\n", error.c_str());
        return 1;
    }

    render::Font font;
    render::UiRenderer ui;
    bool have_font = font.load(render::Font::kDefaultPath, error);
    if (!have_font) log::error("client: " + error + "; the interface draws without text");
    if (!ui.init(font, error)) {
        std::fprintf(stderr, "quellmir: interface renderer: %s\n", error.c_str());
        return 1;
    }
    render::UiBatch batch(have_font ? &font : nullptr);
    std::string overlay;  // the --stats line shown in the corner

    audio::OpenAlAudio sound;
    sound.open();

    // Before the runtime: the runtime, with the network's transport, goes first.
    ClientNetwork network;
    // A fresh seed each run: every player's first name and spawn point differ.
    std::random_device entropy;
    platform::scene::Runtime rt(opts.client.seed.value_or((uint64_t{entropy()} << 32) ^ entropy()));
    auto& preferences =
        rt.install(std::make_unique<platform::prefs::Prefs>(open_preference_store(opts.client, "client")));
    network.install(rt, opts.client);
    auto& input = rt.service<platform::input::Input>();
    rt.service<platform::audio::Audio>().set_backend(std::make_unique<audio::OpenAlBackend>(sound));
    // The automation plays by a scripted device of its own; the window's keys are then not read.
    GlfwInput* device = nullptr;
    if (opts.automation)
        automation::start_automation(rt, *opts.automation);
    else
        device = &input.set_backend(std::make_unique<GlfwInput>(window->handle(), opts.client.touch));
    bool cursor_locked = false;
    bool paused = false;
    start_game(rt, scene);

    render::IconAtlas icons;
    render::make_item_icons(renderer, ui, icons, have_font ? &font : nullptr, rt);

    // The game time and frame the --after count starts from: at once, or when the named scene
    // first runs.
    std::optional<double> shot_from_s;
    uint64_t shot_from_frame = 0;
    if (!opts.screenshot_scene) shot_from_s = 0;

    FrameStatsMeter meter;
    double prev = glfwGetTime();
    bool f11_was_down = false;
    std::string shown_scene;
    while (!window->should_close()) {
        window->poll_events();
        bool f11 = glfwGetKey(window->handle(), GLFW_KEY_F11) == GLFW_PRESS;
        if (f11 && !f11_was_down) window->toggle_fullscreen();
        f11_was_down = f11;

        if (input.cursor_locked != cursor_locked) {
            cursor_locked = input.cursor_locked;
            window->set_cursor_locked(cursor_locked);
        }

        double now = glfwGetTime();
        double dt = std::clamp(now - prev, 0.0, kMaxFrameS);
        prev = now;

        int fw = 0, fh = 0;
        window->framebuffer_size(fw, fh);
        // The interface lays itself out for the window as it is this frame.
        if (fw > 0 && fh > 0) rt.service<platform::ui::Screen>().size = Vec2(fw, fh);
        if (device) {
            std::string typed = device->take_typed();
            if (auto* events = rt.find_service<platform::ui::EventSystem>(); events && !typed.empty())
                events->type_text(typed);
        }
        // Minimised is the desktop's background: the room's master hands its duties on.
        if (window->iconified() != paused) {
            paused = window->iconified();
            log::debug(paused ? "client: window minimised" : "client: window restored");
            if (auto* n = rt.find_service<platform::net::Network>()) n->application_paused(paused);
        }

        auto t0 = Clock::now();
        rt.tick(dt);
        network.step(dt);
        double sim_ms = ms_since(t0);
        if (!shot_from_s && rt.scene_name() == *opts.screenshot_scene) {
            shot_from_s = rt.unscaled_time();
            shot_from_frame = rt.frame_count();
        }

        auto t1 = Clock::now();
        uint32_t draws = 0;
        if (fw > 0 && fh > 0) {
            renderer.render(rt, fw, fh);
            draws = renderer.stats().draw_calls;
            batch.clear();
            render::UiSceneParams up;
            up.screen_px = Vec2(fw, fh);
            up.have_camera = renderer.has_camera();
            up.view_proj = renderer.view_proj();
            up.camera_pos = renderer.camera_position();
            up.time_s = rt.unscaled_time();
            render::draw_interface(rt, batch, have_font ? &font : nullptr, up);
            if (opts.stats && !overlay.empty())
                batch.text(overlay, 16, {{10, 0}, {static_cast<float>(fw) - 10, static_cast<float>(fh) - 8}},
                           render::Align::UpperLeft, Vec4(1, 1, 1, 0.9f));
            draws += ui.draw(batch, fw, fh);
        }
        double render_ms = ms_since(t1);

        if (opts.screenshot && shot_from_s && rt.unscaled_time() - *shot_from_s >= opts.after_s &&
            rt.frame_count() - shot_from_frame >= kMinFramesBeforeShot) {
            glFinish();
            if (!write_screenshot(*opts.screenshot, fw, fh, error)) {
                std::fprintf(stderr, "quellmir: screenshot: %s\n", error.c_str());
                return 1;
            }
            log::debug("client: screenshot written to " + *opts.screenshot);
            if (opts.stats) std::fputs(meter.summary_line().c_str(), stdout);
            break;
        }
        window->swap_buffers();
        // Scripts that drive the window (and people reading the log) wait for this line.
        if (rt.scene_name() != shown_scene) {
            shown_scene = rt.scene_name();
            log::debug("client: showing scene " + shown_scene);
        }

        meter.add_frame(sim_ms, render_ms, draws, now);
        if (opts.stats && meter.second_elapsed(now)) {
            overlay = meter.take_line();
            std::fputs(overlay.c_str(), stdout);
            if (!overlay.empty() && overlay.back() == '\n') overlay.pop_back();
            std::fflush(stdout);
        }
    }
    // The runtime (and with it the input backend, which points into the window) goes before
    // the window: it was made after it.
    if (preferences.dirty()) preferences.save();
    return 0;
}

}  // namespace quellmir::app
