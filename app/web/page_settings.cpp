/*
 * Turns the texts a page supplies (query, user agent, scheme, host) into one PageSettings value.
 * page_settings first fills in defaults from the scheme, host and user agent, then has parse_query
 * split the query and lets each key it knows override its default. Values are checked key by key,
 * and a refusal adds a line to errors while the remaining keys are still read. The functions keep
 * no state between calls.
 */
#include "app/web/page_settings.h"

#include <cctype>
#include <charconv>

#include "app/automation/bot_modes.h"
#include "platform/log/log.h"

namespace quellmir::app::web {
namespace {

// Compared with std::string::size, so it counts bytes: 64 ASCII letters fit, but only 32 letters
// of two UTF-8 bytes each.
constexpr size_t kMaxName = 64;  // what the room server keeps of a nickname

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Returns -1 for anything that is not a hex digit; decode tests for that before it combines two
// digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works in a single pass and never reads its own output again, so "%2541" becomes "%41" and not
// "A".
std::string decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the character '/'. An escape cut off by the end
            // of the text, such as "%2", fails the length test above and is copied as it stands.
            out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool is_ws_address(std::string_view a) {
    return (a.rfind("ws://", 0) == 0 && a.size() > 5) || (a.rfind("wss://", 0) == 0 && a.size() > 6);
}

bool is_http_address(std::string_view a) {
    return (a.rfind("http://", 0) == 0 && a.size() > 7) || (a.rfind("https://", 0) == 0 && a.size() > 8);
}

// A host as the page's location gives it; an IPv6 literal already carries its brackets.
bool plausible_host(std::string_view h) {
    if (h.empty() || h.size() > 253) return false;
    for (char c : h)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
              c == ']'))
            return false;
    return true;
}

}  // namespace

PagePlatform platform_from_user_agent(std::string_view ua, int max_touch_points) {
    if (contains(ua, "Android")) return PagePlatform::Android;
    if (contains(ua, "iPhone") || contains(ua, "iPad") || contains(ua, "iPod")) return PagePlatform::IOS;
    if (contains(ua, "Macintosh") && max_touch_points > 1) return PagePlatform::IOS;
    return PagePlatform::Desktop;
}

bool touch_only_page(int max_touch_points, bool coarse_pointer, bool any_fine_pointer) {
    return max_touch_points > 0 && coarse_pointer && !any_fine_pointer;
}

std::map<std::string, std::string, std::less<>> parse_query(std::string_view search) {
    std::map<std::string, std::string, std::less<>> out;
    if (!search.empty() && search.front() == '?') search.remove_prefix(1);
    // Cut before decoding, so a literal '#' ends the query while an encoded "%23" stays part of a
    // value.
    size_t hash = search.find('#');
    if (hash != std::string_view::npos) search = search.substr(0, hash);
    while (!search.empty()) {
        size_t amp = search.find('&');
        std::string_view part = search.substr(0, amp);
        // The npos case needs its own branch: npos + 1 wraps to 0, which would hand back the same
        // text and never end the loop.
        search = amp == std::string_view::npos ? std::string_view{} : search.substr(amp + 1);
        if (part.empty()) continue;
        // Only the first '=' separates, so "a=b=c" gives the value "b=c". Splitting comes before
        // decoding, which keeps "%26" and "%3D" as data.
        size_t eq = part.find('=');
        std::string key = decode(part.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string{} : decode(part.substr(eq + 1));
        if (!key.empty()) out[key] = value;
    }
    return out;
}

PageSettings page_settings(std::string_view search, std::string_view user_agent, int max_touch_points,
                           std::string_view page_scheme, std::string_view page_host) {
    PageSettings s;
    s.platform = platform_from_user_agent(user_agent, max_touch_points);
    std::string host = plausible_host(page_host) ? std::string(page_host) : "127.0.0.1";
    bool secure = page_scheme == "https";
    s.online.default_server = std::string(secure ? "wss://" : "ws://") + host + ":7350";
    s.leaderboard = std::string(secure ? "https://" : "http://") + host + ":8081";

    auto q = parse_query(search);
    if (auto it = q.find("touch"); it != q.end()) {
        // A bare "touch" without '=' arrives as an empty value and counts as 1.
        if (it->second == "1" || it->second.empty())
            s.touch = true;
        else if (it->second == "0")
            s.touch = false;
        else
            s.errors.push_back("touch: '" + platform::log::sample(it->second) + "' is neither 1 nor 0");
    }
    if (auto it = q.find("server"); it != q.end()) {
        if (is_ws_address(it->second))
            s.online.default_server = it->second;
        else
            s.errors.push_back("server: '" + platform::log::sample(it->second) +
                               "' is not a ws:// or wss:// address");
    }
    if (auto it = q.find("region-servers"); it != q.end())
        if (auto err = online::parse_region_servers(it->second, s.online))
            s.errors.push_back("region-servers: " + *err);
    // Any value but "0" switches it on, even an empty one; without the key the default of
    // OnlineSettings stays.
    if (auto it = q.find("auto-join"); it != q.end()) s.online.auto_join = it->second != "0";
    if (auto it = q.find("leaderboard"); it != q.end()) {
        if (is_http_address(it->second))
            s.leaderboard = it->second;
        else
            s.errors.push_back("leaderboard: '" + platform::log::sample(it->second) +
                               "' is not an http:// or https:// address");
    }
    if (auto it = q.find("seed"); it != q.end()) {
        uint64_t n = 0;
        auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), n);
        // from_chars stops at the first character that doesn't fit, so the end test is what
        // refuses "12x". A minus sign or a number beyond 64 bits is reported through ec.
        if (ec == std::errc() && end == it->second.data() + it->second.size() && !it->second.empty())
            s.seed = n;
        else
            s.errors.push_back("seed: '" + platform::log::sample(it->second) + "' is not a whole number");
    }
    if (auto it = q.find("bot"); it != q.end()) {
        if (automation::is_bot_mode(it->second))
            s.bot = it->second;
        else
            s.errors.push_back("bot: '" + platform::log::sample(it->second) + "' is not a bot mode (wander, gather)");
    }
    if (auto it = q.find("name"); it != q.end()) {
        // It becomes the nickname others see: the lobby's own rules for stored names apply to it.
        bool plain = !it->second.empty() && it->second.size() <= kMaxName;
        // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars
        // they would be negative and fail the 0x20 test.
        for (unsigned char c : it->second) plain = plain && c >= 0x20 && c != 0x7f;
        if (plain)
            s.name = it->second;
        else
            s.errors.push_back("name: '" + platform::log::sample(it->second) + "' is empty, too long or has control characters");
    }
    if (auto it = q.find("leaderboard-key"); it != q.end()) {
        if (!it->second.empty())
            s.leaderboard_key = it->second;
        else
            s.errors.push_back("leaderboard-key: empty");  // the key itself is never repeated
    }
    return s;
}

}  // namespace quellmir::app::web
