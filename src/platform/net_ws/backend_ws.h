#pragma once
// The WebSocket client of quellmir-server. Natively (backend_ws.cpp) the connection runs on a thread
// of its own (connect, handshake, reads, writes, the server's pings); the main thread only
// queues messages in send() and collects what arrived in poll(), which Network calls in the
// receive step of the tick, so events keep their order and arrive on the main thread.
// Reconnecting is the game's decision, never the transport's. In the browser
// (backend_ws_web.cpp) the page's WebSocket calls back on the main thread between frames, and
// addresses may also be wss:// (a page served over https).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/transport.h"

namespace quellmir::platform::net {

struct WebSocketConfig {
    std::string host = "127.0.0.1";
    uint16_t port = 7350;
    std::string path = "/";
    int connect_timeout_ms = 5000;
    // How long the server may stay silent before the connection counts as lost. Half of it
    // without a byte from the server sends a ping of ours; the server answers every ping, so
    // only a server that stopped answering (a dead host, a frozen process) reaches the limit.
    // Well inside the time the server holds a dropped player's seat, so that a link that went
    // silent (no reset, no close) is noticed while the seat can still be taken back.
    // In the browser the page sends a Ping message of the protocol instead of a WebSocket ping.
    int server_timeout_ms = 10000;
    // Sent to the server after Hello: how long it keeps this connection when it goes silent
    // (an application frozen in the background). The server caps it.
    int keep_alive_ms = 60000;
    // When set, the address to use for the region a connection asks for ("" when the service
    // chooses); host, port and path above are then taken from it at each open().
    std::function<std::string(std::string_view region)> address_for_region;
};

// "host:port", "host" (port 7350) or "ws://host:port/path"; none when it cannot be read.
std::optional<WebSocketConfig> parse_server_address(std::string_view address);

class WebSocketTransport : public Transport {
public:
    explicit WebSocketTransport(WebSocketConfig config);
    ~WebSocketTransport() override;
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    void open(const msg::Hello& hello) override;
    void send(msg::ClientMessage m) override;
    void close() override;
    void poll(std::vector<msg::ServerMessage>& out) override;

    // Drops the TCP connection without a closing handshake, as a failing network would; the
    // next poll reports Closed(ConnectionLost). For tests.
    void cut();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace quellmir::platform::net
