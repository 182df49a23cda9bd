// The WebSocket client of quellmir-server in the browser: the page's WebSocket through
// emscripten, with the wire codec the native backend uses. The browser calls back on the main
// thread between frames; what arrives waits in the inbox for Network's poll in the receive
// step, as natively. What the game sends within one frame leaves as one message right after
// the frame. Reconnecting is the game's decision, never the transport's; a transport opens
// again after any ending, each time on a connection of its own.
//
// A page's WebSocket sends no pings of its own, so a link that went silent (no reset, no
// close: a tunnel, a dead Wi-Fi) would never end. The transport keeps its own watch with the
// protocol's Ping, which the server answers with a Pong, as the native backend does with
// WebSocket pings.
#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/websocket.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/log/log.h"
#include "platform/net_ws/backend_ws.h"
#include "platform/wire/wire.h"

namespace quellmir::platform::net {
namespace {

template <class T, class V>
struct is_alternative;
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

// The browser's URL of an address as settings give it: ws:// and wss:// kept, a bare
// "host:port" read as ws://; none when it cannot be read.
std::optional<std::string> browser_url(std::string_view address) {
    bool secure = address.rfind("wss://", 0) == 0;
    std::string plain = secure ? "ws://" + std::string(address.substr(6)) : std::string(address);
    auto c = parse_server_address(plain);
    if (!c) return std::nullopt;
    bool v6 = c->host.find(':') != std::string::npos;
    return std::string(secure ? "wss://" : "ws://") + (v6 ? "[" + c->host + "]" : c->host) + ":" +
           std::to_string(c->port) + c->path;
}

}  // namespace

struct WebSocketTransport::Impl : std::enable_shared_from_this<WebSocketTransport::Impl> {
    // One connection. The browser may still call back after the game let go of it, so it
    // outlives the transport when it must: `owner` is null then and every callback only
    // cleans up.
    struct Conn {
        Impl* owner = nullptr;
        EMSCRIPTEN_WEBSOCKET_T socket = 0;
        std::string url;
        bool open = false, told = false, done = false;
        bool redirected = false;  // opened to follow a Redirect: its Welcome is not news to the game
        bool to_node = false;     // opened to the node a redirect named (see Impl::node_url)
        long timer = 0;  // the connect timeout
        long watch = 0;  // the silence watch, while open
        double heard_ms = 0, watched_ms = 0, pinged_ms = 0;
        int32_t nonce = 0;
    };

    WebSocketConfig cfg;
    std::shared_ptr<Conn> conn;
    std::string outgoing;  // encoded messages waiting for the next flush
    bool flush_scheduled = false;
    std::deque<msg::ServerMessage> inbox;
    std::string opening;  // the Hello and KeepAlive of the current open(), for a redirect
    // The node a redirect sent us to, for the region asked: the next open() goes there, so a
    // reconnect takes its seat back where the room is. Forgotten when that node cannot be reached.
    std::string node_url, node_region, node_welcomed;
    std::string opening_region, welcomed;  // of the current open()

    explicit Impl(WebSocketConfig c) : cfg(std::move(c)) {}

    // Opens the page's WebSocket to `url`; what waits in `outgoing` goes once it is open.
    // False (and a Closed for the game) when the browser refuses the address.
    bool connect(const std::string& url);

    // The room is on another node: the game's connection moves there unseen, and the node
    // that holds the room answers the ticket with the outcome the game waits for.
    void follow(Conn& c, const wire::Redirect& r) {
        auto url = browser_url(r.address);
        if (!url) {
            log::error("net: redirected to an address that cannot be read: " + log::sample(r.address));
            return lost(c, DisconnectCause::ConnectionLost, "redirected to an unusable server address");
        }
        std::string first = opening;
        wire::encode(wire::ClientMessage{wire::UseTicket{r.ticket}}, first);
        outgoing.insert(0, first);
        node_url = *url;
        node_region = opening_region;
        node_welcomed = welcomed;
        drop(c);
        conn.reset();
        if (connect(*url)) conn->redirected = conn->to_node = true;
    }

    static void stop_timers(Conn& c) {
        if (c.timer) emscripten_clear_timeout(c.timer);
        if (c.watch) emscripten_clear_interval(c.watch);
        c.timer = 0;
        c.watch = 0;
    }
    ~Impl() {
        if (conn) drop(*conn);
    }

    // Ends a connection from this side: nothing of it reaches the game any more.
    static void drop(Conn& c) {
        c.owner = nullptr;
        if (c.done) return;
        c.done = true;
        stop_timers(c);
        // 1000 is the one code a page may close with besides its own 3000s and 4000s; any
        // other makes the browser throw.
        emscripten_websocket_close(c.socket, 1000, nullptr);
        emscripten_websocket_delete(c.socket);  // no callback of it runs after this
    }

