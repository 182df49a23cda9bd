#pragma once
// The messages between a client and the room server, independent of any wire. A transport
// (the in-process loopback, the WebSocket client) carries these; docs/networking.md says what
// each one means and what the server enforces. Payloads (spawn data, stream updates, call
// arguments) are codec bytes that the server relays without reading.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/math.h"
#include "platform/protocol/codec.h"
#include "platform/protocol/types.h"

namespace quellmir::platform::net {

// View identifiers. Scene objects carry an authored id in [1, kMaxSceneViewId]; a spawn takes
// the next free id in its creator's block: creator * kViewsPerActor + n, n in [1, kViewsPerActor).
inline constexpr int32_t kViewsPerActor = 1000;
inline constexpr int32_t kMaxSceneViewId = kViewsPerActor - 1;
inline constexpr int32_t kRoomActor = 0;  // the owner of room objects: whoever is master

namespace msg {

// ---- client to server ------------------------------------------------------------------

struct Hello {  // the first message of a connection
    std::string app_id;
    std::string app_version;
    std::string region;  // "" lets the server choose
};
struct JoinLobby {
    TypedLobby lobby;
};
struct LeaveLobby {};
struct CreateRoom {
    std::string name;  // "" lets the server name it
    RoomOptions options;
    TypedLobby lobby;
    std::string nickname;
};
struct JoinRoom {
    std::string name;
    std::string nickname;
};
struct JoinRandom {
    TypedLobby lobby;
    std::string nickname;
};
struct LeaveRoom {
    bool become_inactive = true;
};
struct SetNickname {
    std::string nickname;
};
struct SetMaster {
    int32_t actor = 0;
};
struct Spawn {
    int32_t view_id = 0;
    std::string path;  // the template's resource path
    Vec3 position{0, 0, 0};
    Quat rotation{1, 0, 0, 0};
    uint8_t group = 0;
    Bytes data;               // codec list
    bool room_owned = false;  // only the master may make room objects
    OwnershipRule rule = OwnershipRule::Fixed;
};
struct Destroy {
    int32_t view_id = 0;
};
struct TakeOwnership {
    int32_t view_id = 0;
};
struct ViewUpdate {
    int32_t view_id = 0;
    int32_t sender = 0;  // client to server: ignored; server to client: stamped by the server
    Bytes payload;       // codec segments
};
struct Streams {  // every view update of one send tick of one peer
    std::vector<ViewUpdate> updates;
};
struct Call {
    int32_t view_id = 0;
    std::string name;
    CallTarget target = CallTarget::All;
    Bytes args;  // codec list
};
struct Goodbye {};
// Takes back a seat held after a dropped connection: the room, the player number and the
// token of the last SeatToken. May be the first message after Hello on a fresh connection.
struct RejoinRoom {
    std::string room;
    int32_t actor = 0;
    Bytes token;
};

using ClientMessage =
    std::variant<Hello, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinRandom, LeaveRoom, SetNickname,
                 SetMaster, Spawn, Destroy, TakeOwnership, Streams, Call, Goodbye, RejoinRoom>;

// ---- server to client ------------------------------------------------------------------

struct Welcome {  // connected to the master server
    std::string region;
};
struct Closed {  // the connection is over; nothing follows
    DisconnectCause cause = DisconnectCause::ConnectionLost;
    std::string reason;
};
struct LobbyJoined {
    TypedLobby lobby;
};
struct LobbyLeft {};
struct RoomList {
    std::vector<RoomInfo> rooms;
};
struct PlayerRecord {
    int32_t actor = 0;
    std::string nickname;
    bool inactive = false;
};
// The joiner's view of the room; the cached spawns follow as Spawned messages in creation
// order, then the live traffic.
struct RoomJoined {
    RoomInfo room;
    RoomOptions options;
    bool created = false;  // this client made the room
    int32_t local_actor = 0;
    int32_t master = 0;
    std::vector<PlayerRecord> players;           // every player, the joiner included, by number
    std::vector<int32_t> destroyed_scene_views;  // scene objects the room no longer has
};
enum class Operation : uint8_t { CreateRoom, JoinRoom, JoinRandom, JoinLobby, Rejoin };
struct OperationFailed {
    Operation op = Operation::JoinRoom;
    ErrorCode code = ErrorCode::Ok;
    std::string message;
};
struct RoomLeft {};
struct PlayerEntered {
    PlayerRecord player;
};
struct PlayerLeft {
    int32_t actor = 0;
    bool inactive = false;  // still listed until its time-to-live ends; a later PlayerLeft removes it
};
struct PlayerRenamed {
    int32_t actor = 0;
    std::string nickname;
};
struct MasterChanged {
    int32_t actor = 0;
};
struct Spawned {
    int32_t view_id = 0;
    std::string path;
    Vec3 position{0, 0, 0};
    Quat rotation{1, 0, 0, 0};
    uint8_t group = 0;
    Bytes data;
    int32_t owner = 0;    // kRoomActor for room objects
    int32_t creator = 0;  // kRoomActor for room objects
    OwnershipRule rule = OwnershipRule::Fixed;
};
struct Destroyed {
    int32_t view_id = 0;
};
struct OwnerChanged {
    int32_t view_id = 0;
    int32_t owner = 0;  // kRoomActor: back to the room
};
struct CallReceived {
    int32_t view_id = 0;
    int32_t sender = 0;  // stamped by the server
    std::string name;
    Bytes args;
};
// The secret that takes this client's seat back after a dropped connection. Comes after
// RoomJoined and its replayed spawns on every entry into a room; each one replaces the last
// (a token is good for one rejoin). Never logged.
struct SeatToken {
    Bytes token;
};
// An inactive player took its seat back: same number, same objects, never a new player.
struct PlayerReturned {
    int32_t actor = 0;
};

using ServerMessage = std::variant<Welcome, Closed, LobbyJoined, LobbyLeft, RoomList, RoomJoined,
                                   OperationFailed, RoomLeft, PlayerEntered, PlayerLeft, PlayerRenamed,
                                   MasterChanged, Spawned, Destroyed, OwnerChanged, Streams, CallReceived,
                                   SeatToken, PlayerReturned>;

std::string_view name_of(const ClientMessage& m);
std::string_view name_of(const ServerMessage& m);

}  // namespace msg
}  // namespace quellmir::platform::net
