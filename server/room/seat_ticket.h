#pragma once
// Seat tickets: what one node of a cluster gives a client it sends to another node, and what
// that node checks before it seats the client. Sealed with the cluster's secret (HMAC-SHA256),
// short-lived, bound to the node, room and player, and honoured once.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/room/cluster.h"

namespace quellmir::server {

namespace room = platform::room;

class TicketBook {
public:
    // `node` is this node: only tickets for it are honoured.
    TicketBook(std::string secret, std::string node, int ttl_ms) : secret_(std::move(secret)), node_(std::move(node)), ttl_ms_(ttl_ms) {}

    // Fills expiry and nonce, and seals.
    std::string issue(room::SeatTicket t, int64_t now_ms) const;
    // The ticket when it is sealed with our secret, for this node, not expired and not seen
    // before; else why not, in words for the player.
    room::Redeemed redeem(std::string_view sealed, int64_t now_ms);

private:
    std::string mac(std::string_view payload) const;

    std::string secret_;
    std::string node_;
    int ttl_ms_;
    std::mutex mu_;
    std::unordered_map<std::string, int64_t> used_;  // nonce -> expiry, kept until it expires
    int64_t last_purge_ms_ = 0;
};

}  // namespace quellmir::server
