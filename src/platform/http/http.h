#pragma once
// HTTP GET for the game: a request runs off the main thread and its answer is delivered on
// the main thread, at the start of a later tick, to the callback given with it. One Http per
// runtime (a system, so it takes part in the tick). The transport is a backend: clients install
// their platform's at start (platform/http_backend), tests put in a scripted one.
//
//   rt.service<http::Http>().get(url, [](const http::Response& r) { if (!r.error) use(r.text); });
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/scene/system.h"

namespace quellmir::platform::http {

struct Response {
    // Set on a transport failure, a timeout, an oversized body, or a status outside 200..299:
    // a refusal by the server is a failure, never a success.
    bool error = false;
    int status = 0;          // 0 when no HTTP answer arrived
    std::string text;        // the body, also for an error status
    std::string error_text;  // why it failed, for the log

    static Response ok(std::string body, int status = 200);
    static Response fail(std::string why, int status = 0);
};

using Callback = std::function<void(const Response&)>;

struct Options {
    // A request that has not finished by then fails, so nobody waits on it for ever.
    double timeout_s = 15;
    size_t max_body_bytes = size_t{1} << 20;
};

// Runs requests. `finish` may be called from any thread, exactly once per started request,
// and never from inside start().
class Backend {
public:
    using Finish = std::function<void(uint64_t id, Response)>;
    virtual ~Backend() = default;
    virtual void start(uint64_t id, const std::string& url, const Options& options, Finish finish) = 0;
    // Called on the main thread once per tick, before answers are delivered.
    virtual void poll() {}
};

// What an Http made without a backend of its own runs on: the factory a client installed at
// start, or, when none was, a backend that fails every request with an error that says so (a
// program that forgot to install one must not look like a server that never answers). An empty
// factory takes the installed one away again. Safe from any thread.
using BackendFactory = std::function<std::unique_ptr<Backend>()>;
void set_default_backend(BackendFactory factory);
std::unique_ptr<Backend> make_default_backend();

inline constexpr const char* kNoBackendError =
    "no HTTP backend is installed in this program (a client installs platform_http_backend at start)";

class Http : public scene::System {
public:
    Http();
    explicit Http(std::unique_ptr<Backend> backend);
    ~Http() override;
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts a GET. `done` runs exactly once, on the main thread, in a later tick (never
    // inside this call), unless this Http is destroyed first.
    void get(const std::string& url, Callback done);
    size_t in_flight() const { return callbacks_.size(); }

    // Delivers finished requests; the tick calls it, tests may too.
    void deliver();
    void begin_frame(double) override { deliver(); }

    Options options;

private:
    struct Inbox {
        std::mutex mutex;
        std::vector<std::pair<uint64_t, Response>> finished;
    };
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::unordered_map<uint64_t, Callback> callbacks_;
    uint64_t next_id_ = 1;
    std::unique_ptr<Backend> backend_;  // last member: stopped before the inbox and callbacks go
};

}  // namespace quellmir::platform::http
