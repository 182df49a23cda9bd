// [SECTION] connection thread   [SECTION] main-thread side
#include <utility>  // before Asio (g++ 12)

#include "platform/net_ws/backend_ws.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/log/log.h"
#include "platform/wire/wire.h"

namespace quellmir::platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

template <class T, class V>
struct is_alternative;
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

}  // namespace

// [SECTION] connection thread
// Everything below that touches a socket runs on the transport's own thread. What crosses
// to the main thread goes through `mu`: the outgoing bytes and the inbox, both tagged with
// the generation of the connection they belong to, so a message of a connection the game
// has already closed never reaches it.

struct WebSocketTransport::Impl {
    struct Conn {
        explicit Conn(asio::io_context& io, uint64_t g) : gen(g), resolver(io), ws(io) {}
        uint64_t gen;
        std::string host, path;
        uint16_t port = 0;
        int timeout_ms = 5000;
        int server_timeout_ms = 10000;
        tcp::resolver resolver;
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer rbuf;
        std::string queued, writing;
        bool open = false, write_busy = false, closing = false, done = false, told = false;
        bool redirected = false;  // opened to follow a Redirect: its Welcome is not news to the game
        bool to_node = false;     // opened to the node a redirect named (see Impl::node)
    };

    WebSocketConfig cfg;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;

    std::mutex mu;
    uint64_t gen = 0;
    std::string outgoing;
    bool flush_posted = false;
    std::deque<msg::ServerMessage> inbox;
    std::string opening;  // the Hello and KeepAlive of the current open(), for a redirect
    // The node a redirect sent us to, for the region asked: the next open() goes there, so a
    // reconnect takes its seat back where the room is. Forgotten when that node cannot be reached.
    std::optional<WebSocketConfig> node;
    std::string node_region, node_welcomed;  // the region asked for, and the one it was given
    std::string opening_region, welcomed;     // of the current open()

    std::shared_ptr<Conn> conn;  // the connection thread's only

    explicit Impl(WebSocketConfig c) : cfg(std::move(c)) {}

    void deliver(uint64_t g, msg::ServerMessage m) {
        std::lock_guard lock(mu);
        if (g == gen) inbox.push_back(std::move(m));
    }

    // The connection ended on its own: the game hears it once, as Closed.
    void lost(const std::shared_ptr<Conn>& c, DisconnectCause cause, std::string why) {
        if (c->done) return;
        c->done = true;
        if (cause == DisconnectCause::ConnectFailed && c->to_node) {
            std::lock_guard lock(mu);
            node.reset();
        }
        error_code ec;
        beast::get_lowest_layer(c->ws).socket().close(ec);
        if (!c->closing && !c->told) deliver(c->gen, msg::Closed{cause, std::move(why)});
    }

    // `where` is a copy taken under the lock: the main thread may change cfg for the next open.
    void start(uint64_t g, const WebSocketConfig& where) {
        if (conn) hard_close(conn);
        auto c = std::make_shared<Conn>(io, g);
        c->host = where.host;
        c->port = where.port;
        c->path = where.path;
        c->timeout_ms = where.connect_timeout_ms;
        c->server_timeout_ms = std::max(where.server_timeout_ms, 2);
        conn = c;
        beast::get_lowest_layer(c->ws).expires_after(std::chrono::milliseconds(c->timeout_ms));
        c->resolver.async_resolve(c->host, std::to_string(c->port), [this, c](error_code ec, tcp::resolver::results_type r) {
            if (ec) return lost(c, DisconnectCause::ConnectFailed, "cannot resolve " + c->host + ": " + ec.message());
            beast::get_lowest_layer(c->ws).async_connect(r, [this, c](error_code ec, const tcp::endpoint&) {
                if (ec)
                    return lost(c, DisconnectCause::ConnectFailed,
                                "cannot connect to " + c->host + ":" + std::to_string(c->port) + ": " + ec.message());
                beast::get_lowest_layer(c->ws).socket().set_option(tcp::no_delay(true), ec);
                auto opt = websocket::stream_base::timeout::suggested(beast::role_type::client);
                // Beast re-arms its idle timer only when a read of a data message starts, so a
                // player alone in a room (who hears no data) would time out with a live server.
                // With keep-alive pings on, any byte read (the server's pings, its pongs to
                // ours) counts, and the silence that ends the connection is that of a server
                // that no longer answers.
                opt.idle_timeout = std::chrono::milliseconds(c->server_timeout_ms);
                opt.keep_alive_pings = true;
                c->ws.set_option(opt);
                c->ws.binary(true);
                c->ws.read_message_max(16u << 20);
                c->ws.async_handshake(c->host + ":" + std::to_string(c->port), c->path, [this, c](error_code ec) {
                    beast::get_lowest_layer(c->ws).expires_never();
                    if (ec) return lost(c, DisconnectCause::ConnectFailed, "websocket handshake failed: " + ec.message());
                    c->open = true;
                    read(c);
                    flush(c->gen);
                });
            });
        });
    }

