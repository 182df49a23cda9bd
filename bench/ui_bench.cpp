// The interface's share of a frame: the game room's HUD, with its inventory's 60 slot views,
// and the bag open, a mouse moving over it, one tick each (slot views refresh every frame too).
#include <benchmark/benchmark.h>

#include "content/hud_layout.h"
#include "hud/UI_Player.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"

using namespace quellmir;
using namespace quellmir::platform;

static void BM_HudTickWithOpenBag(benchmark::State& state) {
    Runtime rt;
    Runtime::Scope s(rt);
    auto& dev = rt.service<input::Input>().use_scripted();
    content::Hud hud = content::build_hud(rt);
    rt.tick(1.0 / 60);
    hud.ui->panel_Bag->set_active(true);
    float x = 300;
    for (auto _ : state) {
        x = x > 900 ? 300 : x + 7;
        dev.move_pointer({x, 360});
        rt.tick(1.0 / 60);
    }
    state.counters["widgets"] = static_cast<double>(ui::screen_widgets(rt, {1280, 720}).size());
}
BENCHMARK(BM_HudTickWithOpenBag)->Unit(benchmark::kMicrosecond);
