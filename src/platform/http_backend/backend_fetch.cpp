// The browser backend: the page's fetch, through emscripten. Answers arrive on the browser's
// main thread and wait in the inbox for the next tick like any other.
#include <emscripten/fetch.h>

#include <cstring>
#include <memory>

#include "platform/http_backend/http_backend.h"

namespace quellmir::platform::http {
namespace {

struct Job {
    uint64_t id = 0;
    size_t max_body_bytes = 0;
    Backend::Finish finish;
    std::shared_ptr<bool> alive;  // false once the backend is gone: the answer is dropped
};

void done(emscripten_fetch_t* f, bool ok) {
    std::unique_ptr<Job> job(static_cast<Job*>(f->userData));
    Response r;
    r.status = f->status;
    if (f->numBytes > job->max_body_bytes) {
        r.error = true;
        r.error_text = "response larger than " + std::to_string(job->max_body_bytes) + " bytes";
    } else {
        r.text.assign(f->data ? f->data : "", static_cast<size_t>(f->numBytes));
        if (!ok || f->status < 200 || f->status >= 300) {
            r.error = true;
            r.error_text = f->status ? "HTTP " + std::to_string(f->status) : std::string(f->statusText);
        }
    }
    emscripten_fetch_close(f);
    if (*job->alive) job->finish(job->id, std::move(r));
}

class FetchBackend : public Backend {
public:
    ~FetchBackend() override { *alive_ = false; }

    void start(uint64_t id, const std::string& url, const Options& options, Finish finish) override {
        // Base addresses come without a scheme; in a page that would read as a relative path.
        std::string full = url.find("://") == std::string::npos ? "http://" + url : url;
        auto* job = new Job{id, options.max_body_bytes, std::move(finish), alive_};
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, "GET");
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.timeoutMSecs = static_cast<unsigned long>(options.timeout_s * 1000);
        attr.userData = job;
        attr.onsuccess = [](emscripten_fetch_t* f) { done(f, true); };
        attr.onerror = [](emscripten_fetch_t* f) { done(f, false); };
        emscripten_fetch(&attr, full.c_str());
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<FetchBackend>(); }

}  // namespace quellmir::platform::http
