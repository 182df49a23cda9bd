#pragma once
// What the browser build learns from its page before the first scene: the platform from the
// browser's user agent, and the settings a site gives in the page's address
// (index.html?touch=1&server=ws://host:7350). Plain text in, plain values out, so it is tested
// natively; the web main reads the texts from the page.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_settings.h"

namespace quellmir::app::web {

enum class PagePlatform { Android, IOS, Desktop };

// Android and iPhone, iPad and iPod by their user agents; an iPad that presents itself as a
// Mac is told apart by its touch points (a Mac has none).
PagePlatform platform_from_user_agent(std::string_view user_agent, int max_touch_points);

// A page whose only pointers are fingers: a touch screen, a coarse primary pointer and no fine
// pointer (mouse, touchpad, pen) anywhere. A phone or tablet whose browser hides what it is
// (a desktop user agent) still gets the touch controls; a laptop with a touch screen does not.
bool touch_only_page(int max_touch_points, bool coarse_pointer, bool any_fine_pointer);

// The query part of an address ("?a=1&b=x%20y", with or without the '?') as key and value,
// percent-decoded, '+' read as a space. A key given twice keeps its last value; a malformed
// escape is kept as written.
std::map<std::string, std::string, std::less<>> parse_query(std::string_view search);

struct PageSettings {
    PagePlatform platform = PagePlatform::Desktop;
    // What the page's pointers say (touch_only_page); the user agent alone misses some phones.
    bool touch_only = false;
    // Set when the page forces the control scheme: touch=1 (touch), touch=0 (keyboard and mouse).
    std::optional<bool> touch;
    online::OnlineSettings online;
    std::string leaderboard;                     // leaderboard base address
    std::optional<std::string> leaderboard_key;  // shared key of posted scores; never logged
    // seed=N fixes the random generator (tests and screenshots); otherwise the page's entropy.
    std::optional<uint64_t> seed;
    // bot=wander|gather: the automation plays the player (tests, demonstrations); it joins a
    // room by itself. name=NICK: the name it types into the name scene.
    std::optional<std::string> bot;
    std::optional<std::string> name;
    // One line per setting that was refused (what and why); the others still apply.
    std::vector<std::string> errors;

    bool phone() const { return touch.value_or(platform != PagePlatform::Desktop || touch_only); }
};

// The settings of a page at `page_host` served over `page_scheme` ("http" or "https"). Without
// a server setting every region goes to the room server on the page's own host (port 7350),
// over wss when the page itself came over https; the leaderboard likewise defaults to port
// 8081 of the page's host. Keys the game does not know are ignored: a
// site's own parameters (campaign tags and such) share the address.
PageSettings page_settings(std::string_view search, std::string_view user_agent, int max_touch_points,
                           std::string_view page_scheme, std::string_view page_host);

}  // namespace quellmir::app::web
