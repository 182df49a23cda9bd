/*
 * Keeps the authoritative state of a multiplayer server and relays between its clients, with time
 * and transport supplied from outside. A message passes the rate, size and Hello checks in
 * on_message, is dispatched by type to a handle overload, and its results go out through the sink.
 * Clients name their room by key and rooms hold their members, so entering and leaving must update
 * both sides, which enter and leave_room do. Room changes only mark lobbies as dirty; advance,
 * which must be called regularly, refills message allowances, expires seats and empty rooms, and
 * then sends the new room lists.
 */
#include "platform/net/server_core.h"

#include <algorithm>
#include <cmath>

#include "platform/log/log.h"
#include "platform/text/shown_text.h"

namespace quellmir::platform::net {

using namespace msg;

// ---------------------------------------------------------------------------------------------
// [SECTION] State

namespace {

// One seat in a room. It can outlive its connection: an inactive seat has no client to deliver to,
// yet still counts towards the room's player limit until inactive_until passes on the server's own
// clock.
struct Member {
    int32_t actor = 0;
    ServerCore::ClientId client = 0;  // 0 while inactive
    std::string nickname;
    bool inactive = false;
    double inactive_until = 0;
};

// A room and what is needed to bring a late joiner up to date. Member and object pointers handed
// out below point into vectors, so they must not be kept across an insertion or removal.
struct Room {
    std::string key;  // region, version and name: the namespace of room names
    std::string name;
    std::string region, version;
    TypedLobby lobby;
    RoomOptions options;
    uint64_t seq = 0;             // creation order
    std::vector<Member> members;  // by actor number
    // Numbers start at 1, leaving 0 free to mean nobody, and are not reused within a room. View
    // ids are derived from them, so a newcomer cannot collide with objects a departed player left
    // behind.
    int32_t next_actor = 1;
    // 0 while the room has no active player; the next one to enter then takes the role.
    int32_t master = 0;
    // Entries follow changes of owner and creator, but not streams: a replayed spawn carries the
    // position it was made with.
    std::vector<Spawned> objects;  // the event cache: live spawns in creation order
    // Server time at which the last member left, or -1 while the room is not waiting to be closed.
    double empty_since = -1;

    Member* member(int32_t actor) {
        for (auto& m : members)
            if (m.actor == actor) return &m;
        return nullptr;
    }
    Spawned* object(int32_t id) {
        for (auto& o : objects)
            if (o.view_id == id) return &o;
        return nullptr;
    }
    RoomInfo info() const {
        return RoomInfo{name, static_cast<int32_t>(members.size()), options.max_players, options.is_open,
                        options.is_visible};
    }
};

// One connection, known from on_connect on, though it can do nothing before its Hello is accepted.
// The room is held by key rather than by pointer, so a room that has been erased is simply not
// found.
struct Client {
    ServerCore::ClientId id = 0;
    bool hello = false;
    std::string region, version;
    bool in_lobby = false;
    TypedLobby lobby;
    std::string room;  // key, "" when in none
    int32_t actor = 0;
    std::string nickname;
    // Message allowance: one is spent per message and advance refills it, up to the burst limit.
    double tokens = 0;
};

// Builds the map key that lets the same room name exist once per region and version: region eu,
// version 1.2 and name arena give those three parts in that order, joined by newlines.
std::string room_key(const std::string& region, const std::string& version, const std::string& name) {
    return region + '\n' + version + '\n' + name;
}
// The lobby type is part of the key, so two lobbies with the same name but different types have
// separate lists.
std::string lobby_key(const std::string& region, const std::string& version, const TypedLobby& l) {
    return region + '\n' + version + '\n' + std::to_string(static_cast<int>(l.type)) + '\n' + l.name;
}

// Counts only the parts of a message whose length the sender chooses, for the size limit in
// on_message. Types that fall through to the last branch count as 0, so a new message with a
// string or payload needs its own branch here to be limited.
size_t variable_size(const ClientMessage& m) {
    return std::visit(
        [](const auto& x) -> size_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Hello>)
                return x.app_id.size() + x.app_version.size() + x.region.size();
            else if constexpr (std::is_same_v<T, JoinLobby>)
                return x.lobby.name.size();
            else if constexpr (std::is_same_v<T, CreateRoom>)
                return x.name.size() + x.lobby.name.size() + x.nickname.size();
            else if constexpr (std::is_same_v<T, JoinRoom>)
                return x.name.size() + x.nickname.size();
            else if constexpr (std::is_same_v<T, JoinRandom>)
                return x.lobby.name.size() + x.nickname.size();
            else if constexpr (std::is_same_v<T, SetNickname>)
                return x.nickname.size();
            else if constexpr (std::is_same_v<T, Spawn>)
                return x.path.size() + x.data.size();
            else if constexpr (std::is_same_v<T, Streams>) {
                size_t n = 0;
                // The fixed amount per update makes the number of updates count as well: 100
                // updates with empty payloads still measure 800 bytes.
                for (auto& u : x.updates) n += u.payload.size() + 8;
                return n;
            } else if constexpr (std::is_same_v<T, Call>)
                return x.name.size() + x.args.size();
            else
                return 0;
        },
        m);
}

}  // namespace

