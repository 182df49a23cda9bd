/*
 * Cuts a request target at the first '?' and then walks the '&' segments, checking each key
 * against the pairs already kept. Path, keys and values are views into the caller's buffer, which
 * must outlive the Target.
 */
#include "query.h"

namespace quellmir::leaderboard_server {

std::optional<std::string_view> Target::get(std::string_view key) const {
    for (auto& [k, v] : params)
        if (k == key) return v;
    return std::nullopt;
}

std::optional<Target> parse_target(std::string_view target, TargetError& error) {
    Target t;
    size_t q = target.find('?');
    t.path = target.substr(0, q);
    if (q == std::string_view::npos) return t;
    std::string_view rest = target.substr(q + 1);
    // A fragment never reaches a server from a well-behaved client; treat it as data.
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view seg = rest.substr(0, amp);
        // Advancing before the checks lets the continue below skip an empty segment without
        // looping forever.
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (seg.empty()) continue;
        size_t eq = seg.find('=');
        std::string_view key = seg.substr(0, eq);
        // Only the first '=' splits, so "a=b=c" has the value "b=c"; "a" and "a=" both give an
        // empty value.
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : seg.substr(eq + 1);
        if (key.empty()) {
            error.reason = "empty parameter name";
            return std::nullopt;
        }
        if (t.get(key)) {
            error.reason = "duplicate parameter " + std::string(key.substr(0, 32));
            return std::nullopt;
        }
        if (t.params.size() == kMaxParams) {
            error.reason = "too many parameters";
            return std::nullopt;
        }
        t.params.emplace_back(key, value);
    }
    return t;
}

}  // namespace quellmir::leaderboard_server
