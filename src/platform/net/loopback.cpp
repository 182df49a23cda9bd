/*
 * Runs a room server in the same process and connects clients to it through queues instead of
 * sockets. A transport's calls append events to the shared inbox; step hands them to the room loop
 * in order, and the loop answers through State's Output methods, which fill each transport's
 * outbox until poll empties it. Client messages are encoded and decoded on the way, so the
 * server's limits apply as they would on a network. A nonzero id_ marks an open transport and is
 * the key of its Peer on the server side.
 */
#include "platform/net/loopback.h"

#include <algorithm>
#include <deque>
#include <map>
#include <variant>

#include "platform/log/log.h"
#include "platform/room/loop.h"
#include "platform/wire/wire.h"

namespace quellmir::platform::net {

namespace {
template <typename T, typename V>
struct is_alternative;
// True when T is one of the variant's alternatives, found by folding over the list. send uses it
// to pick, at compile time, the messages a transport can carry.
template <typename T, typename... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
}  // namespace

// Shared by the server and its transports, and also the Output through which the loop talks back.
// Members are constructed in declaration order, so limits must stay ahead of decode, directory and
// loop, which are built from it.
struct LoopbackServer::State : room::Output {
    enum class Kind { Connect, Message, Disconnect };
    struct Event {
        uint64_t id;
        Kind kind;
        msg::ClientMessage m;
    };
    struct Peer : room::Client {
        LoopbackTransport* transport = nullptr;  // none once either side closed
    };

    explicit State(ServerConfig cfg)
        : limits(std::move(cfg)),
          decode(room::decode_limits(limits)),
          directory(limits.max_rooms),
          loop(0, limits, directory, counters, *this) {}

    // Valid because the loop is only ever given clients that handle took from peers, and those are
    // all Peer objects.
    static Peer& peer(room::Client& c) { return static_cast<Peer&>(c); }

    // Refusals are counted and logged even if the transport is gone. Other messages are queued
    // only when the client's message type can hold them; the rest are dropped here without a
    // trace.
    void send(room::Client& to, const wire::ServerMessage& m) override {
        LoopbackTransport* t = peer(to).transport;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, wire::Error>) {
                    // The game never sees an Error; the client says so as the WebSocket one does.
                    ++rejected;
                    log::error("net: the server refused " + std::string(wire::kind_name(x.kind)) + " (" +
                               std::string(wire::refusal_name(x.code)) + "): " + log::sample(x.message, 160));
                } else if constexpr (is_alternative<T, msg::ServerMessage>::value) {
                    if (t) t->outbox_.emplace_back(x);
                }
            },
            m);
    }

    void send_room(const room::Room& r, const wire::ServerMessage& m, int32_t except_actor) override {
        // Inactive members keep their place in the room but are passed over, as is the actor named
        // by the caller.
        for (auto& mem : r.members)
            if (!mem.inactive && mem.actor != except_actor) send(*mem.client, m);
    }

    void relay(const room::Room& r, int32_t sender, uint32_t, int32_t view,
               std::string_view payload) override {
        for (auto& mem : r.members) {
            if (mem.inactive || mem.actor == sender) continue;
            LoopbackTransport* t = peer(*mem.client).transport;
            if (!t) continue;
            // Updates waiting since the last reliable message share one Streams, as they share a
            // write on a socket, and a newer update of an object replaces the waiting one.
            auto* last = t->outbox_.empty() ? nullptr : std::get_if<msg::Streams>(&t->outbox_.back());
            // Only the last outbox entry may be extended. If any other message has been queued
            // since, a new Streams begins behind it, so an update never overtakes that message.
            if (!last) last = &std::get<msg::Streams>(t->outbox_.emplace_back(msg::Streams{}));
            // The payload is copied, since the view passed in need not outlive this call while the
            // update waits for poll.
            msg::ViewUpdate u{view, sender, Bytes(payload)};
            auto same = std::find_if(last->updates.begin(), last->updates.end(),
                                     [&](const msg::ViewUpdate& w) { return w.view_id == view; });
            if (same != last->updates.end())
                *same = std::move(u);
            else
                last->updates.push_back(std::move(u));
        }
    }

    void left_room(room::Client&) override {}

    void close(room::Client& c, DisconnectCause cause, const std::string& reason) override {
        Peer& p = peer(c);
        if (!p.transport) return;
        // Closed is queued behind everything already waiting, so the client still reads the
        // earlier messages first.
        p.transport->outbox_.emplace_back(msg::Closed{cause, reason});
        // Both sides are unlinked: with id_ at 0 the transport's later sends do nothing, and with
        // no transport a second close returns early.
        p.transport->id_ = 0;
        p.transport = nullptr;
    }

    void move(room::Client&, int) override {}  // one loop: every room is on it

    void log(Level level, std::string_view line) override {
        if (level == Level::Error)
            log::error("loopback server: " + std::string(line));
        else
            log::debug("loopback server: " + std::string(line));
    }

    void handle(const Event& e) {
        auto it = peers.find(e.id);
        // An event can outlast its peer, for instance when step removed the peer after the rules
        // closed it; such events are ignored.
        if (it == peers.end()) return;
        Peer& p = *it->second;
        switch (e.kind) {
            case Kind::Connect: loop.open(p, now); break;
            case Kind::Message: {
                // Messages queued behind the one that got the client closed are skipped.
                if (p.closed) return;
                // The bytes a socket would carry, read under the server's limits.
                packet.clear();
                std::visit([&](const auto& x) { wire::encode(wire::ClientMessage{x}, packet); }, e.m);
                // Admission is judged on the encoded size before decoding, so a packet that is
                // turned away costs no parsing.
                if (!loop.admit_packet(p, packet.size(), now)) return;
                decoded.clear();
                if (auto err = wire::decode_client_packet(packet, decoded, decode))
                    return loop.fault(p, *err, packet);
                loop.handle(p, decoded, 0, now);
                break;
            }
            case Kind::Disconnect:
                // The loop must let go of the client before the erase below destroys it.
                loop.closed(p, "closed by the peer", now);
                peers.erase(it);
                break;
        }
    }

    ServerConfig limits;
    wire::Limits decode;
    room::Directory directory;
    room::Counters counters;
    room::Loop loop;
    std::map<uint64_t, std::unique_ptr<Peer>> peers;
    std::deque<Event> inbox;
    uint64_t next_id = 1;
    double now = 0;
    uint64_t rejected = 0;
    std::string packet;
    std::vector<wire::ClientMessage> decoded;
};