// The table is indexed by the variant's position, so its order must follow the order of the
// alternatives in ClientMessage.
std::string_view msg::name_of(const ClientMessage& m) {
    static constexpr std::string_view kNames[] = {"Hello",     "JoinLobby",  "LeaveLobby", "CreateRoom",
                                                  "JoinRoom",  "JoinRandom", "LeaveRoom",  "SetNickname",
                                                  "SetMaster", "Spawn",      "Destroy",    "TakeOwnership",
                                                  "Streams",   "Call",       "Goodbye"};
    return kNames[m.index()];
}

// As above, the order here must follow the alternatives of ServerMessage.
std::string_view msg::name_of(const ServerMessage& m) {
    static constexpr std::string_view kNames[] = {
        "Welcome",         "Closed",    "LobbyJoined",   "LobbyLeft",  "RoomList",      "RoomJoined",
        "OperationFailed", "RoomLeft",  "PlayerEntered", "PlayerLeft", "PlayerRenamed", "MasterChanged",
        "Spawned",         "Destroyed", "OwnerChanged",  "Streams",    "CallReceived"};
    return kNames[m.index()];
}

// Holds the state and the handlers behind ServerCore. Clients and rooms live in std::map, so a
// reference to one stays valid while others are added or removed, and ends when that entry itself
// is erased.
struct ServerCore::Impl {
    ServerCore& core;
    Sink& sink;
    std::map<ClientId, Client> clients;
    std::map<std::string, Room> rooms;
    // Lobby keys whose room list changed since the last flush; a set, so many changes to one lobby
    // cost one list per client.
    std::set<std::string> dirty_lobbies;
    uint64_t room_seq = 0;
    uint64_t unnamed = 0;

    // Only stores the references. The configuration must not be read here, because the core is
    // still being constructed at this point; cfg() reads it later, on use.
    Impl(ServerCore& c, Sink& s) : core(c), sink(s) {}
    const ServerConfig& cfg() const { return core.config_; }

    // ---- output helpers -------------------------------------------------------------------

    void to_room(Room& r, const ServerMessage& m, int32_t except_actor = -1) {
        // Inactive members are skipped because they have no connection. The sink must not change
        // this room's members while the loop runs.
        for (auto& mem : r.members)
            if (!mem.inactive && mem.actor != except_actor) sink.deliver(mem.client, m);
    }

    // The mildest answer to a bad request: it is counted and logged, but the client stays and is
    // not told. Handlers that need the client to correct its copy send that message themselves;
    // fail is for operations whose caller awaits a result.
    void reject(const Client& c, std::string_view what) {
        ++core.rejected_;
        log::debug("server: client " + std::to_string(c.id) + ": " + std::string(what));
    }

    // Drops a misbehaving client with a reason; its player leaves for good.
    void kick(Client& c, const std::string& reason, std::string_view sample = {}) {
        ++core.rejected_;
        log::error("server: dropping client " + std::to_string(c.id) + ": " + reason +
                   (sample.empty() ? std::string() : " (" + log::sample(sample) + ")"));
        // The id is copied first because erasing the entry ends the reference c. leave_room has to
        // come before the erase, since it still reads and clears the client's room. Callers must
        // return without touching c again.
        ClientId id = c.id;
        leave_room(c, false);
        clients.erase(id);
        sink.close(id, DisconnectCause::Kicked, reason);
    }

    void mark_lobby(const Room& r) { dirty_lobbies.insert(lobby_key(r.region, r.version, r.lobby)); }

