#pragma once
// The byte form of the messages between a client and quellmir-server (docs/protocol.md).
// One WebSocket binary message is a packet of one or more messages; the client backend and
// the server share this codec, so the two sides cannot drift apart.
//
// [SECTION] kinds and limits   [SECTION] wire-only messages   [SECTION] encode / decode
// [SECTION] payload checks
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/protocol/messages.h"

namespace quellmir::platform::wire {

// [SECTION] kinds and limits

// Bumped whenever a message gains, loses or retypes a field: the decoder is strict and a
// client of another version is refused at its Hello, not misread later.
inline constexpr int32_t kProtocolVersion = 2;

// One byte per message. Client to server below 0x40, server to client from 0x41.
enum class Kind : uint8_t {
    Hello = 0x01,
    JoinLobby = 0x02,
    LeaveLobby = 0x03,
    CreateRoom = 0x04,
    JoinRoom = 0x05,
    JoinRandom = 0x06,
    LeaveRoom = 0x07,
    SetNickname = 0x08,
    SetMaster = 0x09,
    Spawn = 0x0A,
    Destroy = 0x0B,
    TakeOwnership = 0x0C,
    Streams = 0x0D,
    Call = 0x0E,
    Goodbye = 0x0F,
    Ping = 0x10,
    KeepAlive = 0x11,
    RejoinRoom = 0x12,  // 0x12..0x17 and 0x54..0x57: seats held after a dropped connection
    UseTicket = 0x18,

