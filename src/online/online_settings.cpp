/*
 * Parses a comma-separated list of code=address items into the region table, and looks addresses
 * up there, both for callers and for the notice about an unreachable server.
 */
#include "online/online_settings.h"

#include "platform/log/log.h"

namespace quellmir::online {

// The reference points into these settings, so it must not outlive them or a change to the entry.
const std::string& OnlineSettings::server_for(std::string_view region) const {
    auto it = region_servers.find(region);
    return it != region_servers.end() ? it->second : default_server;
}

std::string unreachable_notice(const OnlineSettings& settings, std::string_view region) {
    return "Cannot reach the room server at " + platform::log::sample(settings.server_for(region), 200) +
           ". Trying again...";
}

namespace {

bool valid_code(std::string_view s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

bool valid_address(std::string_view s) {
    if (s.empty() || s.size() > 256) return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return false;
    return true;
}

}  // namespace

std::optional<std::string> parse_region_servers(std::string_view text, OnlineSettings& out) {
    std::map<std::string, std::string, std::less<>> found;
    size_t pos = 0;
    // With <= an empty last item is still read: "a=x," leaves pos at 4, the text's size, and that
    // item fails for want of '='. Empty text fails likewise.
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(pos, end - pos);
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) return "'" + platform::log::sample(item) + "' is not code=address";
        std::string_view code = item.substr(0, eq);
        std::string_view addr = item.substr(eq + 1);
        if (!valid_code(code))
            return "'" + platform::log::sample(code) +
                   "' is not a region code (lower-case letters, digits, '-' or '_')";
        if (!valid_address(addr))
            return "the address of '" + std::string(code) + "' is empty, too long or has spaces";
        // A code given twice in one text keeps its last address.
        found[std::string(code)] = std::string(addr);
        pos = end + 1;
    }
    // Reached only when every item has passed, which keeps out unchanged on error; codes not named
    // keep their servers.
    for (auto& [code, addr] : found) out.region_servers[code] = addr;
    return std::nullopt;
}

}  // namespace quellmir::online
