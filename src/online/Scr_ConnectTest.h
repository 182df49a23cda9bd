#pragma once
// The connection controller of the game room: puts the local player into the room, sends the
// user back to the name scene when the room or the connection is lost, and hands the room
// master role on when the application is paused or resumed. A dropped connection whose seat
// the service holds is no loss yet: the scene, the player and the inventory stay, and only a
// seat that cannot be taken back ends on the name scene. Local to each peer.
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/net/callbacks.h"
#include "platform/scene/component.h"

namespace quellmir {

class Scr_ConnectTest : public platform::scene::Component, public platform::net::Callbacks {
public:
    bool left_room = false;
    // A newcomer is put down this far (on the ground plane) from every bot that hunts players,
    // where the map has such a spot: beyond the keenest zombie's sensor with room to spare.
    float spawn_clearance = 45;
    // Spots tried before the one farthest from the bots is taken instead.
    int spawn_tries = 32;
    // How long a peer that is not the room master waits for the bots' places before it
    // spawns all the same (game time).
    float spawn_wait_s = 3;

    // Spawns the local player's "Player_" with a fresh look index; the position is what the
    // caller chose. Returns the local copy, or nullptr outside a room.
    platform::scene::Object* spawn_player(Vec3 position);
    // A spot on the map for a newly entering player: x and z inside the map's half extents,
    // 10 above the ground plane (the player falls onto the terrain).
    static Vec3 random_spawn_position(platform::scene::Runtime& rt);
    // A random spot as above, drawn again while a hunting bot stands within `clearance`; after
    // `tries` spots, the one whose nearest such bot is farthest.
    static Vec3 random_spawn_position(platform::scene::Runtime& rt, const std::vector<Vec3>& hostiles,
                                      float clearance, int tries);
    // Whether the entering player's spawn still waits for the bots' places.
    bool spawn_pending() const { return spawn_pending_; }

    void on_create() override;
    void on_frame() override;

    void on_connected() override;
    void on_connected_to_master() override;
    void on_disconnected(platform::net::DisconnectCause cause) override;
    void on_reconnecting(double seconds_left) override;
    void on_rejoined() override;
    void on_joined_lobby() override;
    void on_left_lobby() override;
    void on_room_list_update(const std::vector<platform::net::RoomInfo>& rooms) override;
    void on_created_room() override;
    void on_create_room_failed(platform::net::ErrorCode code, const std::string& message) override;
    void on_joined_room() override;
    void on_join_room_failed(platform::net::ErrorCode code, const std::string& message) override;
    void on_join_random_failed(platform::net::ErrorCode code, const std::string& message) override;
    void on_left_room() override;
    void on_player_entered_room(const platform::net::Player& p) override;
    void on_player_left_room(const platform::net::Player& p) override;
    void on_player_returned(const platform::net::Player& p) override;
    void on_player_properties_changed(const platform::net::Player& p) override;
    void on_master_client_switched(const platform::net::Player& p) override;
    void on_application_pause(bool paused) override;

private:
    bool try_spawn_entering_player(bool give_up_waiting);

    bool spawn_pending_ = false;
    int32_t look_ = 0;
    double waited_s_ = 0;
};

}  // namespace quellmir
