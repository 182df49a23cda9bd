#pragma once
// The room server's rules, independent of any wire: lobbies and room lists, rooms with their
// options, players and their numbers, the room master, the event cache that late joiners
// replay, clean-up on leave, and what each sender may do. The in-process loopback runs it;
// a network server can run it behind its own connections. Single-threaded and deterministic:
// the same messages in the same order with the same time steps give the same output.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/messages.h"

namespace quellmir::platform::net {

struct ServerConfig {
    std::vector<std::string> regions{"eu", "us", "asia"};  // the first is chosen when a client names none
    std::string app_id;                                    // "" accepts every application identity
    int32_t max_players_per_room = 20;
    size_t max_rooms = 1000;
    size_t max_message_bytes = 64 * 1024;  // the variable parts of one message
    double max_messages_per_s = 200;       // sustained, per client
    double max_message_burst = 400;
    size_t max_name_bytes = 64;  // room, lobby and nick names, call names
    size_t max_path_bytes = 256;
    size_t max_objects_per_room = 5000;
    // The templates a master may spawn as room objects (see room_object_allowed): the
    // application's to declare. The default is this game's bots.
    std::vector<std::string> room_object_templates{"AI/Mos0", "AI/Mos1", "AI/Mos2"};
};

// Whether `path` is one of `templates`: an entry is a path, or ends in "*" and stands for every
// path that starts with what comes before it ("*" alone: any path).
bool room_object_allowed(const std::vector<std::string>& templates, std::string_view path);

class ServerCore {
public:
    using ClientId = uint64_t;

    // Where the core's output goes. close() ends a connection after a last Closed message;
    // the core says nothing more to that client afterwards.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void deliver(ClientId client, msg::ServerMessage m) = 0;
        virtual void close(ClientId client, DisconnectCause cause, const std::string& reason) = 0;
    };

    ServerCore(ServerConfig config, Sink& sink);
    ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // A connection opened; its first message must be a Hello.
    void on_connect(ClientId client);
    void on_message(ClientId client, const msg::ClientMessage& m);
    // The connection dropped (not called after the core itself closed it): the player
    // leaves its room as inactive when the room keeps inactive players.
    void on_disconnect(ClientId client);
    // Moves the clock on: time-to-live of inactive players and empty rooms, message rates,
    // and room lists for lobbies whose rooms changed.
    void advance(double dt_s);

    double now() const { return now_; }
    const ServerConfig& config() const { return config_; }
    size_t client_count() const;
    size_t room_count() const;
    // Rooms of every region and version in creation order (server status, tests).
    std::vector<RoomInfo> rooms() const;
    // Messages the core refused (dropped entries, rejected operations), for tests and status.
    uint64_t rejected_count() const { return rejected_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    ServerConfig config_;
    double now_ = 0;
    uint64_t rejected_ = 0;
    friend struct Impl;
};

}  // namespace quellmir::platform::net
