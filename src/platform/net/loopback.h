#pragma once
// The in-process loopback service: one virtual room server shared by several runtimes (peers)
// in one process. It runs the real server's rules (platform::room) on the same wire bytes: each
// message is encoded, checked against the byte budget, decoded under the server's limits and
// handled by a room::Loop, so a game cannot tell the two apart. Deterministic: a test ticks
// every peer, then steps the server, and messages sent in one round arrive in the next.
//
//   net::LoopbackServer server;
//   Runtime a, b;
//   a.install<net::Network>(std::make_unique<net::Network>(a, server.make_transport()));
//   ...
//   a.tick(dt); b.tick(dt); server.step(dt);
#include <cstdint>
#include <memory>

#include "platform/net/transport.h"
#include "platform/room/limits.h"

namespace quellmir::platform::net {

using ServerConfig = room::Limits;

class LoopbackTransport;

class LoopbackServer {
public:
    explicit LoopbackServer(ServerConfig config = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // A transport for one peer. It may outlive the server (it then never connects).
    std::unique_ptr<LoopbackTransport> make_transport();
    // One server round: every message the peers sent since the last round is handled in the
    // order it was sent, then the server's clock moves on by dt.
    void step(double dt_s);
    // Cuts a peer's connection as a failing network would: the peer gets Closed
    // (ConnectionLost) at its next poll and the server treats it as a dropped connection (its
    // seat is held for the room's rejoin grace).
    void drop(LoopbackTransport& t);
    // Cuts it on the peer's side only, as a half-open TCP connection: the peer gets Closed
    // (ConnectionLost), while the server still counts the old connection as attached (and its
    // player as active) until a rejoin on a new connection replaces it.
    void half_open(LoopbackTransport& t);

    double now() const;
    size_t room_count() const;
    // Messages the rules refused with an Error (the game never sees those), for tests.
    uint64_t rejected_count() const;

private:
    friend class LoopbackTransport;
    struct State;
    std::shared_ptr<State> state_;
};

class LoopbackTransport : public Transport {
public:
    ~LoopbackTransport() override;
    void open(const msg::Hello& hello) override;
    void send(msg::ClientMessage m) override;
    void close() override;
    void poll(std::vector<msg::ServerMessage>& out) override;
    bool is_open() const { return id_ != 0; }

private:
    friend class LoopbackServer;
    explicit LoopbackTransport(std::shared_ptr<LoopbackServer::State> s) : state_(std::move(s)) {}
    std::shared_ptr<LoopbackServer::State> state_;
    uint64_t id_ = 0;
    std::vector<msg::ServerMessage> outbox_;
};

}  // namespace quellmir::platform::net
