// The browser build's main: reads what the page says (its address and the browser), starts the
// client and hands the frame loop to the browser (requestAnimationFrame). The page reaches the
// game through the exported entries below.
#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/web/page_settings.h"
#include "app/web/web_client.h"
#include "content/game_content.h"
#include "platform/hostpage/host_page.h"
#include "platform/http_backend/http_backend.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"

// clang-format off
EM_JS(char*, qm_page_text, (int what), {
    var v = "";
    try {
        if (what == 0) v = location.search;
        else if (what == 1) v = navigator.userAgent;
        else if (what == 2) v = location.protocol.replace(":", "");
        else if (what == 3) v = location.hostname;
        else if (what == 4) v = String(navigator.maxTouchPoints || 0);
        else if (what == 5) v = matchMedia('(pointer: coarse)').matches ? '1' : '0';
        else if (what == 6) v = matchMedia('(any-pointer: fine)').matches ? '1' : '0';
    } catch (e) {}
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});
EM_JS(void, qm_page_failed, (const char* why), {
    var t = UTF8ToString(why);
    console.error('quellmir: ' + t);
    if (Module['onStartFailed']) Module['onStartFailed'](t);
});
// clang-format on

namespace {

using namespace quellmir;

std::unique_ptr<app::web::WebClient> g_client;

std::string page_text(int what) {
    char* raw = qm_page_text(what);
    std::string s = raw ? raw : "";
    std::free(raw);
    return s;
}

void frame() { g_client->frame(); }

}  // namespace

// The page calls entries of the game by name (videocompleted, ...). 1 when the entry exists.
extern "C" EMSCRIPTEN_KEEPALIVE int quellmir_page_entry(const char* name) {
    if (!g_client || !name) return 0;
    auto& rt = g_client->runtime();
    platform::Runtime::Scope scope(rt);
    return rt.service<platform::hostpage::HostPage>().invoke_entry(name) ? 1 : 0;
}

// "x y" of a widget's centre in CSS pixels from the canvas's top left, empty when none is drawn.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quellmir_widget_center(const char* name) {
    static std::string out;
    out = g_client && name ? g_client->widget_center(name) : std::string();
    return out.c_str();
}

// Every drawn widget of that name as "left top right bottom" lines in CSS pixels (tests).
extern "C" EMSCRIPTEN_KEEPALIVE const char* quellmir_widget_rects(const char* name) {
    static std::string out;
    out = g_client && name ? g_client->widget_rects(name) : std::string();
    return out.c_str();
}

int main() {
    platform::http::install_platform_backend();
    content::define_game_content();
    int touch_points = std::atoi(page_text(4).c_str());
    app::web::PageSettings settings =
        app::web::page_settings(page_text(0), page_text(1), touch_points, page_text(2), page_text(3));
    settings.touch_only = app::web::touch_only_page(touch_points, page_text(5) == "1", page_text(6) == "1");
    for (const auto& e : settings.errors) platform::log::error("web: page setting ignored: " + e);
    platform::log::debug(std::string("web: ") + (settings.phone() ? "touch" : "keyboard and mouse") +
                         " controls, room server " + settings.online.default_server);

    g_client = std::make_unique<app::web::WebClient>(std::move(settings));
    std::string error;
    if (!g_client->start(error)) {
        qm_page_failed(error.c_str());
        g_client.reset();
        return 1;
    }
    emscripten_set_main_loop(frame, 0, false);
    return 0;
}
