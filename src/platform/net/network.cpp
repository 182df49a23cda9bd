/*
 * Keeps one peer's picture of its connection, its room and the shared objects in step with a
 * server reached through a Transport. Requests go out through send and change little locally; the
 * answers are polled by receive, queued in inbox_ and passed by handle to an `on` overload or to
 * on_streams, which updates state_, players_, master_ and views_ before emit tells the listeners.
 * In a frame, begin_frame runs the timers, receive applies what came in and moves remote copies,
 * and end_frame sends the streams of the objects this peer controls. views_ and each NetView's
 * network_ pointer describe the same link, so code that removes a live view must clear both before
 * the object is destroyed.
 */
#include "platform/net/network.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/log/log.h"
#include "platform/net/stream.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::net {

using scene::Object;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new code. A value outside the enumerators leaves the switch and reads as Unknown.
std::string_view to_string(ErrorCode c) {
    switch (c) {
        case ErrorCode::Ok: return "Ok";
        case ErrorCode::NoSuchRoom: return "NoSuchRoom";
        case ErrorCode::RoomFull: return "RoomFull";
        case ErrorCode::RoomClosed: return "RoomClosed";
        case ErrorCode::NameTaken: return "NameTaken";
        case ErrorCode::NoMatch: return "NoMatch";
        case ErrorCode::InvalidArgument: return "InvalidArgument";
        case ErrorCode::ServerFull: return "ServerFull";
        case ErrorCode::NotReady: return "NotReady";
    }
    return "Unknown";
}

std::string_view to_string(DisconnectCause c) {
    switch (c) {
        case DisconnectCause::None: return "None";
        case DisconnectCause::ClientDisconnect: return "ClientDisconnect";
        case DisconnectCause::ConnectionLost: return "ConnectionLost";
        case DisconnectCause::ConnectFailed: return "ConnectFailed";
        case DisconnectCause::InvalidRegion: return "InvalidRegion";
        case DisconnectCause::InvalidAuthentication: return "InvalidAuthentication";
        case DisconnectCause::Kicked: return "Kicked";
        case DisconnectCause::BackgroundTimeout: return "BackgroundTimeout";
        case DisconnectCause::ServerShutdown: return "ServerShutdown";
    }
    return "Unknown";
}

std::string_view to_string(ClientState s) {
    switch (s) {
        case ClientState::Disconnected: return "Disconnected";
        case ClientState::Connecting: return "Connecting";
        case ClientState::OnMaster: return "OnMaster";
        case ClientState::Joining: return "Joining";
        case ClientState::InRoom: return "InRoom";
        case ClientState::Leaving: return "Leaving";
    }
    return "Unknown";
}

