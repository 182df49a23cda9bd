#pragma once
// What the room rules need from a cluster of servers that share one set of rooms: atomic room
// name claims, the node new rooms go to, other nodes' addresses, and seat tickets for clients
// sent to another node. A single server has none (Directory::cluster() is null) and the rules
// behave exactly as without it. Called from any event loop: implementations lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/protocol/types.h"

namespace quellmir::platform::room {

namespace net = platform::net;

// What a client redirected to another node may do there, once. The issuing node fills it;
// the node named in `node` checks it when the client presents it.
struct SeatTicket {
    enum class Op : uint8_t { JoinRoom = 1, CreateRoom = 2, JoinRandom = 3, Rejoin = 4 };
    Op op = Op::JoinRoom;
    std::string node;  // the node that must honour it
    std::string region, version;
    std::string room;  // the room to join or create ("" for a create: the node names it)
    std::string nickname;
    net::TypedLobby lobby;      // create and random join
    net::RoomOptions options;   // create
    int32_t actor = 0;          // rejoin: the seat
    std::string token;          // rejoin: the seat's token, as the client sent it
    int64_t expires_ms = 0;     // wall clock, milliseconds since the epoch
    std::string nonce;          // makes it single use
};

struct Redeemed {
    std::optional<SeatTicket> ticket;  // none: refused, `error` says why for the client
    std::string error;
    SeatTicket::Op op = SeatTicket::Op::JoinRoom;  // as far as it could be read, for the refusal
};

class Cluster {
public:
    virtual ~Cluster() = default;

    virtual const std::string& node_id() const = 0;
    // Whether the shared store answers; while it does not, what needs it is refused.
    virtual bool available() const = 0;

    enum class Claim { Ok, Taken, Unavailable };
    // Claims a room key for this node, atomically across the cluster (one round trip).
    virtual Claim claim(const std::string& key) = 0;
    // The node that holds the claim of a room key, asked of the store (one round trip): for
    // a room made elsewhere a moment ago, before its node has published it.
    virtual std::optional<std::string> locate(const std::string& key) = 0;
    // Gives a claim of this node back (queued: a closing room does not wait for it).
    virtual void release(const std::string& key) = 0;

    // The node a new room goes to: "" for this one.
    virtual std::string node_for_new_room() = 0;
    // The address clients reach a node at ("ws://host:port/"); none for a node not known.
    virtual std::optional<std::string> address_of(const std::string& node) = 0;

    // Fills expiry and nonce and seals the ticket for the client to carry.
    virtual std::string issue(SeatTicket t) = 0;
    // Checks seal, node, expiry and first use.
    virtual Redeemed redeem(std::string_view sealed) = 0;
    // A client was sent to another node.
    virtual void redirected() = 0;
    // A room of this node was made, changed or closed: the others should hear of it soon.
    virtual void changed() = 0;
    // Reads the other nodes' rooms now (a round trip or two), for a random join that found
    // nothing in what the last heartbeat read; false when the store did not answer.
    virtual bool refresh() = 0;
};

}  // namespace quellmir::platform::room
