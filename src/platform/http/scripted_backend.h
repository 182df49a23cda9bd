#pragma once
// A backend for tests: records every URL, answers through a responder at the next tick, or
// holds requests until the test finishes them one by one.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http.h"

namespace quellmir::platform::http {

class ScriptedBackend : public Backend {
public:
    // Asked once per request, at the first poll after it started; nullopt holds it pending.
    std::function<std::optional<Response>(const std::string& url)> responder;

    const std::vector<std::string>& urls() const { return urls_; }
    size_t pending() const { return held_.size(); }
    // Finishes the oldest request still open (held, or not yet asked about); false when none is.
    bool finish_next(Response r);

    void start(uint64_t id, const std::string& url, const Options& options, Finish finish) override;
    void poll() override;

private:
    struct Held {
        uint64_t id;
        std::string url;
        Finish finish;
    };
    std::vector<std::string> urls_;
    std::deque<Held> fresh_;  // not yet shown to the responder
    std::deque<Held> held_;
};

}  // namespace quellmir::platform::http
