#include "hud/reconnecting_note.h"

#include <algorithm>
#include <cmath>

#include "platform/net/network.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"

namespace quellmir::hud {

namespace b = platform::ui::build;

std::string ReconnectingNote::words(double seconds_left) {
    double s = std::isfinite(seconds_left) ? std::max(0.0, seconds_left) : 0.0;
    return "Reconnecting... " + std::to_string(static_cast<long long>(std::ceil(s))) + " s";
}

bool ReconnectingNote::shown() const {
    const platform::scene::Object* o = band.get();
    return o && o->active_self();
}

void ReconnectingNote::on_create() {
    // A HUD without a network (a scene on its own) has nothing to report, and must not make one.
    if (auto* n = runtime().find_service<platform::net::Network>()) n->add_listener(*this);
}

void ReconnectingNote::on_frame() {
    if (!shown()) return;
    if (auto* t = text.get()) t->text = words(deadline_ - runtime().unscaled_time());
}

void ReconnectingNote::on_reconnecting(double seconds_left) {
    // Each report restarts the count from what the service says is left, so a late first
    // report or a second drop inside the same gap counts from the right place.
    deadline_ = runtime().unscaled_time() + (std::isfinite(seconds_left) ? std::max(0.0, seconds_left) : 0.0);
    band.set_active(true);
    if (auto* t = text.get()) t->text = words(seconds_left);
}

void ReconnectingNote::on_rejoined() { hide(); }
void ReconnectingNote::on_disconnected(platform::net::DisconnectCause) { hide(); }

void ReconnectingNote::hide() { band.set_active(false); }

ReconnectingNote& make_reconnecting_note(platform::scene::Object& canvas, Vec4 panel) {
    auto& back = b::image(canvas, "Panel_Reconnecting", panel);
    back.raycast_target = false;  // the game goes on under it
    // In the middle of the view: the one place clear of the chat, the score rows, the sticks and
    // the touch buttons on every layout (a phone on its side leaves 300 units between the chat
    // and the Car and Drift buttons).
    b::fixed(back.object(), b::kCenter, {0, 0}, {300, 56});
    auto& t = b::text(back.object(), "txt_reconnecting", "", 24, platform::ui::TextAlign::MiddleCenter);
    b::stretch(t.object(), {0, 0}, {1, 1}, {12, 4}, {-12, -4});
    back.object().set_active(false);
    auto& note = canvas.runtime().create("ReconnectingNote", &canvas).add<ReconnectingNote>();
    note.band = &back.object();
    note.text = &t;
    return note;
}

}  // namespace quellmir::hud
