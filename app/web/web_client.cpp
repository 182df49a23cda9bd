#include "app/web/web_client.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "app/audio/openal_audio.h"
#include "app/audio/openal_backend.h"
#include "app/automation/automation.h"
#include "app/client_setup/client_start.h"
#include "app/desktop/frame_stats.h"
#include "app/desktop/window.h"
#include "app/render/font.h"
#include "app/render/gl.h"
#include "app/render/icon_atlas.h"
#include "app/render/item_icons.h"
#include "app/render/renderer.h"
#include "app/render/ui_batch.h"
#include "app/render/ui_renderer.h"
#include "app/render/ui_scene.h"
#include "app/web/web_host_page.h"
#include "app/web/web_input.h"
#include "content/item_catalogue.h"
#include "hud/hud_services.h"
#include "items/Item_Data.h"
#include "leaderboard/leaderboard_settings.h"
#include "online/online_settings.h"
#include "platform/audio/audio.h"
#include "platform/device/device.h"
#include "platform/digest/md5.h"
#include "platform/hostpage/host_page.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/net_ws/backend_ws.h"
#include "platform/prefs/local_storage_backend.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/sprites.h"

// clang-format off
// The canvas's size on the page in CSS pixels and the screen's pixels per CSS pixel.
EM_JS(void, qm_canvas_css_size, (double* w, double* h, double* dpr), {
    var c = Module['canvas'];
    var r = c.getBoundingClientRect();
    HEAPF64[w >> 3] = r.width;
    HEAPF64[h >> 3] = r.height;
    HEAPF64[dpr >> 3] = window.devicePixelRatio || 1;
});
// What the page (and its tests) can read about the running game.
EM_JS(void, qm_report_frame, (double frame, double game_s, double first_frame_ms), {
    window.quellmirFrames = frame;
    window.quellmirGameSeconds = game_s;
    if (first_frame_ms > 0 && window.quellmirFirstFrameMs === undefined) {
        window.quellmirFirstFrameMs = first_frame_ms;
        if (Module['onFirstFrame']) Module['onFirstFrame'](first_frame_ms);
    }
});
EM_JS(int, qm_is_screen_size, (int w, int h), { return w == screen.width && h == screen.height; });
// This browser's device identifier, made once and kept in the page's storage beside the
// preferences (which a player may clear on their own).
EM_JS(char*, qm_stored_device_id, (const char* fresh), {
    var key = 'quellmir.device';
    var v = null;
    try {
        v = localStorage.getItem(key);
        if (v === null || v.length != 32 || /[^0-9a-f]/.test(v)) { v = UTF8ToString(fresh); localStorage.setItem(key, v); }
    } catch (e) { v = UTF8ToString(fresh); }
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});
EM_JS(void, qm_report_scene, (const char* name), { window.quellmirScene = UTF8ToString(name); });
EM_JS(void, qm_report_stats, (const char* line), { window.quellmirStats = UTF8ToString(line); });
// clang-format on

namespace quellmir::app::web {
namespace {

namespace log = platform::log;
using platform::scene::Runtime;

constexpr const char* kCanvas = "#canvas";
constexpr const char* kFontPath = "/data/DejaVuSans.ttf";  // packed beside the build (quellmir.data)
// A stalled tab (hidden, a debugger) resumes without flinging the world forward.
constexpr double kMaxFrameS = 0.1;
// Unsaved preferences are written at most this often: a page can be closed, or a phone can
// end it, without any event the game would hear.
constexpr double kPrefsFlushS = 1.0;
// Phones report 3 or more pixels per CSS pixel; drawing all of them costs more than it shows.
constexpr double kMaxPixelRatio = 2.0;

platform::device::Os os_of(PagePlatform p) {
    switch (p) {
        case PagePlatform::Android: return platform::device::Os::Android;
        case PagePlatform::IOS: return platform::device::Os::IOS;
        default: return platform::device::Os::Other;
    }
}

// The platform's identity in a browser: what the user agent says, and an identifier of this
// browser's own (natively it comes from the machine, which a page cannot see: every browser
// would share one).
void identify_device(Runtime& rt, PagePlatform platform) {
    auto& device = rt.service<platform::device::Device>();
    device.os = os_of(platform);
    std::string fresh = platform::digest::md5_hex("quellmir-device:" + device.new_guid());
    char* raw = qm_stored_device_id(fresh.c_str());
    device.unique_device_identifier = raw ? raw : fresh;
    std::free(raw);
}

// The room server's client on the page's WebSocket; each region's address from the online
// settings (the page's own host unless the address says otherwise).
void install_network(Runtime& rt) {
    platform::net::WebSocketConfig cfg;
    cfg.address_for_region = [&rt](std::string_view region) {
        return rt.service<online::OnlineSettings>().server_for(region);
    };
    platform::net::Settings settings;
    settings.app_id = "quellmir";
    rt.install<platform::net::Network>(std::make_unique<platform::net::Network>(
        rt, std::make_unique<platform::net::WebSocketTransport>(cfg), settings));
}

EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
    auto* rt = static_cast<Runtime*>(user);
    // A phone may end a hidden page without another word: what is unsaved goes now.
    if (e->hidden)
        if (auto* p = rt->find_service<platform::prefs::Prefs>(); p && p->dirty()) p->save();
    // A hidden page gets no more frames (a tab in the background, a phone's screen locked): the
    // room's master hands the bots and the clock on now, while it still can.
    if (auto* n = rt->find_service<platform::net::Network>()) {
        log::debug(e->hidden ? "web: page hidden" : "web: page shown");
        Runtime::Scope scope(*rt);
        n->application_paused(e->hidden != 0);
        // Handled now: the next frame may not come for a long while.
        n->deliver_local_events();
    }
    return EM_FALSE;
}

const char* on_unload(int, const void*, void* user) {
    auto* rt = static_cast<Runtime*>(user);
    if (auto* p = rt->find_service<platform::prefs::Prefs>(); p && p->dirty()) p->save();
    return nullptr;  // no "leave this page?" question
}

}  // namespace