    // The connection ended by itself: the game hears it once, as Closed.
    void lost(Conn& c, DisconnectCause cause, std::string why) {
        if (c.done) return;
        c.done = true;
        if (cause == DisconnectCause::ConnectFailed && c.to_node) node_url.clear();
        stop_timers(c);
        emscripten_websocket_close(c.socket, 1000, nullptr);
        emscripten_websocket_delete(c.socket);
        if (!c.told) inbox.push_back(msg::Closed{cause, std::move(why)});
        if (conn.get() == &c) conn.reset();  // last: `c` may go with it
    }

    void flush() {
        flush_scheduled = false;
        if (!conn || !conn->open || conn->done || outgoing.empty()) return;
        std::string packet;
        packet.swap(outgoing);
        if (emscripten_websocket_send_binary(conn->socket, packet.data(),
                                             static_cast<uint32_t>(packet.size())) !=
            EMSCRIPTEN_RESULT_SUCCESS)
            lost(*conn, DisconnectCause::ConnectionLost, "the browser refused to send");
    }

    void schedule_flush() {
        if (flush_scheduled) return;
        flush_scheduled = true;
        // Right after the frame that is running: every send of this frame shares one message.
        // The timer holds the transport weakly: it may be gone by then.
        auto* weak = new std::weak_ptr<Impl>(weak_from_this());
        emscripten_set_timeout(
            [](void* p) {
                std::unique_ptr<std::weak_ptr<Impl>> w(static_cast<std::weak_ptr<Impl>*>(p));
                if (auto self = w->lock()) self->flush();
            },
            0, weak);
    }

    static Conn* self(void* user) { return static_cast<Conn*>(user); }

    static EM_BOOL on_open(int, const EmscriptenWebSocketOpenEvent*, void* user) {
        Conn* c = self(user);
        if (!c->owner || c->done) return EM_TRUE;
        c->open = true;
        if (c->timer) emscripten_clear_timeout(c->timer);
        c->timer = 0;
        c->heard_ms = c->watched_ms = emscripten_get_now();
        c->watch = emscripten_set_interval(on_watch, std::max(c->owner->cfg.server_timeout_ms / 4, 1), c);
        c->owner->flush();
        return EM_TRUE;
    }

    // Half the limit without a byte from the server sends a Ping; the whole limit ends the
    // connection. A page in the background gets its timers late (once a minute, in the end):
    // a watch that woke long after its time judges nothing and pings, so a throttled page
    // is not taken for a dead link.
    static void on_watch(void* user) {
        Conn* c = self(user);
        Impl* m = c->owner;
        if (!m || c->done || !c->open) return;
        double now = emscripten_get_now();
        double limit = std::max(m->cfg.server_timeout_ms, 2);
        bool late = now - c->watched_ms > limit / 2;
        c->watched_ms = now;
        if (late) c->heard_ms = std::max(c->heard_ms, now - limit / 2);
        if (now - c->heard_ms >= limit) {
            m->lost(*c, DisconnectCause::ConnectionLost,
                    "the server did not answer for " + std::to_string(m->cfg.server_timeout_ms) + " ms");
            return;
        }
        if (now - c->heard_ms >= limit / 2 && now - c->pinged_ms >= limit / 2) {
            c->pinged_ms = now;
            wire::encode(wire::ClientMessage{wire::Ping{++c->nonce}}, m->outgoing);
            m->flush();
        }
    }

    static EM_BOOL on_message(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
        Conn* c = self(user);
        Impl* m = c->owner;
        if (!m || c->done) return EM_TRUE;
        c->heard_ms = emscripten_get_now();
        std::string_view packet(reinterpret_cast<const char*>(e->data), e->numBytes);
        std::vector<wire::ServerMessage> ms;
        std::optional<wire::DecodeError> err;
        if (e->isText)
            err = wire::DecodeError{wire::Fault::BadValue, 0, 0, "a text message"};
        else
            err = wire::decode_server_packet(packet, ms);
        if (err) {
            log::error("net: unreadable packet from the server (" +
                       std::string(wire::fault_name(err->fault)) + ": " + err->detail +
                       "): " + log::sample(packet));
            m->lost(*c, DisconnectCause::ConnectionLost, "protocol error from the server");
            return EM_TRUE;
        }
        const bool redirected = c->redirected;
        // Following a redirect lets go of `c` in the middle of this walk.
        std::shared_ptr<Conn> keep = m->conn.get() == c ? m->conn : nullptr;
        for (auto& msg : ms) {
            if (c->done) break;  // followed a redirect: `c` is let go of, the rest is the old node's
            std::visit(
                [&](auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, msg::Welcome>) {
                        if (redirected) return;
                        m->welcomed = x.region;
                    }
                    if constexpr (is_alternative<T, msg::ServerMessage>::value) {
                        if constexpr (std::is_same_v<T, msg::Closed>) c->told = true;
                        m->inbox.push_back(std::move(x));
                    } else if constexpr (std::is_same_v<T, wire::Redirect>) {
                        m->follow(*c, x);
                    } else if constexpr (std::is_same_v<T, wire::Error>) {
                        log::error("net: the server refused " + std::string(wire::kind_name(x.kind)) + " (" +
                                   std::string(wire::refusal_name(x.code)) +
                                   "): " + log::sample(x.message, 160));
                    }
                },
                msg);
        }
        return EM_TRUE;
    }

