#pragma once
// The room logic of one event loop: the rooms pinned to this loop and the sessions on it.
// Single-threaded: only this loop's thread calls it. What is shared between loops (room
// names, room lists, random joins) goes through the Directory.
//
// The rules follow the in-process loopback service (platform/net/server_core) so that a game
// cannot tell the two apart, with the checks a public server needs on top: every refused
// message is answered with an Error, malformed input closes the connection with a reason.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "directory.h"
#include "metrics.h"
#include "session.h"
#include "settings.h"

namespace quellmir::server {

struct Member {
    int32_t actor = 0;
    Session* session = nullptr;  // none while inactive
    std::string nickname;
    bool inactive = false;
    double inactive_until = 0;
};

struct Object {
    net::msg::Spawned spawned;  // as a late joiner receives it: the current owner included
    uint32_t slot = 0;
};

struct Room {
    std::string key, name, region, version, lobby_key;
    net::TypedLobby lobby;
    net::RoomOptions options;
    uint64_t seq = 0;
    std::vector<Member> members;  // by actor number
    int32_t next_actor = 1;
    int32_t master = 0;
    std::vector<Object> objects;  // the event cache: live spawns in creation order
    std::unordered_map<int32_t, size_t> object_index;  // view id -> index in objects
    std::unordered_map<int32_t, uint32_t> scene_slots;  // scene views that have streamed
    std::vector<uint32_t> free_slots;
    uint32_t next_slot = 0;
    double empty_since = -1;

    Member* member(int32_t actor);
    Object* object(int32_t view);
    net::RoomInfo info() const;
    uint32_t take_slot();
};

class Shard {
public:
    Shard(int index, const Settings& settings, Directory& directory, LoopCounters& counters);
    ~Shard();

    int index() const { return index_; }
    void set_now(double now_s) { now_ = now_s; }
    double now() const { return now_; }

    // A connection finished its WebSocket handshake on this loop.
    void open(Session& s);
    // Checks one packet against the byte budget; false: drop it (the session may be closed).
    bool admit_packet(Session& s, size_t bytes);
    // Handles messages [from, end); returns the index of the first one not handled, which is
    // ms.size() unless the session moved to another loop or was closed on the way.
    size_t handle(Session& s, const std::vector<wire::ClientMessage>& ms, size_t from);
    // A packet that could not be decoded: the sender is closed with the fault as reason.
    void fault(Session& s, const wire::DecodeError& e, std::string_view packet);
    // The peer is gone (or the server closed it): its player leaves its room.
    void closed(Session& s, const std::string& why);
    // A session moving to another loop leaves this one, and arrives at its new one.
    void depart(Session& s);
    void arrive(Session& s);
    // Time-to-live of inactive players and empty rooms; room lists of changed lobbies.
    void tick();
    // Closes every session on this loop with the shutdown notice.
    void shut_down(const std::vector<Session*>& sessions);

    size_t room_count() const { return rooms_.size(); }

private:
    void on(Session& s, const net::msg::Hello& m);
    void on(Session& s, const net::msg::JoinLobby& m);
    void on(Session& s, const net::msg::LeaveLobby& m);
    void on(Session& s, const net::msg::CreateRoom& m);
    void on(Session& s, const net::msg::JoinRoom& m);
    void on(Session& s, const net::msg::JoinRandom& m);
    void on(Session& s, const net::msg::LeaveRoom& m);
    void on(Session& s, const net::msg::SetNickname& m);
    void on(Session& s, const net::msg::SetMaster& m);
    void on(Session& s, const net::msg::Spawn& m);
    void on(Session& s, const net::msg::Destroy& m);
    void on(Session& s, const net::msg::TakeOwnership& m);
    void on(Session& s, const net::msg::Streams& m);
    void on(Session& s, const net::msg::Call& m);
    void on(Session& s, const net::msg::Goodbye& m);
    void on(Session& s, const wire::Ping& m);
    void on(Session& s, const wire::KeepAlive& m);
    void kick(Session& s, const std::string& reason, std::string_view sample = {});
    void refuse(Session& s, wire::Kind kind, wire::Refusal code, const std::string& what);
    void fail(Session& s, net::msg::Operation op, net::ErrorCode code, std::string message);
    bool rate_ok(Session& s, wire::Kind kind);

    void to_room(Room& r, const wire::ServerMessage& m, int32_t except_actor = -1, bool urgent = true);
    void enter(Room& r, Session& s, bool created);
    void remove_member(Room& r, int32_t actor, bool keep_inactive, const std::string& why);
    void leave_room(Session& s, bool keep_inactive, const std::string& why);
    void close_room(Room& r);
    void pick_master(Room& r);
    void publish(Room& r);  // the room's listed state to the directory
    void send_list(Session& s);
    void leave_lobby_set(Session& s);
    bool controls(const Room& r, const Session& s, int32_t owner) const;
    bool name_ok(const std::string& n) const { return n.size() <= settings_.max_name_bytes; }
    std::string clean_nickname(const std::string& n) const;
    std::string who(const Session& s) const;  // "conn=.. actor=.. room=.." for the log

    int index_;
    const Settings& settings_;
    Directory& directory_;
    LoopCounters& counters_;
    double now_ = 0;
    bool moving_ = false;  // the message being handled moved its session to another loop
    std::unordered_map<std::string, Room*> rooms_;  // by key
    std::unordered_set<Session*> lobby_members_;
    net::DecodeLimits value_limits_;
    std::string scratch_;
};

}  // namespace quellmir::server
