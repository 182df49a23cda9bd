#pragma once
// The networking service as the game sees it: one per runtime, a scene system that delivers
// the service's events in step 1 of the tick and sends the state streams in step 6.
//
//   rt.install<net::Network>(std::make_unique<net::Network>(rt, std::move(transport), settings));
//   net::network().spawn("Player_", pos, quat_identity(), 0, {int32_t(look)});
//
// The transport decides where the server is: the in-process loopback (loopback.h) or the
// WebSocket client of the room server. The rules the server enforces and the message kinds
// are in docs/networking.md.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/net/callbacks.h"
#include "platform/net/reconnect_backoff.h"
#include "platform/protocol/messages.h"
#include "platform/net/net_view.h"
#include "platform/net/transport.h"
#include "platform/protocol/types.h"
#include "platform/protocol/value.h"
#include "platform/scene/handles.h"
#include "platform/scene/system.h"

namespace quellmir::platform::scene {
class Runtime;
class Object;
}  // namespace quellmir::platform::scene

namespace quellmir::platform::net {

class Network : public scene::System {
public:
    // Largest payload this client sends in one spawn, update or call; the server has its own.
    static constexpr size_t kMaxPayloadBytes = 60 * 1024;

    // A network with no service behind it: connecting fails with ConnectFailed.
    explicit Network(scene::Runtime& rt);
    Network(scene::Runtime& rt, std::unique_ptr<Transport> transport, Settings settings = {});
    ~Network() override;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // ---- settings ---------------------------------------------------------------------------
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    float send_rate_hz() const { return settings_.send_rate_hz; }
    void set_send_rate_hz(float hz);  // clamped to [0.5, 60]
    void set_background_keep_alive_s(float s) { settings_.background_keep_alive_s = s < 0 ? 0 : s; }

    // ---- connection -------------------------------------------------------------------------
    // Connects with the application's settings; on_connected and on_connected_to_master follow,
    // or on_disconnected with the cause. False (and a log line) when already connected.
    bool connect_using_settings();
    // Ends the connection (leaving any room); on_disconnected(ClientDisconnect) follows.
    void disconnect();
    bool is_connected() const {
        return state_ != ClientState::Disconnected && state_ != ClientState::Connecting;
    }
    ClientState state() const { return state_; }
    const std::string& region() const { return region_; }  // of the current connection
    // The connection dropped while in a room and the service is taking the seat back: the room,
    // its players and objects stay as they were (in_room() holds), and what the game sends is
    // held back until the rejoin (state streams are simply sent fresh afterwards).
    bool is_reconnecting() const { return rejoin_.phase != RejoinPhase::None; }
    // What is left of the seat's grace time while reconnecting, else 0.
    double reconnect_seconds_left() const;

    // ---- lobbies ----------------------------------------------------------------------------
    bool join_lobby(const TypedLobby& lobby = {});
    bool leave_lobby();
    bool in_lobby() const { return in_lobby_; }
    const TypedLobby& lobby() const { return lobby_; }
    const std::vector<RoomInfo>& room_list() const { return room_list_; }

    // ---- nickname ---------------------------------------------------------------------------
    // Sent with the next join or create; in a room the others see the change at once.
    void set_nickname(std::string nickname);
    const std::string& nickname() const { return nickname_; }

    // ---- rooms ------------------------------------------------------------------------------
    bool join_room(const std::string& name);
    bool join_random_room();  // in the lobby this client is in, else the default lobby
    // An empty name lets the service name the room.
    bool create_room(const std::string& name, const RoomOptions& options, const TypedLobby& lobby = {});
    // on_left_room and then on_connected_to_master follow. With become_inactive the player
    // stays listed for the room's player time-to-live (none when that is 0).
    bool leave_room(bool become_inactive = true);
    bool in_room() const { return state_ == ClientState::InRoom; }
    std::optional<RoomInfo> current_room() const;
    const RoomOptions& room_options() const { return room_options_; }

    // ---- players ----------------------------------------------------------------------------
    // Active players by number (inactive ones too when asked).
    std::vector<Player> players(bool include_inactive = false) const;
    std::vector<Player> others() const;  // active players other than the local one
    std::optional<Player> local_player() const;
    int32_t local_actor() const { return local_actor_; }
    std::optional<Player> master() const;
    bool is_master() const { return in_room() && master_ == local_actor_; }
    std::optional<Player> find_player(int32_t actor) const;
    // The active player with the next higher number, wrapping to the lowest; none when the
    // room holds fewer than two active players.
    std::optional<Player> next_player(const Player& from) const;
    // Only the master hands the role on; asking for the player who is master already is true
    // and sends nothing.
    bool set_master(const Player& p);

