// Server addresses as settings and flags give them, for both WebSocket backends.
#include <charconv>

#include "platform/net_ws/backend_ws.h"

namespace quellmir::platform::net {

// Peels the address from both ends: the scheme, the path from the first slash on, then the port
// after the last colon. Parts left out keep the WebSocketConfig defaults.
std::optional<WebSocketConfig> parse_server_address(std::string_view a) {
    WebSocketConfig c;
    if (a.rfind("ws://", 0) == 0) a.remove_prefix(5);
    if (auto slash = a.find('/'); slash != std::string_view::npos) {
        c.path = std::string(a.substr(slash));
        a = a.substr(0, slash);
    }
    if (a.empty()) return std::nullopt;
    auto colon = a.rfind(':');
    // "::1" has two colons and no bracket, so all of it is host; "[::1]:7350" keeps its last colon
    // as the port's.
    if (colon != std::string_view::npos && a.find(']') == std::string_view::npos && a.find(':') != colon)
        colon = std::string_view::npos;  // a bare IPv6 address has no port
    std::string_view host = colon == std::string_view::npos ? a : a.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    c.host = std::string(host);
    if (colon != std::string_view::npos) {
        std::string_view p = a.substr(colon + 1);
        unsigned v = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
        // from_chars stops at the first non-digit, so the end check turns away "7350x"; 70000
        // fails the range before the cast could wrap it.
        if (ec != std::errc() || end != p.data() + p.size() || v == 0 || v > 65535) return std::nullopt;
        c.port = static_cast<uint16_t>(v);
    }
    return c;
}

}  // namespace quellmir::platform::net