    static EM_BOOL on_close(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
        Conn* c = self(user);
        Impl* m = c->owner;
        if (!m || c->done) return EM_TRUE;
        std::string why = c->open ? "closed by the server" : "cannot connect to " + c->url;
        if (e->code != 1000 && e->code != 1005) why += " (code " + std::to_string(e->code) + ")";
        m->lost(*c, c->open ? DisconnectCause::ConnectionLost : DisconnectCause::ConnectFailed, why);
        return EM_TRUE;
    }

    static EM_BOOL on_error(int, const EmscriptenWebSocketErrorEvent*, void*) {
        return EM_TRUE;  // the browser says nothing useful here; the close that follows ends it
    }

    static void on_connect_timeout(void* user) {
        Conn* c = self(user);
        c->timer = 0;
        if (!c->owner || c->done || c->open) return;
        c->owner->lost(*c, DisconnectCause::ConnectFailed, "no answer from " + c->url + " in time");
    }
};

WebSocketTransport::WebSocketTransport(WebSocketConfig config)
    : impl_(std::make_shared<Impl>(std::move(config))) {}

WebSocketTransport::~WebSocketTransport() = default;

void WebSocketTransport::open(const msg::Hello& hello) {
    Impl& m = *impl_;
    if (m.conn) Impl::drop(*m.conn);
    m.conn.reset();
    m.inbox.clear();
    m.outgoing.clear();

    std::string address = m.cfg.address_for_region
                              ? m.cfg.address_for_region(hello.region)
                              : "ws://" + m.cfg.host + ":" + std::to_string(m.cfg.port) + m.cfg.path;
    auto url = browser_url(address);
    if (!url) {
        m.inbox.push_back(msg::Closed{DisconnectCause::ConnectFailed,
                                      "no usable server address for region '" + log::sample(hello.region) +
                                          "': '" + log::sample(address) + "'"});
        return;
    }
    wire::encode(wire::ClientMessage{hello}, m.outgoing);
    wire::encode(wire::ClientMessage{wire::KeepAlive{m.cfg.keep_alive_ms}}, m.outgoing);
    m.opening = m.outgoing;
    m.opening_region = hello.region;
    m.welcomed.clear();
    const bool to_node = !m.node_url.empty() && (hello.region == m.node_region || hello.region == m.node_welcomed);
    if (m.connect(to_node ? m.node_url : *url)) m.conn->to_node = to_node;
}

bool WebSocketTransport::Impl::connect(const std::string& url) {
    auto c = std::make_shared<Conn>();
    c->owner = this;
    c->url = url;
    EmscriptenWebSocketCreateAttributes attrs;
    emscripten_websocket_init_create_attributes(&attrs);
    attrs.url = c->url.c_str();
    attrs.protocols = nullptr;
    c->socket = emscripten_websocket_new(&attrs);
    if (c->socket <= 0) {
        // The page refuses the address outright (a ws:// server from an https page, say).
        inbox.push_back(msg::Closed{DisconnectCause::ConnectFailed, "the browser cannot open " + c->url});
        return false;
    }
    // The browser keeps the connection object alive until it is closed; so do we.
    Conn* raw = c.get();
    emscripten_websocket_set_onopen_callback(c->socket, raw, on_open);
    emscripten_websocket_set_onmessage_callback(c->socket, raw, on_message);
    emscripten_websocket_set_onclose_callback(c->socket, raw, on_close);
    emscripten_websocket_set_onerror_callback(c->socket, raw, on_error);
    c->timer = emscripten_set_timeout(on_connect_timeout, cfg.connect_timeout_ms, raw);
    conn = std::move(c);
    return true;
}

void WebSocketTransport::send(msg::ClientMessage msg) {
    Impl& m = *impl_;
    if (!m.conn || m.conn->done) return;
    std::visit([&](auto& x) { wire::encode(wire::ClientMessage{std::move(x)}, m.outgoing); }, msg);
    if (m.conn->open) m.schedule_flush();
}

void WebSocketTransport::close() {
    Impl& m = *impl_;
    m.inbox.clear();
    if (!m.conn) return;
    // What the game sent last (a Goodbye) still goes out, ahead of the closing handshake.
    if (m.conn->open) m.flush();
    m.outgoing.clear();
    if (m.conn) Impl::drop(*m.conn);
    m.conn.reset();
}

void WebSocketTransport::poll(std::vector<msg::ServerMessage>& out) {
    Impl& m = *impl_;
    for (auto& x : m.inbox) out.push_back(std::move(x));
    m.inbox.clear();
}

void WebSocketTransport::cut() {
    Impl& m = *impl_;
    if (!m.conn || m.conn->done) return;
    m.lost(*m.conn, DisconnectCause::ConnectionLost, "connection cut");
}

}  // namespace quellmir::platform::net
