/*
 * Moves each request through two queues: start() puts it in fresh_, then poll() answers it or
 * parks it in held_ for finish_next().
 */
#include "platform/http/scripted_backend.h"

namespace quellmir::platform::http {

void ScriptedBackend::start(uint64_t id, const std::string& url, const Options&, Finish finish) {
    urls_.push_back(url);
    fresh_.push_back({id, url, std::move(finish)});
}

void ScriptedBackend::poll() {
    std::deque<Held> batch;
    // Emptying fresh_ first means a request started during this loop waits for the next poll.
    batch.swap(fresh_);
    for (auto& h : batch) {
        std::optional<Response> r = responder ? responder(h.url) : std::nullopt;
        if (r) {
            h.finish(h.id, std::move(*r));
        } else {
            held_.push_back(std::move(h));
        }
    }
}

bool ScriptedBackend::finish_next(Response r) {
    // Requests not yet shown to the responder count as held too: they are older than none.
    while (!fresh_.empty()) {
        // Appending behind the held requests keeps start order; the responder is not asked about
        // these.
        held_.push_back(std::move(fresh_.front()));
        fresh_.pop_front();
    }
    if (held_.empty()) return false;
    Held h = std::move(held_.front());
    held_.pop_front();
    h.finish(h.id, std::move(r));
    return true;
}

}  // namespace quellmir::platform::http
