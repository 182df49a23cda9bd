// The browser build's main: the browser drives the frame loop (requestAnimationFrame); each
// frame ticks the runtime with the time since the last one, as the desktop loop does.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <memory>

#include "content/game_content.h"
#include "platform/hostpage/host_page.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/prefs/local_storage_backend.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "web_host_page.h"

namespace {

using namespace quellmir;

struct App {
    platform::Runtime rt;
    double last_ms = 0;
};
App* g_app = nullptr;

void frame() {
    double now = emscripten_get_now();
    double dt = g_app->last_ms > 0 ? (now - g_app->last_ms) / 1000.0 : 1.0 / 60;
    g_app->last_ms = now;
    if (dt > 0.25) dt = 0.25;  // a hidden tab resumes without a burst of catch-up
    g_app->rt.tick(dt);
}

}  // namespace

// The page calls entries of the game by name (videocompleted, ...).
extern "C" EMSCRIPTEN_KEEPALIVE int quellmir_page_entry(const char* name) {
    if (!g_app || !name) return 0;
    platform::Runtime::Scope scope(g_app->rt);
    return g_app->rt.service<platform::hostpage::HostPage>().invoke_entry(name) ? 1 : 0;
}

int main() {
    content::define_game_content();
    g_app = new App();
    platform::Runtime& rt = g_app->rt;
    rt.install(std::make_unique<platform::prefs::Prefs>(std::make_unique<platform::prefs::LocalStorageBackend>()));
    rt.service<platform::hostpage::HostPage>().set_backend(web::make_page_backend());
    rt.service<platform::input::Input>();
    const char* first = platform::scene::has_scene("splash") ? "splash" : nullptr;
    if (first) {
        rt.load_scene_now(first);
    } else {
        platform::log::error("web: no scene to start; the game content is missing from this build");
    }
    platform::log::debug("web: started");
    emscripten_set_main_loop(frame, 0, false);
    return 0;
}
