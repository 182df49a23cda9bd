#pragma once
// What the room rules allow: one set of limits for quellmir-server (its settings) and the
// in-process loopback, so a game cannot tell the two apart.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/wire.h"

namespace quellmir::platform::room {

struct Limits {
    std::vector<std::string> regions{"eu", "us", "asia"};  // the first serves clients that name none
    std::string app_id;                                    // "" accepts every application identity

    int max_players_per_room = 20;
    size_t max_rooms = 10000;
    size_t max_objects_per_room = 5000;
    // What a master may spawn as room objects: paths, or a prefix ending in "*". This game's bots.
    std::vector<std::string> room_object_templates{"AI/Mos0", "AI/Mos1", "AI/Mos2"};

    size_t max_packet_bytes = 64 * 1024;  // one packet (WebSocket message) from a client
    size_t max_name_bytes = 64;           // room, lobby and method names
    size_t max_nickname_bytes = 64;
    size_t max_path_bytes = 256;
    size_t max_blob_bytes = 8 * 1024;  // spawn data, call arguments, one stream update
    size_t max_updates_per_message = 512;

    double max_messages_per_s = 200;  // sustained, per connection
    double max_message_burst = 400;
    double max_bytes_per_s = 256 * 1024;
    double max_byte_burst = 512 * 1024;
    // Refused messages (and bytes) are forgiven at one burst per window; a sender whose refused
    // total passes a burst is dropped. So a brief burst passes, and a sender who keeps on going
    // over the rate by more than a burst per window is dropped, however steadily it sends.
    int flood_window_ms = 10000;

    int max_keepalive_ms = 60000;  // the longest silence a client may ask for (background keep-alive)
    // Rooms and inactive players that outlive everyone must not pile up for days.
    int max_ttl_ms = 300000;
    // How long a dropped player's seat is held for it to take back, in rooms that do not set
    // their own (capped at max_ttl_ms). A held seat counts towards the room's players.
    int rejoin_grace_ms = 20000;
};

// Whether `path` is one of `templates`: an entry is a path, or ends in "*" and stands for every
// path that starts with what comes before it ("*" alone: any path).
bool room_object_allowed(const std::vector<std::string>& templates, std::string_view path);

// The decoder's bounds for packets from clients under these limits.
wire::Limits decode_limits(const Limits& limits);

}  // namespace quellmir::platform::room
