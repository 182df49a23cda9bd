#pragma once
// One event loop's share of the server: the room rules of the loop (platform::room::Loop) with
// their output going onto sessions. Encodes a room's messages once for all its members and
// keeps relayed stream updates in each session's latest-wins table. Single-threaded: only
// this loop's thread calls it.
#include <string>
#include <vector>

#include "metrics.h"
#include "platform/room/directory.h"
#include "platform/room/loop.h"
#include "session.h"
#include "settings.h"

namespace quellmir::server {

namespace room = platform::room;
using room::Directory;

class Shard : private room::Output {
public:
    Shard(int index, const Settings& settings, Directory& directory, LoopCounters& counters);

    int index() const { return loop_.index(); }
    void set_now(double now_s) { now_ = now_s; }
    double now() const { return now_; }

    // A connection finished its WebSocket handshake on this loop.
    void open(Session& s);
    // Checks one packet against the byte budget; false: drop it (the session may be closed).
    bool admit_packet(Session& s, size_t bytes) { return loop_.admit_packet(s, bytes, now_); }
    // Handles messages [from, end); returns the index of the first one not handled, which is
    // ms.size() unless the session moved to another loop or was closed on the way.
    size_t handle(Session& s, const std::vector<wire::ClientMessage>& ms, size_t from) {
        return loop_.handle(s, ms, from, now_);
    }
    // A packet that could not be decoded: the sender is closed with the fault as reason.
    void fault(Session& s, const wire::DecodeError& e, std::string_view packet) { loop_.fault(s, e, packet); }
    // The peer is gone (or the server closed it): its player's seat is held for the rejoin
    // grace, or, with `fault` (the peer broke the WebSocket framing), it leaves for good.
    void closed(Session& s, const std::string& why, bool fault = false);
    // A session moving to another loop leaves this one, and arrives at its new one.
    void depart(Session& s) { loop_.depart(s); }
    void arrive(Session& s);
    // Time-to-live of inactive players and empty rooms; room lists of changed lobbies.
    void tick() { loop_.tick(now_); }
    // Closes every session on this loop with the shutdown notice.
    void shut_down(const std::vector<Session*>& sessions);

    size_t room_count() const { return loop_.room_count(); }

private:
    static Session& session(room::Client& c) { return static_cast<Session&>(c); }
    void send(room::Client& to, const wire::ServerMessage& m) override;
    void send_room(const room::Room& r, const wire::ServerMessage& m, int32_t except_actor) override;
    void relay(const room::Room& r, int32_t sender, uint32_t slot, int32_t view,
               std::string_view payload) override;
    void left_room(room::Client& c) override { session(c).clear_streams(); }
    void close(room::Client& c, net::DisconnectCause cause, const std::string& reason) override;
    void move(room::Client& c, int loop) override;
    void log(Level level, std::string_view line) override;

    LoopCounters& counters_;
    room::Loop loop_;
    double now_ = 0;
    std::string scratch_;
};

}  // namespace quellmir::server