    void read(const std::shared_ptr<Conn>& c) {
        c->ws.async_read(c->rbuf, [this, c](error_code ec, size_t) {
            if (ec) {
                if (c->closing || c->done) return;
                std::string why = ec == websocket::error::closed ? "closed by the server"
                                  : ec == beast::error::timeout
                                      ? "the server did not answer for " + std::to_string(c->server_timeout_ms) + " ms"
                                      : ec.message();
                return lost(c, DisconnectCause::ConnectionLost, why);
            }
            auto data = c->rbuf.cdata();
            std::string_view packet(static_cast<const char*>(data.data()), data.size());
            std::vector<wire::ServerMessage> ms;
            if (auto err = wire::decode_server_packet(packet, ms)) {
                log::error("net: unreadable packet from the server (" + std::string(wire::fault_name(err->fault)) + ": " +
                           err->detail + "): " + log::sample(packet));
                c->rbuf.consume(c->rbuf.size());
                return lost(c, DisconnectCause::ConnectionLost, "protocol error from the server");
            }
            c->rbuf.consume(c->rbuf.size());
            for (auto& m : ms) {
                std::visit(
                    [&](auto& x) {
                        using T = std::decay_t<decltype(x)>;
                        if (c->done) return;  // followed a redirect: the rest is the old node's
                        if constexpr (std::is_same_v<T, msg::Welcome>) {
                            if (c->redirected) return;
                            std::lock_guard lock(mu);
                            welcomed = x.region;
                        }
                        if constexpr (is_alternative<T, msg::ServerMessage>::value) {
                            if constexpr (std::is_same_v<T, msg::Closed>) c->told = true;
                            deliver(c->gen, std::move(x));
                        } else if constexpr (std::is_same_v<T, wire::Redirect>) {
                            follow(c, x);
                        } else if constexpr (std::is_same_v<T, wire::Error>) {
                            log::error("net: the server refused " + std::string(wire::kind_name(x.kind)) + " (" +
                                       std::string(wire::refusal_name(x.code)) + "): " + log::sample(x.message, 160));
                        }
                    },
                    m);
            }
            if (!c->done) read(c);
        });
    }

    // The room is on another node: the game's connection moves there unseen, and the node
    // that holds the room answers the ticket with the outcome the game waits for.
    void follow(const std::shared_ptr<Conn>& c, const wire::Redirect& r) {
        auto there = parse_server_address(r.address);
        if (!there) {
            log::error("net: redirected to an address that cannot be read: " + log::sample(r.address));
            return lost(c, DisconnectCause::ConnectionLost, "redirected to an unusable server address");
        }
        std::string first;
        WebSocketConfig where;
        {
            std::lock_guard lock(mu);
            first = opening;
            where = cfg;
            where.host = there->host;
            where.port = there->port;
            where.path = there->path;
            node = where;
            node_region = opening_region;
            node_welcomed = welcomed;
        }
        wire::encode(wire::ClientMessage{wire::UseTicket{r.ticket}}, first);
        first.append(c->queued);
        where.host = there->host;
        where.port = there->port;
        where.path = there->path;
        start(c->gen, where);
        conn->redirected = true;
        conn->to_node = true;
        conn->queued = std::move(first);
    }

    void flush(uint64_t g) {
        std::shared_ptr<Conn> c = conn;
        {
            std::lock_guard lock(mu);
            flush_posted = false;
            if (!c || c->gen != g || g != gen) return;
            c->queued.append(outgoing);
            outgoing.clear();
        }
        write(c);
    }

    void write(const std::shared_ptr<Conn>& c) {
        if (!c->open || c->write_busy || c->done) return;
        if (c->queued.empty()) {
            if (c->closing) graceful_close(c);
            return;
        }
        c->writing.swap(c->queued);
        c->queued.clear();
        c->write_busy = true;
        // One WebSocket message per flush: everything the game sent since the last one.
        c->ws.async_write(asio::buffer(c->writing), [this, c](error_code ec, size_t) {
            c->write_busy = false;
            if (ec) return lost(c, DisconnectCause::ConnectionLost, "write failed: " + ec.message());
            write(c);
        });
    }