struct WebClient::Impl {
    PageSettings settings;
    std::unique_ptr<Window> window;
    render::Renderer renderer;
    render::Font font;
    bool have_font = false;
    render::UiRenderer ui;
    std::unique_ptr<render::UiBatch> batch;
    render::IconAtlas icons;
    audio::OpenAlAudio sound;
    WebInput* input = nullptr;  // owned by the runtime's Input service
    Runtime rt;
    FrameStatsMeter meter;
    double start_ms = 0;
    double prev_s = 0;
    double prefs_saved_s = 0;
    bool cursor_locked = false;
    std::string scene;
    int width = 0, height = 0;

    void fit_canvas();
};

WebClient::WebClient(PageSettings settings) : impl_(std::make_unique<Impl>()) {
    impl_->settings = std::move(settings);
    impl_->start_ms = emscripten_get_now();
}

WebClient::~WebClient() = default;

Runtime& WebClient::runtime() { return impl_->rt; }

void WebClient::Impl::fit_canvas() {
    double cw = 0, ch = 0, dpr = 1;
    qm_canvas_css_size(&cw, &ch, &dpr);
    dpr = std::clamp(dpr, 1.0, kMaxPixelRatio);
    int w = std::max(1, static_cast<int>(cw * dpr + 0.5)), h = std::max(1, static_cast<int>(ch * dpr + 0.5));
    // emscripten's GLFW takes a window of exactly the screen's size for a fullscreen request;
    // one pixel less is the same picture without that.
    if (qm_is_screen_size(w, h)) --w;
    if (w != width || h != height) {
        glfwSetWindowSize(window->handle(), w, h);
        width = w;
        height = h;
    }
    if (input) input->set_canvas_scale(static_cast<float>(w / std::max(cw, 1.0)), h);
}

bool WebClient::start(std::string& error) {
    Impl& m = *impl_;
    WindowConfig cfg;
    cfg.gles = true;  // WebGL 2 is OpenGL ES 3.0
    cfg.vsync = true;
    auto window = Window::open(cfg, error);
    if (!window) return false;
    m.window = std::move(window);
    m.fit_canvas();
    if (!m.renderer.init(error)) {
        error = "renderer: " + error;
        return false;
    }
    m.have_font = m.font.load(kFontPath, error);
    if (!m.have_font) log::error("web: " + error + "; the interface draws without text");
    if (!m.ui.init(m.font, error)) {
        error = "interface renderer: " + error;
        return false;
    }
    m.batch = std::make_unique<render::UiBatch>(m.have_font ? &m.font : nullptr);
    m.sound.open();

    Runtime& rt = m.rt;
    // Every device draws its own default name and looks: the page's entropy, not a fixed seed,
    // unless the page asks for one.
    std::random_device entropy;
    rt.random().set_seed(m.settings.seed.value_or((uint64_t{entropy()} << 32) ^ entropy()));
    rt.install(
        std::make_unique<platform::prefs::Prefs>(std::make_unique<platform::prefs::LocalStorageBackend>()));
    rt.service<platform::hostpage::HostPage>().set_backend(make_page_backend());
    rt.service<online::OnlineSettings>() = m.settings.online;
    identify_device(rt, m.settings.platform);
    // The page may force a scheme either way; otherwise the device's platform decides.
    if (m.settings.touch) rt.service<hud::HudServices>().phone = *m.settings.touch;
    install_network(rt);
    leaderboard::settings().add_score_url = leaderboard::script_address(m.settings.leaderboard);
    if (m.settings.leaderboard_key) leaderboard::settings().private_key = *m.settings.leaderboard_key;
    rt.service<platform::audio::Audio>().set_backend(std::make_unique<audio::OpenAlBackend>(m.sound));
    auto& input = rt.service<platform::input::Input>();
    if (m.settings.bot) {
        // The automation plays by a scripted device of its own, and joins a room by itself.
        automation::AutopilotConfig bot;
        bot.wander = *m.settings.bot == "wander";
        bot.gather = *m.settings.bot == "gather";
        bot.nickname = m.settings.name;
        rt.service<online::OnlineSettings>().auto_join = true;
        // It plays with keys and mouse, whatever the device.
        rt.service<hud::HudServices>().phone = false;
        automation::start_automation(rt, bot);
    } else {
        // Touch controls on a desktop browser: the mouse is the finger.
        bool mouse_as_finger = m.settings.phone() && m.settings.platform == PagePlatform::Desktop;
        m.input = &input.set_backend(std::make_unique<WebInput>(m.window->handle(), kCanvas, mouse_as_finger));
    }
    m.fit_canvas();

    emscripten_set_visibilitychange_callback(&rt, EM_FALSE, on_visibility);
    emscripten_set_beforeunload_callback(&rt, on_unload);

    start_game(rt, platform::scene::has_scene("splash") ? "splash" : "room_name");
    render::make_item_icons(m.renderer, m.ui, m.icons, m.have_font ? &m.font : nullptr, rt);
    m.prev_s = emscripten_get_now() / 1000.0;
    return true;
}