    // Lists visible rooms even when they are closed or full, since RoomInfo carries those facts.
    // It scans every room, once per receiving client.
    std::vector<RoomInfo> list_for(const std::string& key) const {
        std::vector<const Room*> found;
        for (auto& [k, r] : rooms)
            if (r.options.is_visible && lobby_key(r.region, r.version, r.lobby) == key) found.push_back(&r);
        // The map is ordered by key, so creation order has to be restored by sequence number.
        std::sort(found.begin(), found.end(), [](const Room* a, const Room* b) { return a->seq < b->seq; });
        std::vector<RoomInfo> out;
        out.reserve(found.size());
        for (const Room* r : found) out.push_back(r->info());
        return out;
    }

    void send_list(const Client& c) {
        sink.deliver(c.id, RoomList{list_for(lobby_key(c.region, c.version, c.lobby))});
    }

    // Sends one fresh list to each client sitting in a changed lobby. Called at the end of
    // advance, so ten joins between two ticks lead to a single list.
    void flush_lobbies() {
        if (dirty_lobbies.empty()) return;
        // The set is taken out whole and then cleared explicitly, because a moved-from set is not
        // guaranteed to be empty.
        auto dirty = std::move(dirty_lobbies);
        dirty_lobbies.clear();
        for (auto& [id, c] : clients)
            if (c.in_lobby && dirty.count(lobby_key(c.region, c.version, c.lobby))) send_list(c);
    }

    // ---- rooms ------------------------------------------------------------------------------

    Room* room_of(const Client& c) {
        if (c.room.empty()) return nullptr;
        auto it = rooms.find(c.room);
        return it == rooms.end() ? nullptr : &it->second;
    }

    // Gives the role to the active player with the lowest number: with 1 inactive and 3 and 5
    // active, 3 becomes master. With nobody active the master becomes 0 and no message is sent, as
    // there is no one to receive it.
    void pick_master(Room& r) {
        int32_t best = 0;
        for (auto& m : r.members)
            if (!m.inactive && (best == 0 || m.actor < best)) best = m.actor;
        if (best == r.master) return;
        r.master = best;
        if (best != 0) to_room(r, MasterChanged{best});
    }

    // The common end of creating, joining and random matching. Callers have already checked that
    // the client is in no room and that there is space, and have set c.nickname, which is copied
    // into the seat here.
    void enter(Room& r, Client& c, bool created) {
        Member m;
        m.actor = r.next_actor++;
        m.client = c.id;
        m.nickname = c.nickname;
        r.members.push_back(m);
        r.empty_since = -1;
        c.room = r.key;
        c.actor = m.actor;
        // Entering a room ends the lobby membership without a LobbyLeft message, and stops the
        // list updates.
        c.in_lobby = false;
        bool no_master = r.master == 0;
        if (no_master) r.master = m.actor;

        RoomJoined j;
        j.room = r.info();
        j.options = r.options;
        j.created = created;
        j.local_actor = m.actor;
        j.master = r.master;
        for (auto& p : r.members) j.players.push_back(PlayerRecord{p.actor, p.nickname, p.inactive});
        // RoomJoined goes out before the replay, so the newcomer knows its own number, the master
        // and the players before objects that refer to them arrive.
        sink.deliver(c.id, std::move(j));
        // Late joiners replay every live spawn, in the order the room made them.
        for (auto& o : r.objects) sink.deliver(c.id, o);
        // The newcomer is left out here, since the player list in its RoomJoined already includes
        // it.
        to_room(r, PlayerEntered{PlayerRecord{m.actor, m.nickname, false}}, m.actor);
        if (no_master) to_room(r, MasterChanged{r.master}, m.actor);
        mark_lobby(r);
    }