    Welcome = 0x41,
    Closed = 0x42,
    LobbyJoined = 0x43,
    LobbyLeft = 0x44,
    RoomList = 0x45,
    RoomJoined = 0x46,
    OperationFailed = 0x47,
    RoomLeft = 0x48,
    PlayerEntered = 0x49,
    PlayerLeft = 0x4A,
    PlayerRenamed = 0x4B,
    MasterChanged = 0x4C,
    Spawned = 0x4D,
    Destroyed = 0x4E,
    OwnerChanged = 0x4F,
    StreamsRelayed = 0x50,
    CallReceived = 0x51,
    Error = 0x52,
    Pong = 0x53,
    SeatToken = 0x54,
    PlayerReturned = 0x55,
    Redirect = 0x58,
};
std::string_view kind_name(uint8_t kind);  // "Spawn", ... or "unknown"

// The type byte in front of every field.
enum class FieldType : uint8_t { Bool = 1, U8 = 2, I32 = 3, Str = 4, Bytes = 5, Vec3 = 6, Quat = 7, List = 8 };

// Hard caps of the decoder. A peer sets tighter bounds of its own on top (the server's
// settings); these only keep a hostile packet from making the decoder allocate without bound.
struct Limits {
    size_t max_packet_bytes = 1 << 20;
    size_t max_name_bytes = 256;    // app id and version, region, lobby, room, nick and call names
    size_t max_path_bytes = 512;    // template resource paths
    size_t max_text_bytes = 4096;   // reasons and messages
    size_t max_blob_bytes = 65536;  // spawn data, call arguments, one stream update
    size_t max_list = 4096;         // entries of one list field
    size_t max_token_bytes = 64;    // seat tokens (the server hands out 16 bytes)
};

// Why a packet could not be read. Every fault closes the connection that sent it.
enum class Fault : uint8_t {
    None = 0,
    Empty = 1,            // a packet with no message in it
    Truncated = 2,        // a message or field ends before its declared length
    UnknownKind = 3,
    BadFieldType = 4,     // a field's type byte is not the one the kind has at that place
    BadValue = 5,         // a bool other than 0 or 1, an enumeration out of range, a bad varint
    TooLarge = 6,         // over a limit
    TrailingBytes = 7,    // a message body longer than its fields
    VersionMismatch = 8,  // a Hello of another protocol version
    WrongDirection = 9,   // a server kind sent by a client, or the other way round
};
std::string_view fault_name(Fault f);

struct DecodeError {
    Fault fault = Fault::None;
    uint8_t kind = 0;    // the kind of the message that failed, 0 when it was not read
    size_t offset = 0;   // byte offset in the packet where reading stopped
    std::string detail;  // for the log: what was expected and what was found
};

// [SECTION] wire-only messages (connection upkeep; the game never sees these)

struct Ping {  // the client measures its round trip; the server answers with Pong
    int32_t nonce = 0;
};
struct KeepAlive {  // how long the server keeps a silent connection (the background keep-alive)
    int32_t timeout_ms = 0;
};
// Why the server refused one message without closing the connection.
enum class Refusal : uint8_t {
    NotInRoom = 1,
    NotOwner = 2,        // a stream or destroy of an object the sender does not control
    NoSuchObject = 3,
    TakeoverDenied = 4,  // the object's template does not allow taking it over
    RateLimited = 5,
    BadArgument = 6,     // an id, name or option the server does not accept
    ViewIdInUse = 7,
    TooManyObjects = 8,
    NotMaster = 9,       // room objects are made by the master only
    OutOfState = 10,     // not possible in the connection's current state (before Hello, ...)
};
std::string_view refusal_name(Refusal r);
struct Error {
    uint8_t kind = 0;  // the kind of the refused message
    Refusal code = Refusal::BadArgument;
    std::string message;
};
struct Pong {
    int32_t nonce = 0;
};
// In a cluster of servers: the room asked for is held by another node. The client connects to
// `address`, says Hello again and presents the ticket; the game hears only the outcome.
struct Redirect {
    std::string address;  // "ws://host:port/"
    std::string ticket;   // opaque to the client
};
// The first message after the Hello on the node a Redirect named: the join or create it stands for.
struct UseTicket {
    std::string ticket;
};

// Kinds 0x0D and 0x50 both carry msg::Streams: the server stamps `sender` on the way out.
using ClientMessage = std::variant<net::msg::Hello, net::msg::JoinLobby, net::msg::LeaveLobby, net::msg::CreateRoom,
                                   net::msg::JoinRoom, net::msg::JoinRandom, net::msg::LeaveRoom,
                                   net::msg::SetNickname, net::msg::SetMaster, net::msg::Spawn, net::msg::Destroy,
                                   net::msg::TakeOwnership, net::msg::Streams, net::msg::Call, net::msg::Goodbye,
                                   Ping, KeepAlive, net::msg::RejoinRoom, UseTicket>;
using ServerMessage =
    std::variant<net::msg::Welcome, net::msg::Closed, net::msg::LobbyJoined, net::msg::LobbyLeft, net::msg::RoomList,
                 net::msg::RoomJoined, net::msg::OperationFailed, net::msg::RoomLeft, net::msg::PlayerEntered,
                 net::msg::PlayerLeft, net::msg::PlayerRenamed, net::msg::MasterChanged, net::msg::Spawned,
                 net::msg::Destroyed, net::msg::OwnerChanged, net::msg::Streams, net::msg::CallReceived, Error, Pong,
                 net::msg::SeatToken, net::msg::PlayerReturned, Redirect>;

Kind kind_of(const ClientMessage& m);
Kind kind_of(const ServerMessage& m);

// [SECTION] encode / decode

// Appends one message (kind, length, fields) to a packet being built.
void encode(const ClientMessage& m, std::string& packet);
void encode(const ServerMessage& m, std::string& packet);
std::string encode_packet(const ClientMessage& m);
std::string encode_packet(const ServerMessage& m);

// Reads a whole packet. A packet is taken or refused as a whole: on a fault `out` is left
// with what it held before, so a half-read packet never acts.
std::optional<DecodeError> decode_client_packet(std::string_view packet, std::vector<ClientMessage>& out,
                                                const Limits& limits = {});
std::optional<DecodeError> decode_server_packet(std::string_view packet, std::vector<ServerMessage>& out,
                                                const Limits& limits = {});

// The server's relay path builds its Streams messages without a msg::Streams in between.
class StreamsWriter {
public:
    void begin();
    void add(int32_t view_id, int32_t sender, std::string_view payload);
    size_t count() const { return count_; }
    // Appends the finished message to `packet` (nothing when no update was added).
    void finish(std::string& packet);

private:
    std::string body_;
    uint32_t count_ = 0;
};

// [SECTION] payload checks

// Whether bytes are one codec value list (spawn data, call arguments) or a list of such lists
// (one stream update), walked without allocating. The server relays only what passes, so a
// peer's garbage never reaches the other peers; `error` says what was wrong.
bool check_values(std::string_view bytes, const net::DecodeLimits& limits, std::string& error);
bool check_segments(std::string_view bytes, const net::DecodeLimits& limits, std::string& error);

}  // namespace quellmir::platform::wire