// This form finds the network through the runtime that is current at the moment of the call. Code
// running outside a tick has no such runtime and needs the overload that takes one.
Network& network() {
    assert(scene::Runtime::current() && "net::network() outside a tick: pass the runtime");
    return scene::rt().service<Network>();
}
Network& network(scene::Runtime& rt) { return rt.service<Network>(); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Construction

Network::Network(scene::Runtime& rt) : Network(rt, std::make_unique<OfflineTransport>()) {}

Network::Network(scene::Runtime& rt, std::unique_ptr<Transport> transport, Settings settings)
    : rt_(rt), transport_(std::move(transport)), settings_(std::move(settings)) {
    // Goes through the setter so that a configured rate gets the same clamping as one set later;
    // end_frame divides by it.
    set_send_rate_hz(settings_.send_rate_hz);
    // Scene objects registered with a network this one replaces move over to this one.
    for (Object* o : rt_.objects())
        if (o && !o->is_template() && !o->is_destroying())
            for (NetView* v : o->get_all<NetView>())
                if (v->scene_view_ || (v->view_id >= 1 && v->view_id <= kMaxSceneViewId && !v->network_)) {
                    // Unlinked first, because register_scene_view may refuse the view, for
                    // instance when its id is a duplicate. It then stays a plain local object and
                    // does not keep pointing at the old network.
                    v->network_ = nullptr;
                    register_scene_view(*v);
                }
}

// A view that a replacement network has already taken over points to that network and is left
// alone. The others become local, so their on_destroy does not call into a network that is gone.
Network::~Network() {
    for (auto& [id, ref] : views_)
        if (NetView* v = ref.get(); v && v->network_ == this) v->network_ = nullptr;
    if (state_ != ClientState::Disconnected) transport_->close();
}

// NaN would pass through std::clamp unchanged, as its comparisons are all false, so non-finite
// rates are replaced by 10 first. Infinity therefore gives 10, not 60, and the lower bound keeps
// the interval in end_frame at two seconds or less.
void Network::set_send_rate_hz(float hz) {
    if (!std::isfinite(hz)) hz = 10;
    settings_.send_rate_hz = std::clamp(hz, 0.5f, 60.0f);
}

// hold_back sees the message first; when it returns true, nothing is passed to the transport here.
void Network::send(msg::ClientMessage m) {
    if (hold_back(m)) return;
    transport_->send(std::move(m));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Events

void Network::emit_local(std::function<void(Callbacks&)> f) { local_events_.push_back(std::move(f)); }

// The network stores just the pointer, so cb has to stay alive for as long as it is registered.
void Network::add_listener(Callbacks& cb) { listeners_.push_back(Listener{&cb, {}, false, false}); }

// Ties the registration to a component through a reference that can be tested later, so the entry
// can be told apart from one whose owner is gone.
void Network::add_listener(scene::Component& owner, Callbacks& cb) {
    listeners_.push_back(Listener{&cb, scene::ComponentRefBase(&owner), true, false});
}

// Entries are marked and not erased, so the vector does not shift if a callback removes a listener
// while the list is being walked. A callback registered twice has both entries marked.
void Network::remove_listener(Callbacks& cb) {
    for (auto& l : listeners_)
        if (l.cb == &cb) l.removed = true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Connection and lobby

bool Network::connect_using_settings() {
    if (state_ != ClientState::Disconnected) {
        log::error("net: connect while " + std::string(to_string(state_)) + "; disconnect first");
        return false;
    }
    // True from this method means only that the attempt began: Welcome moves the state on to
    // OnMaster, and Closed ends it. The inbox is emptied so that leftovers of an earlier
    // connection are not taken for answers on this one.
    state_ = ClientState::Connecting;
    inbox_.clear();
    msg::Hello h;
    h.app_id = settings_.app_id;
    h.app_version = settings_.app_version;
    h.region = settings_.fixed_region;
    transport_->open(h);
    return true;
}

// Shared by disconnect, the background timeout and a Closed message. It emits nothing, so the
// caller reports the cause. Clearing the inbox also ends the loop in receive when this runs inside
// a handler, so messages queued behind it are dropped.
void Network::end_connection() {
    transport_->close();
    inbox_.clear();
    leave_room_locally();
    state_ = ClientState::Disconnected;
    in_lobby_ = false;
    region_.clear();
}

void Network::disconnect() {
    if (state_ == ClientState::Disconnected) return;
    // Goodbye has to go before end_connection, which closes the transport.
    send(msg::Goodbye{});
    end_connection();
    // Queued and not called at once, so listeners hear of it at the next receive and not from
    // inside the caller's own disconnect call.
    emit_local([](Callbacks& c) { c.on_disconnected(DisconnectCause::ClientDisconnect); });
}

bool Network::join_lobby(const TypedLobby& lobby) {
    if (state_ != ClientState::OnMaster) {
        log::error("net: join_lobby while " + std::string(to_string(state_)) +
                   "; it needs a connection outside a room");
        return false;
    }
    send(msg::JoinLobby{lobby});
    return true;
}

// in_lobby_ stays true until LobbyLeft arrives, so until then a random join still uses this lobby
// and room lists are still accepted.
bool Network::leave_lobby() {
    if (!in_lobby_) return false;
    send(msg::LeaveLobby{});
    return true;
}

// Outside a room the name is just stored, and the next join or create request carries it. In a
// room the local entry changes at once, without waiting for the server.
void Network::set_nickname(std::string nickname) {
    nickname_ = std::move(nickname);
    if (in_room()) {
        if (auto it = players_.find(local_actor_); it != players_.end()) it->second.nickname = nickname_;
        send(msg::SetNickname{nickname_});
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Rooms and players

bool Network::ready_for_room_op(std::string_view op) const {
    // OnMaster is the sole state that passes. A second join while the first is still unanswered is
    // refused here, since the state is Joining by then.
    if (state_ == ClientState::OnMaster) return true;
    log::error("net: " + std::string(op) + " while " + std::string(to_string(state_)) +
               "; wait for on_connected_to_master (or leave the room) first");
    return false;
}

bool Network::join_room(const std::string& name) {
    if (!ready_for_room_op("join_room")) return false;
    // Set before the answer is known. RoomJoined turns it into InRoom, and OperationFailed puts it
    // back to OnMaster so that another attempt is possible.
    state_ = ClientState::Joining;
    send(msg::JoinRoom{name, nickname_});
    return true;
}

bool Network::join_random_room() {
    if (!ready_for_room_op("join_random_room")) return false;
    state_ = ClientState::Joining;
    // A lobby the peer has left must not steer the search: lobby_ keeps its old value after
    // LobbyLeft, so in_lobby_ decides whether it is used or the default lobby is.
    send(msg::JoinRandom{in_lobby_ ? lobby_ : TypedLobby{}, nickname_});
    return true;
}

bool Network::create_room(const std::string& name, const RoomOptions& options, const TypedLobby& lobby) {
    if (!ready_for_room_op("create_room")) return false;
    state_ = ClientState::Joining;
    send(msg::CreateRoom{name, options, lobby, nickname_});
    return true;
}

bool Network::leave_room(bool become_inactive) {
    if (state_ != ClientState::InRoom) {
        log::error("net: leave_room while " + std::string(to_string(state_)));
        return false;
    }
    // This is a request: players and objects stay as they are until RoomLeft arrives and
    // leave_room_locally clears them.
    state_ = ClientState::Leaving;
    send(msg::LeaveRoom{become_inactive});
    return true;
}

std::optional<RoomInfo> Network::current_room() const {
    if (!in_room()) return std::nullopt;
    RoomInfo r = room_;
    // The stored room_ is not updated as players come and go, so the count is taken from players_.
    // Inactive players who still hold a seat are included.
    r.player_count = static_cast<int32_t>(players_.size());
    return r;
}

// The flags are worked out from local_actor_ and master_ at the time of the call. The result is a
// snapshot: a Player kept by the game does not notice a later master change.
Player Network::make_player(const PlayerEntry& e) const {
    Player p;
    p.actor = e.actor;
    p.nickname = e.nickname;
    p.is_local = e.actor == local_actor_;
    p.is_master = e.actor == master_;
    p.is_inactive = e.inactive;
    return p;
}

std::vector<Player> Network::players(bool include_inactive) const {
    std::vector<Player> out;
    for (auto& [a, e] : players_)
        if (include_inactive || !e.inactive) out.push_back(make_player(e));
    return out;
}

std::vector<Player> Network::others() const {
    std::vector<Player> out;
    for (auto& [a, e] : players_)
        if (!e.inactive && a != local_actor_) out.push_back(make_player(e));
    return out;
}

std::optional<Player> Network::local_player() const {
    return in_room() ? find_player(local_actor_) : std::nullopt;
}
// Empty when master_ names an actor who is not in players_, as is the case outside a room, where
// the list is empty.
std::optional<Player> Network::master() const { return find_player(master_); }

std::optional<Player> Network::find_player(int32_t actor) const {
    auto it = players_.find(actor);
    if (it == players_.end()) return std::nullopt;
    return make_player(it->second);
}

// Relies on players() listing actors in ascending order. With active actors 1, 3 and 4, the one
// after 3 is 4, and after 4 it wraps to 1. The given player need not be present any more: after a
// departed 2 comes 3. With fewer than two active players there is no next one.
std::optional<Player> Network::next_player(const Player& from) const {
    std::vector<Player> active = players();
    if (active.size() < 2) return std::nullopt;
    for (auto& p : active)
        if (p.actor > from.actor) return p;
    return active.front();
}

bool Network::set_master(const Player& p) {
    if (!in_room()) return false;
    auto it = players_.find(p.actor);
    if (it == players_.end() || it->second.inactive) {
        log::error("net: set_master to player " + std::to_string(p.actor) +
                   ", who is not active in the room");
        return false;
    }
    // Tested before the caller's own role, so naming the current master succeeds for any peer and
    // sends nothing.
    if (p.actor == master_) return true;
    if (master_ != local_actor_) {
        log::debug("net: set_master by a player who is not the master; only the master hands the role on");
        return false;
    }
    // master_ is not changed here; it follows when MasterChanged comes back, so is_master still
    // holds for this peer until then.
    send(msg::SetMaster{p.actor});
    return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Networked objects

int32_t Network::allocate_view_id() {
    // Returns 0 when no id can be given. The upper bound keeps base plus the largest offset inside
    // int32_t, and an actor of 0, the value outside a room, gets no block.
    if (local_actor_ <= 0 || local_actor_ >= INT32_MAX / kViewsPerActor) return 0;
    int32_t base = local_actor_ * kViewsPerActor;
    // Cycle through the block so a just-freed id is the last to be reused.
    for (int32_t i = 0; i < kViewsPerActor - 1; ++i) {
        // Offsets run from 1 to kViewsPerActor - 1 and then wrap; offset 0 is not handed out. If
        // the block size were 1000, actor 2 would get 2001, 2002 and so on up to 2999, and then
        // 999 % 999 + 1 leads back to 2001.
        next_view_n_ = next_view_n_ % (kViewsPerActor - 1) + 1;
        int32_t id = base + next_view_n_;
        if (!views_.count(id)) return id;
    }
    return 0;
}

// The position in this list is what pairs a state segment with its component, so the sender and
// the receiver must get the same components in the same order. The view itself is left out, or it
// would take a slot of its own.
std::vector<scene::Component*> Network::observed_of(NetView& v) const {
    std::vector<scene::Component*> out;
    if (!v.observed.empty()) {
        for (auto& r : v.observed) out.push_back(r.get_base());  // nullptr keeps the slot
        return out;
    }
    for (auto& c : v.object().components())
        if (c.get() != &v) out.push_back(c.get());
    return out;
}

Object* Network::instantiate(Object& tpl, const msg::Spawned& s, Values data) {
    Object* made = nullptr;
    {
        // Fields first, hooks after: on_create of every component sees a networked object.
        scene::Runtime::Batch batch(rt_);
        Object& o = rt_.clone_at(tpl, s.position, s.rotation);
        NetView* v = o.get<NetView>();
        if (!v) {
            // warned_ remembers the path, so a template that is spawned often is reported once.
            if (warned_.insert("noview:" + s.path).second)
                log::error("net: template '" + s.path + "' has no NetView on its root; one was added");
            v = &o.add<NetView>();
        }
        v->view_id = s.view_id;
        // Must be set before the hooks run: NetView::on_create registers a view that has an id but
        // no network as a scene object, and would log an error for a spawned id.
        v->network_ = this;
        v->scene_view_ = false;
        v->owner_ = s.owner;
        v->creator_ = s.creator;
        v->spawn_data_ = std::move(data);
        v->path_ = s.path;
        v->group_ = s.group;
        v->dirty_ = true;
        // Entered before the batch ends, so a hook that looks the id up with find_view already
        // finds the object.
        views_[s.view_id] = scene::Ref<NetView>(v);
        made = &o;
    }
    return made;
}

Object* Network::spawn_impl(const std::string& path, Vec3 pos, Quat rot, uint8_t group, Values data,
                            bool room) {
    const char* what = room ? "spawn_room_object" : "spawn";
    if (!in_room()) {
        log::error(std::string("net: ") + what + " of '" + path + "' needs a room; nothing was spawned");
        return nullptr;
    }
    if (room && !is_master()) {
        log::error("net: spawn_room_object of '" + path +
                   "' by a player who is not master; nothing was spawned");
        return nullptr;
    }
    // The checks up to the id allocation leave nothing behind when they fail: no object exists yet
    // and no message has been sent.
    Object* tpl = rt_.load(path);
    if (!tpl) return nullptr;
    // The limit applies to the encoded form, and the same bytes are later put in the message.
    Bytes bytes = encode_values(data);
    if (bytes.size() > kMaxPayloadBytes) {
        log::error("net: spawn data of '" + path + "' is " + std::to_string(bytes.size()) +
                   " bytes, over the limit of " + std::to_string(kMaxPayloadBytes));
        return nullptr;
    }
    int32_t id = allocate_view_id();
    if (id == 0) {
        log::error("net: no free view id for '" + path + "': destroy some of this player's objects first");
        return nullptr;
    }
    // The server is told the template's ownership rule with the spawn. A template without a
    // NetView counts as Fixed, although instantiate will add a view to the copy.
    NetView* tv = tpl->get<NetView>();
    msg::Spawned s;
    s.view_id = id;
    s.path = path;
    s.position = pos;
    s.rotation = rot;
    s.group = group;
    // A room object belongs to kRoomActor, so control of it follows the master role. Its id still
    // comes from the block of the peer that spawned it.
    s.owner = room ? kRoomActor : local_actor_;
    s.creator = s.owner;
    s.rule = tv ? tv->ownership : OwnershipRule::Fixed;
    msg::Spawn out{id, path, pos, rot, group, bytes, room, s.rule};
    Object* o = instantiate(*tpl, s, std::move(data));
    send(std::move(out));
    return o;
}

Object* Network::spawn(const std::string& path, Vec3 position, Quat rotation, uint8_t group, Values data) {
    return spawn_impl(path, position, rotation, group, std::move(data), false);
}

Object* Network::spawn_room_object(const std::string& path, Vec3 position, Quat rotation, uint8_t group,
                                   Values data) {
    return spawn_impl(path, position, rotation, group, std::move(data), true);
}

bool Network::destroy(Object* obj) {
    if (!obj) return false;
    NetView* v = obj->get<NetView>();
    if (!v) {
        log::error("net: destroy of '" + obj->name + "', which has no NetView; use the runtime's destroy");
        return false;
    }
    return destroy(*v);
}

bool Network::destroy(NetView& v) {
    if (v.network_ != this || !in_room()) {
        // Not shared with anyone: an ordinary local removal.
        rt_.destroy(&v.object());
        return true;
    }
    if (v.scene_view_) {
        log::error("net: view " + std::to_string(v.view_id) + " ('" + v.object().name +
                   "') belongs to the scene of every peer and is not destroyed over the network; "
                   "deactivate it instead");
        return false;
    }
    if (!view_is_mine(v)) {
        log::error("net: view " + std::to_string(v.view_id) + " ('" + v.object().name +
                   "') is not this peer's: only its owner (the master for room objects) destroys it");
        return false;
    }
    send(msg::Destroy{v.view_id});
    // Unlinked before the runtime destroys the object, so that its on_destroy does not come back
    // to unregister_view. A Destroyed message for this id that arrives later finds no view and
    // does nothing to the object.
    views_.erase(v.view_id);
    v.network_ = nullptr;
    rt_.destroy(&v.object());
    return true;
}

bool Network::take_ownership(NetView& v) {
    if (v.network_ != this || !in_room()) return false;
    // Scene objects are refused even when their rule is Takeover; control of those moves with the
    // master role.
    if (v.ownership != OwnershipRule::Takeover || v.scene_view_) {
        log::error("net: view " + std::to_string(v.view_id) + " ('" + v.object().name +
                   "') cannot change hands: its template fixes the owner");
        return false;
    }
    if (v.owner_ == local_actor_) return true;
    v.owner_ = local_actor_;  // at once here; the server confirms or puts it back
    // From here view_is_mine holds, so this peer ignores the former owner's updates and streams
    // its own state. The flag makes the next round send even if the payload equals the last one
    // sent from here.
    v.dirty_ = true;
    send(msg::TakeOwnership{v.view_id});
    return true;
}

// Gives nullptr both for an unknown id and for an entry whose object no longer exists, so callers
// need just one test.
NetView* Network::find_view(int32_t view_id) const {
    auto it = views_.find(view_id);
    return it == views_.end() ? nullptr : it->second.get();
}

void Network::register_scene_view(NetView& v) {
    if (v.network_ == this) return;
    if (v.view_id < 1 || v.view_id > kMaxSceneViewId) {
        log::error("net: scene object '" + v.object().name + "' has view id " + std::to_string(v.view_id) +
                   "; scene ids are 1 to " + std::to_string(kMaxSceneViewId));
        return;
    }
    // An entry whose object is gone does not count as a clash; it is overwritten below. This lets
    // a reloaded scene use its ids again.
    if (NetView* other = find_view(v.view_id); other && other != &v) {
        log::error("net: scene objects '" + other->object().name + "' and '" + v.object().name +
                   "' share view id " + std::to_string(v.view_id) + "; the second is not networked");
        return;
    }
    v.network_ = this;
    v.scene_view_ = true;
    v.owner_ = kRoomActor;
    v.creator_ = kRoomActor;
    v.dirty_ = true;
    views_[v.view_id] = scene::Ref<NetView>(&v);
    // Covers a scene loaded after the room was joined. If the room has reported view 7 destroyed,
    // the scene's own object 7 is removed as soon as it registers, so this peer matches the
    // others.
    if (in_room() && destroyed_scene_views_.count(v.view_id)) {
        views_.erase(v.view_id);
        v.network_ = nullptr;
        rt_.destroy(&v.object());
    }
}

void Network::unregister_view(NetView& v) {
    auto it = views_.find(v.view_id);
    // The pointer is compared as well as the id, so removing one view cannot erase an entry that
    // now belongs to a different one.
    if (it != views_.end() && it->second.get() == &v) views_.erase(it);
    v.network_ = nullptr;
}

bool Network::view_is_mine(const NetView& v) const {
    if (v.network_ != this || !in_room()) return true;
    // Room objects have no owner of their own to compare, so when MasterChanged arrives control
    // moves to the new master without a change to owner_.
    if (v.owner_ == kRoomActor) return master_ == local_actor_;
    return v.owner_ == local_actor_;
}

// Makes send_streams send even a payload that equals last_sent_, which someone who has just
// arrived has not seen. Views of other peers are marked too; their flag waits until this peer
// controls them.
void Network::mark_all_dirty() {
    for (auto& [id, ref] : views_)
        if (NetView* v = ref.get()) v->dirty_ = true;
}

// Brings the mirror back to its state outside a room, with no events; callers emit those
// afterwards. Ids are collected first because views_ must not be erased from while it is being
// iterated.
void Network::leave_room_locally() {
    // Spawned objects belong to the room that was left; scene objects stay with the scene.
    std::vector<int32_t> gone;
    for (auto& [id, ref] : views_) {
        NetView* v = ref.get();
        if (!v) {
            gone.push_back(id);
        } else if (!v->scene_view_) {
            gone.push_back(id);
            // Cleared before the destroy: otherwise on_destroy would call unregister_view and
            // change views_ in the middle of this loop.
            v->network_ = nullptr;
            rt_.destroy(&v->object());
        } else {
            v->dirty_ = true;
            // Without a target, the first pose received in the next room is set directly and the
            // object does not glide over from where this room left it.
            v->have_target_ = false;
        }
    }
    for (int32_t id : gone) views_.erase(id);
    players_.clear();
    local_actor_ = 0;
    master_ = 0;
    room_ = {};
    room_options_ = {};
    destroyed_scene_views_.clear();
    next_view_n_ = 0;
    seat_token_.clear();
    rejoin_ = Rejoin{};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Broadcast calls

bool Network::call(NetView& v, std::string_view name, CallTarget target, const Values& args) {
    if (name.empty()) return false;
    CallInfo self;
    self.view_id = v.view_id;
    if (v.network_ != this || !in_room()) {
        // Nobody else to tell: the call runs here when it would have run here.
        if (target == CallTarget::Others) return false;
        // The sender in self is still empty on this path, so a handler must not assume that
        // info.sender holds a player.
        dispatch_call(v, name, args, self);
        return true;
    }
    Bytes bytes = encode_values(args);
    if (bytes.size() > kMaxPayloadBytes) {
        log::error("net: call '" + std::string(name) + "' has " + std::to_string(bytes.size()) +
                   " bytes of arguments, over the limit of " + std::to_string(kMaxPayloadBytes));
        return false;
    }
    self.sender = local_player();
    // Target All is sent and also run here, Others is just sent, and Master is either run here by
    // the master without a message or sent by everyone else.
    bool here = target == CallTarget::All || (target == CallTarget::Master && is_master());
    // Sent before it runs here, so calls the handler makes travel after this one.
    if (!(target == CallTarget::Master && is_master()))
        send(msg::Call{v.view_id, std::string(name), target, bytes});
    if (here) dispatch_call(v, name, args, self);
    // True means the call was run or passed to send. It does not say that a handler existed or
    // accepted the arguments; those cases are logged by dispatch_call.
    return true;
}

void Network::dispatch_call(NetView& v, std::string_view name, const Values& args, const CallInfo& info) {
    bool found = false;
    // Handlers may bind more or destroy things; copy what is needed first.
    auto bindings = v.bindings_;
    for (auto& b : bindings) {
        // The owner is checked again for each binding, because a handler that ran earlier in this
        // loop may have destroyed it. Several bindings with the same name all run, in the order
        // they were bound.
        if (b.name != name || !b.owner.get_base()) continue;
        found = true;
        // A handler made by NetView::bind returns false without calling the member when the number
        // or the types of the values differ.
        if (!b.fn(args, info)) {
            std::string types;
            for (auto& a : args) types += (types.empty() ? "" : ", ") + std::string(type_name(type_of(a)));
            log::error("net: call '" + std::string(name) + "' on view " + std::to_string(v.view_id) +
                       " came with (" + types + "), which its handler does not take; dropped");
        }
    }
    if (!found)
        log::error("net: view " + std::to_string(v.view_id) + " ('" + v.object().name +
                   "') has no handler for call '" + log::sample(name) + "'");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Receiving

void Network::begin_frame(double unscaled_dt) {
    tick_rejoin(unscaled_dt);
    // The background clock runs only while the application is paused and there is a connection to
    // give up. The rejoin timer above runs in either case.
    if (!paused_ || state_ == ClientState::Disconnected) return;
    paused_for_s_ += unscaled_dt;
    if (paused_for_s_ > settings_.background_keep_alive_s) {
        log::debug("net: in the background longer than " + std::to_string(settings_.background_keep_alive_s) +
                   " s; disconnecting");
        // Same steps as disconnect, but with a cause of its own, so the game can tell a timeout
        // from a wish to leave.
        send(msg::Goodbye{});
        end_connection();
        emit_local([](Callbacks& c) { c.on_disconnected(DisconnectCause::BackgroundTimeout); });
    }
}

void Network::application_paused(bool paused) {
    paused_ = paused;
    // Reset on both pausing and resuming, so two short pauses do not add up to one long one.
    paused_for_s_ = 0;
    emit_local([paused](Callbacks& c) { c.on_application_pause(paused); });
}

void Network::deliver_local_events() {
    if (local_events_.empty()) return;
    // The list is moved out before delivery. An event queued by a callback lands in the emptied
    // local_events_ and waits for the next call, which keeps this loop finite and its iterators
    // valid.
    auto events = std::move(local_events_);
    local_events_.clear();
    for (auto& e : events) emit(e);
}

void Network::receive() {
    deliver_local_events();
    std::vector<msg::ServerMessage> fresh;
    if (state_ != ClientState::Disconnected) transport_->poll(fresh);
    for (auto& m : fresh) {
        uint64_t seq = ++inbox_seq_;
        // Notes, for each view, the newest message that holds an update for it. If messages 5 and
        // 8 both carry view 12, on_streams skips the one in 5, so a backlog built up during a hold
        // does not replay old states.
        if (auto* s = std::get_if<msg::Streams>(&m))
            for (auto& u : s->updates) last_update_seq_[u.view_id] = seq;
        inbox_.push_back(Inbound{std::move(m), seq});
    }
    // hold_ is tested before each message, so a handler that calls load_level stops the loop there
    // and the rest of the queue waits, in order, for a later receive.
    while (!inbox_.empty() && !hold_) {
        // Taken out of the queue before it is handled, since a handler may disconnect and clear
        // inbox_ while the message is still in use.
        Inbound in = std::move(inbox_.front());
        inbox_.pop_front();
        handle(in.m, in.seq);
    }
    // Kept while messages are still waiting, as their updates are compared with it later.
    if (inbox_.empty()) last_update_seq_.clear();
    smooth_transforms();
}

// Streams alone need the sequence number. For the other message types an `on` overload must exist,
// or the visit does not compile.
void Network::handle(const msg::ServerMessage& m, uint64_t seq) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, msg::Streams>)
                on_streams(x, seq);
            else
                on(x);
        },
        m);
}

void Network::on(const msg::Welcome& m) {
    // During a rejoin the greeting belongs to the rejoin steps, so the game does not get a second
    // on_connected from here.
    if (rejoin_.phase == RejoinPhase::Connecting) return rejoin_welcomed(m);
    if (state_ != ClientState::Connecting) return;
    state_ = ClientState::OnMaster;
    region_ = m.region;
    emit([](Callbacks& c) { c.on_connected(); });
    emit([](Callbacks& c) { c.on_connected_to_master(); });
}

void Network::on(const msg::Closed& m) {
    // The order matters: a close during a rejoin goes to the rejoin code first, then a lost
    // connection may start one. Where neither applies, the session ends and the game is told.
    if (rejoin_.phase != RejoinPhase::None) return rejoin_connection_ended(m);
    // A network that failed under a seated player: the server holds the seat for a while.
    if (m.cause == DisconnectCause::ConnectionLost && start_rejoin(m.reason)) return;
    // Runs before the event so that a callback already sees Disconnected and may call
    // connect_using_settings at once.
    end_connection();
    if (!m.reason.empty()) log::debug("net: connection closed: " + log::sample(m.reason));
    DisconnectCause cause = m.cause;
    emit([cause](Callbacks& c) { c.on_disconnected(cause); });
}

void Network::on(const msg::LobbyJoined& m) {
    in_lobby_ = true;
    lobby_ = m.lobby;
    emit([](Callbacks& c) { c.on_joined_lobby(); });
}

void Network::on(const msg::LobbyLeft&) {
    in_lobby_ = false;
    room_list_.clear();
    emit([](Callbacks& c) { c.on_left_lobby(); });
}

void Network::on(const msg::RoomList& m) {
    // Drops a list that was still on its way when the peer left the lobby or entered a room.
    if (!in_lobby_) return;
    room_list_ = m.rooms;
    emit([this](Callbacks& c) { c.on_room_list_update(room_list_); });
}

void Network::on(const msg::RoomJoined& m) {
    if (rejoin_.phase == RejoinPhase::Asking) {
        rejoin_room_joined(m);
        return;
    }
    // An answer that nobody is waiting for any more is ignored, so it cannot overwrite the current
    // state.
    if (state_ != ClientState::Joining) return;
    seat_token_.clear();  // the new room's comes after its replay
    state_ = ClientState::InRoom;
    in_lobby_ = false;
    room_list_.clear();
    room_ = m.room;
    room_options_ = m.options;
    local_actor_ = m.local_actor;
    master_ = m.master;
    players_.clear();
    for (auto& p : m.players) players_[p.actor] = PlayerEntry{p.actor, p.nickname, p.inactive};
    destroyed_scene_views_ =
        std::set<int32_t>(m.destroyed_scene_views.begin(), m.destroyed_scene_views.end());
    next_view_n_ = 0;
    // Scene objects the room has already lost are removed before the callbacks run, so
    // on_joined_room sees the scene as the others have it. Ids not loaded yet are handled when
    // they register.
    for (int32_t id : m.destroyed_scene_views)
        if (NetView* v = find_view(id); v && v->scene_view_) {
            views_.erase(id);
            v->network_ = nullptr;
            rt_.destroy(&v->object());
        }
    mark_all_dirty();
    // The creator gets both events, on_created_room first. State and players are complete by now,
    // so a callback may spawn right away.
    if (m.created) emit([](Callbacks& c) { c.on_created_room(); });
    emit([](Callbacks& c) { c.on_joined_room(); });
}

void Network::on(const msg::OperationFailed& m) {
    if (m.op == msg::Operation::Rejoin) {
        if (rejoin_.phase == RejoinPhase::Asking)
            fail_rejoin(DisconnectCause::ConnectionLost,
                        "the server refused the seat (" + std::string(to_string(m.code)) + "): " +
                            log::sample(m.message),
                        true);
        return;
    }
    // Set back before the callback, so a failed random join can be followed by create_room from
    // inside it. A lobby failure is exempt: it may arrive after a room join was started, and must
    // not end that join.
    if (m.op != msg::Operation::JoinLobby && state_ == ClientState::Joining) state_ = ClientState::OnMaster;
    ErrorCode code = m.code;
    std::string text = m.message;
    switch (m.op) {
        case msg::Operation::CreateRoom:
            emit([&](Callbacks& c) { c.on_create_room_failed(code, text); });
            break;
        case msg::Operation::JoinRoom: emit([&](Callbacks& c) { c.on_join_room_failed(code, text); }); break;
        case msg::Operation::JoinRandom:
            emit([&](Callbacks& c) { c.on_join_random_failed(code, text); });
            break;
        case msg::Operation::JoinLobby:
            // There is no callback for this failure, so the log is the one place where it shows.
            log::error("net: joining the lobby failed: " + log::sample(text));
            break;
        case msg::Operation::Rejoin: break;  // answered above
    }
}

void Network::on(const msg::RoomLeft&) {
    // Accepted in InRoom too, so the server can take a peer out of the room without a leave
    // request from here.
    if (state_ != ClientState::Leaving && state_ != ClientState::InRoom) return;
    leave_room_locally();
    state_ = ClientState::OnMaster;
    emit([](Callbacks& c) { c.on_left_room(); });
    // Announced again because room operations are possible from this point, as they were after the
    // first connect.
    emit([](Callbacks& c) { c.on_connected_to_master(); });
}

void Network::on(const msg::PlayerEntered& m) {
    if (!in_room()) return;
    PlayerEntry e{m.player.actor, m.player.nickname, m.player.inactive};
    players_[e.actor] = e;
    mark_all_dirty();  // the newcomer gets every owner's current state at the next send
    Player p = make_player(e);
    emit([&](Callbacks& c) { c.on_player_entered_room(p); });
}

void Network::on(const msg::PlayerLeft& m) {
    if (!in_room() && state_ != ClientState::Leaving) return;
    auto it = players_.find(m.actor);
    if (it == players_.end()) return;
    // Copied before the entry may be erased. An inactive leave keeps the entry with its flag set,
    // so the same player can be announced twice: once when dropping out, and again when the seat
    // is finally given up.
    Player p = make_player(it->second);
    p.is_inactive = m.inactive;  // a final leave of a player who was inactive is a leave
    if (m.inactive)
        it->second.inactive = true;
    else
        players_.erase(it);
    emit([&](Callbacks& c) { c.on_player_left_room(p); });
}

void Network::on(const msg::PlayerRenamed& m) {
    // No room check is needed here: outside a room players_ is empty and the lookup fails.
    auto it = players_.find(m.actor);
    if (it == players_.end()) return;
    it->second.nickname = m.nickname;
    Player p = make_player(it->second);
    emit([&](Callbacks& c) { c.on_player_properties_changed(p); });
}

void Network::on(const msg::MasterChanged& m) {
    if (!in_room() && state_ != ClientState::Leaving) return;
    master_ = m.actor;
    // This peer may have just gained the room objects, whose state it must send in full even if it
    // matches what it last sent.
    mark_all_dirty();
    auto p = find_player(m.actor);
    if (!p) return;
    Player copy = *p;
    emit([&](Callbacks& c) { c.on_master_client_switched(copy); });
}

void Network::on(const msg::Spawned& m) {
    if (rejoin_.phase == RejoinPhase::Replaying) return rejoin_replayed(m);
    if (!in_room()) return;
    apply_spawned(m);
}

void Network::apply_spawned(const msg::Spawned& m) {
    if (NetView* v = find_view(m.view_id)) {
        // The server's copy of an object this peer already shows: take its owner.
        v->owner_ = m.owner;
        v->creator_ = m.creator;
        return;
    }
    auto data = decode_values(m.data);
    // Decoded before the template is loaded, so malformed data leaves no half-made object behind.
    if (!data) {
        log::error("net: spawn of view " + std::to_string(m.view_id) + " ('" + log::sample(m.path) +
                   "') has malformed spawn data (" + data.error + "); not spawned");
        return;
    }
    Object* tpl = rt_.load(m.path);
    if (!tpl) return;
    instantiate(*tpl, m, std::move(*data.value));
}

void Network::on(const msg::Destroyed& m) {
    if (!in_room()) return;
    // Remembered even when the object is not present, because a scene loaded later would otherwise
    // bring it back; register_scene_view consults this set.
    if (m.view_id >= 1 && m.view_id <= kMaxSceneViewId) destroyed_scene_views_.insert(m.view_id);
    NetView* v = find_view(m.view_id);
    if (!v) return;
    views_.erase(m.view_id);
    v->network_ = nullptr;
    rt_.destroy(&v->object());
}

// The server's decision overrides the guess made in take_ownership. If actors 2 and 3 both took
// the view and the server names 2, then 3 sets the owner to 2 here and stops controlling it.
void Network::on(const msg::OwnerChanged& m) {
    NetView* v = find_view(m.view_id);
    if (!v) return;
    v->owner_ = m.owner;
    v->dirty_ = true;
}

void Network::on_streams(const msg::Streams& m, uint64_t seq) {
    if (!in_room()) return;
    for (auto& u : m.updates) {
        // Latest value wins: an update with a newer one waiting behind it is dropped.
        auto it = last_update_seq_.find(u.view_id);
        if (it != last_update_seq_.end() && it->second > seq) continue;
        NetView* v = find_view(u.view_id);
        if (!v) continue;  // not spawned here (yet) or gone: the next update will do
        int32_t controller = v->owner_ == kRoomActor ? master_ : v->owner_;
        // Updates from a former owner may still be on their way after a change of hands, so just
        // those of the present controller count. A view this peer controls is not overwritten from
        // outside.
        if (u.sender != controller || view_is_mine(*v)) continue;
        apply_update(*v, u);
    }
}

void Network::on(const msg::SeatToken& m) {
    if (state_ != ClientState::InRoom && state_ != ClientState::Leaving) return;
    seat_token_ = m.token;
    // The token comes after the replayed objects, so during a replay it marks the end and lets the
    // rejoin finish.
    if (rejoin_.phase == RejoinPhase::Replaying) finish_rejoin();
}

void Network::on(const msg::PlayerReturned& m) {
    if (!in_room()) return;
    auto it = players_.find(m.actor);
    if (it == players_.end()) return;
    it->second.inactive = false;
    mark_all_dirty();  // the returning player gets every owner's current state at the next send
    Player p = make_player(it->second);
    emit([&](Callbacks& c) { c.on_player_returned(p); });
}

void Network::on(const msg::CallReceived& m) {
    if (!in_room()) return;
    NetView* v = find_view(m.view_id);
    if (!v) {
        log::debug("net: call '" + log::sample(m.name) + "' for view " + std::to_string(m.view_id) +
                   ", which this peer does not have");
        return;
    }
    auto args = decode_values(m.args);
    if (!args) {
        log::error("net: call '" + log::sample(m.name) + "' on view " + std::to_string(m.view_id) +
                   " has malformed arguments (" + args.error + "); dropped");
        return;
    }
    CallInfo info;
    info.view_id = m.view_id;
    // Empty when the sender is not in players_; the call is still dispatched.
    info.sender = find_player(m.sender);
    dispatch_call(*v, m.name, *args.value, info);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] State streams

bool Network::write_update(NetView& v, Bytes& out) {
    // The payload is a list of segments without labels: the transform if synchronised, the
    // animator parameters if synchronised, then one per observed component. apply_update walks
    // them in the same order, so a change here needs the same change there.
    std::vector<Values> segments;
    Object& o = v.object();
    if (v.sync_transform) segments.push_back(Values{o.position(), o.rotation()});
    if (v.sync_animator) {
        Values params;
        if (auto* anim = o.get_in_children<scene::Animator>(true)) {
            for (auto& name : anim->synced) {
                auto it = anim->params().find(name);
                // A listed name that the animator lacks is sent as Null to keep the later values
                // in their places; the receiver leaves such a parameter alone.
                if (it == anim->params().end())
                    params.emplace_back(std::monostate{});
                else
                    std::visit([&](auto x) { params.emplace_back(x); }, it->second);
            }
        }
        // Added even when no animator was found. An empty segment holds the place, or the
        // component segments would move up by one on the receiving side.
        segments.push_back(std::move(params));
    }
    for (scene::Component* c : observed_of(v)) {
        Stream w = Stream::writer();
        // A missing component writes nothing, but its empty segment is still added below for the
        // same reason.
        if (c) c->on_stream(w);
        segments.push_back(w.take_written());
    }
    out = encode_segments(segments);
    return true;
}

void Network::apply_update(NetView& v, const msg::ViewUpdate& u) {
    auto decoded = decode_segments(u.payload);
    std::string where = "view " + std::to_string(v.view_id) + " ('" + v.object().name + "')";
    if (!decoded) {
        log::error("net: malformed state update for " + where + " from player " + std::to_string(u.sender) +
                   ": " + decoded.error + " (" + log::sample(u.payload) + ")");
        return;
    }
    const std::vector<Values>& segs = *decoded.value;
    // Index of the next unread segment. It moves on even when a segment is rejected, so a bad
    // transform does not cost the view its other state.
    size_t k = 0;
    Object& o = v.object();
    if (v.sync_transform && k < segs.size()) {
        const Values& t = segs[k++];
        auto pos = element<Vec3>(t, 0);
        auto rot = element<Quat>(t, 1);
        bool finite = pos && rot && std::isfinite(pos->x) && std::isfinite(pos->y) && std::isfinite(pos->z) &&
                      std::isfinite(rot->w) && std::isfinite(rot->x) && std::isfinite(rot->y) &&
                      std::isfinite(rot->z);
        float len = finite ? glm::length(glm::vec4(rot->w, rot->x, rot->y, rot->z)) : 0;
        // A quaternion of almost zero length has no direction to normalise. Written as a negated
        // comparison, the test also rejects NaN.
        if (!finite || t.size() != 2 || !(len > 1e-6f)) {
            log::error("net: protocol error in the transform of " + where + "; pose kept");
        } else {
            Quat q = glm::normalize(*rot);
            float dist = glm::distance(o.position(), *pos);
            // The first pose has nothing to glide from, and a jump beyond teleport_distance would
            // look like a very fast slide, so both are set directly.
            if (!v.have_target_ || dist > v.teleport_distance) {
                o.set_pose(*pos, q);
                v.move_speed_ = 0;
                v.turn_speed_ = 0;
            } else {
                // Glide so the copy arrives about when the next pose is due.
                float rate = settings_.send_rate_hz;
                // This peer's own send rate stands in for the sender's. At 10 Hz, a copy that is
                // 0.5 units away gets 5 units per second and arrives after 0.1 seconds.
                v.move_speed_ = dist * rate;
                // q and -q describe the same rotation, so the absolute value picks the shorter
                // way, and the cap keeps rounding above 1 from making acos return NaN. For a
                // quarter turn dot is about 0.707, the angle 1.571 radians, and the speed at 10 Hz
                // about 15.7 radians per second.
                float dot = std::min(1.0f, std::abs(glm::dot(o.rotation(), q)));
                v.turn_speed_ = 2.0f * std::acos(dot) * rate;
            }
            v.target_pos_ = *pos;
            v.target_rot_ = q;
            v.have_target_ = true;
        }
    }
    if (v.sync_animator && k < segs.size()) {
        const Values& params = segs[k++];
        auto* anim = o.get_in_children<scene::Animator>(true);
        if (anim) {
            // Values are matched to names by position. If the two sides list different numbers,
            // the mismatch is logged and the common front part is still applied.
            size_t n = std::min(params.size(), anim->synced.size());
            if (params.size() != anim->synced.size())
                log::error("net: " + where + " sent " + std::to_string(params.size()) +
                           " animator parameters for " + std::to_string(anim->synced.size()) +
                           " synchronised names");
            for (size_t i = 0; i < n; ++i) {
                const Value& p = params[i];
                // The value's own type decides which set is called. A float that is not finite
                // fails its branch and reaches the last one, where it is logged and the old value
                // stays.
                if (auto b = as<bool>(p))
                    anim->set(anim->synced[i], *b);
                else if (auto n32 = as<int32_t>(p))
                    anim->set(anim->synced[i], *n32);
                else if (auto f = as<float>(p); f && std::isfinite(*f))
                    anim->set(anim->synced[i], *f);
                else if (type_of(p) != ValueType::Null)
                    log::error("net: animator parameter '" + anim->synced[i] + "' of " + where +
                               " arrived as " + std::string(type_name(type_of(p))) + "; kept");
            }
        }
    }
    std::vector<scene::Component*> comps = observed_of(v);
    if (segs.size() - k != comps.size())
        log::error("net: " + where + " sent " + std::to_string(segs.size() - k) + " component updates for " +
                   std::to_string(comps.size()) + " observed components");
    for (size_t i = 0; i < comps.size() && k < segs.size(); ++i, ++k) {
        // Skips a missing component, but the loop still advances k, so the next component gets its
        // own segment.
        if (!comps[i]) continue;
        Stream r = Stream::reader(segs[k], where + " component " + std::to_string(i));
        comps[i]->on_stream(r);
    }
}

void Network::smooth_transforms() {
    float dt = rt_.delta_time();
    // With no time elapsed there is nothing to move; the negated form also stops a NaN time step.
    if (!(dt > 0)) return;
    for (auto& [id, ref] : views_) {
        NetView* v = ref.get();
        if (!v || !v->sync_transform || !v->have_target_ || view_is_mine(*v)) continue;
        Object& o = v->object();
        Vec3 p = o.position();
        Vec3 d = v->target_pos_ - p;
        float dist = glm::length(d);
        float step = v->move_speed_ * dt;
        // Speed was fixed when the pose arrived, so the motion is even and does not slow down near
        // the end. With 0.5 units left, speed 5 and a step time of 0.02, the step is 0.1 and the
        // copy covers a fifth of the way. The last step lands on the target and cannot overshoot.
        Vec3 np = (dist <= step || dist < 1e-6f) ? v->target_pos_ : p + d * (step / dist);
        Quat r = o.rotation();
        float dot = std::min(1.0f, std::abs(glm::dot(r, v->target_rot_)));
        float angle = 2.0f * std::acos(dot);
        float turn = v->turn_speed_ * dt;
        Quat nr =
            (angle <= turn || angle < 1e-5f) ? v->target_rot_ : glm::slerp(r, v->target_rot_, turn / angle);
        o.set_pose(np, nr);
    }
}

void Network::send_streams() {
    msg::Streams out;
    for (auto& [id, ref] : views_) {
        NetView* v = ref.get();
        // Objects that are inactive, themselves or through a parent, send nothing; a dirty flag on
        // them stays set until they are active again.
        if (!v || !view_is_mine(*v) || !v->object().active_in_hierarchy()) continue;
        Bytes payload;
        write_update(*v, payload);
        // An object whose state has not changed costs no traffic, unless the dirty flag asks for a
        // full send.
        if (payload == v->last_sent_ && !v->dirty_) continue;
        if (payload.size() > kMaxPayloadBytes) {
            if (warned_.insert("big:" + std::to_string(id)).second)
                log::error("net: the state update of view " + std::to_string(id) + " is " +
                           std::to_string(payload.size()) + " bytes, over the limit of " +
                           std::to_string(kMaxPayloadBytes) + "; not sent");
            // last_sent_ and the flag stay untouched, so the view is tried again each round and
            // goes out once it fits; the warning appears once per view id.
            continue;
        }
        v->last_sent_ = payload;
        v->dirty_ = false;
        out.updates.push_back(msg::ViewUpdate{id, 0, std::move(payload)});
    }
    if (!out.updates.empty()) send(std::move(out));
}

void Network::end_frame() {
    // load_level noted the frame count of its call, so the hold ends here once the count is no
    // lower than that. Messages left in the inbox are then handled by the next receive.
    if (hold_ && rt_.frame_count() >= hold_frame_) hold_ = false;
    if (!in_room() || is_reconnecting()) {
        // Starts from zero after joining or reconnecting, so time spent outside does not count
        // towards the first send.
        send_accum_s_ = 0;
        return;
    }
    double interval = 1.0 / settings_.send_rate_hz;
    send_accum_s_ += rt_.unscaled_delta_time();
    // The small tolerance accepts a sum of frame times that rounding left just under the interval,
    // which would otherwise delay the send by a frame.
    if (send_accum_s_ + 1e-9 < interval) return;
    // Keeping the remainder holds the average rate. At 10 Hz with frames of 0.016 s, the first
    // send comes after seven frames at 0.112, and the 0.012 left over brings the next one after
    // six.
    send_accum_s_ -= interval;
    // A frame of 0.35 s at 10 Hz leaves 0.25, more than one interval, which is dropped.
    if (send_accum_s_ > interval) send_accum_s_ = 0;  // a long frame: one send, not a burst
    send_streams();
}

bool Network::load_level(const std::string& scene_name) {
    if (!rt_.load_scene(scene_name)) return false;
    // Stops receive from handling further messages until end_frame lifts the hold, so they are not
    // applied in the frame that changes scenes. Nothing is held when the scene fails to load.
    hold_ = true;
    hold_frame_ = rt_.frame_count();
    return true;
}

}  // namespace quellmir::platform::net
