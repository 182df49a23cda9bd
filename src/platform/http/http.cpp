#include "platform/http/http.h"

#include <algorithm>
#include <atomic>

#include "platform/log/log.h"

namespace quellmir::platform::http {

Response Response::ok(std::string body, int status) {
    Response r;
    r.status = status;
    r.text = std::move(body);
    return r;
}

Response Response::fail(std::string why, int status) {
    Response r;
    r.error = true;
    r.status = status;
    r.error_text = std::move(why);
    return r;
}

namespace {

// Function-local, so a client may install its backend from a static initialiser too.
std::mutex& factory_mutex() {
    static std::mutex m;
    return m;
}
BackendFactory& installed_factory() {
    static BackendFactory f;
    return f;
}

// Fails each request at the next poll: never inside start(), as every backend promises.
class NoBackend : public Backend {
public:
    void start(uint64_t id, const std::string&, const Options&, Finish finish) override {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            log::error(std::string("http: ") + kNoBackendError + "; every request fails");
        waiting_.emplace_back(id, std::move(finish));
    }
    void poll() override {
        auto batch = std::move(waiting_);
        waiting_.clear();
        for (auto& [id, finish] : batch) finish(id, Response::fail(kNoBackendError));
    }

private:
    std::vector<std::pair<uint64_t, Finish>> waiting_;
};

}  // namespace

void set_default_backend(BackendFactory factory) {
    std::lock_guard lock(factory_mutex());
    installed_factory() = std::move(factory);
}

std::unique_ptr<Backend> make_default_backend() {
    BackendFactory factory;
    {
        std::lock_guard lock(factory_mutex());
        factory = installed_factory();
    }
    if (auto b = factory ? factory() : nullptr) return b;
    return std::make_unique<NoBackend>();
}

Http::Http() : backend_(make_default_backend()) {}
Http::Http(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Http::~Http() {
    // The backend's threads may still call finish; stop them before anything they touch goes.
    backend_.reset();
}

void Http::get(const std::string& url, Callback done) {
    uint64_t id = next_id_++;
    callbacks_.emplace(id, std::move(done));
    std::weak_ptr<Inbox> inbox = inbox_;
    backend_->start(id, url, options, [inbox](uint64_t finished_id, Response r) {
        if (auto box = inbox.lock()) {
            std::lock_guard lock(box->mutex);
            box->finished.emplace_back(finished_id, std::move(r));
        }
    });
}

void Http::deliver() {
    backend_->poll();
    std::vector<std::pair<uint64_t, Response>> batch;
    {
        std::lock_guard lock(inbox_->mutex);
        batch.swap(inbox_->finished);
    }
    // Callbacks may start new requests; those land in the inbox and wait for a later tick.
    for (auto& [id, response] : batch) {
        auto it = callbacks_.find(id);
        if (it == callbacks_.end()) {
            log::error("http: an answer arrived for unknown request " + std::to_string(id) + "; dropped");
            continue;
        }
        Callback cb = std::move(it->second);
        callbacks_.erase(it);
        if (cb) cb(response);
    }
}

}  // namespace quellmir::platform::http