    // ---- networked objects ------------------------------------------------------------------
    // Clones the template at `path` on every peer in the room, late joiners included, owned by
    // this peer. Returns the local copy, or nullptr (with a log line) outside a room or when
    // the template is unknown.
    scene::Object* spawn(const std::string& path, Vec3 position, Quat rotation, uint8_t group = 0,
                         Values data = {});
    // The same, owned by the room: whoever is master controls it, and it outlives its creator.
    // Only the master may make one, and only of a template the room server takes as a room
    // object (its setting; this game's bots by default): of another the server takes the
    // local copy down again.
    scene::Object* spawn_room_object(const std::string& path, Vec3 position, Quat rotation, uint8_t group = 0,
                                     Values data = {});
    // Removes the object on every peer. Only its owner (the master for room objects) may, and
    // never a scene object in a room: it is part of every peer's scene.
    bool destroy(scene::Object* obj);
    bool destroy(scene::Object& obj) { return destroy(&obj); }
    bool destroy(NetView& view);
    bool destroy(NetView* view) { return view && destroy(*view); }
    // Makes the local peer the owner, where the object's template allows it.
    bool take_ownership(NetView& view);
    NetView* find_view(int32_t view_id) const;
    size_t view_count() const { return views_.size(); }

    // ---- broadcast calls --------------------------------------------------------------------
    bool call(NetView& view, std::string_view name, CallTarget target, const Values& args);

    // ---- level loading ----------------------------------------------------------------------
    // Loads a scene for the room: delivery of the service's messages waits until the new
    // scene is in place, so nothing spawned meanwhile lands in the scene being left.
    bool load_level(const std::string& scene_name);

    // ---- events -----------------------------------------------------------------------------
    // A plain listener must outlive its registration. A component listener is called while it
    // is live (enabled, on an active object) and forgotten once it is destroyed.
    void add_listener(Callbacks& cb);
    void add_listener(scene::Component& owner, Callbacks& cb);
    template <class T>
    requires(std::is_base_of_v<scene::Component, T>&& std::is_base_of_v<Callbacks, T>) void add_listener(
        T& component_listener) {
        add_listener(static_cast<scene::Component&>(component_listener),
                     static_cast<Callbacks&>(component_listener));
    }
    void remove_listener(Callbacks& cb);

    // ---- application lifecycle ----------------------------------------------------------------
    // The window backend reports going to the background and coming back; listeners get
    // on_application_pause, and a pause longer than the keep-alive time drops the connection.
    void application_paused(bool paused);
    // Delivers the events raised here (a pause, ...) now instead of at the next tick: a page
    // going to the background may get no further frame.
    void deliver_local_events();

    // ---- scene system -------------------------------------------------------------------------
    void begin_frame(double unscaled_dt) override;
    void receive() override;
    void end_frame() override;

    scene::Runtime& runtime() const { return rt_; }
    Transport& transport() { return *transport_; }

    // Used by NetView.
    void register_scene_view(NetView& v);
    void unregister_view(NetView& v);
    bool view_is_mine(const NetView& v) const;

private:
    struct Listener {
        Callbacks* cb = nullptr;
        scene::ComponentRefBase owner;
        bool has_owner = false;
        bool removed = false;
    };
    struct PlayerEntry {
        int32_t actor = 0;
        std::string nickname;
        bool inactive = false;
    };
    struct Inbound {
        msg::ServerMessage m;
        uint64_t seq = 0;
    };
    // Taking the seat back after a dropped connection: waiting for the next attempt, connecting,
    // asking for the seat, then taking in the room's replay until the new seat token.
    enum class RejoinPhase : uint8_t { None, Waiting, Connecting, Asking, Replaying };
    struct Rejoin {
        RejoinPhase phase = RejoinPhase::None;
        double elapsed_s = 0;   // since the drop: the game's unscaled time, or the wall's when more
        std::chrono::steady_clock::time_point wall_at{};  // when elapsed_s was last moved on
        double grace_s = 0;     // how long the server holds the seat
        double next_try_s = 0;  // elapsed_s of the next connection attempt
        ReconnectBackoff backoff;
        std::vector<msg::ClientMessage> held;  // what the game sent meanwhile, in order
        std::set<int32_t> held_spawns, held_destroys, held_takeovers;
        std::set<int32_t> replayed;          // view ids the room's replay holds
        std::map<int32_t, PlayerEntry> players_before;
        int32_t master_before = 0;
    };

    template <class F>
    void emit(F&& f);
    void emit_local(std::function<void(Callbacks&)> f);

