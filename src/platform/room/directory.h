#pragma once
// The server-wide list of rooms, shared by every event loop: room names are unique across
// loops, random joins and lobby room lists see every room, and each room entry says which
// loop holds the room. Short critical sections under one mutex; the rooms themselves live on
// their loops and are never touched through here.
//
// In a cluster the directory also holds the other nodes' rooms as they last published them
// (set_remote), and names are claimed across the cluster before a room is made.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/protocol/types.h"
#include "platform/room/cluster.h"

namespace quellmir::platform::room {

namespace net = platform::net;

// Room names are unique per region and application version; so are lobbies.
std::string room_key(const std::string& region, const std::string& version, const std::string& name);
std::string lobby_key(const std::string& region, const std::string& version, const net::TypedLobby& lobby);

struct RoomEntry {
    std::string key;
    std::string lobby_key;
    int shard = 0;
    uint64_t seq = 0;  // creation order, server-wide
    net::RoomInfo info;
    std::string node;  // in a cluster, the other node that holds it; "" for this one
};

class Directory {
public:
    explicit Directory(size_t max_rooms) : max_rooms_(max_rooms) {}

    // A cluster to share the rooms with, before any loop runs; it outlives the directory's use.
    void attach(Cluster* cluster) { cluster_ = cluster; }
    Cluster* cluster() const { return cluster_; }

    enum class Reserve { Ok, NameTaken, ServerFull, ClusterDown };
    // Claims entry.key for a room about to be made on entry.shard; fills entry.seq. In a
    // cluster it waits for the cluster's answer (not under the lock).
    Reserve reserve(RoomEntry& entry);
    // A name no room of this region and version has: "room-1", "room-2", ...
    std::string fresh_name(const std::string& region, const std::string& version);
    std::optional<RoomEntry> find(const std::string& key) const;
    // The oldest visible, open room with space in the lobby: rooms fill before new ones open.
    // This node's rooms come first (no redirect), then the others' in their published order.
    std::optional<RoomEntry> oldest_joinable(const std::string& lobby_key) const;
    // New player count (or other listed state); lobbies listing the room get a new version.
    void update(const std::string& key, const net::RoomInfo& info);
    void remove(const std::string& key);

    // Room lists. A lobby's version changes whenever its list would; a loop pushes the list to
    // its lobby members whose last list is of an older version.
    uint64_t lobby_version(const std::string& lobby_key) const;
    std::vector<net::RoomInfo> list(const std::string& lobby_key, uint64_t& version) const;

    size_t room_count() const;
    size_t player_count() const;

    // The number of event loops that hold rooms, before any loop runs (1 unless set).
    void set_loops(int loops);
    // Where a new room should live: the loop with the fewest rooms, then the fewest players;
    // `here` when it is as quiet as any. A room stays on the loop it was made on, so placing it
    // by the accept order alone can leave one loop with twice another's rooms. Rooms first:
    // joins fill the oldest open room before a new one opens, so a room's players now say
    // little of what it will carry. A loop other
    // than `here` is booked until unbook(): its creator is on the way, and a burst of creates
    // must not all pick the loop that was quiet before any of them arrived.
    int book_loop(int here);
    void unbook(int loop);

    // This node's rooms, for publishing to the cluster.
    std::vector<RoomEntry> local_rooms() const;
    // Every other node's rooms as last read (entries with `node` set); replaces the last set.
    void set_remote(std::vector<RoomEntry> rooms);
    size_t remote_room_count() const;

private:
    void bump(const std::string& lobby_key);

    const RoomEntry* remote(const std::string& key) const;

    mutable std::mutex mu_;
    Cluster* cluster_ = nullptr;
    std::unordered_map<std::string, int> claiming_;  // keys waiting for the cluster's answer
    std::vector<RoomEntry> remote_;                  // in published order
    std::unordered_map<std::string, size_t> remote_index_;
    size_t max_rooms_;
    uint64_t seq_ = 0;
    uint64_t unnamed_ = 0;
    uint64_t players_ = 0;
    struct LoopLoad {
        uint64_t players = 0;
        uint64_t rooms = 0;
        uint64_t booked = 0;  // creators moving there to make a room
    };
    std::vector<LoopLoad> loads_ = std::vector<LoopLoad>(1);  // by this node's loop index
    LoopLoad& load_of(int shard);
    std::unordered_map<std::string, RoomEntry> rooms_;
    std::map<std::string, std::map<uint64_t, const RoomEntry*>> by_lobby_;  // lobby key -> rooms by seq
    std::unordered_map<std::string, uint64_t> lobby_versions_;
};

}  // namespace quellmir::platform::room
