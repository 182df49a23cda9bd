/*
 * Applies decoded client messages to the rooms of one event loop, changing room state and
 * answering through out_. Hello comes first, because it fixes the region and version that room and
 * lobby keys are built from. Creates, joins and rejoins look the room up in the directory, then
 * send the client to another node with a ticket, move it to another loop with moving_ set, or act
 * on rooms_ here. A moved client's message runs again from the top on its new loop, so no room is
 * changed before a move. Messages inside a room work on s.room and are passed on to its players.
 */
#include "platform/room/loop_names.h"

namespace quellmir::platform::room {

namespace {
bool is_scene_view(int32_t v) { return v >= 1 && v <= kMaxSceneViewId; }
}  // namespace

// [SECTION] messages

void Loop::on(Client& s, const Hello& h) {
    // A connection says Hello once. Its region and version go into the keys of everything it joins
    // later, so changing them midway would leave the client in a room or lobby its own keys no
    // longer match.
    if (s.hello) return kick(s, "a second Hello on one connection");
    // With no app_id configured, a client of any application is let in.
    if (!limits_.app_id.empty() && h.app_id != limits_.app_id) {
        error("refuse-hello " + who(s) + " peer=" + s.peer + " app=" + quote(h.app_id));
        out_.close(s, DisconnectCause::InvalidAuthentication, "application identity not accepted");
        s.closed = true;
        return;
    }
    const auto& regions = limits_.regions;
    // A client that names no region gets the first configured one. If none is configured the name
    // stays empty, the search below finds nothing and the client is refused.
    std::string region = h.region.empty() && !regions.empty() ? regions.front() : h.region;
    if (std::find(regions.begin(), regions.end(), region) == regions.end()) {
        info("refuse-hello " + who(s) + " region=" + quote(h.region));
        out_.close(s, DisconnectCause::InvalidRegion, "no such region");
        s.closed = true;
        return;
    }
    if (!name_ok(h.app_version)) return kick(s, "application version too long");
    // Set only after every check has passed, so a refused client does not count as having said
    // Hello.
    s.hello = true;
    s.region = region;
    s.version = h.app_version;
    info("hello " + who(s) + " peer=" + s.peer + " app=" + quote(h.app_id) +
         " version=" + quote(h.app_version) + " region=" + quote(region));
    out_.send(s, Welcome{region});
}

// Joining a second lobby without leaving the first simply replaces it: the lobby and its key are
// overwritten, and the insert into the set does nothing for a client already there. LobbyJoined
// goes out before the list, so the client knows which lobby the list is for.
void Loop::on(Client& s, const JoinLobby& m) {
    if (s.room) return fail(s, Operation::JoinLobby, ErrorCode::NotReady, "leave the room first");
    if (!name_ok(m.lobby.name))
        return fail(s, Operation::JoinLobby, ErrorCode::InvalidArgument, "lobby name too long");
    s.in_lobby = true;
    s.lobby = m.lobby;
    s.lobby_key = lobby_key(s.region, s.version, m.lobby);
    lobby_members_.insert(&s);
    out_.send(s, LobbyJoined{m.lobby});
    send_list(s);
}

void Loop::on(Client& s, const LeaveLobby&) {
    // Leaving without being in a lobby gets neither an error nor a LobbyLeft.
    if (!s.in_lobby) return;
    s.in_lobby = false;
    leave_lobby_set(s);
    out_.send(s, LobbyLeft{});
}

void Loop::on(Client& s, const CreateRoom& m) { create(s, m, true); }
void Loop::on(Client& s, const JoinRoom& m) { join_named(s, m, true); }
void Loop::on(Client& s, const JoinRandom& m) { join_random(s, m, true, {}); }

namespace {

const char* kClusterDown = "the room directory the servers share is unreachable; try again shortly";

// JoinRoom leaves the switch by break and shares the final return, so a value outside the enum is
// reported as a JoinRoom too. Without a default case, the compiler can warn when a new operation
// is not handled here.
Operation operation_of(SeatTicket::Op op) {
    switch (op) {
        case SeatTicket::Op::CreateRoom: return Operation::CreateRoom;
        case SeatTicket::Op::JoinRandom: return Operation::JoinRandom;
        case SeatTicket::Op::Rejoin: return Operation::Rejoin;
        case SeatTicket::Op::JoinRoom: break;
    }
    return Operation::JoinRoom;
}

const char* op_name(SeatTicket::Op op) {
    switch (op) {
        case SeatTicket::Op::CreateRoom: return "create";
        case SeatTicket::Op::JoinRandom: return "random";
        case SeatTicket::Op::Rejoin: return "rejoin";
        case SeatTicket::Op::JoinRoom: break;
    }
    return "join";
}

}  // namespace

// False means nothing was sent and s is unchanged, so the caller picks the fallback: create makes
// the room on this node, while the joins and the rejoin answer with a failure.
bool Loop::redirect(Client& s, SeatTicket t) {
    Cluster* cl = directory_.cluster();
    auto address = cl ? cl->address_of(t.node) : std::nullopt;
    if (!address) return false;
    // The ticket carries the region and version from the sender's Hello; on(UseTicket) compares
    // them with those of the connection that presents it.
    t.region = s.region;
    t.version = s.version;
    info("redirect " + who(s) + " op=" + op_name(t.op) + " node=" + quote(t.node) + " room=" + quote(t.room));
    cl->redirected();
    s.hops = 0;
    out_.send(s, wire::Redirect{*address, cl->issue(std::move(t))});
    return true;
}

// Runs up to twice for one request on this node: the first pass may only choose a loop and move
// the client there, the second makes the room. Validation and clamping work on a copy of the
// options, so repeating them gives the same result.
void Loop::create(Client& s, const CreateRoom& m, bool may_redirect) {
    if (s.room) return fail(s, Operation::CreateRoom, ErrorCode::NotReady, "already in a room");
    if (!name_ok(m.name) || !name_ok(m.nickname) || !name_ok(m.lobby.name))
        return fail(s, Operation::CreateRoom, ErrorCode::InvalidArgument, "a name is too long");
    // Every lobby lists the name as it stands, so it is refused rather than cleaned.
    if (auto fault = text::check_shown_text(m.name))
        return fail(s, Operation::CreateRoom, ErrorCode::InvalidArgument,
                    "the room name " + std::string(text::fault_text(*fault)));
    net::RoomOptions o = m.options;
    // kUseServerGrace itself passes this test; it is a marker and is replaced by the server's
    // value just below. Anything under it is refused.
    if (o.max_players < 0 || o.player_ttl_ms < 0 || o.empty_room_ttl_ms < 0 ||
        o.rejoin_grace_ms < net::RoomOptions::kUseServerGrace)
        return fail(s, Operation::CreateRoom, ErrorCode::InvalidArgument, "negative room option");
    if (o.rejoin_grace_ms == net::RoomOptions::kUseServerGrace) o.rejoin_grace_ms = limits_.rejoin_grace_ms;
    // Zero asks for the largest room allowed. With a limit of 20, a request for 0 or 50 becomes 20
    // and a request for 8 stays 8.
    if (o.max_players == 0 || o.max_players > limits_.max_players_per_room)
        o.max_players = limits_.max_players_per_room;
    // Rooms that outlive everyone must not pile up for days.
    o.player_ttl_ms = std::min(o.player_ttl_ms, limits_.max_ttl_ms);
    o.empty_room_ttl_ms = std::min(o.empty_room_ttl_ms, limits_.max_ttl_ms);
    // This cap comes after the server's own grace was filled in, so max_ttl_ms bounds that default
    // as well.
    o.rejoin_grace_ms = std::min(o.rejoin_grace_ms, limits_.max_ttl_ms);
    if (Cluster* cl = directory_.cluster(); cl && may_redirect) {
        if (!cl->available()) return fail(s, Operation::CreateRoom, ErrorCode::ServerFull, kClusterDown);
        // An early answer from what this node knows, which saves a redirect that would end in the
        // same refusal. The reserve further down is what decides.
        if (!m.name.empty() && directory_.find(room_key(s.region, s.version, m.name)))
            return fail(s, Operation::CreateRoom, ErrorCode::NameTaken, "a room with this name exists");
        // An empty result means the room is made on this node. The same happens when a node is
        // named but redirect does not know its address: the code falls through instead of failing.
        std::string node = cl->node_for_new_room();
        if (!node.empty()) {
            SeatTicket t;
            t.op = SeatTicket::Op::CreateRoom;
            t.node = node;
            t.room = m.name;
            t.nickname = m.nickname;
            t.lobby = m.lobby;
            // The ticket takes the options as already clamped, with the grace resolved to this
            // node's value. The receiving node runs them through its own limits again.
            t.options = o;
            if (redirect(s, std::move(t))) return;
        }
    }
    // The room will live on the loop that makes it: make it on the quietest one. The loop a
    // creator was sent to makes the room, however the others changed meanwhile.
    if (s.placing >= 0) {
        // This is the second pass, on the loop the first one picked. It must not ask for the
        // quietest loop again, or the client could be moved on and on as the loads change.
        drop_booking(s);
    } else if (int quietest = directory_.book_loop(index_); quietest != index_) {
        // placing is what tells the next loop that the choice is made, so it is written before the
        // move. Once moved, the client belongs to another loop's thread, and nothing here touches
        // s afterwards.
        s.placing = quietest;
        moving_ = true;
        out_.move(s, quietest);
        return;
    }
    // A name of our choosing may have been claimed by another node since we last heard of it.
    std::string name;
    RoomEntry e;
    Directory::Reserve outcome = Directory::Reserve::NameTaken;
    // A name given by the client gets one attempt, a generated one up to five. The outcome starts
    // as NameTaken so that the first pass runs, and any other result ends the loop: a full server
    // or an unreachable cluster is not retried.
    for (int attempt = 0; attempt < (m.name.empty() ? 5 : 1) && outcome == Directory::Reserve::NameTaken; ++attempt) {
        name = m.name.empty() ? directory_.fresh_name(s.region, s.version) : m.name;
        // Starts from a blank entry each time, so nothing from a refused attempt is left in the
        // next one.
        e = RoomEntry{};
        e.key = room_key(s.region, s.version, name);
        e.lobby_key = lobby_key(s.region, s.version, m.lobby);
        e.shard = index_;
        e.info = net::RoomInfo{name, 0, o.max_players, o.is_open, o.is_visible};
        outcome = directory_.reserve(e);
    }
    switch (outcome) {
        case Directory::Reserve::NameTaken:
            return fail(s, Operation::CreateRoom, ErrorCode::NameTaken, "a room with this name exists");
        case Directory::Reserve::ServerFull:
            return fail(s, Operation::CreateRoom, ErrorCode::ServerFull,
                        "the server holds as many rooms as it may");
        case Directory::Reserve::ClusterDown:
            return fail(s, Operation::CreateRoom, ErrorCode::ServerFull, kClusterDown);
        case Directory::Reserve::Ok: break;
    }
    // The directory already lists the room at this point, but a joiner sent here by that entry has
    // to wait for this loop's thread, so it cannot arrive before rooms_ holds the room. The key is
    // taken from the reserved entry because joins look rooms_ up by the key the directory gives
    // them.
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

// Narrows the room down step by step: another node, another loop of this node, then rooms_ on this
// loop. Only the loop that holds the room checks whether it is open and has space, since the
// directory's copy may lag behind.
void Loop::join_named(Client& s, const JoinRoom& m, bool may_redirect) {
    if (s.room) return fail(s, Operation::JoinRoom, ErrorCode::NotReady, "already in a room");
    if (!name_ok(m.nickname))
        return fail(s, Operation::JoinRoom, ErrorCode::InvalidArgument, "nickname too long");
    const std::string key = room_key(s.region, s.version, m.name);
    // An empty name is not looked up, and ends as a room that does not exist.
    auto e = m.name.empty() ? std::nullopt : directory_.find(key);
    Cluster* cl = directory_.cluster();
    // An entry's node is empty for a room on this node, so elsewhere is filled in only when the
    // client has to go to another one.
    std::string elsewhere = e ? e->node : std::string();
    // Not listed yet: it may have been made on another node since that node last published.
    if (!e && cl && may_redirect && !m.name.empty())
        if (auto holder = cl->locate(key); holder && *holder != cl->node_id()) elsewhere = *holder;
    if (!elsewhere.empty()) {
        // What this node knows of another node's room may be a moment old: the node that
        // holds it decides whether it is full or closed.
        if (!may_redirect) return fail(s, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
        SeatTicket t;
        t.op = SeatTicket::Op::JoinRoom;
        t.node = elsewhere;
        t.room = m.name;
        t.nickname = m.nickname;
        if (redirect(s, std::move(t))) return;
        return fail(s, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
    }
    if (!e) return fail(s, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
    if (e->shard != index_) {
        // Bounds a chase after a room whose entry keeps pointing to other loops: counting from 0,
        // three moves are made and a fourth is refused.
        if (++s.hops > 3) return fail(s, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
        moving_ = true;
        out_.move(s, e->shard);
        return;
    }
    auto it = rooms_.find(e->key);
    // The room may have closed between the directory lookup on the previous loop and the client's
    // arrival here.
    if (it == rooms_.end()) return fail(s, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
    Room& r = *it->second;
    // Held seats are still members and count towards the limit: a room for 4 with three players
    // connected and one inactive is full.
    if (!r.options.is_open) return fail(s, Operation::JoinRoom, ErrorCode::RoomClosed, "room is closed");
    if (static_cast<int32_t>(r.members.size()) >= r.options.max_players)
        return fail(s, Operation::JoinRoom, ErrorCode::RoomFull, "room is full");
    s.nickname = clean_nickname(m.nickname);
    enter(r, s, false);
}

// preferred is the room named in a seat ticket, empty for a direct request. It is only a wish: if
// that room is gone, closed or full, another room of the same lobby will do.
void Loop::join_random(Client& s, const JoinRandom& m, bool may_redirect, const std::string& preferred) {
    if (s.room) return fail(s, Operation::JoinRandom, ErrorCode::NotReady, "already in a room");
    if (!name_ok(m.nickname))
        return fail(s, Operation::JoinRandom, ErrorCode::InvalidArgument, "nickname too long");
    const std::string lk = lobby_key(s.region, s.version, m.lobby);
    std::optional<RoomEntry> e;
    if (!preferred.empty()) {
        e = directory_.find(room_key(s.region, s.version, preferred));
        // The preferred room counts only if it is on this node and in the lobby asked for.
        if (e && (!e->node.empty() || e->lobby_key != lk)) e.reset();
    }
    if (!e || !e->info.is_open || e->info.player_count >= e->info.max_players) e = directory_.oldest_joinable(lk);
    // What the last heartbeat read may be a moment behind a room just made elsewhere.
    if (!e && may_redirect && directory_.cluster() && directory_.cluster()->refresh())
        e = directory_.oldest_joinable(lk);
    if (e && !e->node.empty()) {
        SeatTicket t;
        t.op = SeatTicket::Op::JoinRandom;
        t.node = e->node;
        // The receiving node gets this room's name as its preferred one and makes its own choice
        // if the room has filled up meanwhile.
        t.room = e->info.name;
        t.nickname = m.nickname;
        t.lobby = m.lobby;
        if (may_redirect && redirect(s, std::move(t))) return;
        // Reached when the client came with a ticket or the node's address is unknown. The room is
        // out of reach, so the request ends in NoMatch.
        e.reset();
    }
    if (e && e->shard != index_) {
        if (++s.hops <= 3) {
            moving_ = true;
            out_.move(s, e->shard);
            return;
        }
        e.reset();
    }
    Room* r = nullptr;
    // The entry's player count may be out of date, so the room itself is asked again before anyone
    // is let in.
    if (e) {
        auto it = rooms_.find(e->key);
        if (it != rooms_.end() && it->second->options.is_open &&
            static_cast<int32_t>(it->second->members.size()) < it->second->options.max_players)
            r = it->second;
    }
    if (!r) {
        // This attempt is over, so the next random join starts with its full number of moves.
        s.hops = 0;
        return fail(s, Operation::JoinRandom, ErrorCode::NoMatch, "no open room with space");
    }
    s.nickname = clean_nickname(m.nickname);
    enter(*r, s, false);
}

// Redeems the ticket, then runs the operation it carries with may_redirect false, so that two
// nodes with different views of the cluster cannot send a client back and forth.
void Loop::on(Client& s, const wire::UseTicket& m) {
    Cluster* cl = directory_.cluster();
    if (!cl) return refuse(s, Kind::UseTicket, Refusal::OutOfState, "this server is not part of a cluster");
    // When the join moves to another loop this same message is handled again there. The grant kept
    // on the client, matched by its seal, lets that second pass go on without redeeming the ticket
    // twice.
    if (!s.grant || s.grant_seal != m.ticket) {
        Redeemed r = cl->redeem(m.ticket);
        if (r.ticket && (r.ticket->region != s.region || r.ticket->version != s.version)) {
            r.error = "the seat ticket is for another region or application version";
            r.ticket.reset();
        }
        if (!r.ticket) {
            error("refuse-ticket " + who(s) + " peer=" + s.peer + " reason=" + quote(r.error));
            // The operation comes from r.op because r.ticket is empty here, also when it was
            // dropped just above for a wrong region or version.
            return fail(s, operation_of(r.op), ErrorCode::InvalidArgument, "seat ticket refused: " + r.error);
        }
        s.grant = std::move(r.ticket);
        s.grant_seal = m.ticket;
    }
    // A copy, because join_random takes t.room by reference and may hand the client, with its
    // grant, to another loop while it runs.
    const SeatTicket t = *s.grant;
    switch (t.op) {
        case SeatTicket::Op::JoinRoom: join_named(s, JoinRoom{t.room, t.nickname}, false); break;
        case SeatTicket::Op::JoinRandom: join_random(s, JoinRandom{t.lobby, t.nickname}, false, t.room); break;
        case SeatTicket::Op::Rejoin: rejoin(s, RejoinRoom{t.room, t.actor, t.token}, false); break;
        case SeatTicket::Op::CreateRoom: {
            CreateRoom c;
            c.name = t.room;
            c.options = t.options;
            c.lobby = t.lobby;
            c.nickname = t.nickname;
            create(s, c, false);
            break;
        }
    }
    // Spent, unless the join goes on on another loop of this node.
    if (!moving_) {
        // Cleared after success and failure alike, so the same ticket sent again has to be
        // redeemed again. After a move the grant must stay, and s is no longer this loop's to
        // change.
        s.grant.reset();
        s.grant_seal.clear();
    }
}

void Loop::on(Client& s, const LeaveRoom& m) {
    if (!s.room) return refuse(s, Kind::LeaveRoom, Refusal::NotInRoom, "LeaveRoom outside a room");
    leave_room(s, m.become_inactive ? Departure::Inactive : Departure::Gone, "left");
    out_.send(s, RoomLeft{});
}

void Loop::on(Client& s, const SetNickname& m) {
    if (!name_ok(m.nickname)) return refuse(s, Kind::SetNickname, Refusal::BadArgument, "nickname too long");
    // Kept on the client even outside a room, though a later create or join replaces it with the
    // nickname in its own message. Inside a room the member's copy is updated too, and the other
    // players are told.
    s.nickname = clean_nickname(m.nickname);
    if (!s.room) return;
    if (Member* me = s.room->member(s.actor)) me->nickname = s.nickname;
    to_room(*s.room, PlayerRenamed{s.actor, s.nickname}, s.actor);
}

void Loop::on(Client& s, const SetMaster& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::SetMaster, Refusal::NotInRoom, "SetMaster outside a room");
    // The target must be connected, as an inactive player could not carry out the master's duties.
    Member* target = r->member(m.actor);
    if (!target || target->inactive)
        return refuse(s, Kind::SetMaster, Refusal::BadArgument,
                      "SetMaster to a player who is not active in the room");
    // This comes before the check of the sender's role, so naming the current master is a silent
    // no-op for anyone.
    if (r->master == m.actor) return;
    // Malicious users may try to take the role, and with it the room's objects: only the master
    // hands it on (a paused master gives its duties to the next player).
    if (r->master != s.actor)
        return refuse(s, Kind::SetMaster, Refusal::NotMaster, "SetMaster by a player who is not the master");
    r->master = m.actor;
    info("master " + who(s) + " set=" + std::to_string(m.actor));
    // Goes to the whole room, the sender included, which learns from it that the change took
    // effect.
    to_room(*r, MasterChanged{m.actor});
}

// An actor may use only the ids of its own block. If kViewsPerActor were 1000, actor 3 would own
// 3001 to 3999: 3000 fails the remainder test and 4000 divides to actor 4. Ids, paths and data
// that break the rules close the client, while refusals that depend on the room's state are
// answered and leave it connected.
void Loop::on(Client& s, const Spawn& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::Spawn, Refusal::NotInRoom, "Spawn outside a room");
    // Malicious users may try to spawn into another player's id block or reuse a live id.
    if (m.view_id <= 0 || m.view_id / kViewsPerActor != s.actor || m.view_id % kViewsPerActor == 0)
        return kick(s, "spawn id " + std::to_string(m.view_id) + " outside the sender's block");
    if (r->object(m.view_id)) return kick(s, "spawn id " + std::to_string(m.view_id) + " is already live");
    if (m.path.empty() || m.path.size() > limits_.max_path_bytes)
        return kick(s, "spawn path empty or too long", m.path);
    std::string why;
    if (m.data.size() > limits_.max_blob_bytes || !wire::check_values(m.data, value_limits_, why))
        return kick(s, "spawn data of view " + std::to_string(m.view_id) + " malformed: " + why, m.data);
    // The first rule that fails sets both the code and the text; refused staying null means the
    // spawn is accepted.
    Refusal code{};
    const char* refused = nullptr;
    if (m.room_owned && r->master != s.actor)
        code = Refusal::NotMaster, refused = "room-owned spawn by a player who is not master";
    // A room object outlives its maker and every master controls it: only what the application
    // declared (its bots), never a second player of the master's.
    else if (m.room_owned && !room_object_allowed(limits_.room_object_templates, m.path))
        code = Refusal::BadArgument, refused = "room-owned spawn of a template that is not a room object";
    else if (r->objects.size() >= limits_.max_objects_per_room)
        code = Refusal::TooManyObjects, refused = "room object limit reached";
    if (refused) {
        // The sender made its copy already; tell it to take it down again.
        refuse(s, Kind::Spawn, code, refused);
        out_.send(s, Destroyed{m.view_id});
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
    // Owner and creator start out equal. TakeOwnership later changes the owner alone, so creator
    // keeps the original value.
    sp.creator = sp.owner;
    sp.rule = m.rule;
    o.slot = r->take_slot();
    // The index is recorded before the push, when the size is still the position the new object
    // will get: with three objects present, it is 3.
    r->object_index[m.view_id] = r->objects.size();
    r->objects.push_back(o);
    // sp refers to the local o, not to the copy in the vector. The sender is left out because it
    // has made its own copy already.
    to_room(*r, sp, s.actor);
}

void Loop::on(Client& s, const Destroy& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::Destroy, Refusal::NotInRoom, "Destroy outside a room");
    // Scene objects (the room's chat, its bot director) belong to every peer's scene; a master
    // that removed one would take it from the room for good, late joiners included.
    if (is_scene_view(m.view_id))
        return refuse(s, Kind::Destroy, Refusal::BadArgument,
                      "scene objects are not destroyed over the network");
    // o points into the objects vector, so it is good only until the erase below; its position and
    // slot are read before that.
    Object* o = r->object(m.view_id);
    if (!o) return;  // already gone: a destroy raced another
    if (!controls(*r, s, o->spawned.owner)) {
        // The sender removed its copy on a stale idea of ownership; give it back.
        refuse(s, Kind::Destroy, Refusal::NotOwner,
               "Destroy of view " + std::to_string(m.view_id) + " by a peer that does not own it");
        out_.send(s, o->spawned);
        return;
    }
    size_t at = static_cast<size_t>(o - r->objects.data());
    r->free_slots.push_back(o->slot);
    r->objects.erase(r->objects.begin() + static_cast<std::ptrdiff_t>(at));
    r->object_index.erase(m.view_id);
    // Erasing moves the later objects down by one, and the index has to follow. With objects at 0
    // to 3 and position 1 erased, 2 becomes 1 and 3 becomes 2. If this were skipped, later lookups
    // would find the wrong object.
    for (auto& [v, i] : r->object_index)
        if (i > at) --i;
    to_room(*r, Destroyed{m.view_id}, s.actor);
}

// Any player in the room may take an object whose rule is Takeover, with no consent from its
// owner. Claims are applied in the order the loop handles them, so of two rival claims the later
// one stands.
void Loop::on(Client& s, const TakeOwnership& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::TakeOwnership, Refusal::NotInRoom, "TakeOwnership outside a room");
    Object* o = r->object(m.view_id);
    if (!o) {
        // The room holds no Object for a scene view, so its owner is reported as the room itself.
        // The sender can correct its copy, and still gets the refusal.
        if (is_scene_view(m.view_id)) out_.send(s, OwnerChanged{m.view_id, kRoomActor});
        return refuse(s, Kind::TakeOwnership, Refusal::NoSuchObject,
                      "TakeOwnership of a view the room does not hold");
    }
    if (o->spawned.rule != net::OwnershipRule::Takeover) {
        refuse(s, Kind::TakeOwnership, Refusal::TakeoverDenied,
               "TakeOwnership of view " + std::to_string(m.view_id) + ", whose template fixes its owner");
        // Tells the sender who the owner really is, in case it already marked the object as its
        // own.
        out_.send(s, OwnerChanged{o->spawned.view_id, o->spawned.owner});
        return;
    }
    o->spawned.owner = s.actor;
    // The sender is included: this message is its confirmation.
    to_room(*r, OwnerChanged{o->spawned.view_id, o->spawned.owner});
}

// Works in two passes. All payloads are checked before any is relayed, so a malformed update at
// the end of a message closes the sender without the earlier ones having gone out.
void Loop::on(Client& s, const Streams& m) {
    Room* r = s.room;
    if (!r) return;  // a send tick racing a leave
    if (m.updates.size() > limits_.max_updates_per_message)
        return kick(s, "Streams of " + std::to_string(m.updates.size()) + " updates");
    std::string why;
    for (const ViewUpdate& u : m.updates) {
        if (u.payload.size() > limits_.max_blob_bytes || !wire::check_segments(u.payload, value_limits_, why))
            return kick(s, "stream update of view " + std::to_string(u.view_id) + " malformed: " + why,
                        u.payload);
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
            // Scene views are not spawned, so they get their slot the first time an update names
            // them and keep it from then on. take_slot runs only for a fresh entry.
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
            // The pointer goes into m.updates, which outlives the loop, so the view id can still
            // be read for the Error below.
            if (!first_refused) first_refused = &u;
            ++refused;
            continue;
        }
        out_.relay(*r, s.actor, slot, u.view_id, u.payload);
    }
    if (first_refused) {
        const int32_t v = first_refused->view_id;
        // With five updates refused, one is named in the Error, four are added to the dropped
        // count, and the text says "and 4 more".
        if (refused > 1) counters_.add(counters_.dropped, refused - 1);
        // The code describes the first refused update only; the others may have failed for the
        // other reason.
        refuse(s, Kind::Streams, r->object(v) || is_scene_view(v) ? Refusal::NotOwner : Refusal::NoSuchObject,
               "stream of view " + std::to_string(v) +
                   (refused > 1 ? " and " + std::to_string(refused - 1) + " more" : std::string()) +
                   " by a peer that does not own it");
    }
}

// Passes the call to the master alone or to everyone but the sender. The room keeps nothing of it
// here, so players who join later do not get it from this method.
void Loop::on(Client& s, const Call& m) {
    Room* r = s.room;
    if (!r) return refuse(s, Kind::Call, Refusal::NotInRoom, "Call outside a room");
    if (m.name.empty() || !name_ok(m.name)) return kick(s, "call name empty or too long", m.name);
    std::string why;
    if (m.args.size() > limits_.max_blob_bytes || !wire::check_values(m.args, value_limits_, why))
        return kick(s, "arguments of call " + quote(m.name) + " malformed: " + why, m.args);
    if (!is_scene_view(m.view_id) && !r->object(m.view_id))
        return refuse(s, Kind::Call, Refusal::NoSuchObject, "Call on a view the room does not hold");
    // The sender's identity comes from the connection, never from the message.
    CallReceived out{m.view_id, s.actor, m.name, m.args};
    if (m.target == net::CallTarget::Master) {
        // Nothing is sent, and no error returned, when the room has no master, the master is
        // inactive or the sender is the master. The inactive check must come before client is
        // used, since a held seat has no live connection behind it.
        if (Member* master = r->member(r->master); master && master->actor != s.actor && !master->inactive)
            out_.send(*master->client, out);
    } else {
        to_room(*r, out, s.actor);
    }
}

// The seat is held for the player time-to-live, as with a LeaveRoom that asks to stay inactive.
// lobby_members_ holds plain pointers, so the client has to be out of it before it goes away.
void Loop::on(Client& s, const Goodbye&) {
    leave_room(s, Departure::Inactive, "goodbye");
    leave_lobby_set(s);
    out_.close(s, DisconnectCause::ClientDisconnect, "goodbye");
    s.closed = true;
}

bool Loop::wrong_token(Client& s) {
    // Malicious users may try to guess a seat's token: each wrong one weighs as much as an
    // eighth of a burst of refused messages, so a run of guesses is closed as a flood while an
    // honest client with one stale token is far from it.
    s.refused_msgs += limits_.max_message_burst / 8;
    // With a burst of 80 each wrong token adds 10. Starting from 0 and with nothing drained in
    // between, the eighth reaches 80 and is still allowed; the ninth closes the client.
    if (s.refused_msgs > limits_.max_message_burst) {
        kick(s, "flood: too many wrong seat tokens");
        return false;
    }
    return true;
}

void Loop::on(Client& s, const RejoinRoom& m) { rejoin(s, m, true); }

// Finds the seat's node and loop as join_named does, then checks that the seat exists, that it has
// not expired and that the token matches, in that order.
void Loop::rejoin(Client& s, const RejoinRoom& m, bool may_redirect) {
    const auto refused = [&](ErrorCode code, std::string message) {
        counters_.add(counters_.rejoins_refused);
        fail(s, Operation::Rejoin, code, std::move(message));
    };
    if (s.room) return refused(ErrorCode::NotReady, "already in a room");
    if (!name_ok(m.room)) return refused(ErrorCode::InvalidArgument, "room name too long");
    const std::string key = room_key(s.region, s.version, m.room);
    auto e = m.room.empty() ? std::nullopt : directory_.find(key);
    // In a cluster the seat may be on another node (a reconnect that came through another
    // node than the one holding the room): the player is sent on there with its token.
    if (Cluster* cl = directory_.cluster(); cl && !m.room.empty() && (!e || !e->node.empty())) {
        // An entry on another node names its holder directly; a room not listed at all is asked
        // for through locate. A room listed on this node skips this whole block.
        std::string holder = e ? e->node : cl->locate(key).value_or("");
        if (!holder.empty() && holder != cl->node_id()) {
            if (!may_redirect) return refused(ErrorCode::NoSuchRoom, "no such room");
            SeatTicket t;
            t.op = SeatTicket::Op::Rejoin;
            t.node = holder;
            t.room = m.room;
            t.actor = m.actor;
            t.token = m.token;
            if (redirect(s, std::move(t))) return;
            return refused(ErrorCode::NoSuchRoom, "no such room");
        }
        // The entry points away from this node, yet no other node turned out to hold the room, so
        // it is of no use for a local lookup.
        if (e && !e->node.empty()) e.reset();
    }
    if (!e) return refused(ErrorCode::NoSuchRoom, "no such room");
    if (e->shard != index_) {
        if (++s.hops > 3) return refused(ErrorCode::NoSuchRoom, "no such room");
        moving_ = true;
        out_.move(s, e->shard);
        return;
    }
    // The client has reached the loop that should hold the room, so the count of moves starts over
    // for its next request.
    s.hops = 0;
    auto it = rooms_.find(e->key);
    if (it == rooms_.end()) return refused(ErrorCode::NoSuchRoom, "no such room");
    Room& r = *it->second;
    Member* seat = r.member(m.actor);
    if (!seat) return refused(ErrorCode::NoSuchRoom, "no such seat");
    // The clock decides a rejoin racing the end of its seat: at the deadline the seat is gone,
    // whether or not the tick that removes it has run yet.
    if (seat->inactive && now_ >= seat->inactive_until) {
        // Removing the member ends the use of seat, and perhaps of the room, so neither is touched
        // after this call.
        remove_member(r, m.actor, Departure::Gone, "seat expired");
        return refused(ErrorCode::NoSuchRoom, "seat expired");
    }
    // A seat still marked active gets this far too: a player may reconnect before the loss of its
    // old connection has been noticed, and the token is what proves the seat is its own.
    if (!same_token(m.token, seat->token)) {
        // Counted here directly because refused() also sends a failure, and a client that
        // wrong_token has just closed should get no further answer.
        counters_.add(counters_.rejoins_refused);
        if (!wrong_token(s)) return;
        return fail(s, Operation::Rejoin, ErrorCode::InvalidArgument, "wrong token");
    }
    take_seat(r, *seat, s);
}

void Loop::on(Client& s, const wire::Ping& m) { out_.send(s, wire::Pong{m.nonce}); }

void Loop::on(Client& s, const wire::KeepAlive& m) {
    // A negative timeout becomes 0 and one above the limit becomes the limit. std::clamp needs its
    // lower bound not to exceed the upper, so max_keepalive_ms must not be negative.
    s.keepalive_ms = std::clamp(m.timeout_ms, 0, limits_.max_keepalive_ms);
}

}  // namespace quellmir::platform::room
