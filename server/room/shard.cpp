#include "shard.h"

#include <algorithm>

#include "platform/net/server_core.h"
#include "platform/text/shown_text.h"
#include "server_log.h"

// [SECTION] rooms   [SECTION] output   [SECTION] entry points   [SECTION] messages

namespace quellmir::server {

using namespace net::msg;
using net::DisconnectCause;
using net::ErrorCode;
using net::kMaxSceneViewId;
using net::kRoomActor;
using net::kViewsPerActor;
using wire::Kind;
using wire::Refusal;
namespace text = platform::text;

namespace {
bool is_scene_view(int32_t v) { return v >= 1 && v <= kMaxSceneViewId; }
}  // namespace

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

Shard::Shard(int index, const Settings& settings, Directory& directory, LoopCounters& counters)
    : index_(index), settings_(settings), directory_(directory), counters_(counters) {
    value_limits_.max_string_bytes = settings.max_blob_bytes;
    value_limits_.max_values = 4096;
    value_limits_.max_segments = 256;
}

Shard::~Shard() {
    for (auto& [k, r] : rooms_) delete r;
}

std::string Shard::who(const Session& s) const {
    std::string w = "conn=" + std::to_string(s.id);
    if (s.actor) w += " actor=" + std::to_string(s.actor);
    if (s.room) w += " room=" + log::quote(s.room->name);
    return w;
}

// [SECTION] output

void Shard::to_room(Room& r, const wire::ServerMessage& m, int32_t except_actor, bool urgent) {
    scratch_.clear();
    wire::encode(m, scratch_);
    for (auto& mem : r.members)
        if (!mem.inactive && mem.actor != except_actor) mem.session->deliver_encoded(scratch_, urgent);
}

void Shard::kick(Session& s, const std::string& reason, std::string_view sample) {
    if (s.closed) return;
    counters_.add(counters_.faults);
    log::error("kick " + who(s) + " peer=" + s.peer + " reason=" + log::quote(reason, 200) +
               (sample.empty() ? std::string() : " sample=" + log::quote(sample)));
    leave_room(s, false, "kicked");
    leave_lobby_set(s);
    s.link->close(DisconnectCause::Kicked, reason);
    s.closed = true;
}

void Shard::refuse(Session& s, Kind kind, Refusal code, const std::string& what) {
    counters_.add(counters_.refusals);
    counters_.add(counters_.dropped);
    // One line per refusal would let a client flood the log: the first few, then one a second.
    if (s.refusals_logged < 5 || now_ - s.last_refusal_log >= 1.0) {
        ++s.refusals_logged;
        s.last_refusal_log = now_;
        log::error("refuse " + who(s) + " kind=" + std::string(wire::kind_name(static_cast<uint8_t>(kind))) +
                   " refusal=" + log::quote(wire::refusal_name(code)) + " detail=" + log::quote(what, 160));
    }
    s.deliver(wire::Error{static_cast<uint8_t>(kind), code, what});
}

void Shard::fail(Session& s, Operation op, ErrorCode code, std::string message) {
    log::info("fail " + who(s) + " op=" + std::to_string(static_cast<int>(op)) +
              " code=" + std::to_string(static_cast<int>(code)) + " message=" + log::quote(message));
    s.deliver(OperationFailed{op, code, std::move(message)});
}

void Shard::publish(Room& r) { directory_.update(r.key, r.info()); }

void Shard::send_list(Session& s) {
    uint64_t version = 0;
    RoomList list{directory_.list(s.lobby_key, version)};
    s.list_version = version;
    s.deliver(list);
}

void Shard::leave_lobby_set(Session& s) { lobby_members_.erase(&s); }

bool Shard::controls(const Room& r, const Session& s, int32_t owner) const {
    return owner == kRoomActor ? r.master == s.actor : owner == s.actor;
}

std::string Shard::clean_nickname(const std::string& n) const {
    // Every other player sees the nickname: what would break a chat line, a log or the browser
    // client's text, or turn the text around it, goes; the rest is cut at a character.
    return text::clean_shown_text(n, settings_.max_nickname_bytes);
}

void Shard::pick_master(Room& r) {
    int32_t best = 0;
    for (auto& m : r.members)
        if (!m.inactive && (best == 0 || m.actor < best)) best = m.actor;
    if (best == r.master) return;
    r.master = best;
    if (best != 0) {
        log::info("master room=" + log::quote(r.name) + " actor=" + std::to_string(best));
        to_room(r, MasterChanged{best});
    }
}

void Shard::enter(Room& r, Session& s, bool created) {
    Member m;
    m.actor = r.next_actor++;
    m.session = &s;
    m.nickname = s.nickname;
    r.members.push_back(m);
    r.empty_since = -1;
    s.room = &r;
    s.actor = m.actor;
    s.in_lobby = false;
    s.hops = 0;
    leave_lobby_set(s);
    bool no_master = r.master == 0;
    if (no_master) r.master = m.actor;

    RoomJoined j;
    j.room = r.info();
    j.options = r.options;
    j.created = created;
    j.local_actor = m.actor;
    j.master = r.master;
    for (auto& p : r.members) j.players.push_back(PlayerRecord{p.actor, p.nickname, p.inactive});
    s.deliver(j);
    // Late joiners replay every live spawn, in the order the room made them, with the owners
    // of now.
    for (auto& o : r.objects) s.deliver(o.spawned);
    to_room(r, PlayerEntered{PlayerRecord{m.actor, m.nickname, false}}, m.actor);
    if (no_master) to_room(r, MasterChanged{r.master}, m.actor);
    publish(r);
    log::info("join " + who(s) + " nick=" + log::quote(s.nickname) + " created=" + (created ? "1" : "0") +
              " players=" + std::to_string(r.members.size()) + " loop=" + std::to_string(index_));
}

void Shard::remove_member(Room& r, int32_t actor, bool keep_inactive, const std::string& why) {
    Member* m = r.member(actor);
    if (!m) return;
    log::info("leave conn=" + std::to_string(m->session ? m->session->id : 0) + " actor=" + std::to_string(actor) +
              " room=" + log::quote(r.name) + " reason=" + why +
              (keep_inactive && r.options.player_ttl_ms > 0 ? " inactive=1" : ""));
    if (keep_inactive && r.options.player_ttl_ms > 0) {
        m->inactive = true;
        m->session = nullptr;
        m->inactive_until = now_ + r.options.player_ttl_ms / 1000.0;
        to_room(r, PlayerLeft{actor, true});
        if (r.master == actor) pick_master(r);
        publish(r);
        return;
    }
    r.members.erase(std::remove_if(r.members.begin(), r.members.end(), [&](const Member& x) { return x.actor == actor; }),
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
        if (r.options.empty_room_ttl_ms <= 0) close_room(r);
        else r.empty_since = now_;
    }
}

void Shard::close_room(Room& r) {
    log::info("close room=" + log::quote(r.name) + " loop=" + std::to_string(index_));
    directory_.remove(r.key);
    rooms_.erase(r.key);
    delete &r;
}

void Shard::leave_room(Session& s, bool keep_inactive, const std::string& why) {
    Room* r = s.room;
    int32_t actor = s.actor;
    s.room = nullptr;
    s.actor = 0;
    s.clear_streams();
    if (r) remove_member(*r, actor, keep_inactive, why);
}

// [SECTION] entry points

void Shard::open(Session& s) {
    s.shard = index_;
    s.counters = &counters_;
    s.msg_tokens = settings_.max_message_burst;
    s.byte_tokens = settings_.max_byte_burst;
    s.refilled_at = now_;
}

void Shard::depart(Session& s) { leave_lobby_set(s); }

void Shard::arrive(Session& s) {
    s.shard = index_;
    s.counters = &counters_;
    if (s.in_lobby) lobby_members_.insert(&s);
}

void Shard::closed(Session& s, const std::string& why) {
    leave_lobby_set(s);
    if (!s.closed) leave_room(s, true, why);
    s.closed = true;
    s.link = nullptr;
}

bool Shard::admit_packet(Session& s, size_t bytes) {
    counters_.add(counters_.bytes_in, bytes);
    double dt = std::max(0.0, now_ - s.refilled_at);
    s.refilled_at = now_;
    s.msg_tokens = std::min(settings_.max_message_burst, s.msg_tokens + dt * settings_.max_messages_per_s);
    s.byte_tokens = std::min(settings_.max_byte_burst, s.byte_tokens + dt * settings_.max_bytes_per_s);
    const double forgive = dt * 1000.0 / settings_.flood_window_ms;
    s.refused_msgs = std::max(0.0, s.refused_msgs - forgive * settings_.max_message_burst);
    s.refused_bytes = std::max(0.0, s.refused_bytes - forgive * settings_.max_byte_burst);
    if (s.byte_tokens >= static_cast<double>(bytes)) {
        s.byte_tokens -= static_cast<double>(bytes);
        return true;
    }
    // Malicious users may try to saturate the relay: drop, say so, and close a sender that
    // does not slow down.
    s.refused_bytes += static_cast<double>(bytes);
    if (s.refused_bytes > settings_.max_byte_burst) {
        kick(s, "flood: over " + std::to_string(static_cast<long long>(settings_.max_bytes_per_s)) +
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

bool Shard::rate_ok(Session& s, Kind kind) {
    if (s.msg_tokens >= 1) {
        s.msg_tokens -= 1;
        return true;
    }
    // Not "refused in a row": a steady flood gets a message through now and then, and must
    // still be dropped.
    if (++s.refused_msgs > settings_.max_message_burst) {
        kick(s, "flood: over " + std::to_string(static_cast<long long>(settings_.max_messages_per_s)) +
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

void Shard::fault(Session& s, const wire::DecodeError& e, std::string_view packet) {
    kick(s,
         std::string(wire::fault_name(e.fault)) + " in " + std::string(wire::kind_name(e.kind)) + " at byte " +
             std::to_string(e.offset) + ": " + e.detail,
         packet);
}

void Shard::tick() {
    std::vector<std::pair<Room*, int32_t>> expired;
    std::vector<Room*> empty;
    for (auto& [key, r] : rooms_) {
        for (auto& m : r->members)
            if (m.inactive && m.inactive_until <= now_) expired.emplace_back(r, m.actor);
        if (r->members.empty() && r->empty_since >= 0 && now_ - r->empty_since >= r->options.empty_room_ttl_ms / 1000.0)
            empty.push_back(r);
    }
    for (auto& [r, actor] : expired) remove_member(*r, actor, false, "inactive time-to-live over");
    for (Room* r : empty)
        if (rooms_.count(r->key) && r->members.empty()) close_room(*r);
    for (Session* s : lobby_members_)
        if (directory_.lobby_version(s->lobby_key) != s->list_version) send_list(*s);
}

void Shard::shut_down(const std::vector<Session*>& sessions) {
    for (Session* s : sessions) {
        if (s->closed || !s->link) continue;
        leave_room(*s, false, "server shutdown");
        leave_lobby_set(*s);
        s->link->close(DisconnectCause::ServerShutdown, "the server is shutting down");
        s->closed = true;
    }
}

size_t Shard::handle(Session& s, const std::vector<wire::ClientMessage>& ms, size_t from) {
    for (size_t i = from; i < ms.size(); ++i) {
        if (s.closed) return ms.size();
        const auto kind = wire::kind_of(ms[i]);
        counters_.add(counters_.messages_in);
        if (!rate_ok(s, kind)) continue;
        const int shard_before = s.shard;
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
        if (s.shard != shard_before || moving_) {
            moving_ = false;
            // The rate token was spent here; the new loop spends its own.
            s.msg_tokens += 1;
            return i;
        }
    }
    return ms.size();
}

// [SECTION] messages

void Shard::on(Session& s, const Hello& h) {
    if (s.hello) return kick(s, "a second Hello on one connection");
    if (!settings_.app_id.empty() && h.app_id != settings_.app_id) {
        log::error("refuse-hello " + who(s) + " peer=" + s.peer + " app=" + log::quote(h.app_id));
        s.link->close(DisconnectCause::InvalidAuthentication, "application identity not accepted");
        s.closed = true;
        return;
    }
    const auto& regions = settings_.regions;
    std::string region = h.region.empty() && !regions.empty() ? regions.front() : h.region;
    if (std::find(regions.begin(), regions.end(), region) == regions.end()) {
        log::info("refuse-hello " + who(s) + " region=" + log::quote(h.region));
        s.link->close(DisconnectCause::InvalidRegion, "no such region");
        s.closed = true;
        return;
    }
    if (!name_ok(h.app_version)) return kick(s, "application version too long");
    s.hello = true;
    s.region = region;
    s.version = h.app_version;
    log::info("hello " + who(s) + " peer=" + s.peer + " app=" + log::quote(h.app_id) +
              " version=" + log::quote(h.app_version) + " region=" + log::quote(region));
    s.deliver(Welcome{region});
}

void Shard::on(Session& s, const JoinLobby& m) {
    if (s.room) return fail(s, Operation::JoinLobby, ErrorCode::NotReady, "leave the room first");
    if (!name_ok(m.lobby.name)) return fail(s, Operation::JoinLobby, ErrorCode::InvalidArgument, "lobby name too long");
    s.in_lobby = true;
    s.lobby = m.lobby;
    s.lobby_key = lobby_key(s.region, s.version, m.lobby);
    lobby_members_.insert(&s);
    s.deliver(LobbyJoined{m.lobby});
    send_list(s);
}

void Shard::on(Session& s, const LeaveLobby&) {
    if (!s.in_lobby) return;
    s.in_lobby = false;
    leave_lobby_set(s);
    s.deliver(LobbyLeft{});
}

void Shard::on(Session& s, const CreateRoom& m) {
    if (s.room) return fail(s, Operation::CreateRoom, ErrorCode::NotReady, "already in a room");
    if (!name_ok(m.name) || !name_ok(m.nickname) || !name_ok(m.lobby.name))
        return fail(s, Operation::CreateRoom, ErrorCode::InvalidArgument, "a name is too long");
    // Every lobby lists the name as it stands, so it is refused rather than cleaned.
    if (auto fault = text::check_shown_text(m.name))
        return fail(s, Operation::CreateRoom, ErrorCode::InvalidArgument,
                    "the room name " + std::string(text::fault_text(*fault)));
    net::RoomOptions o = m.options;
    if (o.max_players < 0 || o.player_ttl_ms < 0 || o.empty_room_ttl_ms < 0)
        return fail(s, Operation::CreateRoom, ErrorCode::InvalidArgument, "negative room option");
    if (o.max_players == 0 || o.max_players > settings_.max_players_per_room) o.max_players = settings_.max_players_per_room;
    // Rooms that outlive everyone must not pile up for days.
    o.player_ttl_ms = std::min(o.player_ttl_ms, 300000);
    o.empty_room_ttl_ms = std::min(o.empty_room_ttl_ms, 300000);
    std::string name = m.name.empty() ? directory_.fresh_name(s.region, s.version) : m.name;
    RoomEntry e;
    e.key = room_key(s.region, s.version, name);
    e.lobby_key = lobby_key(s.region, s.version, m.lobby);
    e.shard = index_;
    e.info = net::RoomInfo{name, 0, o.max_players, o.is_open, o.is_visible};
    switch (directory_.reserve(e)) {
        case Directory::Reserve::NameTaken:
            return fail(s, Operation::CreateRoom, ErrorCode::NameTaken, "a room with this name exists");
        case Directory::Reserve::ServerFull:
            return fail(s, Operation::CreateRoom, ErrorCode::ServerFull, "the server holds as many rooms as it may");
        case Directory::Reserve::Ok: break;
    }
    auto* r = new Room;
    r->key = e.key;
    r->name = name;
    r->region = s.region;
    r->version = s.version;
    r->lobby = m.lobby;
    r->lobby_key = e.lobby_key;
    r->options = o;
    r->seq = e.seq;
    rooms_[r->key] = r;
    s.nickname = clean_nickname(m.nickname);
    enter(*r, s, true);
}

void Shard::on(Session& s, const JoinRoom& m) {
    if (s.room) return fail(s, Operation::JoinRoom, ErrorCode::NotReady, "already in a room");
    if (!name_ok(m.nickname)) return fail(s, Operation::JoinRoom, ErrorCode::InvalidArgument, "nickname too long");
    auto e = m.name.empty() ? std::nullopt : directory_.find(room_key(s.region, s.version, m.name));
    if (!e) return fail(s, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
    if (e->shard != index_) {
        if (++s.hops > 3) return fail(s, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
        moving_ = true;
        s.link->migrate(e->shard);
        return;
    }
    auto it = rooms_.find(e->key);
    if (it == rooms_.end()) return fail(s, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
    Room& r = *it->second;
    if (!r.options.is_open) return fail(s, Operation::JoinRoom, ErrorCode::RoomClosed, "room is closed");
    if (static_cast<int32_t>(r.members.size()) >= r.options.max_players)
        return fail(s, Operation::JoinRoom, ErrorCode::RoomFull, "room is full");
    s.nickname = clean_nickname(m.nickname);
    enter(r, s, false);
}

void Shard::on(Session& s, const JoinRandom& m) {
    if (s.room) return fail(s, Operation::JoinRandom, ErrorCode::NotReady, "already in a room");
    if (!name_ok(m.nickname)) return fail(s, Operation::JoinRandom, ErrorCode::InvalidArgument, "nickname too long");
    auto e = directory_.oldest_joinable(lobby_key(s.region, s.version, m.lobby));
    if (e && e->shard != index_) {
        if (++s.hops <= 3) {
            moving_ = true;
            s.link->migrate(e->shard);
            return;
        }
        e.reset();
    }
    Room* r = nullptr;
    if (e) {
        auto it = rooms_.find(e->key);
        if (it != rooms_.end() && it->second->options.is_open &&
            static_cast<int32_t>(it->second->members.size()) < it->second->options.max_players)
            r = it->second;
    }
    if (!r) {
        s.hops = 0;
        return fail(s, Operation::JoinRandom, ErrorCode::NoMatch, "no open room with space");
    }
    s.nickname = clean_nickname(m.nickname);
    enter(*r, s, false);
}

void Shard::on(Session& s, const LeaveRoom& m) {
    if (!s.room) return refuse(s, Kind::LeaveRoom, Refusal::NotInRoom, "LeaveRoom outside a room");
    leave_room(s, m.become_inactive, "left");
    s.deliver(RoomLeft{});
}

void Shard::on(Session& s, const SetNickname& m) {
    if (!name_ok(m.nickname)) return refuse(s, Kind::SetNickname, Refusal::BadArgument, "nickname too long");
    s.nickname = clean_nickname(m.nickname);
    if (!s.room) return;
    if (Member* me = s.room->member(s.actor)) me->nickname = s.nickname;
    to_room(*s.room, PlayerRenamed{s.actor, s.nickname}, s.actor);
}

void Shard::on(Session& s, const SetMaster& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::SetMaster, Refusal::NotInRoom, "SetMaster outside a room");
    Member* target = r->member(m.actor);
    if (!target || target->inactive)
        return refuse(s, Kind::SetMaster, Refusal::BadArgument, "SetMaster to a player who is not active in the room");
    if (r->master == m.actor) return;
    // Malicious users may try to take the role, and with it the room's objects: only the master
    // hands it on (a paused master gives its duties to the next player).
    if (r->master != s.actor)
        return refuse(s, Kind::SetMaster, Refusal::NotMaster, "SetMaster by a player who is not the master");
    r->master = m.actor;
    log::info("master " + who(s) + " set=" + std::to_string(m.actor));
    to_room(*r, MasterChanged{m.actor});
}

void Shard::on(Session& s, const Spawn& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::Spawn, Refusal::NotInRoom, "Spawn outside a room");
    // Malicious users may try to spawn into another player's id block or reuse a live id.
    if (m.view_id <= 0 || m.view_id / kViewsPerActor != s.actor || m.view_id % kViewsPerActor == 0)
        return kick(s, "spawn id " + std::to_string(m.view_id) + " outside the sender's block");
    if (r->object(m.view_id)) return kick(s, "spawn id " + std::to_string(m.view_id) + " is already live");
    if (m.path.empty() || m.path.size() > settings_.max_path_bytes) return kick(s, "spawn path empty or too long", m.path);
    std::string why;
    if (m.data.size() > settings_.max_blob_bytes || !wire::check_values(m.data, value_limits_, why))
        return kick(s, "spawn data of view " + std::to_string(m.view_id) + " malformed: " + why, m.data);
    Refusal code{};
    const char* refused = nullptr;
    if (m.room_owned && r->master != s.actor)
        code = Refusal::NotMaster, refused = "room-owned spawn by a player who is not master";
    // A room object outlives its maker and every master controls it: only what the application
    // declared (its bots), never a second player of the master's.
    else if (m.room_owned && !net::room_object_allowed(settings_.room_object_templates, m.path))
        code = Refusal::BadArgument, refused = "room-owned spawn of a template that is not a room object";
    else if (r->objects.size() >= settings_.max_objects_per_room)
        code = Refusal::TooManyObjects, refused = "room object limit reached";
    if (refused) {
        // The sender made its copy already; tell it to take it down again.
        refuse(s, Kind::Spawn, code, refused);
        s.deliver(Destroyed{m.view_id});
        return;
    }
    Object o;
    Spawned& sp = o.spawned;
    sp.view_id = m.view_id;
    sp.path = m.path;
    sp.position = m.position;
    sp.rotation = m.rotation;
    sp.group = m.group;
    sp.data = m.data;
    sp.owner = m.room_owned ? kRoomActor : s.actor;
    sp.creator = sp.owner;
    sp.rule = m.rule;
    o.slot = r->take_slot();
    r->object_index[m.view_id] = r->objects.size();
    r->objects.push_back(o);
    to_room(*r, sp, s.actor);
}

void Shard::on(Session& s, const Destroy& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::Destroy, Refusal::NotInRoom, "Destroy outside a room");
    // Scene objects (the room's chat, its bot director) belong to every peer's scene; a master
    // that removed one would take it from the room for good, late joiners included.
    if (is_scene_view(m.view_id))
        return refuse(s, Kind::Destroy, Refusal::BadArgument, "scene objects are not destroyed over the network");
    Object* o = r->object(m.view_id);
    if (!o) return;  // already gone: a destroy raced another
    if (!controls(*r, s, o->spawned.owner)) {
        // The sender removed its copy on a stale idea of ownership; give it back.
        refuse(s, Kind::Destroy, Refusal::NotOwner,
               "Destroy of view " + std::to_string(m.view_id) + " by a peer that does not own it");
        s.deliver(o->spawned);
        return;
    }
    size_t at = static_cast<size_t>(o - r->objects.data());
    r->free_slots.push_back(o->slot);
    r->objects.erase(r->objects.begin() + static_cast<std::ptrdiff_t>(at));
    r->object_index.erase(m.view_id);
    for (auto& [v, i] : r->object_index)
        if (i > at) --i;
    to_room(*r, Destroyed{m.view_id}, s.actor);
}

void Shard::on(Session& s, const TakeOwnership& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::TakeOwnership, Refusal::NotInRoom, "TakeOwnership outside a room");
    Object* o = r->object(m.view_id);
    if (!o) {
        if (is_scene_view(m.view_id)) s.deliver(OwnerChanged{m.view_id, kRoomActor});
        return refuse(s, Kind::TakeOwnership, Refusal::NoSuchObject, "TakeOwnership of a view the room does not hold");
    }
    if (o->spawned.rule != net::OwnershipRule::Takeover) {
        refuse(s, Kind::TakeOwnership, Refusal::TakeoverDenied,
               "TakeOwnership of view " + std::to_string(m.view_id) + ", whose template fixes its owner");
        s.deliver(OwnerChanged{o->spawned.view_id, o->spawned.owner});
        return;
    }
    o->spawned.owner = s.actor;
    to_room(*r, OwnerChanged{o->spawned.view_id, o->spawned.owner});
}

void Shard::on(Session& s, const Streams& m) {
    Room* r = s.room;
    if (!r) return;  // a send tick racing a leave
    if (m.updates.size() > settings_.max_updates_per_message)
        return kick(s, "Streams of " + std::to_string(m.updates.size()) + " updates");
    std::string why;
    for (const ViewUpdate& u : m.updates) {
        if (u.payload.size() > settings_.max_blob_bytes || !wire::check_segments(u.payload, value_limits_, why))
            return kick(s, "stream update of view " + std::to_string(u.view_id) + " malformed: " + why, u.payload);
    }
    // One Error per refused message, however many of its updates were refused: a reply per
    // update would let a client that does not read make the server's output grow 512 times
    // faster than its own input.
    const ViewUpdate* first_refused = nullptr;
    size_t refused = 0;
    for (const ViewUpdate& u : m.updates) {
        uint32_t slot;
        bool ok;
        if (is_scene_view(u.view_id)) {
            ok = r->master == s.actor;
            auto [it, fresh] = r->scene_slots.try_emplace(u.view_id, 0);
            if (fresh) it->second = r->take_slot();
            slot = it->second;
        } else if (Object* o = r->object(u.view_id)) {
            ok = controls(*r, s, o->spawned.owner);
            slot = o->slot;
        } else {
            ok = false;
            slot = 0;
        }
        if (!ok) {
            if (!first_refused) first_refused = &u;
            ++refused;
            continue;
        }
        for (auto& mem : r->members)
            if (!mem.inactive && mem.actor != s.actor) mem.session->stream(slot, u.view_id, s.actor, u.payload);
    }
    if (first_refused) {
        const int32_t v = first_refused->view_id;
        if (refused > 1) counters_.add(counters_.dropped, refused - 1);
        refuse(s, Kind::Streams, r->object(v) || is_scene_view(v) ? Refusal::NotOwner : Refusal::NoSuchObject,
               "stream of view " + std::to_string(v) +
                   (refused > 1 ? " and " + std::to_string(refused - 1) + " more" : std::string()) +
                   " by a peer that does not own it");
    }
}

void Shard::on(Session& s, const Call& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::Call, Refusal::NotInRoom, "Call outside a room");
    if (m.name.empty() || !name_ok(m.name)) return kick(s, "call name empty or too long", m.name);
    std::string why;
    if (m.args.size() > settings_.max_blob_bytes || !wire::check_values(m.args, value_limits_, why))
        return kick(s, "arguments of call " + log::quote(m.name) + " malformed: " + why, m.args);
    if (!is_scene_view(m.view_id) && !r->object(m.view_id))
        return refuse(s, Kind::Call, Refusal::NoSuchObject, "Call on a view the room does not hold");
    // The sender's identity comes from the connection, never from the message.
    CallReceived out{m.view_id, s.actor, m.name, m.args};
    if (m.target == net::CallTarget::Master) {
        if (Member* master = r->member(r->master); master && master->actor != s.actor && !master->inactive)
            master->session->deliver(out);
    } else {
        to_room(*r, out, s.actor);
    }
}

void Shard::on(Session& s, const Goodbye&) {
    leave_room(s, true, "goodbye");
    leave_lobby_set(s);
    s.link->close(DisconnectCause::ClientDisconnect, "goodbye");
    s.closed = true;
}

void Shard::on(Session& s, const wire::Ping& m) {
    s.deliver(wire::Pong{m.nonce});
}

void Shard::on(Session& s, const wire::KeepAlive& m) {
    s.keepalive_ms = std::clamp(m.timeout_ms, 0, settings_.max_keepalive_ms);
}

}  // namespace quellmir::server
