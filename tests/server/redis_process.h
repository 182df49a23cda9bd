#pragma once
// Test support: a private Redis store on a free loopback port, in a temporary folder, with
// nothing written to disk; stopped (by its pid) when the test lets go of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/server_process.h"

namespace quellmir::test {

// The redis-server program, or none when it is not installed.
std::optional<std::string> redis_server_binary();
// A port nobody listens on now (it may be taken by the time it is used: callers retry).
uint16_t free_loopback_port();

class RedisProcess {
public:
    RedisProcess();
    ~RedisProcess();
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    bool ok() const { return ready_; }
    uint16_t port() const { return port_; }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    std::string output() const { return child_ ? child_->output() : std::string(); }
    // Stops it (SIGTERM, then SIGKILL) and waits for the exit.
    void stop();
    // Starts it again on the same port, empty; true once it answers.
    bool restart();

private:
    bool launch();

    std::string dir_;
    uint16_t port_ = 0;
    bool ready_ = false;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace quellmir::test
