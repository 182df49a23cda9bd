#pragma once
// The automatic joiner of the lobby scene: connects wherever the service chooses, enters the
// game's lobby, and one second later joins any room with space, creating one when there is
// none; or, given a room name, that room, opening it when it does not exist. A lost
// connection is not made again; a server that could not be reached is tried again after a
// pause. Local to each peer.
#include <string>
#include <vector>

#include "platform/net/callbacks.h"
#include "platform/protocol/types.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {
class Text;
}

namespace quellmir {

class Rm_LobbyAuto : public platform::scene::Component, public platform::net::Callbacks {
public:
    static constexpr double kJoinDelayS = 1.0;
    static constexpr const char* kFindingText = "Finding a room...";

    platform::net::TypedLobby _defaultLobby;
    platform::scene::ObjectRef panel_connect;
    platform::scene::Ref<platform::ui::Text> txt_con;  // the overlay's text
    std::string room_name;                             // empty: any room

    Rm_LobbyAuto();

    void JoinRandom();

    void on_create() override;
    void on_start() override;

    void on_connected() override;
    void on_connected_to_master() override;
    void on_disconnected(platform::net::DisconnectCause cause) override;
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
    void on_player_properties_changed(const platform::net::Player& p) override;
    void on_master_client_switched(const platform::net::Player& p) override;
};

}  // namespace quellmir