    void graceful_close(const std::shared_ptr<Conn>& c) {
        if (c->done) return;
        c->done = true;
        c->ws.async_close(websocket::close_code::normal, [c](error_code) {
            error_code ignore;
            beast::get_lowest_layer(c->ws).socket().close(ignore);
        });
    }

    void hard_close(const std::shared_ptr<Conn>& c) {
        c->closing = true;
        c->done = true;
        error_code ec;
        c->resolver.cancel();
        beast::get_lowest_layer(c->ws).socket().close(ec);
    }

    // Closing from the game's side: what it sent last (a Goodbye) still goes out first.
    void close_from_game(uint64_t g, std::string last) {
        std::shared_ptr<Conn> c = conn;
        if (!c || c->gen != g || c->done) return;
        c->queued.append(last);
        c->closing = true;
        if (!c->open) return hard_close(c);
        write(c);
    }
};

// [SECTION] main-thread side

WebSocketTransport::WebSocketTransport(WebSocketConfig config) : impl_(std::make_shared<Impl>(std::move(config))) {
    impl_->thread = std::thread([i = impl_.get()] { i->io.run(); });
}

WebSocketTransport::~WebSocketTransport() {
    Impl* i = impl_.get();
    {
        std::lock_guard lock(i->mu);
        ++i->gen;
    }
    asio::post(i->io, [i] {
        if (i->conn) i->hard_close(i->conn);
        i->conn.reset();
    });
    i->work.reset();
    // Give the closing a moment, then stop whatever still waits (a resolver, a timer).
    asio::post(i->io, [i] { i->io.stop(); });
    if (i->thread.joinable()) i->thread.join();
}

void WebSocketTransport::open(const msg::Hello& hello) {
    Impl* i = impl_.get();
    uint64_t g;
    WebSocketConfig where;
    {
        std::lock_guard lock(i->mu);
        g = ++i->gen;
        i->inbox.clear();
        i->outgoing.clear();
        if (i->cfg.address_for_region) {
            std::string address = i->cfg.address_for_region(hello.region);
            auto parsed = parse_server_address(address);
            if (!parsed) {
                i->inbox.push_back(msg::Closed{DisconnectCause::ConnectFailed,
                                               "no usable server address for region '" + log::sample(hello.region) +
                                                   "': '" + log::sample(address) + "'"});
                return;
            }
            i->cfg.host = parsed->host;
            i->cfg.port = parsed->port;
            i->cfg.path = parsed->path;
        }
        wire::encode(wire::ClientMessage{hello}, i->outgoing);
        wire::encode(wire::ClientMessage{wire::KeepAlive{i->cfg.keep_alive_ms}}, i->outgoing);
        i->opening = i->outgoing;
        where = i->cfg;
        i->opening_region = hello.region;
        i->welcomed.clear();
        const bool to_node = i->node && (hello.region == i->node_region || hello.region == i->node_welcomed);
        if (to_node) where = *i->node;
        asio::post(i->io, [i, g, where, to_node] {
            i->start(g, where);
            i->conn->to_node = to_node;
        });
        return;
    }
}

void WebSocketTransport::send(msg::ClientMessage m) {
    Impl* i = impl_.get();
    uint64_t g;
    {
        std::lock_guard lock(i->mu);
        if (i->gen == 0) return;
        std::visit([&](auto& x) { wire::encode(wire::ClientMessage{std::move(x)}, i->outgoing); }, m);
        if (i->flush_posted) return;
        i->flush_posted = true;
        g = i->gen;
    }
    asio::post(i->io, [i, g] { i->flush(g); });
}

void WebSocketTransport::close() {
    Impl* i = impl_.get();
    uint64_t g;
    std::string last;
    {
        std::lock_guard lock(i->mu);
        g = i->gen++;
        last.swap(i->outgoing);
        i->inbox.clear();
        i->flush_posted = false;
    }
    asio::post(i->io, [i, g, last = std::move(last)]() mutable { i->close_from_game(g, std::move(last)); });
}

void WebSocketTransport::poll(std::vector<msg::ServerMessage>& out) {
    Impl* i = impl_.get();
    std::lock_guard lock(i->mu);
    for (auto& m : i->inbox) out.push_back(std::move(m));
    i->inbox.clear();
}

void WebSocketTransport::cut() {
    Impl* i = impl_.get();
    asio::post(i->io, [i] {
        if (!i->conn || i->conn->done) return;
        error_code ec;
        auto& sock = beast::get_lowest_layer(i->conn->ws).socket();
        sock.shutdown(tcp::socket::shutdown_both, ec);
        sock.close(ec);
        i->lost(i->conn, DisconnectCause::ConnectionLost, "connection cut");
    });
}

}  // namespace quellmir::platform::net
