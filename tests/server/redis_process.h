#pragma once
// Test support: a private Redis store on a free loopback port, in a temporary folder, with
// nothing written to disk; stopped (by its pid) when the test lets go of it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

namespace quellmir::test {

// A private store and nodes of quellmir-server sharing it, each on a free loopback port, with
// a short heartbeat and expiry so that faults show within a second or two.
class ClusterProcesses {
public:
    // The store only; ok() false when it could not start. Nodes run `server_binary`.
    explicit ClusterProcesses(std::string server_binary);
    ~ClusterProcesses();
    ClusterProcesses(const ClusterProcesses&) = delete;
    ClusterProcesses& operator=(const ClusterProcesses&) = delete;

    bool ok() const { return redis_.ok() && !secret_file_.empty(); }
    // Starts node `id` (--threads 2 unless `extra` says otherwise); false with the log in `why`.
    bool start(const std::string& id, std::vector<std::string> extra, std::string& why);
    ServerProcess& node(const std::string& id) { return *nodes_.at(id); }
    uint16_t port(const std::string& id) { return nodes_.at(id)->port(); }
    void forget(const std::string& id) { nodes_.erase(id); }  // stops it, if still running
    RedisProcess& redis() { return redis_; }

private:
    std::string binary_;
    RedisProcess redis_;
    std::string secret_file_;
    std::map<std::string, std::unique_ptr<ServerProcess>> nodes_;
};

}  // namespace quellmir::test
