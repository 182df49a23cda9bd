#include "online/Scr_ConnectTest.h"

#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/scene/runtime.h"

namespace quellmir {

namespace net = platform::net;
using platform::log::debug;

namespace {

constexpr const char* kNameScene = "room_name";
constexpr const char* kPlayerTemplate = "Player_";
constexpr float kBackgroundKeepAliveS = 60;
constexpr float kSpawnHeight = 10;

// Not expected in a game room (no lobby is joined here and no room properties are set), so
// arriving at all is worth the error log.
void not_handled(const char* event) {
    platform::log::error(std::string("Scr_ConnectTest: ") + event +
                         " is not handled in the game room; ignored");
}

}  // namespace

void Scr_ConnectTest::on_create() {
    net::Network& n = net::network();
    n.add_listener(*this);
    n.set_background_keep_alive_s(kBackgroundKeepAliveS);
    // Without a connection there is no room to spawn in: the connected-to-master rule then
    // sends the user to the name scene.
    if (!n.is_connected()) n.connect_using_settings();
    auto room = n.current_room();
    if (!room || !n.in_room()) return;
    debug("RoomName:" + room->name);
    // The look is drawn before the position: one draw order on every platform.
    int32_t look = runtime().random().range(0, 3);
    Vec3 at = random_spawn_position(runtime());
    n.spawn(kPlayerTemplate, at, Quat(1, 0, 0, 0), 0, {look});
}

Vec3 Scr_ConnectTest::random_spawn_position(platform::scene::Runtime& rt) {
    Vec2 half{0, 0};
    if (UI_Player* hud = UI_Player::In()) half = hud->Map_Size;
    float x = rt.random().range(-half.x, half.x);
    float z = rt.random().range(-half.y, half.y);
    return {x, kSpawnHeight, z};
}

platform::scene::Object* Scr_ConnectTest::spawn_player(Vec3 position) {
    int32_t look = runtime().random().range(0, 3);
    return net::network().spawn(kPlayerTemplate, position, Quat(1, 0, 0, 0), 0, {look});
}

void Scr_ConnectTest::on_joined_room() {
    debug("on_joined_room");
    spawn_player({8, 0, -2});
}

void Scr_ConnectTest::on_connected_to_master() {
    net::network().load_level(kNameScene);
    debug("on_connected_to_master");
}

void Scr_ConnectTest::on_disconnected(net::DisconnectCause cause) {
    // The name scene says why the room ended; a disconnect the game asked for needs no word.
    if (cause != net::DisconnectCause::ClientDisconnect)
        runtime().service<hud::HudServices>().farewell =
            cause == net::DisconnectCause::ServerShutdown ? "The server closed" : "Connection lost";
    net::network().load_level(kNameScene);
    debug("on_disconnected:" + std::string(net::to_string(cause)));
}

void Scr_ConnectTest::on_left_room() {
    debug("on_left_room");
    left_room = true;
}

void Scr_ConnectTest::on_application_pause(bool) {
    // Pause and resume alike: whoever is left running takes the master's duties (bots, clock).
    net::Network& n = net::network();
    if (n.others().empty()) return;
    auto me = n.local_player();
    if (!me) return;
    if (auto next = n.next_player(*me)) n.set_master(*next);
}

void Scr_ConnectTest::on_connected() { debug("on_connected"); }
void Scr_ConnectTest::on_created_room() { debug("on_created_room"); }
void Scr_ConnectTest::on_joined_lobby() { debug("on_joined_lobby"); }
void Scr_ConnectTest::on_player_entered_room(const net::Player&) { debug("on_player_entered_room"); }
void Scr_ConnectTest::on_player_properties_changed(const net::Player&) {
    debug("on_player_properties_changed");
}
void Scr_ConnectTest::on_master_client_switched(const net::Player&) { debug("on_master_client_switched"); }
void Scr_ConnectTest::on_join_random_failed(net::ErrorCode, const std::string&) {
    debug("on_join_random_failed");
}
void Scr_ConnectTest::on_create_room_failed(net::ErrorCode, const std::string&) {
    debug("on_create_room_failed");
}
void Scr_ConnectTest::on_join_room_failed(net::ErrorCode, const std::string&) {
    debug("on_join_room_failed");
}

void Scr_ConnectTest::on_player_left_room(const net::Player& p) {
    debug("on_player_left_room:" + platform::log::sample(p.nickname));
}

void Scr_ConnectTest::on_left_lobby() { not_handled("on_left_lobby"); }
void Scr_ConnectTest::on_room_list_update(const std::vector<net::RoomInfo>&) {
    not_handled("on_room_list_update");
}

}  // namespace quellmir
