/*
 * Collects one connection's outgoing bytes in out_, behind the reserved header gap, while stream
 * payloads sit in arena_ with pending_ as their index. Sealing encodes the pending entries into
 * out_ and frees their slots for new ones.
 */
#include "session.h"

namespace quellmir::server {

void Session::wake(bool urgent) {
    // A wake already queued at the same urgency is not repeated; an urgent one still goes through
    // when only a tick is queued.
    if (link && !(urgent ? queued_urgent : queued_tick)) link->wake(urgent);
}

void Session::deliver_encoded(std::string_view bytes, bool urgent) {
    if (closed) return;
    // Stream updates that came first go first: a Destroyed must not overtake the last
    // updates of its object, nor an OwnerChanged the updates of the old owner.
    if (!pending_.empty()) seal_streams();
    out_.append(bytes);
    if (counters) counters->add(counters->messages_out);
    wake(urgent);
}

void Session::deliver(const wire::ServerMessage& m, bool urgent) {
    scratch_.clear();
    wire::encode(m, scratch_);
    deliver_encoded(scratch_, urgent);
}

void Session::stream(uint32_t slot, int32_t view, int32_t sender, std::string_view payload) {
    if (closed) return;
    if (slot >= slot_pos_.size()) slot_pos_.resize(slot + 1, -1);
    Pending p{slot, view, sender, static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(payload.size())};
    arena_.append(payload);
    if (int32_t at = slot_pos_[slot]; at >= 0) {
        // The entry keeps its place in line; the replaced bytes stay in arena_ until the next seal
        // or clear.
        pending_[static_cast<size_t>(at)] = p;  // the older update never goes out
        if (counters) counters->add(counters->dropped);
    } else {
        slot_pos_[slot] = static_cast<int32_t>(pending_.size());
        pending_.push_back(p);
        if (counters) counters->add(counters->messages_out);
    }
    wake(false);
}

void Session::seal_streams() {
    writer_.begin();
    for (const Pending& p : pending_) {
        writer_.add(p.view, p.sender, std::string_view(arena_).substr(p.off, p.len));
        slot_pos_[p.slot] = -1;
    }
    writer_.finish(out_);
    pending_.clear();
    arena_.clear();
}

void Session::clear_streams() {
    for (const Pending& p : pending_) slot_pos_[p.slot] = -1;
    pending_.clear();
    arena_.clear();
    slot_pos_.clear();
}

void Session::take_output(std::string& into) {
    if (!pending_.empty()) seal_streams();
    into.swap(out_);
    // The swap put the caller's old contents in out_; assign discards them and restores the gap
    // that has_output() and output_bytes() count on.
    out_.assign(kHeadroom, '\0');
}

}  // namespace quellmir::server
