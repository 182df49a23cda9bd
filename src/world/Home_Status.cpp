#include "world/Home_Status.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "hud/UI_HP_Other.h"
#include "platform/log/log.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/net/stream.h"
#include "platform/physics/collider.h"
#include "platform/scene/runtime.h"
#include "platform/ui/slider.h"

namespace quellmir {

namespace {
constexpr const char* kBarTemplate = "Canvas_HP";
}

int32_t Home_Status::getAtt(TypeGame::Item_Att name) const {
    const Item_Data* d = item_data.get();
    return d ? d->getAtt(name) : 0;
}

void Home_Status::on_create() {
    item_data = object().get<Item_Data>();
    // The item's hp is both the health and the trap strength; its atk is deliberately unread.
    hp = hpmax = static_cast<float>(getAtt(TypeGame::Item_Att::hp));
    atk = static_cast<float>(getAtt(TypeGame::Item_Att::hp));

    auto& rt = runtime();
    if (platform::scene::Object* tpl = rt.load(kBarTemplate)) {
        platform::scene::Object& bar = rt.clone(*tpl, &object());
        bar.set_local_position({0, kBarHeight, 0});
        bar.set_local_rotation(Quat(1, 0, 0, 0));
        ui_hp = &bar;
    }
}

void Home_Status::UpDateHP() {
    ui_hp.set_active(true);
    platform::scene::Object* bar = ui_hp.get();
    auto* hp_bar = bar && bar->active_self() ? bar->get<UI_HP_Other>() : nullptr;
    if (platform::ui::Slider* slider = hp_bar ? hp_bar->slider_hp.get() : nullptr) {
        // A building whose item has no hp has hpmax 0: show it empty rather than divide by 0.
        // Health below zero or above the maximum shows as an empty or a full bar.
        slider->value = hpmax > 0 ? std::clamp(hp / hpmax, 0.0f, 1.0f) : 0;
    }
    // Only the owner removes: a copy elsewhere may hold stale health until the next stream value.
    if (hp < 0 && !object().is_destroying()) {
        auto* view = platform::net::net_view(*this);
        if (!view || view->is_mine()) {
            if (view)
                platform::net::network(runtime()).destroy(*view);
            else
                runtime().destroy(&object());
        }
    }
}

void Home_Status::on_stream(platform::net::Stream& s) {
    if (s.is_writing()) {
        s.send(hp);
        return;
    }
    // A received value only replaces hp: it never shows the bar and never removes the building.
    auto v = s.receive<float>();
    if (!v) return;
    if (!std::isfinite(*v)) {
        platform::log::error("Home_Status: state stream of '" + object().name +
                             "' carries a health that is not finite; kept " + std::to_string(hp));
        return;
    }
    hp = *v;
}

void Home_Status::on_trigger_enter(platform::physics::Collider& other) {
    if (other.object().tag() != "Amm" || object().is_destroying()) return;
    runtime().destroy(&object());
}

}  // namespace quellmir
