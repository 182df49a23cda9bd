#pragma once
// The services a client's flags decide, put into its runtime before the first scene: the
// online settings, the phone pose of --touch, and the network: the WebSocket client of the
// room servers, or with --loopback a room server inside the process.
#include <memory>

#include "app/client_setup/client_flags.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::net {
class LoopbackServer;
}

namespace quellmir::app {

// Declare it before the runtime it serves, so that the runtime (and the network's transport
// in it) goes first.
class ClientNetwork {
public:
    ClientNetwork();
    ~ClientNetwork();
    ClientNetwork(const ClientNetwork&) = delete;
    ClientNetwork& operator=(const ClientNetwork&) = delete;

    void install(platform::scene::Runtime& rt, const ClientSetup& setup);
    // Once per frame after the tick: the in-process server's round (nothing without one).
    void step(double dt_s);
    bool in_process() const { return loopback_ != nullptr; }

private:
    std::unique_ptr<platform::net::LoopbackServer> loopback_;
};

}  // namespace quellmir::app
