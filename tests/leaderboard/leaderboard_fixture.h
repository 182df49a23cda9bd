#pragma once
// A runtime with a scripted HTTP backend, memory preferences and a fixed device identity,
// plus a real quellmir-leaderboard on a free loopback port for the end-to-end cases.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/device/device.h"
#include "platform/http/http.h"
#include "platform/http/scripted_backend.h"
#include "platform/http_backend/http_backend.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "support/server_process.h"

namespace quellmir::testing {

inline constexpr const char* kTestKey = "t3k";

struct ScriptedRuntime {
    platform::Runtime rt;
    platform::http::ScriptedBackend* http = nullptr;
    platform::prefs::Prefs* prefs = nullptr;
    platform::prefs::MemoryBackend* stored = nullptr;  // what survives a restart
    platform::device::Device* device = nullptr;

    explicit ScriptedRuntime(platform::prefs::Entries stored_before = {}) {
        auto b = std::make_unique<platform::http::ScriptedBackend>();
        http = b.get();
        rt.install(std::make_unique<platform::http::Http>(std::move(b)));
        auto backend = std::make_unique<platform::prefs::MemoryBackend>(std::move(stored_before));
        stored = backend.get();
        prefs = &rt.install(std::make_unique<platform::prefs::Prefs>(std::move(backend)));
        device = &rt.install(std::make_unique<platform::device::Device>());
        device->unique_device_identifier = "dev-1";
    }
};

// A real server for this test only, with its own database in a temporary folder.
struct LiveServer {
    std::filesystem::path dir;
    ServerProcess process;

    bool start() {
        platform::http::install_platform_backend();  // the clients' real HTTP, as a client installs it
        char tmpl[] = "/tmp/quellmir-lb-client-XXXXXX";
        dir = ::mkdtemp(tmpl);
        return process.start(QUELLMIR_LEADERBOARD_BIN,
                             {"--port", "0", "--db", (dir / "lb.db").string(), "--key", kTestKey});
    }
    std::string script() const {
        return "127.0.0.1:" + std::to_string(process.port()) + "/leaderboard/addscore.php?";
    }
    ~LiveServer() {
        process.stop();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

// Ticks a runtime with real HTTP until `done` holds or the wall-clock limit passes (generous:
// a busy machine is slow, and only a fault should reach it).
template <class F>
bool tick_until(platform::Runtime& rt, F done, double limit_s = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        rt.tick(0.016);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quellmir::testing