    // Takes a player out of its room: for good, or as inactive when the room keeps them.
    void remove_member(Room& r, int32_t actor, bool keep_inactive) {
        // This may erase the room itself when the last member goes, so callers must not use r
        // afterwards.
        Member* m = r.member(actor);
        if (!m) return;
        // Without a player time-to-live the seat is given up at once, even when the caller asked
        // to keep it.
        if (keep_inactive && r.options.player_ttl_ms > 0) {
            // Marked inactive before the notice is sent, so the leaver does not receive it. With a
            // time-to-live of 30000 ms at server time 100, the seat runs out at 130. Its objects
            // stay as they are until then.
            m->inactive = true;
            m->client = 0;
            m->inactive_until = core.now_ + r.options.player_ttl_ms / 1000.0;
            to_room(r, PlayerLeft{actor, true});
            if (r.master == actor) pick_master(r);
            mark_lobby(r);
            return;
        }
        // The seat goes before the objects are handled: the notices below then skip the leaver,
        // and the creator lookup cannot find it.
        r.members.erase(std::remove_if(r.members.begin(), r.members.end(),
                                       [&](const Member& x) { return x.actor == actor; }),
                        r.members.end());
        // The leaver's objects: gone with it, or handed to the room.
        std::vector<Spawned> keep;
        for (auto& o : r.objects) {
            // Cleanup goes by creator, not owner: an object made by player 2 and taken over by
            // player 3 disappears when 2 leaves, and survives when 3 leaves.
            if (o.creator == actor && r.options.cleanup_on_leave) {
                to_room(r, Destroyed{o.view_id});
                continue;
            }
            // A departed player's number must not remain as creator, or a later change would try
            // to hand the object back to it.
            if (o.creator == actor) o.creator = kRoomActor;
            // If player 3 took an object from player 2 and leaves, it returns to 2, even when 2 is
            // only inactive. If 3 made it too, the creator was just set to the room, so the room
            // becomes its owner.
            if (o.owner == actor) {
                // An object taken over by the leaver goes back to its creator while that one stays.
                o.owner = (o.creator != kRoomActor && r.member(o.creator)) ? o.creator : kRoomActor;
                to_room(r, OwnerChanged{o.view_id, o.owner});
            }
            // Kept objects stay in creation order, which the replay for late joiners relies on.
            keep.push_back(std::move(o));
        }
        r.objects = std::move(keep);
        to_room(r, PlayerLeft{actor, false});
        if (r.master == actor) pick_master(r);
        mark_lobby(r);
        if (r.members.empty()) {
            if (r.options.empty_room_ttl_ms <= 0)
                close_room(r.key);
            else
                r.empty_since = core.now_;
        }
    }

    // The key may be a reference to the string inside the room being closed, so it must not be
    // read after the erase. The lobby is marked first for the same reason: its key is built from
    // the room's fields.
    void close_room(const std::string& key) {
        auto it = rooms.find(key);
        if (it == rooms.end()) return;
        mark_lobby(it->second);
        rooms.erase(it);
    }

    // Clears the client's side before the room's, and works on a copy of the number. A client in
    // no room passes through without effect.
    void leave_room(Client& c, bool keep_inactive) {
        Room* r = room_of(c);
        c.room.clear();
        int32_t actor = c.actor;
        c.actor = 0;
        if (r) remove_member(*r, actor, keep_inactive);
    }

    // ---- operations -------------------------------------------------------------------------

    bool name_ok(const std::string& s) const { return s.size() <= cfg().max_name_bytes; }
    // Every other player sees the nickname: what would break a chat line or the text around
    // it goes; the rest is cut at a character.
    std::string clean_nickname(const std::string& n) const { return text::clean_shown_text(n, cfg().max_name_bytes); }

    void fail(const Client& c, Operation op, ErrorCode code, std::string message) {
        sink.deliver(c.id, OperationFailed{op, code, std::move(message)});
    }

    void handle(Client& c, const Hello&) { kick(c, "a second Hello on one connection"); }

    void handle(Client& c, const JoinLobby& m) {
        if (!c.room.empty())
            return fail(c, Operation::JoinLobby, ErrorCode::NotReady, "leave the room first");
        if (!name_ok(m.lobby.name))
            return fail(c, Operation::JoinLobby, ErrorCode::InvalidArgument, "lobby name too long");
        c.in_lobby = true;
        c.lobby = m.lobby;
        sink.deliver(c.id, LobbyJoined{m.lobby});
        send_list(c);
    }

    // Leaving when not in a lobby is ignored, with no reply.
    void handle(Client& c, const LeaveLobby&) {
        if (!c.in_lobby) return;
        c.in_lobby = false;
        sink.deliver(c.id, LobbyLeft{});
    }

