#include "platform/net/loopback.h"

#include <deque>
#include <map>

namespace quellmir::platform::net {

struct LoopbackServer::State : ServerCore::Sink {
    enum class Kind { Connect, Message, Disconnect };
    struct Event {
        ServerCore::ClientId id;
        Kind kind;
        msg::ClientMessage m;
    };

    explicit State(ServerConfig cfg) : core(std::move(cfg), *this) {}

    void deliver(ServerCore::ClientId client, msg::ServerMessage m) override {
        auto it = endpoints.find(client);
        if (it != endpoints.end()) it->second->outbox_.push_back(std::move(m));
    }

    void close(ServerCore::ClientId client, DisconnectCause cause, const std::string& reason) override {
        auto it = endpoints.find(client);
        if (it == endpoints.end()) return;
        LoopbackTransport* t = it->second;
        t->outbox_.emplace_back(msg::Closed{cause, reason});
        t->id_ = 0;
        endpoints.erase(it);
    }

    ServerCore core;
    std::map<ServerCore::ClientId, LoopbackTransport*> endpoints;
    std::deque<Event> inbox;
    ServerCore::ClientId next_id = 1;
};

LoopbackServer::LoopbackServer(ServerConfig config) : state_(std::make_shared<State>(std::move(config))) {}

LoopbackServer::~LoopbackServer() {
    // Transports that outlive the server keep the state alive but must not reach back into it.
    for (auto& [id, t] : state_->endpoints) t->id_ = 0;
    state_->endpoints.clear();
}

std::unique_ptr<LoopbackTransport> LoopbackServer::make_transport() {
    return std::unique_ptr<LoopbackTransport>(new LoopbackTransport(state_));
}

void LoopbackServer::step(double dt_s) {
    // Messages handled now may make more (none from clients, which only send from their
    // ticks), so the round is exactly what was queued before it started.
    auto events = std::move(state_->inbox);
    state_->inbox.clear();
    for (auto& e : events) {
        switch (e.kind) {
            case State::Kind::Connect: state_->core.on_connect(e.id); break;
            case State::Kind::Message: state_->core.on_message(e.id, e.m); break;
            case State::Kind::Disconnect: state_->core.on_disconnect(e.id); break;
        }
    }
    state_->core.advance(dt_s);
}

void LoopbackServer::drop(LoopbackTransport& t) {
    if (!t.id_) return;
    ServerCore::ClientId id = t.id_;
    state_->endpoints.erase(id);
    t.id_ = 0;
    t.outbox_.emplace_back(msg::Closed{DisconnectCause::ConnectionLost, "connection dropped"});
    state_->inbox.push_back(State::Event{id, State::Kind::Disconnect, msg::Goodbye{}});
}

ServerCore& LoopbackServer::core() { return state_->core; }

LoopbackTransport::~LoopbackTransport() { close(); }

void LoopbackTransport::open(const msg::Hello& hello) {
    close();
    outbox_.clear();
    if (!state_) return;
    id_ = state_->next_id++;
    state_->endpoints[id_] = this;
    state_->inbox.push_back(
        LoopbackServer::State::Event{id_, LoopbackServer::State::Kind::Connect, msg::Goodbye{}});
    state_->inbox.push_back(LoopbackServer::State::Event{id_, LoopbackServer::State::Kind::Message, hello});
}

void LoopbackTransport::send(msg::ClientMessage m) {
    if (!id_) return;
    state_->inbox.push_back(
        LoopbackServer::State::Event{id_, LoopbackServer::State::Kind::Message, std::move(m)});
}

void LoopbackTransport::close() {
    if (id_) {
        state_->endpoints.erase(id_);
        state_->inbox.push_back(
            LoopbackServer::State::Event{id_, LoopbackServer::State::Kind::Disconnect, msg::Goodbye{}});
        id_ = 0;
    }
    outbox_.clear();
}

void LoopbackTransport::poll(std::vector<msg::ServerMessage>& out) {
    for (auto& m : outbox_) out.push_back(std::move(m));
    outbox_.clear();
}

}  // namespace quellmir::platform::net
