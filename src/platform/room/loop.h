#pragma once
// The room rules of one event loop: the rooms pinned to it and the clients on it. A message
// from a client comes in, its effects go out through the Output. Single-threaded (only the
// loop's own thread calls it), with no clock of its own: every entry point that depends on
// time is given the time. What loops share (room names, room lists, random joins) goes
// through the Directory.
//
// Every refused message is answered with an Error (or, for operations, OperationFailed);
// malformed input and floods close the client with a reason.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/room/client.h"
#include "platform/room/directory.h"
#include "platform/room/limits.h"
#include "platform/room/output.h"
#include "platform/room/room.h"

namespace quellmir::platform::room {

class Loop {
public:
    Loop(int index, const Limits& limits, Directory& directory, Counters& counters, Output& out);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    int index() const { return index_; }
    const Limits& limits() const { return limits_; }

    // A client connected to this loop; its first message must be a Hello.
    void open(Client& c, double now);
    // Checks one packet of `bytes` against the byte budget; false: drop it (the client may be closed).
    bool admit_packet(Client& c, size_t bytes, double now);
    // Handles messages [from, end); returns the index of the first one not handled, which is
    // ms.size() unless the client moved to another loop or was closed on the way.
    size_t handle(Client& c, const std::vector<wire::ClientMessage>& ms, size_t from, double now);
    // A packet that could not be decoded: the sender is closed with the fault as reason.
    void fault(Client& c, const wire::DecodeError& e, std::string_view packet);
    // The peer is gone (or its connection was closed): a dropped connection, so its player's
    // seat is held for the room's rejoin grace (or its player time-to-live, the longer). With
    // `fault` (the peer broke the transport's framing) the player leaves for good.
    void closed(Client& c, const std::string& why, double now, bool fault = false);
    // A client moving to another loop leaves this one, and arrives at its new one.
    void depart(Client& c);
    void arrive(Client& c);
    // Time-to-live of inactive players and empty rooms; room lists of changed lobbies.
    void tick(double now);
    // Closes every client given with the shutdown notice.
    void shut_down(const std::vector<Client*>& clients);

    size_t room_count() const { return rooms_.size(); }

private:
    // Gives back the loop a creator was sent to, once it has made its room there or is gone.
    void drop_booking(Client& c);
    void on(Client& c, const net::msg::Hello& m);
    void on(Client& c, const net::msg::JoinLobby& m);
    void on(Client& c, const net::msg::LeaveLobby& m);
    void on(Client& c, const net::msg::CreateRoom& m);
    void on(Client& c, const net::msg::JoinRoom& m);
    void on(Client& c, const net::msg::JoinRandom& m);
    void on(Client& c, const net::msg::LeaveRoom& m);
    void on(Client& c, const net::msg::SetNickname& m);
    void on(Client& c, const net::msg::SetMaster& m);
    void on(Client& c, const net::msg::Spawn& m);
    void on(Client& c, const net::msg::Destroy& m);
    void on(Client& c, const net::msg::TakeOwnership& m);
    void on(Client& c, const net::msg::Streams& m);
    void on(Client& c, const net::msg::Call& m);
    void on(Client& c, const net::msg::Goodbye& m);
    void on(Client& c, const net::msg::RejoinRoom& m);
    void on(Client& c, const wire::Ping& m);
    void on(Client& c, const wire::KeepAlive& m);
    void on(Client& c, const wire::UseTicket& m);
    // The joins and the create, with or without sending the client on to another node (never
    // for a client that came with a ticket: views of the cluster may differ for a moment).
    void create(Client& c, const net::msg::CreateRoom& m, bool may_redirect);
    void join_named(Client& c, const net::msg::JoinRoom& m, bool may_redirect);
    void join_random(Client& c, const net::msg::JoinRandom& m, bool may_redirect, const std::string& preferred);
    void rejoin(Client& c, const net::msg::RejoinRoom& m, bool may_redirect);
    // Sends the client to the node named in the ticket; false when that node is not known.
    bool redirect(Client& c, SeatTicket t);
    void kick(Client& c, const std::string& reason, std::string_view sample = {});
    void refuse(Client& c, wire::Kind kind, wire::Refusal code, const std::string& what);
    void fail(Client& c, net::msg::Operation op, net::ErrorCode code, std::string message);
    bool rate_ok(Client& c, wire::Kind kind);
    void info(const std::string& line) { out_.log(Output::Level::Info, line); }
    void error(const std::string& line) { out_.log(Output::Level::Error, line); }

    void to_room(Room& r, const wire::ServerMessage& m, int32_t except_actor = -1) {
        out_.send_room(r, m, except_actor);
    }
    // How a player leaves its room: what decides whether its seat is held, and for how long.
    enum class Departure {
        Gone,      // at once: an explicit leave, a kick, the end of a held seat
        Inactive,  // asked to stay inactive (LeaveRoom, Goodbye): for the player time-to-live
        Dropped,   // the connection dropped: for the longer of the rejoin grace and the time-to-live
    };
    void enter(Room& r, Client& c, bool created);
    void take_seat(Room& r, Member& m, Client& c);
    // Puts c in m's seat and sends it the room: RoomJoined, the replay, a new seat token.
    // True when c took the master role because the room had no master.
    bool seat(Room& r, Member& m, Client& c, bool created);
    void remove_member(Room& r, int32_t actor, Departure how, const std::string& why);
    void leave_room(Client& c, Departure how, const std::string& why);
    bool wrong_token(Client& c);  // charges a failed guess; false: the guesser was closed
    void close_room(Room& r);
    void pick_master(Room& r);
    void publish(Room& r);  // the room's listed state to the directory
    void send_list(Client& c);
    void leave_lobby_set(Client& c);
    bool controls(const Room& r, const Client& c, int32_t owner) const;
    bool name_ok(const std::string& n) const { return n.size() <= limits_.max_name_bytes; }
    std::string clean_nickname(const std::string& n) const;
    std::string who(const Client& c) const;  // "conn=.. actor=.. room=.." for the log

    int index_;
    const Limits& limits_;
    Directory& directory_;
    Counters& counters_;
    Output& out_;
    double now_ = 0;       // of the entry point being handled
    bool moving_ = false;  // the message being handled moved its client to another loop
    std::unordered_map<std::string, Room*> rooms_;  // by key
    std::unordered_set<Client*> lobby_members_;
    net::DecodeLimits value_limits_;
};

}  // namespace quellmir::platform::room
