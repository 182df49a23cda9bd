#pragma once
// Test support: a peer's transport with a line that can be taken down. While `down`, every
// connection attempt fails as against a server that cannot be reached, so a dropped peer stays
// away for as long as a test wants; the rest passes through untouched.
//
//   auto loopback = server.make_transport();
//   auto gate = std::make_unique<LineGate>(std::move(loopback));
//   gate->down = true; server.drop(gate->loopback());   // a tunnel: the line is gone
#include <memory>
#include <vector>

#include "platform/net/loopback.h"
#include "platform/net/transport.h"

namespace quellmir::testing {

class LineGate : public platform::net::Transport {
public:
    explicit LineGate(std::unique_ptr<platform::net::LoopbackTransport> inner) : inner_(std::move(inner)) {}

    bool down = false;
    int opens = 0;  // connection attempts, failed ones included

    platform::net::LoopbackTransport& loopback() { return *inner_; }

    void open(const platform::net::msg::Hello& hello) override {
        ++opens;
        refused_ = down;
        if (!down) inner_->open(hello);
    }
    void send(platform::net::msg::ClientMessage m) override {
        if (!refused_) inner_->send(std::move(m));
    }
    void close() override {
        refused_ = false;
        inner_->close();
    }
    void poll(std::vector<platform::net::msg::ServerMessage>& out) override {
        if (refused_) {
            refused_ = false;
            out.emplace_back(platform::net::msg::Closed{platform::net::DisconnectCause::ConnectFailed,
                                                        "the test keeps this peer's line down"});
            return;
        }
        inner_->poll(out);
    }

private:
    std::unique_ptr<platform::net::LoopbackTransport> inner_;
    bool refused_ = false;
};

}  // namespace quellmir::testing