LoopbackServer::LoopbackServer(ServerConfig config) : state_(std::make_shared<State>(std::move(config))) {}

LoopbackServer::~LoopbackServer() {
    // Transports that outlive the server keep the state alive but must not reach back into it.
    for (auto& [id, p] : state_->peers)
        if (p->transport) p->transport->id_ = 0;
    // Clearing is explicit because a surviving transport can keep the State alive, and its
    // destructor would not run here.
    state_->peers.clear();
    state_->inbox.clear();
}

std::unique_ptr<LoopbackTransport> LoopbackServer::make_transport() {
    return std::unique_ptr<LoopbackTransport>(new LoopbackTransport(state_));
}

void LoopbackServer::step(double dt_s) {
    State& s = *state_;
    // Messages handled now may make more (none from clients, which only send from their
    // ticks), so the round is exactly what was queued before it started.
    auto events = std::move(s.inbox);
    // A moved-from deque has no guaranteed contents, so it is emptied before handling starts.
    s.inbox.clear();
    for (auto& e : events) s.handle(e);
    // Events are handled at the old time and timers run at the new one: with now at 1.0 and a step
    // of 0.5, messages carry 1.0 and the tick sees 1.5.
    s.now += dt_s;
    s.loop.tick(s.now);
    // Clients the rules closed are gone from every room and lobby; nothing refers to them.
    for (auto it = s.peers.begin(); it != s.peers.end();) {
        if (it->second->closed && !it->second->transport)
            it = s.peers.erase(it);
        else
            ++it;
    }
}

// Simulates a connection lost on both sides. The client finds Closed in its outbox after any
// messages already there, while the server learns of it from the Disconnect event in its next
// step.
void LoopbackServer::drop(LoopbackTransport& t) {
    if (!t.id_) return;
    uint64_t id = t.id_;
    if (auto it = state_->peers.find(id); it != state_->peers.end()) it->second->transport = nullptr;
    t.id_ = 0;
    t.outbox_.emplace_back(msg::Closed{DisconnectCause::ConnectionLost, "connection dropped"});
    state_->inbox.push_back(State::Event{id, State::Kind::Disconnect, msg::Goodbye{}});
}

// Unlike drop, this queues no Disconnect: the client sees the loss, but the server's peer stays
// open with nowhere to deliver, until the loop itself closes it and step removes it.
void LoopbackServer::half_open(LoopbackTransport& t) {
    if (!t.id_) return;
    if (auto it = state_->peers.find(t.id_); it != state_->peers.end()) it->second->transport = nullptr;
    t.id_ = 0;
    t.outbox_.emplace_back(msg::Closed{DisconnectCause::ConnectionLost, "connection dropped"});
}

double LoopbackServer::now() const { return state_->now; }
size_t LoopbackServer::room_count() const { return state_->loop.room_count(); }
uint64_t LoopbackServer::rejected_count() const { return state_->rejected; }

LoopbackTransport::~LoopbackTransport() { close(); }

void LoopbackTransport::open(const msg::Hello& hello) {
    // Reopening first ends the old connection. Its Disconnect enters the inbox ahead of the new
    // Connect, and the new id keeps the two peers apart.
    close();
    outbox_.clear();
    if (!state_) return;
    id_ = state_->next_id++;
    auto p = std::make_unique<LoopbackServer::State::Peer>();
    p->id = id_;
    p->peer = "loopback";
    p->transport = this;
    state_->peers[id_] = std::move(p);
    using Event = LoopbackServer::State::Event;
    using Kind = LoopbackServer::State::Kind;
    // Connect must precede Hello, since the loop has to open the client before it handles a
    // message from it. The Goodbye is only filler; handle reads the message for Kind::Message
    // alone.
    state_->inbox.push_back(Event{id_, Kind::Connect, msg::Goodbye{}});
    state_->inbox.push_back(Event{id_, Kind::Message, hello});
}

void LoopbackTransport::send(msg::ClientMessage m) {
    // Sending on a closed transport is silently ignored.
    if (!id_) return;
    state_->inbox.push_back(
        LoopbackServer::State::Event{id_, LoopbackServer::State::Kind::Message, std::move(m)});
}

void LoopbackTransport::close() {
    if (id_) {
        // The peer must forget this transport at once, because the Disconnect is handled only in a
        // later step and the transport may be destroyed by then.
        if (auto it = state_->peers.find(id_); it != state_->peers.end()) it->second->transport = nullptr;
        state_->inbox.push_back(
            LoopbackServer::State::Event{id_, LoopbackServer::State::Kind::Disconnect, msg::Goodbye{}});
        id_ = 0;
    }
    // A close from the client's side discards unread messages and adds no Closed, unlike a close
    // by the server.
    outbox_.clear();
}

void LoopbackTransport::poll(std::vector<msg::ServerMessage>& out) {
    // Messages are appended, so whatever the caller already has in out is kept.
    for (auto& m : outbox_) out.push_back(std::move(m));
    outbox_.clear();
}

}  // namespace quellmir::platform::net