    void handle(Client& c, const CreateRoom& m) {
        if (!c.room.empty()) return fail(c, Operation::CreateRoom, ErrorCode::NotReady, "already in a room");
        if (!name_ok(m.name) || !name_ok(m.nickname) || !name_ok(m.lobby.name))
            return fail(c, Operation::CreateRoom, ErrorCode::InvalidArgument, "a name is too long");
        // Every lobby lists the name as it stands, so it is refused rather than cleaned.
        if (auto fault = text::check_shown_text(m.name))
            return fail(c, Operation::CreateRoom, ErrorCode::InvalidArgument,
                        "the room name " + std::string(text::fault_text(*fault)));
        RoomOptions o = m.options;
        if (o.max_players < 0 || o.player_ttl_ms < 0 || o.empty_room_ttl_ms < 0)
            return fail(c, Operation::CreateRoom, ErrorCode::InvalidArgument, "negative room option");
        // 0 asks for the server's maximum and larger requests are cut to it: with a limit of 16,
        // both 0 and 40 become 16, while 4 stays 4.
        if (o.max_players == 0 || o.max_players > cfg().max_players_per_room)
            o.max_players = cfg().max_players_per_room;
        if (rooms.size() >= cfg().max_rooms)
            return fail(c, Operation::CreateRoom, ErrorCode::ServerFull,
                        "the server holds as many rooms as it may");
        std::string name = m.name;
        if (name.empty()) {
            // The counter is shared by all regions and versions and only moves forward; the loop
            // skips numbers that a player has already used as a room name.
            do name = "room-" + std::to_string(++unnamed);
            while (rooms.count(room_key(c.region, c.version, name)));
        }
        std::string key = room_key(c.region, c.version, name);
        if (rooms.count(key))
            return fail(c, Operation::CreateRoom, ErrorCode::NameTaken, "a room with this name exists");
        // This inserts the room, so every check that can refuse the request has to come before it;
        // otherwise a room without members would be left behind.
        Room& r = rooms[key];
        r.key = key;
        r.name = name;
        r.region = c.region;
        r.version = c.version;
        r.lobby = m.lobby;
        r.options = o;
        r.seq = ++room_seq;
        c.nickname = clean_nickname(m.nickname);
        enter(r, c, true);
    }

    ErrorCode can_join(const Room& r) const {
        if (!r.options.is_open) return ErrorCode::RoomClosed;
        // Inactive members count too: their seats stay taken until they expire.
        if (static_cast<int32_t>(r.members.size()) >= r.options.max_players) return ErrorCode::RoomFull;
        return ErrorCode::Ok;
    }

    void handle(Client& c, const JoinRoom& m) {
        if (!c.room.empty()) return fail(c, Operation::JoinRoom, ErrorCode::NotReady, "already in a room");
        if (!name_ok(m.nickname))
            return fail(c, Operation::JoinRoom, ErrorCode::InvalidArgument, "nickname too long");
        auto it = rooms.find(room_key(c.region, c.version, m.name));
        if (m.name.empty() || it == rooms.end())
            return fail(c, Operation::JoinRoom, ErrorCode::NoSuchRoom, "room does not exist");
        ErrorCode why = can_join(it->second);
        if (why == ErrorCode::RoomClosed) return fail(c, Operation::JoinRoom, why, "room is closed");
        if (why == ErrorCode::RoomFull) return fail(c, Operation::JoinRoom, why, "room is full");
        c.nickname = clean_nickname(m.nickname);
        enter(it->second, c, false);
    }

    void handle(Client& c, const JoinRandom& m) {
        if (!c.room.empty()) return fail(c, Operation::JoinRandom, ErrorCode::NotReady, "already in a room");
        if (!name_ok(m.nickname))
            return fail(c, Operation::JoinRandom, ErrorCode::InvalidArgument, "nickname too long");
        // The oldest open room with space, so rooms fill up before new ones are made.
        Room* best = nullptr;
        // With room 4 at three of four players and room 9 at one of four, the newcomer goes to
        // room 4. Full, closed and hidden rooms are passed over.
        for (auto& [k, r] : rooms)
            if (r.region == c.region && r.version == c.version && r.lobby == m.lobby &&
                r.options.is_visible && can_join(r) == ErrorCode::Ok && (!best || r.seq < best->seq))
                best = &r;
        if (!best) return fail(c, Operation::JoinRandom, ErrorCode::NoMatch, "no open room with space");
        c.nickname = clean_nickname(m.nickname);
        enter(*best, c, false);
    }

    void handle(Client& c, const LeaveRoom& m) {
        if (c.room.empty()) return reject(c, "LeaveRoom outside a room");
        // The notices to the others go out first; RoomLeft then tells the sender that it is free
        // to join another room.
        leave_room(c, m.become_inactive);
        sink.deliver(c.id, RoomLeft{});
    }

    void handle(Client& c, const SetNickname& m) {
        if (!name_ok(m.nickname)) return reject(c, "nickname too long");
        c.nickname = clean_nickname(m.nickname);
        Room* r = room_of(c);
        if (!r) return;
        // The name is kept twice: the client's copy serves its next room, the member's copy is
        // what late joiners are shown.
        if (Member* me = r->member(c.actor)) me->nickname = c.nickname;
        to_room(*r, PlayerRenamed{c.actor, c.nickname}, c.actor);
    }

