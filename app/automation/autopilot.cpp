/*
 * Steers a client through its scenes without a user and reports what happens as lines on stdout.
 * One object outlives scene changes and compares the scene name on each frame: the name scene gets
 * a delayed press of Play, the lobby a repeated request for the configured room, and the game
 * scene a BotPlayer. Network callbacks print events and also keep joining_ up to date, the flag
 * that stops the repeated request from starting a second join while one is under way.
 */
#include "app/automation/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/automation/bot_player.h"
#include "online/Rm_Lobby.h"
#include "online/Rm_LobbyAuto.h"
#include "online/game_lobby.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/input_field.h"

namespace quellmir::automation {

namespace net = platform::net;
using platform::log::sample;
using platform::scene::Object;

void say(const std::string& line) {
    std::printf("auto: %s\n", line.c_str());
    // Output to a pipe is held in a buffer, so without the flush a process reading it would see
    // events late.
    std::fflush(stdout);
}

void start_autopilot(platform::scene::Runtime& rt, const AutopilotConfig& config) {
    Object& o = rt.create("Autopilot");
    // The scenes change under this object, and its timers and joining_ have to carry on from one
    // to the next.
    rt.keep_across_scenes(&o);
    o.add<Autopilot>().config = config;
}

void Autopilot::on_create() { net::network(runtime()).add_listener(*this); }

void Autopilot::on_frame() {
    const std::string& now = runtime().scene_name();
    // entered_scene records the name in scene_, so it runs once per change of name, and before the
    // check for the game scene below.
    if (now != scene_) entered_scene(now);
    if (scene_ == online::kGameScene && !player_) {
        Object& o = runtime().create("BotPlayer");
        auto& bot = o.add<BotPlayer>();
        bot.keys = config.keys;
        bot.wander = config.wander;
        bot.gather = config.gather;
        bot.wait_players = config.wait_players;
        // Each BotPlayer takes the current seed and leaves the next one for its successor, so a
        // bot created later does not repeat the earlier one's draws.
        bot.seed = config.seed++;
        player_ = &o;
    }
}

// Clears what the previous scene left behind: since this object is kept, a "play" or "room" timer
// could otherwise fire in the wrong scene, and keys the bot was holding would stay down. The
// timers are cancelled before new ones are set under the same names.
void Autopilot::entered_scene(const std::string& scene) {
    scene_ = scene;
    joining_ = false;
    cancel("play");
    cancel("room");
    if (config.keys) config.keys->release_all();
    say("scene " + sample(scene));
    if (scene == online::kNameScene) after("play", kMenuDelayS, [this] { press_play(); });
    if (scene == online::kLobbyScene) every("room", kMenuDelayS, kMenuDelayS, [this] { ask_for_room(); });
}

// The name scene: the name goes into its field (which stores it), then "Play".
void Autopilot::press_play() {
    if (config.nickname)
        if (Object* f = runtime().find("inputName"))
            if (auto* field = f->get<platform::ui::InputField>()) field->set_text(*config.nickname);
    Object* b = runtime().find("btnLobby");
    auto* button = b ? b->get<platform::ui::Button>() : nullptr;
    if (!button) {
        say("no Play button in " + sample(scene_));
        return;
    }
    button->press();
}

// The room browser: once it is in the lobby, the named room, as a row's click would.
void Autopilot::ask_for_room() {
    net::Network& n = net::network(runtime());
    // Called again and again by the "room" timer, so each early return just means trying at the
    // next tick. It waits while a join is under way, during the pause after a failed create,
    // before the lobby is reached, and once in a room.
    if (joining_ || pending("rejoin") || !n.in_lobby() || n.in_room()) return;
    auto* lobby = runtime().find_component<Rm_Lobby>();
    // The automatic lobby (--auto-join, or a client that went straight for a room) joins by itself.
    if (!lobby && runtime().find_component<Rm_LobbyAuto>()) {
        cancel("room");
        return;
    }
    if (!lobby) {
        say("the lobby has no room browser");
        cancel("room");
        return;
    }
    // A false result leaves joining_ clear, so the next tick asks again.
    joining_ = lobby->JoinNamed(config.room);
}

// ---- events ---------------------------------------------------------------------------------

void Autopilot::on_connected_to_master() {
    net::Network& n = net::network(runtime());
    say("connected region=" + sample(n.region()));
}

void Autopilot::on_joined_lobby() { say("in lobby"); }

// Clears joining_, since the join has ended; from here in_room() is what holds back further
// requests. An unknown master is printed as actor 0.
void Autopilot::on_joined_room() {
    joining_ = false;
    net::Network& n = net::network(runtime());
    auto room = n.current_room();
    say("joined room=" + sample(room ? room->name : std::string()) + " actor=" + std::to_string(n.local_actor()) +
        " master=" + std::to_string(n.master() ? n.master()->actor : 0) +
        " players=" + std::to_string(n.players().size()));
}

// Leaves joining_ set on purpose: clearing it would let the timer ask again while the create is
// still running.
void Autopilot::on_join_room_failed(net::ErrorCode code, const std::string& message) {
    // The room browser creates the room next; the join is still on its way.
    say("join failed code=" + std::string(net::to_string(code)) + " message=" + sample(message));
}

void Autopilot::on_create_room_failed(net::ErrorCode code, const std::string&) {
    // Two clients opening the same room at once: the loser asks again and joins the winner's.
    say("create failed code=" + std::string(net::to_string(code)));
    joining_ = false;
    // The callback is empty because only the timer's name matters: while "rejoin" is pending,
    // ask_for_room does nothing, which gives the winner's room time to appear.
    after("rejoin", kRejoinDelayS, [] {});
}

void Autopilot::on_left_room() { say("left room"); }

void Autopilot::on_player_entered_room(const net::Player& p) {
    say("entered actor=" + std::to_string(p.actor) + " nick=" + sample(p.nickname));
}

// A held seat is told apart from a departure: tests check that a short drop is never a leave.
void Autopilot::on_player_left_room(const net::Player& p) {
    say((p.is_inactive ? "inactive actor=" : "left actor=") + std::to_string(p.actor));
}

void Autopilot::on_player_returned(const net::Player& p) { say("returned actor=" + std::to_string(p.actor)); }

void Autopilot::on_master_client_switched(const net::Player& p) {
    say("master actor=" + std::to_string(p.actor) +
        (p.actor == net::network(runtime()).local_actor() ? " (me)" : ""));
}

void Autopilot::on_reconnecting(double seconds_left) {
    // Rounds up and never goes below zero, so 2.1 seconds prints as 3 and a deadline already
    // passed prints as 0.
    say("reconnecting seconds=" + std::to_string(static_cast<int>(std::ceil(std::max(0.0, seconds_left)))));
}

void Autopilot::on_rejoined() {
    net::Network& n = net::network(runtime());
    auto room = n.current_room();
    say("rejoined room=" + sample(room ? room->name : std::string()) + " actor=" + std::to_string(n.local_actor()) +
        " players=" + std::to_string(n.players().size()));
}

void Autopilot::on_disconnected(net::DisconnectCause c) {
    // A join cut off by the drop will not report back, so the flag is cleared here; otherwise
    // ask_for_room would wait on it for good.
    joining_ = false;
    say("disconnected cause=" + std::string(net::to_string(c)));
}

}  // namespace quellmir::automation
