// Taking the seat back after a dropped connection: the reconnect loop, the rejoin, and the
// reconcile of the room's replay with what this peer still shows.
//
// While it runs the peer stays in its room as far as the game can tell (in_room() holds, the
// players, objects and owners are those of the moment of the drop), so nothing of the game's
// scene has to be rebuilt. The server sends the whole room again on a rejoin, as to a late
// joiner: the replay is what the world is now, and the reconcile makes this peer's copy equal
// to it without touching the objects both already have (the local player keeps its place,
// health and inventory).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::net {

namespace {

// How long the answer to a rejoin may take once asked, beyond the grace time: the server
// judges the grace by its own clock, so a question that left in time deserves its answer.
constexpr double kAnswerMarginS = 5;

uint32_t seed_of(const std::string& room, int32_t actor) {
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(actor);
    for (unsigned char c : room) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

// The room the server sent says the grace in force; a server that does not say is taken at the
// default it documents. A dropped player is held for the longer of the grace and the room's
// player time-to-live.
double Network::seat_grace_s() const {
    constexpr double kServerDefaultS = 20;
    int32_t ms = room_options_.rejoin_grace_ms;
    double grace = ms == RoomOptions::kUseServerGrace || ms < 0 ? kServerDefaultS : ms / 1000.0;
    return std::max(grace, std::max(room_options_.player_ttl_ms, 0) / 1000.0);
}

double Network::reconnect_seconds_left() const {
    if (rejoin_.phase == RejoinPhase::None) return 0;
    return std::max(0.0, rejoin_.grace_s - rejoin_.elapsed_s);
}

bool Network::start_rejoin(const std::string& why) {
    if (state_ != ClientState::InRoom || seat_token_.empty() || rejoin_.phase != RejoinPhase::None) return false;
    double grace = seat_grace_s();
    if (!(grace > 0)) return false;
    transport_->close();
    inbox_.clear();
    rejoin_ = Rejoin{};
    rejoin_.phase = RejoinPhase::Waiting;
    rejoin_.grace_s = grace;
    rejoin_.wall_at = std::chrono::steady_clock::now();
    rejoin_.backoff.reset(seed_of(room_.name, local_actor_));
    rejoin_.next_try_s = rejoin_.backoff.next_wait_s();
    log::debug("net: the connection was lost in room '" + log::sample(room_.name) + "' (" + log::sample(why) +
               "); the seat is held for " + std::to_string(std::lround(grace)) + " s, reconnecting");
    emit([grace](Callbacks& c) { c.on_reconnecting(grace); });
    return true;
}

void Network::tick_rejoin(double unscaled_dt) {
    if (rejoin_.phase == RejoinPhase::None) return;
    // The server holds the seat for wall-clock time, but a frame's time is capped: a page or
    // a phone drawing a few frames a second (or none, in a hidden tab) would count the grace
    // too slowly and come back after the seat is gone. The wall's time counts when it is more.
    auto now = std::chrono::steady_clock::now();
    double wall_dt = std::chrono::duration<double>(now - rejoin_.wall_at).count();
    rejoin_.wall_at = now;
    double step = std::isfinite(unscaled_dt) && unscaled_dt > 0 ? unscaled_dt : 0;
    rejoin_.elapsed_s += std::max(step, wall_dt);
    bool asked = rejoin_.phase == RejoinPhase::Asking || rejoin_.phase == RejoinPhase::Replaying;
    if (rejoin_.elapsed_s >= rejoin_.grace_s + (asked ? kAnswerMarginS : 0)) {
        fail_rejoin(DisconnectCause::ConnectionLost,
                    "the server was not reached again within the seat's " + std::to_string(rejoin_.grace_s) + " s",
                    false);
        return;
    }
    if (rejoin_.phase == RejoinPhase::Waiting && rejoin_.elapsed_s >= rejoin_.next_try_s) try_reconnect();
}

void Network::try_reconnect() {
    rejoin_.phase = RejoinPhase::Connecting;
    inbox_.clear();
    msg::Hello h;
    h.app_id = settings_.app_id;
    h.app_version = settings_.app_version;
    // The seat is in the region the room lives in, which the server may have chosen.
    h.region = region_.empty() ? settings_.fixed_region : region_;
    transport_->open(h);
}

void Network::rejoin_connection_ended(const msg::Closed& m) {
    transport_->close();
    inbox_.clear();
    if (m.cause != DisconnectCause::ConnectionLost && m.cause != DisconnectCause::ConnectFailed) {
        // The server is there and says no (shut down, another region list, kicked): no seat.
        fail_rejoin(m.cause, m.reason, true);
        return;
    }
    rejoin_.phase = RejoinPhase::Waiting;
    rejoin_.next_try_s = rejoin_.elapsed_s + rejoin_.backoff.next_wait_s();
    log::debug("net: reconnect attempt " + std::to_string(rejoin_.backoff.attempts() - 1) + " failed (" +
               log::sample(m.reason) + "); " + std::to_string(reconnect_seconds_left()) + " s of the seat left");
}

void Network::rejoin_welcomed(const msg::Welcome& m) {
    region_ = m.region;
    rejoin_.phase = RejoinPhase::Asking;
    // Straight to the transport: everything else the game sends waits behind this.
    transport_->send(msg::RejoinRoom{room_.name, local_actor_, seat_token_});
}

bool Network::rejoin_room_joined(const msg::RoomJoined& m) {
    if (m.local_actor != local_actor_) {
        fail_rejoin(DisconnectCause::ConnectionLost,
                    "the server gave player number " + std::to_string(m.local_actor) + " instead of " +
                        std::to_string(local_actor_),
                    true);
        return false;
    }
    rejoin_.phase = RejoinPhase::Replaying;
    rejoin_.replayed.clear();
    rejoin_.players_before = players_;
    rejoin_.master_before = master_;
    room_ = m.room;
    room_options_ = m.options;
    master_ = m.master;
    players_.clear();
    for (auto& p : m.players) players_[p.actor] = PlayerEntry{p.actor, p.nickname, p.inactive};
    return true;
}

void Network::rejoin_replayed(const msg::Spawned& m) {
    rejoin_.replayed.insert(m.view_id);
    if (state_ != ClientState::InRoom) return;  // left meanwhile: the held LeaveRoom follows
    // Gone here since the drop: the held Destroy goes out after the rejoin.
    if (rejoin_.held_destroys.count(m.view_id)) return;
    // Taken over here since the drop: the held TakeOwnership settles who owns it.
    if (rejoin_.held_takeovers.count(m.view_id) && find_view(m.view_id)) return;
    apply_spawned(m);  // a copy this peer has takes the owner of now; a missing one is made
}

void Network::finish_rejoin() {
    Rejoin r = std::move(rejoin_);
    rejoin_ = Rejoin{};
    if (state_ == ClientState::InRoom) {
        // What the room no longer has went while this peer was away; what it spawned meanwhile
        // itself is still to be sent.
        std::vector<int32_t> gone;
        for (auto& [id, ref] : views_) {
            NetView* v = ref.get();
            if (!v) {
                gone.push_back(id);
            } else if (!v->scene_view_ && !r.replayed.count(id) && !r.held_spawns.count(id)) {
                gone.push_back(id);
                v->network_ = nullptr;
                rt_.destroy(&v->object());
            }
        }
        for (int32_t id : gone) views_.erase(id);
        mark_all_dirty();  // the others get this peer's state of now at the next send
    }
    // The messages the game sent meanwhile, in their order, behind the rejoin.
    for (auto& m : r.held) transport_->send(std::move(m));
    if (state_ != ClientState::InRoom) return;

    log::debug("net: back in room '" + log::sample(room_.name) + "' as player " + std::to_string(local_actor_));
    for (auto& [actor, before] : r.players_before) {
        auto now = players_.find(actor);
        if (now == players_.end()) {
            Player p = make_player(before);
            p.is_inactive = false;
            emit([&](Callbacks& c) { c.on_player_left_room(p); });
        } else if (now->second.inactive && !before.inactive) {
            Player p = make_player(now->second);
            emit([&](Callbacks& c) { c.on_player_left_room(p); });
        } else if (!now->second.inactive && before.inactive) {
            Player p = make_player(now->second);
            emit([&](Callbacks& c) { c.on_player_returned(p); });
        }
    }
    for (auto& [actor, e] : players_)
        if (!r.players_before.count(actor)) {
            Player p = make_player(e);
            emit([&](Callbacks& c) { c.on_player_entered_room(p); });
        }
    if (master_ != r.master_before)
        if (auto p = find_player(master_)) {
            Player copy = *p;
            emit([&](Callbacks& c) { c.on_master_client_switched(copy); });
        }
    emit([](Callbacks& c) { c.on_rejoined(); });
}

void Network::fail_rejoin(DisconnectCause cause, const std::string& why, bool deliver_now) {
    bool connected = rejoin_.phase == RejoinPhase::Asking || rejoin_.phase == RejoinPhase::Replaying;
    log::debug("net: the seat in room '" + log::sample(room_.name) + "' is lost: " + log::sample(why));
    if (connected) transport_->send(msg::Goodbye{});
    end_connection();
    if (deliver_now)
        emit([cause](Callbacks& c) { c.on_disconnected(cause); });
    else
        emit_local([cause](Callbacks& c) { c.on_disconnected(cause); });
}

bool Network::hold_back(msg::ClientMessage& m) {
    if (rejoin_.phase == RejoinPhase::None) return false;
    // State streams are the newest state each time: the first send after the rejoin has it.
    if (std::holds_alternative<msg::Streams>(m)) return true;
    if (auto* s = std::get_if<msg::Spawn>(&m)) rejoin_.held_spawns.insert(s->view_id);
    if (auto* d = std::get_if<msg::Destroy>(&m)) rejoin_.held_destroys.insert(d->view_id);
    if (auto* t = std::get_if<msg::TakeOwnership>(&m)) rejoin_.held_takeovers.insert(t->view_id);
    rejoin_.held.push_back(std::move(m));
    return true;
}

}  // namespace quellmir::platform::net
