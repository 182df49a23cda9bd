#pragma once
// One client as the room rules see it: where it stands (hello, lobby, room, actor) and its
// rate budget. Whoever carries the client's messages (a socket, the loopback's outbox) keeps
// the Client and hands it to the Loop with every message.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/protocol/types.h"
#include "platform/room/cluster.h"

namespace quellmir::platform::room {

struct Room;

struct Client {
    uint64_t id = 0;
    std::string peer;  // "address:port", for the log
    int loop = 0;      // the event loop that handles it
    bool hello = false;
    bool closed = false;  // closed by the rules or the peer; nothing more is handled
    std::string region, version;
    bool in_lobby = false;
    net::TypedLobby lobby;
    std::string lobby_key;
    uint64_t list_version = 0;  // version of the last room list sent
    Room* room = nullptr;
    int32_t actor = 0;
    std::string nickname;
    int placing = -1;  // the loop this client was sent to, to make its room there (booked)
    int hops = 0;  // loop changes for the current join, bounded so a racing room cannot bounce it forever
    int32_t keepalive_ms = 0;  // asked for by the client; 0: the server's idle timeout
    // A redeemed seat ticket whose join is under way: kept while the join moves between loops,
    // so that the ticket, spent once, is not refused as reused on the loop that holds the room.
    std::optional<SeatTicket> grant;
    std::string grant_seal;

    // Rate budget: tokens refill with time; a flood that goes on past the burst is dropped.
    double msg_tokens = 0, byte_tokens = 0, refilled_at = -1;
    double refused_msgs = 0, refused_bytes = 0;  // refused for rate, less what time forgave
    double last_refusal_log = -1e9;
    uint32_t refusals_logged = 0;
};

// What the rules of one loop count. Each loop writes only its own; a metrics page may read
// them from another thread.
struct Counters {
    std::atomic<uint64_t> messages_in{0};
    std::atomic<uint64_t> bytes_in{0};
    std::atomic<uint64_t> dropped{
        0};  // refused messages (and, in a server, stream updates replaced before they went out)
    std::atomic<uint64_t> faults{0};  // clients closed for malformed input or floods
    std::atomic<uint64_t> refusals{0};
    std::atomic<uint64_t> rejoins{0};          // seats taken back
    std::atomic<uint64_t> rejoins_refused{0};  // rejoins that failed, for whatever reason
    std::atomic<int64_t> held_seats{0};        // inactive players whose seat is held now (gauge)

    void add(std::atomic<uint64_t>& c, uint64_t n = 1) { c.fetch_add(n, std::memory_order_relaxed); }
    void add(std::atomic<int64_t>& c, int64_t n) { c.fetch_add(n, std::memory_order_relaxed); }
};

}  // namespace quellmir::platform::room
