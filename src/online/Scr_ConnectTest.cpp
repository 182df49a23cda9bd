#include "online/Scr_ConnectTest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bots/NetworkMoveBots.h"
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
    look_ = runtime().random().range(0, 3);
    spawn_pending_ = true;
    try_spawn_entering_player(false);
}

void Scr_ConnectTest::on_frame() {
    if (!spawn_pending_) return;
    waited_s_ += runtime().delta_time();
    try_spawn_entering_player(waited_s_ >= spawn_wait_s);
}

bool Scr_ConnectTest::try_spawn_entering_player(bool give_up_waiting) {
    net::Network& n = net::network();
    if (!n.in_room()) {
        spawn_pending_ = false;
        return false;
    }
    // A peer joining a room learns where the bots are only from the master's next position
    // stream, a few frames after the scene is built: a spot drawn before that would avoid
    // nothing.
    std::vector<Vec3> hostiles;
    if (NetworkMoveBots* d = NetworkMoveBots::In()) {
        if (!d->bots_placed() && !give_up_waiting) return false;
        hostiles = d->hostile_positions();
    }
    spawn_pending_ = false;
    Vec3 at = random_spawn_position(runtime(), hostiles, spawn_clearance, spawn_tries);
    n.spawn(kPlayerTemplate, at, Quat(1, 0, 0, 0), 0, {look_});
    return true;
}

Vec3 Scr_ConnectTest::random_spawn_position(platform::scene::Runtime& rt) {
    return random_spawn_position(rt, {}, 0, 1);
}

Vec3 Scr_ConnectTest::random_spawn_position(platform::scene::Runtime& rt, const std::vector<Vec3>& hostiles,
                                            float clearance, int tries) {
    Vec2 half{0, 0};
    if (UI_Player* hud = UI_Player::In()) half = hud->Map_Size;
    // Squared distance on the ground plane from a spot to the nearest hunting bot.
    auto room_around = [&](Vec3 p) {
        float best = std::numeric_limits<float>::max();
        for (Vec3 h : hostiles) {
            float dx = h.x - p.x, dz = h.z - p.z;
            best = std::min(best, dx * dx + dz * dz);
        }
        return best;
    };
    Vec3 best{0, kSpawnHeight, 0};
    float best_room = -1;
    for (int i = 0; i < std::max(tries, 1); ++i) {
        float x = rt.random().range(-half.x, half.x);
        float z = rt.random().range(-half.y, half.y);
        Vec3 p{x, kSpawnHeight, z};
        float room = room_around(p);
        if (room >= clearance * clearance) return p;
        if (room > best_room) {
            best_room = room;
            best = p;
        }
    }
    return best;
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

// The service gets the seat back by itself; the game room plays on meanwhile, its sends held
// back by the service, so nothing here is torn down or spawned again.
void Scr_ConnectTest::on_reconnecting(double seconds_left) {
    debug("on_reconnecting:" + std::to_string(static_cast<int>(std::ceil(std::max(0.0, seconds_left)))));
}

void Scr_ConnectTest::on_rejoined() { debug("on_rejoined"); }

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
    // A held seat is not a departure: its player stays in the world until it returns or goes.
    if (p.is_inactive) {
        debug("on_player_inactive:" + platform::log::sample(p.nickname));
        return;
    }
    debug("on_player_left_room:" + platform::log::sample(p.nickname));
}

// The same player as before its seat was held: its object never left the world.
void Scr_ConnectTest::on_player_returned(const net::Player& p) {
    debug("on_player_returned:" + platform::log::sample(p.nickname));
}

void Scr_ConnectTest::on_left_lobby() { not_handled("on_left_lobby"); }
void Scr_ConnectTest::on_room_list_update(const std::vector<net::RoomInfo>&) {
    not_handled("on_room_list_update");
}

}  // namespace quellmir