    void handle(Client& c, const SetMaster& m) {
        Room* r = room_of(c);
        if (!r) return reject(c, "SetMaster outside a room");
        Member* target = r->member(m.actor);
        if (!target || target->inactive)
            return reject(c, "SetMaster to a player who is not active in the room");
        // Asking for the master already in place is harmless, so it is not counted as a rejection,
        // whoever sends it.
        if (r->master == m.actor) return;
        // Malicious users may try to take the role, and with it the room's objects: only the
        // master hands it on (a paused master gives its duties to the next player).
        if (r->master != c.actor) return reject(c, "SetMaster by a player who is not the master");
        r->master = m.actor;
        to_room(*r, MasterChanged{m.actor});
    }

    // Who may act for an object: its owner, or the master for room objects.
    bool controls(const Room& r, const Client& c, int32_t owner) const {
        // Room objects follow the role rather than a person, so control passes to a new master
        // without touching the objects. With no master the value is 0, which matches no player.
        return owner == kRoomActor ? r.master == c.actor : owner == c.actor;
    }

    // Bad ids and paths end the connection, while refusals that depend on the room's state only
    // undo the spawn: a well-behaved client can run into those, for example when it has just lost
    // the master role.
    void handle(Client& c, const Spawn& m) {
        Room* r = room_of(c);
        if (!r) return reject(c, "Spawn outside a room");
        // Malicious users may try to spawn into another player's id block or reuse a live id.
        if (m.view_id / kViewsPerActor != c.actor || m.view_id % kViewsPerActor == 0 || m.view_id <= 0)
            return kick(c, "spawn id " + std::to_string(m.view_id) + " outside the sender's block");
        if (r->object(m.view_id))
            return kick(c, "spawn id " + std::to_string(m.view_id) + " is already live");
        if (m.path.empty() || m.path.size() > cfg().max_path_bytes)
            return kick(c, "spawn path empty or too long", m.path);
        const char* refused = nullptr;
        if (m.room_owned && r->master != c.actor) refused = "room-owned spawn by a player who is not master";
        // A room object outlives its maker and every master controls it: only what the
        // application declared (its bots), never a second player of the master's.
        else if (m.room_owned && !room_object_allowed(cfg().room_object_templates, m.path))
            refused = "room-owned spawn of a template that is not a room object";
        else if (r->objects.size() >= cfg().max_objects_per_room) refused = "room object limit reached";
        if (refused) {
            // The sender made its copy already; tell it to take it down again.
            reject(c, refused);
            sink.deliver(c.id, Destroyed{m.view_id});
            return;
        }
        Spawned s;
        s.view_id = m.view_id;
        s.path = m.path;
        s.position = m.position;
        s.rotation = m.rotation;
        s.group = m.group;
        s.data = m.data;
        s.owner = m.room_owned ? kRoomActor : c.actor;
        // The creator starts equal to the owner, so a room-owned object has the room as creator
        // and is not removed when the master who made it leaves.
        s.creator = s.owner;
        s.rule = m.rule;
        r->objects.push_back(s);
        // The sender is left out because it has already made its own copy.
        to_room(*r, s, c.actor);
    }

    void handle(Client& c, const Destroy& m) {
        Room* r = room_of(c);
        if (!r) return reject(c, "Destroy outside a room");
        // Scene objects (the room's chat, its bot director) belong to every peer's scene; a
        // master that removed one would take it from the room for good, late joiners included.
        if (m.view_id >= 1 && m.view_id <= kMaxSceneViewId)
            return reject(c, "scene objects are not destroyed over the network");
        Spawned* o = r->object(m.view_id);
        if (!o) return;  // already gone: a destroy raced another
        if (!controls(*r, c, o->owner)) {
            // The sender removed its copy on a stale idea of ownership; give it back.
            reject(c, "Destroy of view " + std::to_string(m.view_id) + " by a peer that does not own it");
            sink.deliver(c.id, *o);
            return;
        }
        // The pointer is turned into an index for the erase, which shifts the rest and so
        // preserves creation order; swapping with the last element would not. After this o no
        // longer refers to the destroyed object.
        r->objects.erase(r->objects.begin() + (o - r->objects.data()));
        to_room(*r, Destroyed{m.view_id}, c.actor);
    }

