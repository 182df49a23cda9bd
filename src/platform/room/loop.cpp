/*
 * Takes clients' messages through the room rules on one event loop. admit_packet() charges a
 * packet to the byte budget; handle() charges each message to the message budget, insists on Hello
 * first and passes the message to its handler. refuse() and fail() answer and keep the client,
 * while kick() ends it, also for packets that fault() reports as malformed. tick() does the work
 * that depends on time. Entry points that are given the time store it in now_, in seconds, for the
 * helpers to read.
 */
#include "platform/room/loop_names.h"

namespace quellmir::platform::room {

Loop::Loop(int index, const Limits& limits, Directory& directory, Counters& counters, Output& out)
    : index_(index), limits_(limits), directory_(directory), counters_(counters), out_(out) {
    value_limits_.max_string_bytes = limits.max_blob_bytes;
    value_limits_.max_values = 4096;
    value_limits_.max_segments = 256;
}

Loop::~Loop() {
    // The loop owns its rooms, which are held by plain pointer.
    for (auto& [k, r] : rooms_) delete r;
}

std::string Loop::who(const Client& s) const {
    std::string w = "conn=" + std::to_string(s.id);
    if (s.actor) w += " actor=" + std::to_string(s.actor);
    if (s.room) w += " room=" + quote(s.room->name);
    return w;
}

// Does nothing for a client already closed, so one client is counted and logged as a fault once.
// The log line comes before leave_room() because who() reads the client's room and actor.
void Loop::kick(Client& s, const std::string& reason, std::string_view sample) {
    if (s.closed) return;
    counters_.add(counters_.faults);
    error("kick " + who(s) + " peer=" + s.peer + " reason=" + quote(reason, 200) +
          (sample.empty() ? std::string() : " sample=" + quote(sample)));
    leave_room(s, Departure::Gone, "kicked");
    leave_lobby_set(s);
    out_.close(s, DisconnectCause::Kicked, reason);
    s.closed = true;
}

void Loop::refuse(Client& s, Kind kind, Refusal code, const std::string& what) {
    counters_.add(counters_.refusals);
    counters_.add(counters_.dropped);
    // One line per refusal would let a client flood the log: the first few, then one a second.
    if (s.refusals_logged < 5 || now_ - s.last_refusal_log >= 1.0) {
        ++s.refusals_logged;
        s.last_refusal_log = now_;
        error("refuse " + who(s) + " kind=" + std::string(wire::kind_name(static_cast<uint8_t>(kind))) +
              " refusal=" + quote(wire::refusal_name(code)) + " detail=" + quote(what, 160));
    }
    // Sent on every call; only the log above is thinned. A caller that must limit its replies, as
    // the rate checks do, has to decide before calling.
    out_.send(s, wire::Error{static_cast<uint8_t>(kind), code, what});
}

// Reports a failed operation without counting it as a refusal. The message is logged before it is
// moved into the reply.
void Loop::fail(Client& s, Operation op, ErrorCode code, std::string message) {
    info("fail " + who(s) + " op=" + std::to_string(static_cast<int>(op)) +
         " code=" + std::to_string(static_cast<int>(code)) + " message=" + quote(message));
    out_.send(s, OperationFailed{op, code, std::move(message)});
}

// [SECTION] entry points

void Loop::open(Client& s, double now) {
    now_ = now;
    s.loop = index_;
    // Both budgets start full, so a new client may send a whole burst at once.
    s.msg_tokens = limits_.max_message_burst;
    s.byte_tokens = limits_.max_byte_burst;
    s.refilled_at = now_;
}

// lobby_members_ belongs to one loop. A client that changes loops is taken out of the old loop's
// set here and put into the new one's by arrive(), if it is still in a lobby.
void Loop::depart(Client& s) { leave_lobby_set(s); }

void Loop::arrive(Client& s) {
    s.loop = index_;
    if (s.in_lobby) lobby_members_.insert(&s);
}

void Loop::drop_booking(Client& s) {
    if (s.placing < 0) return;
    directory_.unbook(s.placing);
    // Cleared so that a second call cannot give back a booking that belongs to someone else.
    s.placing = -1;
}

void Loop::closed(Client& s, const std::string& why, double now, bool fault) {
    now_ = now;
    leave_lobby_set(s);
    drop_booking(s);  // closed on its way to make a room elsewhere
    // A client already closed has left its room by then, so only the lobby set and the booking are
    // cleared for it.
    if (!s.closed) leave_room(s, fault ? Departure::Gone : Departure::Dropped, why);
    s.closed = true;
}

bool Loop::admit_packet(Client& s, size_t bytes, double now) {
    now_ = now;
    counters_.add(counters_.bytes_in, bytes);
    // A clock that steps back counts as no time passed, so it takes no tokens away.
    double dt = std::max(0.0, now_ - s.refilled_at);
    s.refilled_at = now_;
    s.msg_tokens = std::min(limits_.max_message_burst, s.msg_tokens + dt * limits_.max_messages_per_s);
    s.byte_tokens = std::min(limits_.max_byte_burst, s.byte_tokens + dt * limits_.max_bytes_per_s);
    // With the default limits one second refills 200 messages and 256 KiB, and forgives a tenth of
    // a burst: 40 refused messages and 51.2 KiB.
    const double forgive = dt * 1000.0 / limits_.flood_window_ms;
    s.refused_msgs = std::max(0.0, s.refused_msgs - forgive * limits_.max_message_burst);
    s.refused_bytes = std::max(0.0, s.refused_bytes - forgive * limits_.max_byte_burst);
    // Tokens never exceed the burst, so a packet larger than max_byte_burst cannot pass and closes
    // its sender at once.
    if (s.byte_tokens >= static_cast<double>(bytes)) {
        s.byte_tokens -= static_cast<double>(bytes);
        return true;
    }
    // Malicious users may try to saturate the relay: drop, say so, and close a sender that
    // does not slow down.
    s.refused_bytes += static_cast<double>(bytes);
    if (s.refused_bytes > limits_.max_byte_burst) {
        kick(s, "flood: over " + std::to_string(static_cast<long long>(limits_.max_bytes_per_s)) +
                    " bytes per second for longer than the burst allows");
        return false;
    }
    // As for messages: one Error a second, or the replies would grow with the flood.
    if (now_ - s.last_refusal_log >= 1.0 || s.refused_bytes <= static_cast<double>(bytes)) {
        refuse(s, Kind::Streams, Refusal::RateLimited, "over the byte rate; packet dropped");
    } else {
        counters_.add(counters_.dropped);
    }
    return false;
}

// Only spends tokens; the refill is in admit_packet(), which has to run for each packet first. At
// the default limits, a steady 250 messages per second has 50 refused and 40 forgiven each second
// once the burst is used up, so the sender is dropped after about 40 s. At 230 per second, 30 are
// refused and all are forgiven, so it stays.
bool Loop::rate_ok(Client& s, Kind kind) {
    if (s.msg_tokens >= 1) {
        s.msg_tokens -= 1;
        return true;
    }
    // Not "refused in a row": a steady flood gets a message through now and then, and must
    // still be dropped.
    if (++s.refused_msgs > limits_.max_message_burst) {
        kick(s, "flood: over " + std::to_string(static_cast<long long>(limits_.max_messages_per_s)) +
                    " messages per second for longer than the burst allows");
        return false;
    }
    // An Error for each dropped message would double the flood: one per second.
    if (now_ - s.last_refusal_log >= 1.0 || s.refused_msgs <= 1) {
        refuse(s, kind, Refusal::RateLimited, "over the message rate; message dropped");
    } else {
        counters_.add(counters_.dropped);
    }
    return false;
}

void Loop::fault(Client& s, const wire::DecodeError& e, std::string_view packet) {
    kick(s,
         std::string(wire::fault_name(e.fault)) + " in " + std::string(wire::kind_name(e.kind)) +
             " at byte " + std::to_string(e.offset) + ": " + e.detail,
         packet);
}

void Loop::tick(double now) {
    now_ = now;
    // Collected first and acted on afterwards, since removing a member or closing a room would
    // change the containers being walked.
    std::vector<std::pair<std::string, int32_t>> expired;  // room key: a room may close on the way
    std::vector<Room*> empty;
    for (auto& [key, r] : rooms_) {
        for (auto& m : r->members)
            if (m.inactive && m.inactive_until <= now_) expired.emplace_back(key, m.actor);
        // A negative empty_since keeps a room without members open. The room's time is in
        // milliseconds and the clock in seconds, so 5000 means 5.0 s.
        if (r->members.empty() && r->empty_since >= 0 &&
            now_ - r->empty_since >= r->options.empty_room_ttl_ms / 1000.0)
            empty.push_back(r);
    }
    for (auto& [key, actor] : expired)
        if (auto it = rooms_.find(key); it != rooms_.end())
            remove_member(*it->second, actor, Departure::Gone, "seat expired");
    for (Room* r : empty)
        if (rooms_.count(r->key) && r->members.empty()) close_room(*r);
    // Done last, so that list changes caused by the removals above go out in the same tick.
    for (Client* s : lobby_members_)
        if (directory_.lobby_version(s->lobby_key) != s->list_version) send_list(*s);
}

void Loop::shut_down(const std::vector<Client*>& clients) {
    for (Client* s : clients) {
        if (s->closed) continue;
        leave_room(*s, Departure::Gone, "server shutdown");
        leave_lobby_set(*s);
        out_.close(*s, DisconnectCause::ServerShutdown, "the server is shutting down");
        s->closed = true;
    }
}

// Returns the index of the message to go on from: that of a message to be handled again on another
// loop, or ms.size() when nothing is left to do, which includes a closed client.
size_t Loop::handle(Client& s, const std::vector<wire::ClientMessage>& ms, size_t from, double now) {
    now_ = now;
    for (size_t i = from; i < ms.size(); ++i) {
        if (s.closed) return ms.size();
        const auto kind = wire::kind_of(ms[i]);
        counters_.add(counters_.messages_in);
        // A refused message is skipped and the next one tried. If the refusal closed the client,
        // the check at the top of the loop ends the batch.
        if (!rate_ok(s, kind)) continue;
        const int shard_before = s.loop;
        const bool was_hello = s.hello;
        if (!was_hello) {
            if (auto* h = std::get_if<Hello>(&ms[i])) {
                on(s, *h);
                continue;
            }
            kick(s, std::string(wire::kind_name(static_cast<uint8_t>(kind))) + " before Hello");
            return ms.size();
        }
        std::visit([&](const auto& m) { on(s, m); }, ms[i]);
        // A join that found its room on another loop: the message is handled again there.
        if (s.loop != shard_before || moving_) {
            moving_ = false;
            // The rate token was spent here; the new loop spends its own.
            s.msg_tokens += 1;
            return i;
        }
    }
    return ms.size();
}

}  // namespace quellmir::platform::room
