#pragma once
// The events of the networking service, delivered on the main thread in step 1 of the tick.
// A listener overrides the ones it acts on; event_name() gives the name to log for the rest.
#include <string>
#include <string_view>
#include <vector>

#include "platform/protocol/types.h"

namespace quellmir::platform::net {

class Callbacks {
public:
    virtual ~Callbacks() = default;

    // Connection.
    virtual void on_connected() {}            // the raw connection is made (region chosen)
    virtual void on_connected_to_master() {}  // after a connection, and again after leaving a room
    virtual void on_disconnected(DisconnectCause) {}
    // The connection dropped while in a room and the seat is held for `seconds_left`: the
    // service reconnects and rejoins by itself. on_rejoined follows, or on_disconnected when
    // the seat is lost (the grace time ran out, the rejoin was refused).
    virtual void on_reconnecting(double /*seconds_left*/) {}
    virtual void on_rejoined() {}  // back in the same seat, same actor number and objects

    // Lobbies.
    virtual void on_joined_lobby() {}
    virtual void on_left_lobby() {}
    virtual void on_room_list_update(const std::vector<RoomInfo>&) {}  // the full list each time

    // Rooms.
    virtual void on_created_room() {}  // before on_joined_room, on the creator only
    virtual void on_create_room_failed(ErrorCode, const std::string& /*message*/) {}
    virtual void on_joined_room() {}
    virtual void on_join_room_failed(ErrorCode, const std::string& /*message*/) {}
    virtual void on_join_random_failed(ErrorCode, const std::string& /*message*/) {}
    virtual void on_left_room() {}  // on_connected_to_master follows

    // Players in the room.
    virtual void on_player_entered_room(const Player&) {}
    virtual void on_player_left_room(const Player&) {}  // is_inactive: still listed for its time-to-live
    // An inactive player took its seat back: the same player, never a new one.
    virtual void on_player_returned(const Player&) {}
    virtual void on_player_properties_changed(const Player&) {}  // its nickname changed
    virtual void on_master_client_switched(const Player&) {}

    // The application went to the background (true) or came back (false).
    virtual void on_application_pause(bool /*paused*/) {}
};

}  // namespace quellmir::platform::net
