#pragma once
// Test support: a TCP relay on a free loopback port that forwards every connection to a
// server on another loopback port, and that can cut the line the way a tunnel or a lift does
// to a phone: every connection through it is dropped on both sides at once, and until it is
// let through again new connections are refused (accepted and closed). The processes at both
// ends keep running; each sees only its socket end.
//
//   TcpRelay relay(server.port());
//   client connects to relay.port() ...
//   relay.cut();      // both sides lose the connection now
//   relay.resume();   // new connections are forwarded again
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quellmir::test {

class TcpRelay {
public:
    explicit TcpRelay(uint16_t target_port);
    ~TcpRelay();  // drops every connection and stops the thread
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    void cut();
    void resume();
    bool is_cut() const;
    // Connections forwarded since the start (the first one and every reconnection).
    int connections() const;

private:
    struct Pair {
        int client = -1, upstream = -1;
    };
    void run();
    void wake();
    void drop_all();  // with mu_ held

    uint16_t target_;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mu_;
    std::vector<Pair> pairs_;
    bool cut_ = false;
    bool stop_ = false;
    int connections_ = 0;
    std::thread thread_;
};

}  // namespace quellmir::test
