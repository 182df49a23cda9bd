#pragma once
// A room as the rules keep it: its members by actor number, its master, and the event cache
// (live spawns in creation order) that late joiners replay.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/protocol/messages.h"

namespace quellmir::platform::room {

struct Client;

struct Member {
    int32_t actor = 0;
    Client* client = nullptr;  // none while inactive
    std::string nickname;
    bool inactive = false;
    double inactive_until = 0;  // the seat is gone at this time, not a moment later
    std::string token;          // the one seat token in force (seat_token.h); never logged
};

struct Object {
    net::msg::Spawned spawned;  // as a late joiner receives it: the current owner included
    uint32_t slot = 0;          // relay slot: latest-wins key of its stream updates
};

struct Room {
    std::string key, name, region, version, lobby_key;
    net::TypedLobby lobby;
    net::RoomOptions options;
    uint64_t seq = 0;
    std::vector<Member> members;  // by actor number
    int32_t next_actor = 1;
    int32_t master = 0;
    std::vector<Object> objects;                        // the event cache: live spawns in creation order
    std::unordered_map<int32_t, size_t> object_index;   // view id -> index in objects
    std::unordered_map<int32_t, uint32_t> scene_slots;  // scene views that have streamed
    std::vector<uint32_t> free_slots;
    uint32_t next_slot = 0;
    double empty_since = -1;

    Member* member(int32_t actor);
    Object* object(int32_t view);
    net::RoomInfo info() const;
    uint32_t take_slot();
};

}  // namespace quellmir::platform::room
