/*
 * Takes the player into a room without a list to choose from. Once connected it joins the lobby,
 * waits kJoinDelayS, then asks for the room in room_name or, when that is empty, for a random one.
 * A failed random join creates a room. A named room that does not exist is created, and if someone
 * else creates it first, it is joined after all. Entering the room hides the overlay and loads the
 * game scene.
 */
#include "online/Rm_LobbyAuto.h"

#include <string>

#include "online/game_lobby.h"
#include "online/online_settings.h"
#include "player_name/player_name.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/graphics.h"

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
    // Rm_Lobby writes its region into these same network settings; clearing the field keeps an
    // earlier choice from fixing the region here.
    n.settings().fixed_region.clear();
    n.connect_using_settings();
}

// Despite the name, a set room_name takes precedence over the random join. The two requests fail
// through different events: on_join_room_failed for the named room, on_join_random_failed for the
// random one.
void Rm_LobbyAuto::JoinRandom() {
    if (!room_name.empty()) {
        net::network(runtime()).join_room(room_name);
        debug("JoinRandom: the room " + platform::log::sample(room_name) + " was asked for");
        return;
    }
    net::network(runtime()).join_random_room();
    debug("JoinRandom: a random room was asked for");
}

// Setting the text here also replaces the unreachable notice once a retry gets through.
void Rm_LobbyAuto::on_connected() {
    net::Network& n = net::network(runtime());
    if (auto* t = txt_con.get())
        t->text =
            room_name.empty() ? kFindingText : "Joining " + platform::log::sample(room_name, 40) + "...";
    debug("on_connected:" + n.region() + ":app:" + n.settings().app_version);
}

void Rm_LobbyAuto::on_connected_to_master() {
    debug("on_connected_to_master:");
    net::Network& n = net::network(runtime());
    n.join_lobby(_defaultLobby);
    n.set_nickname(online::stored_name(runtime().service<platform::prefs::Prefs>()));
}

void Rm_LobbyAuto::on_joined_lobby() {
    debug("on_joined_lobby");
    // The request is delayed, so joining the lobby and asking for a room are separate steps; the
    // overlay stays up in between.
    after("JoinRandom", kJoinDelayS, [this] { JoinRandom(); });
}

void Rm_LobbyAuto::on_join_random_failed(net::ErrorCode code, const std::string& message) {
    debug("on_join_random_failed:" + std::to_string(static_cast<int32_t>(code)) + ":" +
          platform::log::sample(message, 200));
    // The empty name leaves the naming to the service, as no particular room was asked for.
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

// No reconnection after a lost connection: it leaves the overlay as it is. A server that
// could not be reached at all is tried again after a pause, saying so on the overlay.
void Rm_LobbyAuto::on_disconnected(net::DisconnectCause cause) {
    debug("on_disconnected");
    if (cause != net::DisconnectCause::ConnectFailed) return;
    if (auto* t = txt_con.get())
        t->text = online::unreachable_notice(runtime().service<online::OnlineSettings>(), "");
    // At most one retry waits at a time. It connects with the settings on_start left in place, so
    // they are not set again.
    if (!pending("reconnect"))
        after("reconnect", online::kUnreachableRetryS,
              [this] { net::network(runtime()).connect_using_settings(); });
}

void Rm_LobbyAuto::on_left_lobby() { debug("on_left_lobby"); }
void Rm_LobbyAuto::on_created_room() { debug("on_created_room"); }
// Completes the path for a named room: the join fails with NoSuchRoom, the creation fails with
// NameTaken because another player was faster, and the second join enters that player's room.
// Other creation failures are only logged.
void Rm_LobbyAuto::on_create_room_failed(net::ErrorCode code, const std::string&) {
    debug("on_create_room_failed");
    // Two players opening the named room in the same moment: the one who lost joins it.
    if (!room_name.empty() && code == net::ErrorCode::NameTaken) net::network(runtime()).join_room(room_name);
}
void Rm_LobbyAuto::on_join_room_failed(net::ErrorCode code, const std::string& message) {
    debug("on_join_room_failed:" + std::to_string(static_cast<int32_t>(code)) + ":" +
          platform::log::sample(message, 200));
    if (room_name.empty()) return;
    // The one refusal that creating the room can cure. The others end below with a message, and
    // the overlay stays visible because only on_joined_room hides it.
    if (code == net::ErrorCode::NoSuchRoom) {
        net::network(runtime()).create_room(room_name, online::game_room_options(), _defaultLobby);
        return;
    }
    // Full or closed: the player sees why and may go back to the name scene and choose again.
    const char* why = code == net::ErrorCode::RoomFull     ? "it is full"
                      : code == net::ErrorCode::RoomClosed ? "it is closed"
                                                           : "the server refused";
    if (auto* t = txt_con.get())
        t->text = "Cannot join the room " + platform::log::sample(room_name, 40) + ":\n" + why;
}
void Rm_LobbyAuto::on_left_room() { debug("on_left_room"); }
void Rm_LobbyAuto::on_player_entered_room(const net::Player&) { debug("on_player_entered_room"); }
void Rm_LobbyAuto::on_player_left_room(const net::Player&) { debug("on_player_left_room"); }
void Rm_LobbyAuto::on_player_properties_changed(const net::Player&) { debug("on_player_properties_changed"); }
void Rm_LobbyAuto::on_master_client_switched(const net::Player&) { debug("on_master_client_switched"); }

}  // namespace quellmir