    void handle(const msg::ServerMessage& m, uint64_t seq);
    void on(const msg::Welcome& m);
    void on(const msg::Closed& m);
    void on(const msg::LobbyJoined& m);
    void on(const msg::LobbyLeft& m);
    void on(const msg::RoomList& m);
    void on(const msg::RoomJoined& m);
    void on(const msg::OperationFailed& m);
    void on(const msg::RoomLeft& m);
    void on(const msg::PlayerEntered& m);
    void on(const msg::PlayerLeft& m);
    void on(const msg::PlayerRenamed& m);
    void on(const msg::MasterChanged& m);
    void on(const msg::Spawned& m);
    void on(const msg::Destroyed& m);
    void on(const msg::OwnerChanged& m);
    void on_streams(const msg::Streams& m, uint64_t seq);
    void on(const msg::CallReceived& m);
    void apply_spawned(const msg::Spawned& m);
    void on(const msg::SeatToken& m);
    void on(const msg::PlayerReturned& m);

    // The seat held after a dropped connection (network_rejoin.cpp).
    bool start_rejoin(const std::string& why);
    void tick_rejoin(double unscaled_dt);
    void try_reconnect();
    void rejoin_connection_ended(const msg::Closed& m);
    void rejoin_welcomed(const msg::Welcome& m);
    bool rejoin_room_joined(const msg::RoomJoined& m);
    void rejoin_replayed(const msg::Spawned& m);
    void finish_rejoin();
    void fail_rejoin(DisconnectCause cause, const std::string& why, bool deliver_now);
    bool hold_back(msg::ClientMessage& m);
    double seat_grace_s() const;

    Player make_player(const PlayerEntry& e) const;
    bool ready_for_room_op(std::string_view op) const;
    void leave_room_locally();
    // Closes the transport and forgets all that belonged to the connection: inbox, room, lobby.
    void end_connection();
    void mark_all_dirty();
    int32_t allocate_view_id();
    scene::Object* spawn_impl(const std::string& path, Vec3 pos, Quat rot, uint8_t group, Values data,
                              bool room);
    scene::Object* instantiate(scene::Object& tpl, const msg::Spawned& s, Values data);
    void dispatch_call(NetView& v, std::string_view name, const Values& args, const CallInfo& info);
    void apply_update(NetView& v, const msg::ViewUpdate& u);
    bool write_update(NetView& v, Bytes& out);
    std::vector<scene::Component*> observed_of(NetView& v) const;
    void smooth_transforms();
    void send_streams();
    void send(msg::ClientMessage m);

    scene::Runtime& rt_;
    std::unique_ptr<Transport> transport_;
    Settings settings_;

    ClientState state_ = ClientState::Disconnected;
    std::string region_;
    bool in_lobby_ = false;
    TypedLobby lobby_;
    std::vector<RoomInfo> room_list_;
    std::string nickname_;

    RoomInfo room_;
    RoomOptions room_options_;
    int32_t local_actor_ = 0;
    int32_t master_ = 0;
    std::map<int32_t, PlayerEntry> players_;
    std::set<int32_t> destroyed_scene_views_;
    Bytes seat_token_;  // the newest; a secret: never logged
    Rejoin rejoin_;

    std::map<int32_t, scene::Ref<NetView>> views_;
    int32_t next_view_n_ = 0;

    std::vector<Listener> listeners_;
    std::vector<std::function<void(Callbacks&)>> local_events_;
    std::deque<Inbound> inbox_;
    uint64_t inbox_seq_ = 0;
    std::map<int32_t, uint64_t> last_update_seq_;  // newest pending update per view
    bool hold_ = false;
    uint64_t hold_frame_ = 0;

    double send_accum_s_ = 0;
    bool paused_ = false;
    double paused_for_s_ = 0;
    std::set<std::string> warned_;
};

template <class F>
inline void Network::emit(F&& f) {
    // Listeners may add or remove listeners while they run: walk a snapshot by index.
    size_t n = listeners_.size();
    for (size_t i = 0; i < n && i < listeners_.size(); ++i) {
        Listener l = listeners_[i];
        if (l.removed) continue;
        if (l.has_owner) {
            scene::Component* c = l.owner.get_base();
            if (!c) {
                listeners_[i].removed = true;
                continue;
            }
            if (!c->is_live()) continue;
        }
        f(*l.cb);
    }
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return l.removed; }),
        listeners_.end());
}

// The network of the current runtime, or of the given one (an offline network is made on first
// use when none is installed). The current runtime is the one whose tick is running.
Network& network();
Network& network(scene::Runtime& rt);

}  // namespace quellmir::platform::net