    void handle(Client& c, const TakeOwnership& m) {
        Room* r = room_of(c);
        if (!r) return reject(c, "TakeOwnership outside a room");
        Spawned* o = r->object(m.view_id);
        if (!o) {
            // The sender may already show itself as the owner, so it is told that the scene object
            // still belongs to the room.
            if (m.view_id >= 1 && m.view_id <= kMaxSceneViewId)
                sink.deliver(c.id, OwnerChanged{m.view_id, kRoomActor});
            return reject(c, "TakeOwnership of a view the room does not hold");
        }
        if (o->rule != OwnershipRule::Takeover) {
            reject(c,
                   "TakeOwnership of view " + std::to_string(m.view_id) + ", whose template fixes its owner");
            sink.deliver(c.id, OwnerChanged{o->view_id, o->owner});
            return;
        }
        // Any member may take such an object, from another player or from the room. The creator is
        // left unchanged, as remove_member needs it later. Everyone is told, the sender included,
        // so requests that cross end with the same owner on every peer: the last one handled.
        o->owner = c.actor;
        to_room(*r, OwnerChanged{o->view_id, o->owner});
    }

    // Passes on the updates the sender is entitled to make and drops the others one by one, so one
    // stale view does not cost the rest of the batch. Nothing is stored on the server.
    void handle(Client& c, const Streams& m) {
        Room* r = room_of(c);
        if (!r) return;  // a send tick racing a leave
        Streams out;
        for (auto& u : m.updates) {
            bool ok;
            if (u.view_id >= 1 && u.view_id <= kMaxSceneViewId)
                ok = r->master == c.actor;
            else if (Spawned* o = r->object(u.view_id))
                ok = controls(*r, c, o->owner);
            else
                ok = false;
            if (!ok) {
                reject(c, "stream of view " + std::to_string(u.view_id) + " by a peer that does not own it");
                continue;
            }
            // The actor number is taken from the connection, whatever the sender wrote into the
            // update.
            out.updates.push_back(ViewUpdate{u.view_id, c.actor, u.payload});
        }
        if (!out.updates.empty()) to_room(*r, out, c.actor);
    }

    // Ownership is not required: any member may call on a scene view or on a live object. The
    // sender does not receive its own call back.
    void handle(Client& c, const Call& m) {
        Room* r = room_of(c);
        if (!r) return reject(c, "Call outside a room");
        if (m.name.empty() || !name_ok(m.name)) return kick(c, "call name empty or too long", m.name);
        bool scene = m.view_id >= 1 && m.view_id <= kMaxSceneViewId;
        if (!scene && !r->object(m.view_id)) return reject(c, "Call on a view the room does not hold");
        // The sender's identity comes from the connection, never from the message.
        CallReceived out{m.view_id, c.actor, m.name, m.args};
        if (m.target == CallTarget::Master) {
            // The call is dropped without notice when the sender is itself the master or when the
            // room has none, since no member has number 0.
            if (Member* master = r->member(r->master);
                master && master->actor != c.actor && !master->inactive)
                sink.deliver(master->client, out);
        } else {
            to_room(*r, out, c.actor);
        }
    }

    // A goodbye keeps the seat if the room has a player time-to-live, just as a lost connection
    // does.
    void handle(Client& c, const Goodbye&) {
        ClientId id = c.id;
        leave_room(c, true);
        clients.erase(id);
        sink.close(id, DisconnectCause::ClientDisconnect, "goodbye");
    }

    // Handles the first message of a connection. An empty configured application id accepts any
    // client, while an empty region list accepts none.
    void hello(Client& c, const Hello& h) {
        if (!cfg().app_id.empty() && h.app_id != cfg().app_id) {
            ClientId id = c.id;
            clients.erase(id);
            sink.close(id, DisconnectCause::InvalidAuthentication, "application identity not accepted");
            return;
        }
        // A client that names no region gets the first configured one: with eu and us in the list,
        // an empty request becomes eu. Welcome reports the result back.
        std::string region = h.region.empty() && !cfg().regions.empty() ? cfg().regions.front() : h.region;
        if (std::find(cfg().regions.begin(), cfg().regions.end(), region) == cfg().regions.end()) {
            ClientId id = c.id;
            clients.erase(id);
            sink.close(id, DisconnectCause::InvalidRegion, "no such region");
            return;
        }
        if (!name_ok(h.app_version)) return kick(c, "application version too long");
        c.hello = true;
        c.region = region;
        c.version = h.app_version;
        sink.deliver(c.id, Welcome{region});
    }
};

