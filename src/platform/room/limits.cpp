/*
 * Matches spawn paths against the allowed templates and turns the room limits into the decoder's
 * bounds.
 */
#include "platform/room/limits.h"

#include <algorithm>

namespace quellmir::platform::room {

bool room_object_allowed(const std::vector<std::string>& templates, std::string_view path) {
    for (const std::string& t : templates) {
        std::string_view p = t;
        if (!p.empty() && p.back() == '*') {
            if (path.substr(0, p.size() - 1) == p.substr(0, p.size() - 1)) return true;
        } else if (path == p) {
            return true;
        }
    }
    return false;
}

wire::Limits decode_limits(const Limits& l) {
    wire::Limits d;
    d.max_packet_bytes = l.max_packet_bytes;
    d.max_blob_bytes = l.max_blob_bytes;
    // Never below 64: a setting of 10 gives 64, while 512 stays 512.
    d.max_list = std::max<size_t>(l.max_updates_per_message, 64);
    return d;
}

}  // namespace quellmir::platform::room
