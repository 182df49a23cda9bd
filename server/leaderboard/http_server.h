#pragma once
// The HTTP/1.1 front of quellmir-leaderboard: keep-alive connections on a few threads, GET
// only, bounded header and body sizes, an idle timeout, a shorter deadline for each request,
// and connection caps in all and per client address. Requests go to a handler as targets; the
// transport never interprets them, but /healthz, which it answers from the reserved slots too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::leaderboard_server {

struct HttpConfig {
    std::string bind = "127.0.0.1";
    uint16_t port = 8081;
    int threads = 4;
    size_t max_header_bytes = 8192;  // request line and headers together
    size_t max_body_bytes = 1024;    // GET carries none; a little slack for odd clients
    int idle_timeout_s = 30;         // between the requests of a keep-alive connection
    int request_timeout_ms = 5000;   // from a request's first byte (a new connection's start) to its end
    size_t max_connections = 2048;
    size_t max_connections_per_address = 64;  // 0: no limit
    // Connections beyond the caps that may only ask for /healthz; an address gets a quarter.
    size_t reserved_http_slots = 16;
    std::vector<std::string> trusted_proxies;  // whose X-Forwarded-For names the client
    std::string cors_origin = "*";  // Access-Control-Allow-Origin of every answer; "" sends none
    int refusal_window_ms = 1000;   // the refusal log's window (see refusal_log.h)
};

struct HttpReply {
    int status = 200;
    std::string body;
};

// Calls `reply` exactly once, at once or later from any thread (a post is answered once it is
// stored). `target` lives until then.
using HttpHandler = std::function<void(std::string_view target, std::function<void(HttpReply)> reply)>;

// While one lives on a thread that is not a serving thread, the answers given on it are held
// and handed to their connections' threads together when it ends: one wake-up of each serving
// thread for a whole batch of committed posts instead of one per answer. Nested ones join the
// outermost.
class AnswerBatch {
public:
    AnswerBatch();
    ~AnswerBatch();
    AnswerBatch(const AnswerBatch&) = delete;
    AnswerBatch& operator=(const AnswerBatch&) = delete;

    struct Held;

private:
    Held* held_ = nullptr;  // owned by the outermost batch
};

class HttpServer {
public:
    // Binds and listens; nullptr with `error` naming the address when that fails.
    static std::unique_ptr<HttpServer> listen(const HttpConfig& config, HttpHandler handler,
                                              std::string& error);
    virtual ~HttpServer() = default;
    virtual uint16_t port() const = 0;
    // Serves until stop() or SIGINT/SIGTERM (when catch_signals is set).
    virtual void run(bool catch_signals) = 0;
    virtual void stop() = 0;
};

}  // namespace quellmir::leaderboard_server
