#pragma once
// One client connection as the room logic sees it: where it stands (hello, lobby, room,
// actor), its rate budget, and its output. The socket layer owns the Session together with
// its socket and moves both when the connection changes event loop.
//
// Output keeps arrival order. Reliable messages are appended as they come; stream updates
// wait in a table keyed by object so that a newer update of the same object replaces the
// older one (latest wins) until the next write, or until a reliable message comes after them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metrics.h"
#include "platform/wire/wire.h"

namespace quellmir::server {

namespace net = platform::net;
namespace wire = platform::wire;

struct Room;

// What the room logic may ask of a connection; the socket layer implements it.
class Link {
public:
    virtual ~Link() = default;
    // Output is waiting. Urgent output goes out at the end of the current loop round;
    // relayed state waits for the next flush tick (when the server has one).
    virtual void wake(bool urgent) = 0;
    // Moves the connection to loop `shard`, where the messages from `from` on are handled again.
    virtual void migrate(int shard) = 0;
    // Sends Closed{cause, reason}, then closes. Nothing more is read from the connection.
    virtual void close(net::DisconnectCause cause, const std::string& reason) = 0;
};

class Session {
public:
    static constexpr size_t kHeadroom = 10;  // room for the WebSocket header in front of the output

    Session() { out_.assign(kHeadroom, '\0'); }

    // ---- identity and state (the room logic's) ----
    uint64_t id = 0;
    std::string peer;  // "address:port", for the log
    Link* link = nullptr;
    LoopCounters* counters = nullptr;
    int shard = 0;
    bool hello = false;
    bool closed = false;  // closed by the server or the peer; nothing more is handled
    std::string region, version;
    bool in_lobby = false;
    net::TypedLobby lobby;
    std::string lobby_key;
    uint64_t list_version = 0;  // version of the last room list sent
    Room* room = nullptr;
    int32_t actor = 0;
    std::string nickname;
    int hops = 0;  // loop changes for the current join, bounded so a racing room cannot bounce it forever
    int32_t keepalive_ms = 0;  // asked for by the client; 0: the server's idle timeout

    // Rate budget: tokens refill with time; a flood that goes on past the burst is dropped.
    double msg_tokens = 0, byte_tokens = 0, refilled_at = -1;
    double refused_msgs = 0, refused_bytes = 0;  // refused for rate, less what time forgave
    double last_refusal_log = -1e9;
    uint32_t refusals_logged = 0;

    // ---- output ----
    // Appends one encoded message (reliable, in order).
    void deliver_encoded(std::string_view bytes, bool urgent = true);
    void deliver(const wire::ServerMessage& m, bool urgent = true);
    // A stream update for object slot `slot`; replaces one still waiting for the same slot.
    void stream(uint32_t slot, int32_t view, int32_t sender, std::string_view payload);
    // Forgets waiting stream updates (leaving a room: slots belong to the room).
    void clear_streams();

    bool has_output() const { return out_.size() > kHeadroom || !pending_.empty(); }
    // Moves waiting stream updates into the output and hands the output over: the returned
    // buffer holds kHeadroom spare bytes and then the messages. The session starts a new one.
    void take_output(std::string& into);
    size_t output_bytes() const { return out_.size() - kHeadroom + arena_.size(); }

    bool queued_urgent = false;  // kept by the socket layer
    bool queued_tick = false;

private:
    struct Pending {
        uint32_t slot;
        int32_t view, sender;
        uint32_t off, len;
    };
    void seal_streams();
    void wake(bool urgent);

    std::string out_;
    std::vector<Pending> pending_;
    std::string arena_;
    std::vector<int32_t> slot_pos_;  // slot -> index in pending_, -1 when none
    wire::StreamsWriter writer_;
    std::string scratch_;
};

}  // namespace quellmir::server
