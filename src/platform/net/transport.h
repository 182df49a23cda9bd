#pragma once
// What carries messages between one client and the room server. Implementations: the
// in-process loopback (loopback.h) and the WebSocket client. All calls are on the main thread;
// a transport that reads on another thread hands the messages over in poll().
#include <memory>
#include <vector>

#include "platform/protocol/messages.h"

namespace quellmir::platform::net {

class Transport {
public:
    virtual ~Transport() = default;
    // Starts a connection and sends `hello` as its first message. The outcome arrives through
    // poll(): a Welcome, or a Closed with the cause.
    virtual void open(const msg::Hello& hello) = 0;
    // Queues a message; dropped when the connection is not open.
    virtual void send(msg::ClientMessage m) = 0;
    // Ends the connection from this side; nothing more arrives from it, not even a Closed.
    virtual void close() = 0;
    // Moves every message that arrived since the last poll into `out`, in arrival order.
    virtual void poll(std::vector<msg::ServerMessage>& out) = 0;
};

// A transport to nowhere: every connection fails at once. The network of a runtime that was
// given no service uses it, so offline code paths still see the documented events.
class OfflineTransport : public Transport {
public:
    void open(const msg::Hello&) override { pending_ = true; }
    void send(msg::ClientMessage) override {}
    void close() override { pending_ = false; }
    void poll(std::vector<msg::ServerMessage>& out) override {
        if (pending_)
            out.emplace_back(msg::Closed{DisconnectCause::ConnectFailed, "no networking service configured"});
        pending_ = false;
    }

private:
    bool pending_ = false;
};

}  // namespace quellmir::platform::net
