#pragma once
// Test support: a real server process on a free loopback port, and a small blocking
// WebSocket client that speaks the wire protocol (or any bytes at all) to it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wire/wire.h"

namespace quellmir::test {

namespace net = platform::net;
namespace wire = platform::wire;

// How long a test waits for something that must happen: a server answering, a message
// arriving, a process ending. On a small, busy machine that can take seconds; only a real fault
// takes this long.
inline constexpr std::chrono::milliseconds kPatience{30000};

// Starts `binary` with `args` plus "--port 0" and reads the chosen port from its first line.
// Stops it with SIGTERM (then SIGKILL) when destroyed. Its log is kept for assertions.
class ServerProcess {
public:
    ServerProcess(const std::string& binary, std::vector<std::string> args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string log() const;
    // The log holds `s`, waiting up to `wait` for it: the server's lines come through a pipe and
    // may trail what they tell of (a metric, a closed connection, the exit).
    bool log_contains(const std::string& s, std::chrono::milliseconds wait = kPatience) const;
    // Sends SIGTERM and waits up to `wait`; the exit status, or -1 when it had to be killed.
    int terminate(std::chrono::milliseconds wait = kPatience);

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    uint16_t port_ = 0;
    std::thread reader_;
    mutable std::mutex mu_;
    std::string log_;
    bool exited_ = false;
    int status_ = 0;
};

// Any program as a child: its standard output and error collected, standard input a pipe that
// stays open until close_stdin() (the headless client runs until its input closes).
class ChildProcess {
public:
    ChildProcess(const std::string& binary, std::vector<std::string> args);
    ~ChildProcess();  // SIGKILL when still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const;
    size_t count(const std::string& text) const;
    // Waits until the output holds `text` (at least `times` times).
    bool wait_for(const std::string& text, std::chrono::milliseconds wait, size_t times = 1) const;
    // The same, bounded by the child's own clock: `clock` is a line it prints once a second of
    // its game time (the automation's "auto: me view=" report), so a client slowed down by a
    // busy machine still gets `game_seconds` of play. Four times as much wall time, and a
    // minute more, bounds a child that stopped.
    bool wait_for_game(const std::string& text, size_t game_seconds,
                       const std::string& clock = "auto: me view=") const;
    void signal(int sig);
    void close_stdin();
    void write_stdin(const std::string& text);
    // The exit code, or -1 when it did not exit in time (or died of a signal).
    int wait_exit(std::chrono::milliseconds wait);

private:
    pid_t pid_ = -1;
    int out_fd_ = -1, in_fd_ = -1;
    std::thread reader_;
    mutable std::mutex mu_;
    std::string out_;
    bool reaped_ = false;
    int status_ = 0;
};

struct HttpReply {
    int status = 0;
    std::string body;
};
HttpReply http_get(uint16_t port, const std::string& path);

class WsClient {
public:
    WsClient() = default;
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // A small receive buffer (set before connect) keeps the kernel from soaking up what a
    // client that does not read leaves unread, so the server's own backlog shows.
    void set_receive_buffer(int bytes) { rcvbuf_ = bytes; }
    // Header lines ("Name: value\r\n") added to the upgrade request.
    void set_extra_headers(std::string lines) { extra_headers_ = std::move(lines); }
    bool connect(uint16_t port, const std::string& path = "/");
    // The status of the last upgrade answer (101 when it was accepted; 0: none came).
    int upgrade_status() const { return upgrade_status_; }
    // A connection through Hello (app "quellmir", version "1", the given region).
    bool hello(uint16_t port, const std::string& region = "eu");
    void close();
    bool is_open() const { return fd_ >= 0; }

    void send(const wire::ClientMessage& m) { send_packet(wire::encode_packet(m)); }
    void send_packet(const std::string& bytes);  // one masked binary frame
    void send_frame(uint8_t opcode, const std::string& payload, bool fin = true, bool masked = true);
    void send_raw(const std::string& bytes);  // straight onto the socket

    // Messages received so far plus what arrives within `wait` (pings are answered).
    std::vector<wire::ServerMessage>& poll(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Waits until a message of type T arrives for which pred holds; returns it.
    template <class T, class P>
    std::optional<T> wait_for(P pred, std::chrono::milliseconds wait = kPatience);
    template <class T>
    std::optional<T> wait_for(std::chrono::milliseconds wait = kPatience) {
        return wait_for<T>([](const T&) { return true; }, wait);
    }
    template <class T>
    size_t count() const;
    void clear() { inbox_.clear(); }
    // The peer closed (a close frame or end of stream) within `wait`.
    bool wait_closed(std::chrono::milliseconds wait = kPatience);
    uint16_t close_code() const { return close_code_; }
    bool decode_failed() const { return decode_failed_; }

private:
    bool read_some(std::chrono::milliseconds wait);
    void parse();

    int fd_ = -1;
    int rcvbuf_ = 0;
    int upgrade_status_ = 0;
    std::string extra_headers_;
    std::string buf_;
    std::vector<wire::ServerMessage> inbox_;
    bool peer_closed_ = false, decode_failed_ = false;
    uint16_t close_code_ = 0;
};

template <class T, class P>
std::optional<T> WsClient::wait_for(P pred, std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    size_t i = 0;
    for (;;) {
        for (; i < inbox_.size(); ++i)
            if (auto* m = std::get_if<T>(&inbox_[i]); m && pred(*m)) {
                T out = *m;
                ++i;
                return out;
            }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline || peer_closed_) return std::nullopt;
        read_some(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
}

template <class T>
size_t WsClient::count() const {
    size_t n = 0;
    for (auto& m : inbox_) n += std::holds_alternative<T>(m);
    return n;
}

}  // namespace quellmir::test
