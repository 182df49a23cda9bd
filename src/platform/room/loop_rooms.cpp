#include "platform/room/loop_names.h"

namespace quellmir::platform::room {

// [SECTION] rooms

Member* Room::member(int32_t actor) {
    for (auto& m : members)
        if (m.actor == actor) return &m;
    return nullptr;
}

Object* Room::object(int32_t view) {
    auto it = object_index.find(view);
    return it == object_index.end() ? nullptr : &objects[it->second];
}

net::RoomInfo Room::info() const {
    return net::RoomInfo{name, static_cast<int32_t>(members.size()), options.max_players, options.is_open,
                         options.is_visible};
}

uint32_t Room::take_slot() {
    if (!free_slots.empty()) {
        uint32_t s = free_slots.back();
        free_slots.pop_back();
        return s;
    }
    return next_slot++;
}

void Loop::publish(Room& r) { directory_.update(r.key, r.info()); }

void Loop::send_list(Client& s) {
    uint64_t version = 0;
    RoomList list{directory_.list(s.lobby_key, version)};
    s.list_version = version;
    out_.send(s, list);
}

void Loop::leave_lobby_set(Client& s) { lobby_members_.erase(&s); }

bool Loop::controls(const Room& r, const Client& s, int32_t owner) const {
    return owner == kRoomActor ? r.master == s.actor : owner == s.actor;
}

std::string Loop::clean_nickname(const std::string& n) const {
    // Every other player sees the nickname: what would break a chat line, a log or the browser
    // client's text, or turn the text around it, goes; the rest is cut at a character.
    return text::clean_shown_text(n, limits_.max_nickname_bytes);
}

void Loop::pick_master(Room& r) {
    int32_t best = 0;
    for (auto& m : r.members)
        if (!m.inactive && (best == 0 || m.actor < best)) best = m.actor;
    if (best == r.master) return;
    r.master = best;
    if (best != 0) {
        info("master room=" + quote(r.name) + " actor=" + std::to_string(best));
        to_room(r, MasterChanged{best});
    }
}

void Loop::enter(Room& r, Client& s, bool created) {
    Member m;
    m.actor = r.next_actor++;
    m.client = &s;
    m.nickname = s.nickname;
    r.members.push_back(m);
    r.empty_since = -1;
    bool no_master = seat(r, r.members.back(), s, created);
    to_room(r, PlayerEntered{PlayerRecord{m.actor, m.nickname, false}}, m.actor);
    if (no_master) to_room(r, MasterChanged{r.master}, m.actor);
    publish(r);
    info("join " + who(s) + " nick=" + quote(s.nickname) + " created=" + (created ? "1" : "0") +
         " players=" + std::to_string(r.members.size()) + " loop=" + std::to_string(index_));
}

bool Loop::seat(Room& r, Member& m, Client& s, bool created) {
    s.room = &r;
    s.actor = m.actor;
    s.in_lobby = false;
    s.hops = 0;
    leave_lobby_set(s);
    // No master (a new room, or everyone was away): this player takes the role.
    const bool no_master = r.master == 0;
    if (no_master) r.master = m.actor;

    RoomJoined j;
    j.room = r.info();
    j.options = r.options;
    j.created = created;
    j.local_actor = m.actor;
    j.master = r.master;
    for (auto& p : r.members) j.players.push_back(PlayerRecord{p.actor, p.nickname, p.inactive});
    out_.send(s, j);
    // Every live spawn, in the order the room made them, with the owners of now: for a late
    // joiner and a returning player alike, since the cache is the room's state whatever
    // happened while the player was away.
    for (auto& o : r.objects) out_.send(s, o.spawned);
    m.token = make_seat_token();
    out_.send(s, SeatToken{m.token});
    return no_master;
}

void Loop::take_seat(Room& r, Member& m, Client& s) {
    const bool returning = m.inactive;
    if (returning) counters_.add(counters_.held_seats, -1);
    if (m.client && m.client != &s) {
        // The old connection is still attached (most often half-open TCP whose peer moved on):
        // the seat goes to the connection that proved it holds the token.
        Client& old = *m.client;
        old.room = nullptr;
        old.actor = 0;
        out_.left_room(old);
        leave_lobby_set(old);
        info("replaced conn=" + std::to_string(old.id) + " by conn=" + std::to_string(s.id) +
             " actor=" + std::to_string(m.actor) + " room=" + quote(r.name));
        out_.close(old, DisconnectCause::Kicked, "the seat was taken back on another connection");
        old.closed = true;
    }
    m.inactive = false;
    m.inactive_until = 0;
    m.client = &s;
    s.nickname = m.nickname;
    const bool no_master = seat(r, m, s, false);
    to_room(r, PlayerReturned{m.actor}, m.actor);
    if (no_master) to_room(r, MasterChanged{r.master}, m.actor);
    publish(r);
    counters_.add(counters_.rejoins);
    info("rejoin " + who(s) + " returning=" + (returning ? "1" : "0") +
         " players=" + std::to_string(r.members.size()) + " loop=" + std::to_string(index_));
}

void Loop::remove_member(Room& r, int32_t actor, Departure how, const std::string& why) {
    Member* m = r.member(actor);
    if (!m) return;
    double hold_ms = 0;
    if (how == Departure::Inactive) hold_ms = r.options.player_ttl_ms;
    if (how == Departure::Dropped) hold_ms = std::max(r.options.player_ttl_ms, r.options.rejoin_grace_ms);
    info("leave conn=" + std::to_string(m->client ? m->client->id : 0) + " actor=" + std::to_string(actor) +
         " room=" + quote(r.name) + " reason=" + why + (hold_ms > 0 ? " held_ms=" + std::to_string(int(hold_ms)) : ""));
    if (hold_ms > 0) {
        m->inactive = true;
        m->client = nullptr;
        m->inactive_until = now_ + hold_ms / 1000.0;
        counters_.add(counters_.held_seats, 1);
        to_room(r, PlayerLeft{actor, true});
        if (r.master == actor) pick_master(r);
        publish(r);
        return;
    }
    if (m->inactive) counters_.add(counters_.held_seats, -1);
    r.members.erase(
        std::remove_if(r.members.begin(), r.members.end(), [&](const Member& x) { return x.actor == actor; }),
        r.members.end());
    // The leaver's objects: gone with it, or handed to the room.
    std::vector<Object> keep;
    keep.reserve(r.objects.size());
    for (auto& o : r.objects) {
        Spawned& sp = o.spawned;
        if (sp.creator == actor && r.options.cleanup_on_leave) {
            to_room(r, Destroyed{sp.view_id});
            r.free_slots.push_back(o.slot);
            continue;
        }
        if (sp.creator == actor) sp.creator = kRoomActor;
        if (sp.owner == actor) {
            // An object the leaver had taken over goes back to its creator while that one stays.
            sp.owner = (sp.creator != kRoomActor && r.member(sp.creator)) ? sp.creator : kRoomActor;
            to_room(r, OwnerChanged{sp.view_id, sp.owner});
        }
        keep.push_back(std::move(o));
    }
    r.objects = std::move(keep);
    r.object_index.clear();
    for (size_t i = 0; i < r.objects.size(); ++i) r.object_index[r.objects[i].spawned.view_id] = i;
    to_room(r, PlayerLeft{actor, false});
    if (r.master == actor) pick_master(r);
    publish(r);
    if (r.members.empty()) {
        if (r.options.empty_room_ttl_ms <= 0)
            close_room(r);
        else
            r.empty_since = now_;
    }
}

void Loop::close_room(Room& r) {
    info("close room=" + quote(r.name) + " loop=" + std::to_string(index_));
    directory_.remove(r.key);
    rooms_.erase(r.key);
    delete &r;
}

void Loop::leave_room(Client& s, Departure how, const std::string& why) {
    Room* r = s.room;
    int32_t actor = s.actor;
    s.room = nullptr;
    s.actor = 0;
    out_.left_room(s);
    if (r) remove_member(*r, actor, how, why);
}

}  // namespace quellmir::platform::room