bool room_object_allowed(const std::vector<std::string>& templates, std::string_view path) {
    for (const std::string& t : templates) {
        std::string_view p = t;
        if (!p.empty() && p.back() == '*') {
            if (path.substr(0, p.size() - 1) == p.substr(0, p.size() - 1)) return true;
        } else if (path == p) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Entry points

ServerCore::ServerCore(ServerConfig config, Sink& sink)
    : impl_(std::make_unique<Impl>(*this, sink)), config_(std::move(config)) {}

// Defined here because destroying the unique_ptr needs the complete Impl type, which only this
// source file has.
ServerCore::~ServerCore() = default;

// A new connection starts with the full burst allowance. A configured burst below 1 would get it
// dropped at its first message.
void ServerCore::on_connect(ClientId client) {
    Client c;
    c.id = client;
    c.tokens = config_.max_message_burst;
    impl_->clients[client] = c;
}

void ServerCore::on_message(ClientId client, const msg::ClientMessage& m) {
    auto it = impl_->clients.find(client);
    if (it == impl_->clients.end()) return;  // closed already; late messages are dropped
    Client& c = it->second;
    // The rate is checked first, so messages that are later refused use up allowance as well.
    if (c.tokens < 1)
        return impl_->kick(c, "more than " + std::to_string(static_cast<int>(config_.max_messages_per_s)) +
                                  " messages per second");
    c.tokens -= 1;
    size_t size = variable_size(m);
    if (size > config_.max_message_bytes)
        return impl_->kick(c, std::string(name_of(m)) + " of " + std::to_string(size) +
                                  " bytes is over the limit of " + std::to_string(config_.max_message_bytes));
    if (!c.hello) {
        if (auto* h = std::get_if<Hello>(&m)) return impl_->hello(c, *h);
        return impl_->kick(c, std::string(name_of(m)) + " before Hello");
    }
    std::visit([&](const auto& x) { impl_->handle(c, x); }, m);
}

// Does nothing if the client was already removed by a kick or a goodbye. The sink is not told to
// close, as the connection has already ended.
void ServerCore::on_disconnect(ClientId client) {
    auto it = impl_->clients.find(client);
    if (it == impl_->clients.end()) return;
    impl_->leave_room(it->second, true);
    impl_->clients.erase(it);
}

void ServerCore::advance(double dt_s) {
    // The first test also catches NaN, for which every comparison is false. A bad step counts as
    // no time rather than corrupting the clock, against which every expiry is measured.
    if (!(dt_s >= 0) || !std::isfinite(dt_s)) dt_s = 0;
    now_ += dt_s;
    // At 100 messages per second a step of 0.05 s gives back 5, and the cap stops a quiet client
    // from saving up more than one burst.
    for (auto& [id, c] : impl_->clients)
        c.tokens = std::min(config_.max_message_burst, c.tokens + dt_s * config_.max_messages_per_s);
    // Removals are collected first and carried out after the loop, because they change the member
    // vectors and the room map being walked.
    std::vector<std::pair<std::string, int32_t>> expired;
    std::vector<std::string> empty;
    for (auto& [key, r] : impl_->rooms) {
        for (auto& m : r.members)
            if (m.inactive && m.inactive_until <= now_) expired.emplace_back(key, m.actor);
        if (r.members.empty() && r.empty_since >= 0 &&
            now_ - r.empty_since >= r.options.empty_room_ttl_ms / 1000.0)
            empty.push_back(key);
    }
    for (auto& [key, actor] : expired)
        if (auto it = impl_->rooms.find(key); it != impl_->rooms.end())
            impl_->remove_member(it->second, actor, false);
    for (auto& key : empty) impl_->close_room(key);
    // Comes last, so the lists already reflect the seats and rooms that expired in this step.
    impl_->flush_lobbies();
}

// Includes connections that have not yet sent their Hello.
size_t ServerCore::client_count() const { return impl_->clients.size(); }
size_t ServerCore::room_count() const { return impl_->rooms.size(); }

// Unlike the lobby lists, this covers hidden rooms and all regions and versions, oldest first.
std::vector<RoomInfo> ServerCore::rooms() const {
    std::vector<const Room*> all;
    for (auto& [k, r] : impl_->rooms) all.push_back(&r);
    std::sort(all.begin(), all.end(), [](const Room* a, const Room* b) { return a->seq < b->seq; });
    std::vector<RoomInfo> out;
    out.reserve(all.size());
    for (auto* r : all) out.push_back(r->info());
    return out;
}

}  // namespace quellmir::platform::net
