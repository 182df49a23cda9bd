#include "online/Rm_LobbyAuto.h"

#include <string>

#include "online/game_lobby.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"

namespace quellmir {

namespace net = platform::net;
using platform::log::debug;

Rm_LobbyAuto::Rm_LobbyAuto() : _defaultLobby(online::game_lobby()) {}

void Rm_LobbyAuto::on_create() { net::network(runtime()).add_listener(*this); }

void Rm_LobbyAuto::on_start() {
    panel_connect.set_active(true);
    net::Network& n = net::network(runtime());
    if (n.is_connected()) {
        n.join_lobby(_defaultLobby);
        return;
    }
    n.settings().use_name_server = true;
    n.settings().fixed_region.clear();
    n.connect_using_settings();
}

void Rm_LobbyAuto::JoinRandom() {
    net::network(runtime()).join_random_room();
    debug("JoinRandom: a random room was asked for");
}

void Rm_LobbyAuto::on_connected() {
    net::Network& n = net::network(runtime());
    debug("on_connected:" + n.region() + ":app:" + n.settings().app_version);
}

void Rm_LobbyAuto::on_connected_to_master() {
    debug("on_connected_to_master:");
    net::Network& n = net::network(runtime());
    n.join_lobby(_defaultLobby);
    n.set_nickname(runtime().service<platform::prefs::Prefs>().get_string("name"));
}

void Rm_LobbyAuto::on_joined_lobby() {
    debug("on_joined_lobby");
    after("JoinRandom", kJoinDelayS, [this] { JoinRandom(); });
}

void Rm_LobbyAuto::on_join_random_failed(net::ErrorCode code, const std::string& message) {
    debug("on_join_random_failed:" + std::to_string(static_cast<int32_t>(code)) + ":" +
          platform::log::sample(message, 200));
    net::network(runtime()).create_room("", online::game_room_options(), _defaultLobby);
}

void Rm_LobbyAuto::on_joined_room() {
    debug("on_joined_room");
    panel_connect.set_active(false);
    net::network(runtime()).load_level(online::kGameScene);
}

void Rm_LobbyAuto::on_room_list_update(const std::vector<net::RoomInfo>&) {
    debug("on_room_list_update Main");
}

// No reconnection here: a lost connection leaves the overlay as it is.
void Rm_LobbyAuto::on_disconnected(net::DisconnectCause) { debug("on_disconnected"); }

void Rm_LobbyAuto::on_left_lobby() { debug("on_left_lobby"); }
void Rm_LobbyAuto::on_created_room() { debug("on_created_room"); }
void Rm_LobbyAuto::on_create_room_failed(net::ErrorCode, const std::string&) {
    debug("on_create_room_failed");
}
void Rm_LobbyAuto::on_join_room_failed(net::ErrorCode, const std::string&) { debug("on_join_room_failed"); }
void Rm_LobbyAuto::on_left_room() { debug("on_left_room"); }
void Rm_LobbyAuto::on_player_entered_room(const net::Player&) { debug("on_player_entered_room"); }
void Rm_LobbyAuto::on_player_left_room(const net::Player&) { debug("on_player_left_room"); }
void Rm_LobbyAuto::on_player_properties_changed(const net::Player&) { debug("on_player_properties_changed"); }
void Rm_LobbyAuto::on_master_client_switched(const net::Player&) { debug("on_master_client_switched"); }

}  // namespace quellmir