void WebClient::frame() {
    Impl& m = *impl_;
    Runtime& rt = m.rt;
    m.fit_canvas();
    auto& input = rt.service<platform::input::Input>();
    if (input.cursor_locked != m.cursor_locked) {
        m.cursor_locked = input.cursor_locked;
        m.window->set_cursor_locked(m.cursor_locked);
    }

    double now = emscripten_get_now() / 1000.0;
    double dt = std::clamp(now - m.prev_s, 0.0, kMaxFrameS);
    m.prev_s = now;

    rt.service<platform::ui::Screen>().size = Vec2(m.width, m.height);
    std::string typed = m.input ? m.input->glfw().take_typed() : std::string();
    if (auto* events = rt.find_service<platform::ui::EventSystem>(); events && !typed.empty())
        events->type_text(typed);

    double t0 = emscripten_get_now();
    rt.tick(dt);
    double sim_ms = emscripten_get_now() - t0;

    double t1 = emscripten_get_now();
    m.renderer.render(rt, m.width, m.height);
    uint32_t draws = m.renderer.stats().draw_calls;
    m.batch->clear();
    render::UiSceneParams up;
    up.screen_px = Vec2(m.width, m.height);
    up.have_camera = m.renderer.has_camera();
    up.view_proj = m.renderer.view_proj();
    up.camera_pos = m.renderer.camera_position();
    up.time_s = rt.unscaled_time();
    render::draw_interface(rt, *m.batch, m.have_font ? &m.font : nullptr, up);
    draws += m.ui.draw(*m.batch, m.width, m.height);
    double render_ms = emscripten_get_now() - t1;

    if (now - m.prefs_saved_s >= kPrefsFlushS) {
        m.prefs_saved_s = now;
        if (auto* p = rt.find_service<platform::prefs::Prefs>(); p && p->dirty()) p->save();
    }
    if (rt.scene_name() != m.scene) {
        m.scene = rt.scene_name();
        qm_report_scene(m.scene.c_str());
    }
    uint64_t frames = rt.frame_count();
    qm_report_frame(static_cast<double>(frames), rt.unscaled_time(), frames == 1 ? emscripten_get_now() : 0.0);
    m.meter.add_frame(sim_ms, render_ms, draws, now);
    if (m.meter.second_elapsed(now)) {
        std::string line = m.meter.take_line();
        if (!line.empty() && line.back() == '\n') line.pop_back();
        qm_report_stats(line.c_str());
    }
}

std::string WebClient::widget_center(const std::string& name) {
    Impl& m = *impl_;
    double cw = 0, ch = 0, dpr = 1;
    qm_canvas_css_size(&cw, &ch, &dpr);
    if (m.width <= 0 || m.height <= 0 || cw <= 0 || ch <= 0) return {};
    Runtime::Scope scope(m.rt);
    for (const auto& w : platform::ui::screen_widgets(m.rt, Vec2(m.width, m.height))) {
        if (!w.object || w.object->name != name) continue;
        Vec2 c = (w.rect.min + w.rect.max) * 0.5f;
        double x = c.x * cw / m.width, y = (m.height - c.y) * ch / m.height;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f %.1f", x, y);
        return buf;
    }
    return {};
}

}  // namespace quellmir::app::web

namespace quellmir::app::web {

std::string WebClient::widget_rects(const std::string& name) {
    Impl& m = *impl_;
    double cw = 0, ch = 0, dpr = 1;
    qm_canvas_css_size(&cw, &ch, &dpr);
    if (m.width <= 0 || m.height <= 0 || cw <= 0 || ch <= 0) return {};
    Runtime::Scope scope(m.rt);
    std::string out;
    for (const auto& w : platform::ui::screen_widgets(m.rt, Vec2(m.width, m.height))) {
        if (!w.object || w.object->name != name) continue;
        platform::ui::Rect r = w.rect.intersect(w.clip);
        if (r.empty()) continue;
        double sx = cw / m.width, sy = ch / m.height;
        char buf[128];
        std::snprintf(buf, sizeof buf, "%.1f %.1f %.1f %.1f\n", r.min.x * sx, (m.height - r.max.y) * sy,
                      r.max.x * sx, (m.height - r.min.y) * sy);
        out += buf;
    }
    return out;
}

}  // namespace quellmir::app::web
