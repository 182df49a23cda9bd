#pragma once
// Plain records of the networking service: settings, lobbies, rooms, players, outcomes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellmir::platform::net {

// The application's settings for the service. No secret lives here.
struct Settings {
    std::string app_id;                  // the application identity the server accepts ("" when it takes any)
    std::string app_version = "1";       // peers of different versions never meet in a room
    std::string fixed_region;            // "" lets the service choose
    bool use_name_server = true;         // the service's name server picks the region when none is fixed
    float send_rate_hz = 10;             // state streams per second
    float background_keep_alive_s = 60;  // how long a paused application keeps its connection
};

enum class LobbyType : uint8_t { Default = 0 };  // members get the list of the lobby's rooms

struct TypedLobby {
    std::string name;  // "" is the service's default lobby
    LobbyType type = LobbyType::Default;
    bool operator==(const TypedLobby&) const = default;
};

struct RoomOptions {
    int32_t max_players = 0;        // 0: the server's own limit
    bool is_visible = true;         // listed in its lobby's room list
    bool is_open = true;            // others may join
    bool cleanup_on_leave = true;   // a leaving player's networked objects are removed
    int32_t player_ttl_ms = 0;      // how long a player who left as inactive stays listed
    int32_t empty_room_ttl_ms = 0;  // how long a room with nobody in it lives on
    // How long the seat of a player whose connection dropped is held for it to take back
    // (kUseServerGrace: the server's setting). The room the joiner receives says the time in force.
    int32_t rejoin_grace_ms = kUseServerGrace;
    static constexpr int32_t kUseServerGrace = -1;
};

struct RoomInfo {
    std::string name;
    int32_t player_count = 0;
    int32_t max_players = 0;
    bool is_open = true;
    bool is_visible = true;
    bool operator==(const RoomInfo&) const = default;
};

struct Player {
    int32_t actor = 0;  // the player number: 1, 2, 3 ... in join order, never reused in a room
    std::string nickname;
    bool is_local = false;
    bool is_master = false;
    bool is_inactive = false;  // left as inactive, still listed until its time-to-live ends
    bool operator==(const Player&) const = default;
};

// Why an operation on the server failed; the message says the same for people.
enum class ErrorCode : int32_t {
    Ok = 0,
    NoSuchRoom = 1,
    RoomFull = 2,
    RoomClosed = 3,
    NameTaken = 4,
    NoMatch = 5,          // no open room with space for a random join
    InvalidArgument = 6,  // a name or option the server does not accept
    ServerFull = 7,       // the server holds as many rooms as it may
    NotReady = 8,         // the client was not in the state the operation needs
};
std::string_view to_string(ErrorCode c);

enum class DisconnectCause : uint8_t {
    None = 0,
    ClientDisconnect,       // the application asked for it
    ConnectionLost,         // the connection dropped
    ConnectFailed,          // the server could not be reached
    InvalidRegion,          // the fixed region is not one the service has
    InvalidAuthentication,  // the application identity was refused
    Kicked,                 // the server dropped a misbehaving client
    BackgroundTimeout,      // paused longer than the keep-alive time
    ServerShutdown,
};
std::string_view to_string(DisconnectCause c);

// Where a broadcast call goes. All includes the sender, which runs it at once.
enum class CallTarget : uint8_t { All = 0, Others = 1, Master = 2 };

// Who may take a networked object over; authored on its template.
enum class OwnershipRule : uint8_t {
    Fixed = 0,     // stays with its owner (or the room) for its whole life
    Takeover = 1,  // any player in the room may take it
};

// What a receiver of a broadcast call learns about it. The sender is stamped by the server.
struct CallInfo {
    std::optional<Player> sender;  // none when the sender is no longer known
    int32_t view_id = 0;
};

enum class ClientState : uint8_t {
    Disconnected,
    Connecting,
    OnMaster,  // connected, not in a room (in a lobby or not)
    Joining,   // a join or create is under way
    InRoom,
    Leaving,
};
std::string_view to_string(ClientState s);

}  // namespace quellmir::platform::net
