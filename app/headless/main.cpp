// quellmir-headless: the game without a window, for tests, automation scripts and bots.
// With --seconds it runs that much game time as fast as it can; without, it runs at real-time
// pace until its standard input closes (or SIGINT / SIGTERM).
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "automation.h"
#include "content/game_content.h"
#include "demo_scene.h"
#include "hud/hud_services.h"
#include "online/online_settings.h"
#include "leaderboard/leaderboard_settings.h"
#include "platform/cli/flags.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/network.h"
#include "platform/prefs/file_backend.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"

namespace {

using namespace quellmir;
namespace cli = platform::cli;
namespace prefs = platform::prefs;

constexpr const char* kProgram = "quellmir-headless";

std::atomic<bool> g_stop{false};  // a signal asked us to finish
std::atomic<bool> g_input_closed{false};

extern "C" void on_signal(int) { g_stop.store(true); }

// Blocks on standard input in its own thread so that the tick never waits for it.
void watch_stdin() {
    std::thread([] {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        g_input_closed.store(true);
    }).detach();
}

// The game's first scene once content defines it; the built-in demo until then.
std::string default_scene() { return platform::scene::has_scene("splash") ? "splash" : headless::kDemoScene; }

int usage_error(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    return cli::kExitUsage;
}

int run(int argc, char** argv) {
    headless::define_demo_scene();
    content::define_game_content();

    cli::Flags flags(kProgram, "Runs the game without a window: for tests, automation scripts and bots.");
    flags.add_float("seconds", "N",
                    "run N s of game time as fast as possible, then exit (default: run in "
                    "real time until standard input closes)",
                    0, 1e7);
    flags.add_float("fps", "N", "frames per second of game time (default 60)", 1, 1000);
    flags.add_string("scene", "NAME", "scene to start (default: the game's first scene)");
    flags.add_string("data-dir", "DIR",
                     "folder for preferences (default: $XDG_DATA_HOME/quellmir or ~/.local/share/quellmir)");
    flags.add_int("seed", "N", "seed of the random generator (default 24301; with --room, drawn per run)", 0,
                  std::numeric_limits<int64_t>::max());
    flags.add_switch("touch", "pose as a phone: touch controls and the on-screen controls");
    flags.add_switch("auto-join", "the lobby joins a random room by itself instead of showing the room list");
    flags.add_string("region-servers", "LIST",
                     "room server per region code, as eu=ws://host:port,us=... (default: every region "
                     "on the local server)");
    flags.add_switch("loopback", "play against a room server inside this process (no network)");
    leaderboard::add_flags(flags);
    headless::add_automation_flags(flags);
    if (auto err = flags.parse(argc, argv)) return usage_error(*err);
    leaderboard::apply_flags(flags);
    if (flags.help()) {
        std::fputs(flags.usage().c_str(), stdout);
        return 0;
    }

    if (auto err = headless::check_automation_flags(flags)) return usage_error(*err);
    std::string scene = flags.get_string("scene", default_scene());
    if (!platform::scene::has_scene(scene))
        return usage_error("no scene named '" + platform::log::sample(scene) + "'");
    if (flags.has("data-dir") && flags.get_string("data-dir", "").empty())
        return usage_error("--data-dir needs a folder");
    online::OnlineSettings online_settings;
    online_settings.auto_join = flags.get_switch("auto-join");
    if (flags.has("region-servers"))
        if (auto err = online::parse_region_servers(flags.get_string("region-servers", ""), online_settings))
            return usage_error("--region-servers: " + *err);
    if (flags.has("server")) online_settings.default_server = flags.get_string("server", "");

    std::unique_ptr<prefs::PrefsBackend> store;
    std::optional<std::string> data_dir =
        flags.has("data-dir") ? flags.get_string("data-dir", "") : prefs::default_data_dir();
    if (data_dir) {
        store = std::make_unique<prefs::FileBackend>(*data_dir);
    } else {
        platform::log::error(
            "headless: no data folder (HOME is not set); preferences last only for this run. "
            "Give one with --data-dir");
        store = std::make_unique<prefs::MemoryBackend>();
    }

    const double fps = flags.get_float("fps", 60);
    const double frame_s = 1.0 / fps;
    // Declared before the runtime: the network's transport goes first.
    std::unique_ptr<platform::net::LoopbackServer> loopback;
    // Bots that share the default seed would all spawn on one spot with one look.
    uint64_t seed = static_cast<uint64_t>(flags.get_int("seed", 0x5eed));
    if (headless::automation_joins_room(flags) && !flags.has("seed"))
        seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<uint64_t>(getpid()) << 32);
    platform::Runtime rt(seed);
    rt.service<online::OnlineSettings>() = online_settings;
    if (flags.get_switch("loopback")) {
        loopback = std::make_unique<platform::net::LoopbackServer>();
        rt.install(std::make_unique<platform::net::Network>(rt, loopback->make_transport()));
    }
    // Without the in-process server, the room server that OnlineSettings names: the local one
    // that ./run starts, unless --server or --region-servers say otherwise.
    if (!loopback) headless::install_server_network(rt);
    auto tick = [&] {
        rt.tick(frame_s);
        if (loopback) loopback->step(frame_s);
    };
    auto& preferences = rt.install(std::make_unique<prefs::Prefs>(std::move(store)));
    rt.service<platform::input::Input>();  // no device: nothing is pressed, unless a bot plays
    if (flags.get_switch("touch")) rt.service<hud::HudServices>().phone = true;

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    // Before the first scene: the automation follows the game from its first scene on.
    headless::start_automation(rt, flags);
    rt.load_scene_now(scene);
    uint64_t frames = 0;
    if (flags.has("seconds")) {
        const auto total = static_cast<uint64_t>(std::llround(flags.get_float("seconds", 0) * fps));
        while (frames < total && !g_stop.load()) {
            tick();
            ++frames;
        }
    } else {
        watch_stdin();
        using Clock = std::chrono::steady_clock;
        const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame_s));
        auto next = Clock::now();
        while (!g_stop.load() && !g_input_closed.load()) {
            tick();
            ++frames;
            next += step;
            auto now = Clock::now();
            // After a stall, carry on from now instead of racing to catch up.
            if (now - next > std::chrono::milliseconds(250)) next = now;
            std::this_thread::sleep_until(next);
        }
    }
    char line[128];
    std::snprintf(line, sizeof line, "headless: ran %llu frames, %.2f s of game time",
                  static_cast<unsigned long long>(frames), rt.clock());
    platform::log::debug(std::string(line) + ", scene " + platform::log::sample(rt.scene_name()));
    if (preferences.dirty()) preferences.save();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: failed: %s\n", kProgram, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: failed\n", kProgram);
    }
    return 1;
}
