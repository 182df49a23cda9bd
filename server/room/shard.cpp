/*
 * Hands session events to the loop's room rules and turns the rules' callbacks into output on
 * sessions. Control runs both ways: open, arrive, closed and shut_down call into loop_, which
 * answers through send, send_room, relay, close and move. The time passed on is whatever set_now
 * last stored, so it must be refreshed before open or closed.
 */
#include "shard.h"

#include "server_log.h"

namespace quellmir::server {

// loop_ receives *this before now_ and scratch_ are constructed, so its constructor must not call
// back into the shard.
Shard::Shard(int index, const Settings& settings, Directory& directory, LoopCounters& counters)
    : counters_(counters), loop_(index, settings, directory, counters, *this) {}

void Shard::open(Session& s) {
    s.counters = &counters_;
    loop_.open(s, now_);
}

void Shard::arrive(Session& s) {
    s.counters = &counters_;
    loop_.arrive(s);
}

void Shard::closed(Session& s, const std::string& why, bool fault) {
    loop_.closed(s, why, now_, fault);
    // Cleared only after the loop has finished; from here on close, move and shut_down skip this
    // session.
    s.link = nullptr;
}

void Shard::shut_down(const std::vector<Session*>& sessions) {
    std::vector<room::Client*> open;
    for (Session* s : sessions)
        if (s->link) open.push_back(s);
    loop_.shut_down(open);
}

void Shard::send(room::Client& to, const wire::ServerMessage& m) { session(to).deliver(m); }

void Shard::send_room(const room::Room& r, const wire::ServerMessage& m, int32_t except_actor) {
    scratch_.clear();
    wire::encode(m, scratch_);
    for (auto& mem : r.members)
        if (!mem.inactive && mem.actor != except_actor) session(*mem.client).deliver_encoded(scratch_);
}

void Shard::relay(const room::Room& r, int32_t sender, uint32_t slot, int32_t view,
                  std::string_view payload) {
    for (auto& mem : r.members)
        if (!mem.inactive && mem.actor != sender) session(*mem.client).stream(slot, view, sender, payload);
}

void Shard::close(room::Client& c, net::DisconnectCause cause, const std::string& reason) {
    if (Link* link = session(c).link) link->close(cause, reason);
}

void Shard::move(room::Client& c, int loop) {
    if (Link* link = session(c).link) link->migrate(loop);
}

void Shard::log(Level level, std::string_view line) {
    if (level == Level::Error)
        log::error(line);
    else
        log::info(line);
}

}  // namespace quellmir::server
