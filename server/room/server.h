#pragma once
// The socket side of quellmir-server: event loops, the listening socket, HTTP (/healthz,
// /metrics, the WebSocket upgrade), WebSocket framing and flushing. No Asio type shows here,
// so only server.cpp pays for those headers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "settings.h"

namespace quellmir::server {

class Server {
public:
    explicit Server(const Settings& settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the listening socket; an error text naming the address when it cannot.
    std::optional<std::string> listen();
    uint16_t port() const;  // the bound port (the chosen one with --port 0)
    int loop_count() const;
    // Runs until SIGTERM or SIGINT (or stop()), then shuts down gracefully. Returns the exit code.
    int run();
    void stop();  // from any thread

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quellmir::server
