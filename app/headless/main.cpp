// quellmir-headless: the game without a window, for tests, automation scripts and bots.
// With --seconds it runs that much game time as fast as it can; without, it runs at real-time
// pace until its standard input closes (or SIGINT / SIGTERM), and takes the lines "pause" and
// "resume" there.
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/automation/automation.h"
#include "app/client_setup/client_flags.h"
#include "app/client_setup/client_network.h"
#include "app/client_setup/client_start.h"
#include "content/game_content.h"
#include "demo_scene.h"
#include "platform/cli/flags.h"
#include "platform/http_backend/http_backend.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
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

// Lines read from standard input, for the main thread to act on.
std::mutex g_lines_mu;
std::vector<std::string> g_lines;
constexpr size_t kMaxLine = 256;  // a longer line is cut (and then not a command)

// Blocks on standard input in its own thread so that the tick never waits for it. Its lines
// are commands for scripts and tests: "pause" and "resume" are this client's background, as
// minimising a window or hiding a page is for the others.
void watch_stdin() {
    std::thread([] {
        char buf[4096];
        std::string line;
        for (;;) {
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] != '\n') {
                        if (line.size() < kMaxLine) line.push_back(buf[i]);
                        continue;
                    }
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    std::lock_guard lock(g_lines_mu);
                    g_lines.push_back(std::move(line));
                    line.clear();
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        g_input_closed.store(true);
    }).detach();
}

void run_commands(platform::Runtime& rt) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(g_lines_mu);
        lines.swap(g_lines);
    }
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (line != "pause" && line != "resume") {
            platform::log::error("headless: standard input: '" + platform::log::sample(line) +
                                 "' is not a command (pause, resume); ignored");
            continue;
        }
        platform::log::debug("headless: " + std::string(line == "pause" ? "paused" : "resumed"));
        if (auto* n = rt.find_service<platform::net::Network>()) n->application_paused(line == "pause");
    }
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
    app::add_client_flags(flags, "24301; with --room, drawn per run");
    automation::add_automation_flags(flags);
    if (auto err = flags.parse(argc, argv)) return usage_error(*err);
    if (flags.help()) {
        std::fputs(flags.usage().c_str(), stdout);
        return 0;
    }

    app::ClientSetup setup;
    if (auto err = app::read_client_flags(flags, setup)) return usage_error(*err);
    if (auto err = automation::check_automation_flags(flags)) return usage_error(*err);
    std::string scene = setup.scene.value_or(default_scene());
    if (!platform::scene::has_scene(scene))
        return usage_error("no scene named '" + platform::log::sample(scene) + "'");

    const double fps = flags.get_float("fps", 60);
    const double frame_s = 1.0 / fps;
    // Declared before the runtime: the network's transport goes first.
    app::ClientNetwork network;
    // Bots that share the default seed would all spawn on one spot with one look.
    uint64_t seed = setup.seed.value_or(0x5eed);
    if (automation::automation_joins_room(flags) && !setup.seed)
        seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<uint64_t>(getpid()) << 32);
    platform::Runtime rt(seed);
    // The in-process server with --loopback; otherwise the room server that OnlineSettings
    // names: the local one that ./run starts, unless --server or --region-servers say otherwise.
    network.install(rt, setup);
    auto tick = [&] {
        rt.tick(frame_s);
        network.step(frame_s);
    };
    auto& preferences = rt.install(std::make_unique<prefs::Prefs>(app::open_preference_store(setup, "headless")));
    rt.service<platform::input::Input>();  // no device: nothing is pressed, unless a bot plays

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    // Before the first scene: the automation follows the game from its first scene on.
    if (automation::automation_joins_room(flags))
        automation::start_automation(rt, automation::automation_config(flags));
    app::start_game(rt, scene);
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
            run_commands(rt);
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
    quellmir::platform::http::install_platform_backend();
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: failed: %s\n", kProgram, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: failed\n", kProgram);
    }
    return 1;
}
