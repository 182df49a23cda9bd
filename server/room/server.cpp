// [SECTION] loops   [SECTION] connections: reading   [SECTION] connections: HTTP
// [SECTION] connections: writing and closing   [SECTION] moving between loops   [SECTION] server
//
// Each loop is an io_context on its own thread with the Shard of the rooms pinned to it.
// Sockets are driven readiness-style (wait, then read what is there into the loop's one read
// buffer), so an idle connection holds no read buffer, and written with plain non-blocking
// writes, so a flush costs one system call when the socket has room, which it nearly always has.
#include <utility>  // before Asio (g++ 12)

#include "server.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <thread>
#include <unordered_set>
#include <vector>

#include "client_address.h"
#include "cluster_node.h"
#include "metrics.h"
#include "server_log.h"
#include "session.h"
#include "shard.h"
#include "ws_frame.h"

namespace quellmir::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double steady_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string http_response(int status, const char* reason, std::string_view content_type, std::string_view body,
                          std::string_view extra_headers = {}) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    if (!content_type.empty()) r += "Content-Type: " + std::string(content_type) + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    r += extra_headers;
    r += "\r\n";
    r += body;
    return r;
}

}  // namespace

class Connection;
struct Loop;

struct Shared {
    const Settings& settings;
    Directory directory;
    // Before the loops: connections still queued in a loop give their counts back when the
    // loops go.
    server_common::TrustedProxies proxies;
    server_common::AddressCounts per_address, reserve_per_address;
    // Slots taken at accept, before the connection reaches its loop, so that a burst of
    // connects cannot pass --max-connections.
    std::atomic<size_t> table_used{0}, reserve_used{0};
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<LoopCounters*> counters;
    RateSampler rates;
    double started_at = steady_now();
    std::atomic<uint64_t> next_id{1};
    std::atomic<bool> shutting_down{false};
    std::atomic<size_t> loops_done{0};
    wire::Limits limits;
    std::unique_ptr<ClusterNode> cluster;  // none: a server on its own

    explicit Shared(const Settings& s)
        : settings(s), directory(s.max_rooms), proxies(s.trusted_proxies), limits(platform::room::decode_limits(s)) {}
    std::string metrics() {
        std::string page = metrics_page(sum(counters), rates.per_second(), directory.room_count(),
                                        directory.player_count(), steady_now() - started_at);
        if (cluster) page += cluster_metrics_page(cluster->view());
        return page;
    }
};

// [SECTION] loops

struct Loop {
    int index;
    Shared& shared;
    asio::io_context ctx{1};
    LoopCounters counters;
    Shard shard;
    std::vector<char> rbuf = std::vector<char>(256 * 1024);
    std::unordered_set<std::shared_ptr<Connection>> conns;
    std::vector<std::shared_ptr<Connection>> urgent;
    bool urgent_posted = false, shutting_down = false, done = false;
    // Relayed state waits in a wheel of 1 ms slots: each connection is written at most once
    // per flush interval, at its own phase, so the writes of a loop spread evenly over time
    // instead of coming in bursts.
    static constexpr int64_t kWheelSlots = 128;  // above the longest flush interval
    std::array<std::vector<std::shared_ptr<Connection>>, kWheelSlots> wheel;
    int64_t wheel_ms = 0;  // the last slot time flushed
    size_t wheel_count = 0;
    bool wheel_armed = false;
    int sweeps = 0;
    asio::steady_timer flush_timer{ctx}, sweep_timer{ctx}, tick_timer{ctx};
    std::thread thread;

    Loop(int i, Shared& s) : index(i), shared(s), shard(i, s.settings, s.directory, counters) {}

    void start();
    void tick();
    void flush_urgent();
    void wheel_add(std::shared_ptr<Connection> c, int64_t due_ms);
    void wheel_tick();
    void sweep();
    void begin_shutdown();
    void check_done();
};

// Where a connection stands against the limits, decided at accept. Its counts are given back
// when the connection object goes, on whichever loop that is.
constexpr int kReserveRequestMs = 1000;

struct Admission {
    enum Kind { Normal, Reserve } kind = Normal;
    std::string address;     // canonical client address as the socket shows it
    bool counted = false;    // counted against `address` in per_address
    bool over_address = false;  // Reserve because its address is at its limit (else: the table is full)
};

class Connection : public Link, public std::enable_shared_from_this<Connection> {
public:
    Connection(Loop& loop, tcp::socket sock, Admission admission)
        : loop_(&loop), admission_(std::move(admission)), reader_(true, loop.shared.settings.max_packet_bytes) {
        sock_.emplace(std::move(sock));
        error_code ec;
        auto ep = sock_->remote_endpoint(ec);
        session_.peer = ec ? "?" : ep.address().to_string() + ":" + std::to_string(ep.port());
        session_.id = loop.shared.next_id++;
        session_.link = this;
        opened_at_ = last_rx_ = last_ping_ = steady_now();
    }
    ~Connection() override {
        Shared& sh = loop_->shared;
        if (admission_.counted) sh.per_address.release(admission_.address);
        if (!forwarded_.empty()) sh.per_address.release(forwarded_);
        if (admission_.kind == Admission::Reserve) {
            sh.reserve_per_address.release(admission_.address);
            sh.reserve_used.fetch_sub(1);
        } else {
            sh.table_used.fetch_sub(1);
        }
    }

    void start() {
        error_code ec;
        sock_->non_blocking(true, ec);
        sock_->set_option(tcp::no_delay(true), ec);
        loop_->counters.add(loop_->counters.accepted);
        loop_->counters.add(loop_->counters.connections);
        counted_ = true;
        log::info("connect conn=" + std::to_string(session_.id) + " peer=" + session_.peer +
                  " loop=" + std::to_string(loop_->index));
        parser_ = std::make_unique<http::request_parser<http::empty_body>>();
        parser_->header_limit(8 * 1024);
        wait_read();
    }

    // ---- Link ----
    void wake(bool urgent) override;
    void migrate(int shard) override {
        migrating_ = true;
        migrate_to_ = shard;
    }
    void close(net::DisconnectCause cause, const std::string& reason) override;

    void sweep(double now);
    void shutdown_http() {
        if (phase_ == Phase::Http) finish("server shutdown");
    }
    Session& session() { return session_; }
    void flush();

private:
    enum class Phase { Http, Open, Closing, Done };

    void wait_read();
    void on_readable();
    void feed(char* data, size_t n);
    void feed_http(const char* data, size_t n);
    void handle_request();
    void feed_ws(char* data, size_t n);
    bool on_event(const ws::Event& ev);
    void handle_pending();
    void reply_http(std::string response);
    void send_control(ws::Opcode op, std::string_view payload);
    void try_write();
    void wait_write();
    // Drops the connection when what waits to be sent passes --max-backlog-bytes; false then.
    bool backlog_ok();
    void account_pending();
    void gone(const std::string& why);
    void finish(const std::string& why);
    void abort(const std::string& why);
    void depart();
    void arrive(Loop& to, int fd, tcp protocol);

    Loop* loop_;
    std::optional<tcp::socket> sock_;
    Session session_;
    Admission admission_;
    std::string forwarded_;  // the client a trusted proxy named, counted in per_address
    Phase phase_ = Phase::Http;
    std::unique_ptr<http::request_parser<http::empty_body>> parser_;
    ws::Reader reader_;
    std::string in_;  // bytes read but not yet used: a partial frame, or the request so far
    std::string wbuf_, spare_;
    size_t wpos_ = 0;
    bool read_waiting_ = false, write_waiting_ = false, counted_ = false;
    bool close_after_write_ = false;
    bool dropped_ = false;  // too slow a reader: nothing more is queued for it
    int64_t accounted_pending_ = 0;  // this connection's share of the loop's pending_out
    bool migrating_ = false;
    int migrate_to_ = 0;
    std::vector<wire::ClientMessage> msgs_;
    size_t pending_from_ = 0;  // first message of msgs_ not handled yet (after a move)
    bool has_pending_ = false;
    double opened_at_, last_rx_, last_ping_, closing_since_ = 0;
    int64_t last_flush_ms_ = 0;
};

// Periodic work: room lists and time-to-live every 100 ms, liveness every 250 ms.
void Loop::start() {
    tick();
    sweep();
}

void Loop::tick() {
    tick_timer.expires_after(std::chrono::milliseconds(100));
    tick_timer.async_wait([this](error_code ec) {
        if (ec) return;
        shard.set_now(steady_now());
        shard.tick();
        tick();
    });
}

void Loop::sweep() {
    sweep_timer.expires_after(std::chrono::milliseconds(250));
    sweep_timer.async_wait([this](error_code ec) {
        if (ec) return;
        double now = steady_now();
        shard.set_now(now);
        std::vector<std::shared_ptr<Connection>> all(conns.begin(), conns.end());
        for (auto& c : all) c->sweep(now);
        if (index == 0 && ++sweeps % 4 == 0) shared.rates.sample(sum(shared.counters), now);
        sweep();
    });
}

void Loop::flush_urgent() {
    urgent_posted = false;
    auto list = std::move(urgent);
    urgent.clear();
    for (auto& c : list) c->flush();
}

void Loop::wheel_add(std::shared_ptr<Connection> c, int64_t due_ms) {
    if (wheel_count == 0) wheel_ms = std::max(wheel_ms, now_ms() - 1);  // an idle wheel's clock is stale
    due_ms = std::clamp(due_ms, wheel_ms + 1, wheel_ms + kWheelSlots - 1);
    wheel[static_cast<size_t>(due_ms % kWheelSlots)].push_back(std::move(c));
    ++wheel_count;
    if (!wheel_armed) {
        wheel_armed = true;
        flush_timer.expires_after(std::chrono::milliseconds(1));
        flush_timer.async_wait([this](error_code ec) {
            wheel_armed = false;
            if (!ec) wheel_tick();
        });
    }
}

void Loop::wheel_tick() {
    const int64_t now = now_ms();
    const int64_t from = std::max(wheel_ms + 1, now - kWheelSlots + 1);
    for (int64_t m = from; m <= now; ++m) {
        auto list = std::move(wheel[static_cast<size_t>(m % kWheelSlots)]);
        wheel[static_cast<size_t>(m % kWheelSlots)].clear();
        wheel_count -= list.size();
        for (auto& c : list) c->flush();
    }
    wheel_ms = now;
    if (wheel_count > 0 && !wheel_armed) {
        wheel_armed = true;
        flush_timer.expires_after(std::chrono::milliseconds(1));
        flush_timer.async_wait([this](error_code ec) {
            wheel_armed = false;
            if (!ec) wheel_tick();
        });
    }
}

void Connection::wake(bool urgent) {
    Loop& l = *loop_;
    if (!urgent && l.shared.settings.flush_interval_ms > 0) {
        if (session_.queued_tick) return;
        session_.queued_tick = true;
        l.wheel_add(shared_from_this(), last_flush_ms_ + l.shared.settings.flush_interval_ms);
        return;
    }
    // Everything that became due in this round of the loop goes out in one write per
    // connection, after the round's other handlers have run.
    if (session_.queued_urgent) return;
    session_.queued_urgent = true;
    l.urgent.push_back(shared_from_this());
    if (!l.urgent_posted) {
        l.urgent_posted = true;
        asio::post(l.ctx, [&l] { l.flush_urgent(); });
    }
}

// [SECTION] connections: reading

void Connection::wait_read() {
    if (read_waiting_ || phase_ == Phase::Done || migrating_ || !sock_) return;
    read_waiting_ = true;
    sock_->async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
        self->read_waiting_ = false;
        if (ec) {
            if (ec != asio::error::operation_aborted) self->gone(ec.message());
            return;
        }
        self->on_readable();
    });
}

void Connection::on_readable() {
    if (phase_ == Phase::Done || !sock_) return;
    double now = steady_now();
    loop_->shard.set_now(now);
    // A few reads per wake-up, so one busy sender cannot starve the others on this loop.
    for (int i = 0; i < 4; ++i) {
        error_code ec;
        size_t n = sock_->read_some(asio::buffer(loop_->rbuf), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec) return gone(ec == asio::error::eof ? "closed by the peer" : ec.message());
        last_rx_ = now;
        loop_->counters.add(loop_->counters.bytes_in, n);
        feed(loop_->rbuf.data(), n);
        if (phase_ == Phase::Done || migrating_ || !sock_) break;
        if (n < loop_->rbuf.size()) break;
    }
    if (migrating_) {
        if (wpos_ == wbuf_.size()) depart();
        return;
    }
    wait_read();
}

void Connection::feed(char* data, size_t n) {
    if (phase_ == Phase::Http) return feed_http(data, n);
    if (phase_ == Phase::Open) return feed_ws(data, n);
    // Closing: what the peer still says is of no interest.
}

void Connection::feed_ws(char* data, size_t n) {
    std::optional<ws::Violation> bad;
    auto handler = [this](const ws::Event& ev) { return on_event(ev); };
    if (in_.empty()) {
        size_t used = reader_.parse(data, n, handler, bad);
        if (!bad && used < n) in_.assign(data + used, n - used);
    } else {
        in_.append(data, n);
        size_t used = reader_.parse(in_.data(), in_.size(), handler, bad);
        in_.erase(0, used);
    }
    if (bad) {
        loop_->counters.add(loop_->counters.faults);
        log::error("kick conn=" + std::to_string(session_.id) + " peer=" + session_.peer +
                   " reason=" + log::quote("websocket: " + bad->reason, 200));
        loop_->shard.closed(session_, "websocket protocol error", true);
        session_.closed = true;
        in_.clear();
        // The peer breaks the framing: a Closed message could not be trusted to parse either.
        send_control(ws::Opcode::Close, ws::close_payload(bad->close_code, bad->reason));
        phase_ = Phase::Closing;
        closing_since_ = steady_now();
        close_after_write_ = true;
        try_write();
    }
}

bool Connection::on_event(const ws::Event& ev) {
    switch (ev.kind) {
        case ws::Event::Ping: send_control(ws::Opcode::Pong, ev.payload); return true;
        case ws::Event::Pong: return true;
        case ws::Event::Close:
            if (phase_ == Phase::Open) {
                send_control(ws::Opcode::Close, ws::close_payload(ws::kCloseNormal, ""));
                loop_->shard.closed(session_, "closed by the peer");
                phase_ = Phase::Closing;
                closing_since_ = steady_now();
                close_after_write_ = true;
                try_write();
            }
            return false;
        case ws::Event::Message: break;
    }
    if (session_.closed || phase_ != Phase::Open) return false;
    Shard& shard = loop_->shard;
    if (!shard.admit_packet(session_, ev.payload.size())) return !session_.closed;
    msgs_.clear();
    if (auto err = wire::decode_client_packet(ev.payload, msgs_, loop_->shared.limits)) {
        shard.fault(session_, *err, ev.payload);
        return false;
    }
    size_t done = shard.handle(session_, msgs_, 0);
    if (done < msgs_.size() && !session_.closed) {
        pending_from_ = done;
        has_pending_ = true;
        return false;  // moving: the rest of this packet and of the input is handled on the new loop
    }
    return !session_.closed;
}

// [SECTION] connections: HTTP

void Connection::feed_http(const char* data, size_t n) {
    in_.append(data, n);
    error_code ec;
    size_t used = parser_->put(asio::buffer(in_), ec);
    if (ec == http::error::need_more) {
        if (in_.size() > 16 * 1024) reply_http(http_response(431, "Request Header Fields Too Large", "", ""));
        return;
    }
    if (ec) {
        log::info("http conn=" + std::to_string(session_.id) + " bad request: " + ec.message());
        return reply_http(http_response(400, "Bad Request", "text/plain", "bad request\n"));
    }
    in_.erase(0, used);
    if (!parser_->is_header_done()) return;
    if (!parser_->is_done()) return reply_http(http_response(400, "Bad Request", "text/plain", "no body expected\n"));
    handle_request();
}

void Connection::handle_request() {
    auto& req = parser_->get();
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    if (boost::beast::websocket::is_upgrade(req)) {
        auto version = req[http::field::sec_websocket_version];
        auto key = req[http::field::sec_websocket_key];
        if (version != "13")
            return reply_http(http_response(426, "Upgrade Required", "text/plain", "websocket version 13 only\n",
                                            "Sec-WebSocket-Version: 13\r\n"));
        if (key.size() != 24) return reply_http(http_response(400, "Bad Request", "text/plain", "bad websocket key\n"));
        if (loop_->shared.shutting_down) return reply_http(http_response(503, "Service Unavailable", "", ""));
        if (admission_.kind == Admission::Reserve) {
            return admission_.over_address
                       ? reply_http(http_response(429, "Too Many Requests", "text/plain",
                                                  "too many connections from this address\n"))
                       : reply_http(http_response(503, "Service Unavailable", "text/plain", "the server is full\n"));
        }
        Shared& sh = loop_->shared;
        if (sh.proxies.trusts(admission_.address)) {
            auto xff = req["X-Forwarded-For"];
            std::string client = sh.proxies.client_of(admission_.address, std::string_view(xff.data(), xff.size()));
            if (client != admission_.address) {
                if (!sh.per_address.acquire(client, sh.settings.max_connections_per_address)) {
                    log::info("refuse-connection peer=" + client + " via=" + session_.peer +
                              " reason=\"over --max-connections-per-address\"");
                    return reply_http(http_response(429, "Too Many Requests", "text/plain",
                                                    "too many connections from this address\n"));
                }
                forwarded_ = client;
                session_.peer = client + " via=" + session_.peer;
            }
        }
        boost::beast::websocket::detail::sec_ws_accept_type accept;
        boost::beast::websocket::detail::make_sec_ws_accept(accept, key);
        std::string r =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
        r.append(accept.data(), accept.size());
        r += "\r\n\r\n";
        parser_.reset();
        phase_ = Phase::Open;
        wbuf_.append(r);
        loop_->shard.open(session_);
        try_write();
        // A client may send its first frames right behind the request.
        if (!in_.empty()) {
            std::string rest;
            rest.swap(in_);
            feed_ws(rest.data(), rest.size());
        }
        return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head)
        return reply_http(http_response(405, "Method Not Allowed", "text/plain", "GET only\n"));
    if (path == "/healthz") return reply_http(http_response(200, "OK", "text/plain", "ok\n"));
    if (path == "/metrics")
        return reply_http(http_response(200, "OK", "text/plain; version=0.0.4", loop_->shared.metrics()));
    reply_http(http_response(404, "Not Found", "text/plain", "not found\n"));
}

void Connection::reply_http(std::string response) {
    parser_.reset();
    phase_ = Phase::Closing;
    closing_since_ = steady_now();
    close_after_write_ = true;
    wbuf_.append(response);
    try_write();
}

// [SECTION] connections: writing and closing

void Connection::flush() {
    // A flush takes everything, relayed state included; a list entry left behind finds
    // nothing to do.
    session_.queued_urgent = session_.queued_tick = false;
    if (phase_ != Phase::Open && phase_ != Phase::Closing) return;
    if (!session_.has_output() || !sock_ || dropped_) return;
    last_flush_ms_ = now_ms();
    session_.take_output(spare_);
    const size_t len = spare_.size() - Session::kHeadroom;
    if (len == 0) return;
    const size_t h = ws::header_size(len, false);
    const size_t start = Session::kHeadroom - h;
    ws::write_header(spare_.data() + start, ws::Opcode::Binary, len, false, 0);
    if (wpos_ == wbuf_.size()) {
        wbuf_.swap(spare_);
        wpos_ = start;
    } else {
        wbuf_.append(spare_, start, std::string::npos);
    }
    spare_.clear();
    try_write();
}

void Connection::send_control(ws::Opcode op, std::string_view payload) {
    flush();  // what the session has goes first: a control frame may not sit inside a message
    if (dropped_ || !sock_) return;
    ws::append_frame(wbuf_, op, payload);
    try_write();
}

bool Connection::backlog_ok() {
    const size_t unsent = wbuf_.size() - wpos_;
    if (unsent <= loop_->shared.settings.max_backlog_bytes) return true;
    loop_->counters.add(loop_->counters.slow_readers);
    abort("slow reader: " + std::to_string(unsent) + " bytes unsent (over --max-backlog-bytes " +
          std::to_string(loop_->shared.settings.max_backlog_bytes) + ")");
    return false;
}

void Connection::account_pending() {
    const auto now = static_cast<int64_t>(wbuf_.size() - wpos_);
    if (now == accounted_pending_) return;
    loop_->counters.add(loop_->counters.pending_out, now - accounted_pending_);
    accounted_pending_ = now;
}

void Connection::try_write() {
    if (!sock_) return account_pending();
    // While the socket waits for writability every append lands here and nothing is written:
    // the backlog is bounded on each one, not only when the socket next refuses a write.
    if (write_waiting_) {
        if (backlog_ok()) account_pending();
        return;
    }
    while (wpos_ < wbuf_.size()) {
        error_code ec;
        size_t n = sock_->write_some(asio::buffer(wbuf_.data() + wpos_, wbuf_.size() - wpos_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            if (!backlog_ok()) return;
            account_pending();
            return wait_write();
        }
        if (ec) {
            // Finishing here would pull the session out from under the caller: later.
            asio::post(loop_->ctx, [self = shared_from_this(), why = ec.message()] { self->gone(why); });
            wpos_ = wbuf_.size();
            break;
        }
        wpos_ += n;
        loop_->counters.add(loop_->counters.bytes_out, n);
        loop_->counters.add(loop_->counters.writes);
    }
    wbuf_.clear();
    wpos_ = 0;
    account_pending();
    if (close_after_write_ && phase_ != Phase::Done) {
        // A close with the peer's bytes still unread makes the kernel send a reset, which can
        // overtake the Closed message and the Close frame just written (a flooder being kicked
        // is the common case). So the sending side is shut and the rest is read and dropped
        // until the peer closes too, or the close timeout of sweep() ends it.
        close_after_write_ = false;
        if (sock_) {
            error_code ec;
            sock_->shutdown(tcp::socket::shutdown_send, ec);
            if (ec) {
                asio::post(loop_->ctx, [self = shared_from_this()] { self->finish("closed"); });
                return;
            }
        }
        if (phase_ != Phase::Closing) {
            phase_ = Phase::Closing;
            closing_since_ = steady_now();
        }
        wait_read();
    } else if (migrating_ && !read_waiting_) {
        asio::post(loop_->ctx, [self = shared_from_this()] {
            if (self->migrating_ && self->wpos_ == self->wbuf_.size()) self->depart();
        });
    }
}

void Connection::wait_write() {
    write_waiting_ = true;
    sock_->async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
        self->write_waiting_ = false;
        if (ec) {
            if (ec != asio::error::operation_aborted) self->gone(ec.message());
            return;
        }
        self->try_write();
    });
}

void Connection::close(net::DisconnectCause cause, const std::string& reason) {
    if (phase_ != Phase::Open) return;
    session_.deliver(net::msg::Closed{cause, reason});
    uint16_t code = cause == net::DisconnectCause::Kicked                 ? ws::kClosePolicy
                    : cause == net::DisconnectCause::ServerShutdown       ? ws::kCloseGoingAway
                    : cause == net::DisconnectCause::InvalidAuthentication ? ws::kClosePolicy
                                                                           : ws::kCloseNormal;
    phase_ = Phase::Closing;
    closing_since_ = steady_now();
    send_control(ws::Opcode::Close, ws::close_payload(code, reason));
    close_after_write_ = true;
    try_write();
}

void Connection::sweep(double now) {
    const Settings& s = loop_->shared.settings;
    // Half-sent requests are cut well before an idle player would be: they hold a slot and give
    // nothing. A reserved slot is for a health check, which asks at once: one held by a
    // half-sent request is cut within a second, so the few slots keep turning over.
    const int request_ms =
        admission_.kind == Admission::Reserve ? std::min(s.request_timeout_ms, kReserveRequestMs) : s.request_timeout_ms;
    if (phase_ == Phase::Http && now - opened_at_ > request_ms / 1000.0) return finish("request timeout");
    if (phase_ == Phase::Closing && now - closing_since_ > std::max(1.0, s.shutdown_grace_ms / 1000.0))
        return finish("close timeout");
    if (phase_ != Phase::Open) return;
    double limit = std::max(s.idle_timeout_ms, session_.keepalive_ms) / 1000.0;
    if (now - last_rx_ > limit) {
        log::info("timeout conn=" + std::to_string(session_.id) + " silent_s=" + std::to_string(int(now - last_rx_)));
        loop_->shard.closed(session_, "timeout");
        session_.closed = true;
        phase_ = Phase::Closing;
        closing_since_ = now;
        send_control(ws::Opcode::Close, ws::close_payload(ws::kCloseGoingAway, "timeout"));
        close_after_write_ = true;
        try_write();
        return;
    }
    if (now - last_ping_ >= s.ping_interval_ms / 1000.0) {
        last_ping_ = now;
        send_control(ws::Opcode::Ping, "");
    }
}

void Connection::gone(const std::string& why) {
    if (phase_ == Phase::Done) return;
    if (phase_ == Phase::Open) log::info("disconnect conn=" + std::to_string(session_.id) + " reason=" + log::quote(why));
    finish(why);
}

void Connection::abort(const std::string& why) {
    if (dropped_) return;
    dropped_ = true;
    loop_->counters.add(loop_->counters.faults);
    log::error("kick conn=" + std::to_string(session_.id) + " peer=" + session_.peer + " reason=" + log::quote(why));
    wbuf_.clear();
    wbuf_.shrink_to_fit();
    wpos_ = 0;
    account_pending();
    asio::post(loop_->ctx, [self = shared_from_this(), why] { self->finish(why); });
    phase_ = Phase::Closing;
    close_after_write_ = true;
}

void Connection::finish(const std::string& why) {
    if (phase_ == Phase::Done) return;
    phase_ = Phase::Done;
    loop_->shard.set_now(steady_now());
    loop_->shard.closed(session_, why);
    if (sock_) {
        error_code ec;
        sock_->shutdown(tcp::socket::shutdown_both, ec);
        sock_->close(ec);
    }
    if (counted_) loop_->counters.connections.fetch_sub(1, std::memory_order_relaxed);
    counted_ = false;
    wbuf_.clear();
    wpos_ = 0;
    account_pending();
    Loop& l = *loop_;
    l.conns.erase(shared_from_this());
    if (l.shutting_down) l.check_done();
}

// [SECTION] moving between loops
// A join whose room lives on another loop moves the connection there: the socket's file
// descriptor, the session and the unread input travel, the room logic picks up the message
// that asked for the move. Only done with nothing in flight on the socket.

void Connection::depart() {
    Loop& from = *loop_;
    Loop& to = *from.shared.loops[static_cast<size_t>(migrate_to_)];
    auto self = shared_from_this();
    from.shard.depart(session_);
    std::erase(from.urgent, self);
    for (auto& slot : from.wheel) {
        size_t before = slot.size();
        std::erase(slot, self);
        from.wheel_count -= before - slot.size();
    }
    session_.queued_urgent = session_.queued_tick = false;
    from.conns.erase(self);
    if (counted_) from.counters.connections.fetch_sub(1, std::memory_order_relaxed);
    counted_ = false;
    tcp protocol = sock_->local_endpoint().protocol();
    int fd = sock_->release();
    sock_.reset();
    asio::post(to.ctx, [self, &to, fd, protocol] { self->arrive(to, fd, protocol); });
}

void Connection::arrive(Loop& to, int fd, tcp protocol) {
    loop_ = &to;
    migrating_ = false;
    error_code ec;
    sock_.emplace(to.ctx);
    sock_->assign(protocol, fd, ec);
    if (ec) {
        log::error("move conn=" + std::to_string(session_.id) + " failed: " + ec.message());
        ::close(fd);
        phase_ = Phase::Done;
        to.shard.closed(session_, "move failed");
        return;
    }
    sock_->non_blocking(true, ec);
    to.conns.insert(shared_from_this());
    to.counters.add(to.counters.connections);
    counted_ = true;
    to.shard.set_now(steady_now());
    to.shard.arrive(session_);
    if (session_.has_output()) wake(true);
    handle_pending();
}

void Connection::handle_pending() {
    if (has_pending_) {
        has_pending_ = false;
        size_t done = loop_->shard.handle(session_, msgs_, pending_from_);
        if (done < msgs_.size() && !session_.closed) {
            pending_from_ = done;
            has_pending_ = true;
            if (migrating_ && wpos_ == wbuf_.size()) depart();
            return;
        }
    }
    if (!in_.empty() && phase_ == Phase::Open) {
        std::string rest;
        rest.swap(in_);
        feed_ws(rest.data(), rest.size());
        if (migrating_) {
            if (wpos_ == wbuf_.size()) depart();
            return;
        }
    }
    wait_read();
}

void Loop::begin_shutdown() {
    shutting_down = true;
    shard.set_now(steady_now());
    std::vector<Session*> sessions;
    std::vector<std::shared_ptr<Connection>> all(conns.begin(), conns.end());
    for (auto& c : all) {
        c->shutdown_http();
        sessions.push_back(&c->session());
    }
    shard.shut_down(sessions);
    check_done();
}

void Loop::check_done() {
    if (!conns.empty() || done) return;
    done = true;
    // The last loop to empty stops them all: a loop that stopped early would take its
    // connections' last notices with it.
    if (shared.loops_done.fetch_add(1) + 1 == shared.loops.size())
        for (auto& l : shared.loops) l->ctx.stop();
}

// [SECTION] server

struct Server::Impl {
    Settings settings;
    Shared shared;
    std::optional<tcp::acceptor> acceptor;
    asio::signal_set* signals = nullptr;
    size_t next_loop = 0;
    uint16_t port = 0;

    explicit Impl(const Settings& s) : settings(s), shared(settings) {
        int n = settings.threads;
        cpu_set_t set;
        CPU_ZERO(&set);
        int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        if (n <= 0) n = std::max(1, cpus);
        shared.directory.set_loops(n);
        for (int i = 0; i < n; ++i) {
            shared.loops.push_back(std::make_unique<Loop>(i, shared));
            shared.counters.push_back(&shared.loops.back()->counters);
        }
    }

    void accept() {
        Loop& l0 = *shared.loops[0];
        Loop& target = *shared.loops[next_loop++ % shared.loops.size()];
        acceptor->async_accept(target.ctx, [this, &target](error_code ec, tcp::socket sock) {
            if (ec == asio::error::operation_aborted || !acceptor || !acceptor->is_open()) return;
            if (!ec) {
                auto admission = shared.shutting_down ? std::nullopt : admit(sock);
                if (!admission) {
                    error_code ignore;
                    sock.close(ignore);
                } else {
                    auto fd = std::make_shared<tcp::socket>(std::move(sock));
                    asio::post(target.ctx, [&target, fd, a = std::move(*admission)]() mutable {
                        auto c = std::make_shared<Connection>(target, std::move(*fd), std::move(a));
                        target.conns.insert(c);
                        c->start();
                    });
                }
            } else {
                log::error("accept: " + ec.message());
            }
            accept();
        });
        (void)l0;
    }

    // A normal slot while the table has room and the address is under its limit; else one of
    // the reserved slots, which serve only /healthz and /metrics; else nothing (closed).
    std::optional<Admission> admit(tcp::socket& sock) {
        Admission a;
        error_code ec;
        auto ep = sock.remote_endpoint(ec);
        if (ec) return std::nullopt;
        a.address = server_common::canonical_address(ep.address().to_string()).value_or("?");
        // A trusted proxy's connections are counted against the client it names, at the upgrade.
        const bool proxy = shared.proxies.trusts(a.address);
        const bool table_ok = shared.table_used.fetch_add(1) < settings.max_connections;
        if (table_ok && (proxy || shared.per_address.acquire(a.address, settings.max_connections_per_address))) {
            a.counted = !proxy;
            return a;
        }
        shared.table_used.fetch_sub(1);
        a.kind = Admission::Reserve;
        a.over_address = table_ok;
        const size_t share = std::max<size_t>(1, settings.reserved_http_slots / 4);
        if (shared.reserve_used.fetch_add(1) < settings.reserved_http_slots &&
            shared.reserve_per_address.acquire(a.address, share))
            return a;
        shared.reserve_used.fetch_sub(1);
        refused_log(a.address, table_ok ? "over --max-connections-per-address" : "over --max-connections");
        return std::nullopt;
    }

    // One line a second at most: a flood of connections must not become a flood of log lines.
    void refused_log(const std::string& address, const char* why) {
        double now = steady_now();
        if (now - last_refusal_log < 1.0) {
            ++refusals_unlogged;
            return;
        }
        log::error("refuse-connection peer=" + address + " reason=\"" + why + "\"" +
                   (refusals_unlogged ? " more_refused=" + std::to_string(refusals_unlogged) : std::string()));
        last_refusal_log = now;
        refusals_unlogged = 0;
    }
    double last_refusal_log = -1e9;
    uint64_t refusals_unlogged = 0;

    // "ws://host:0/" names the port bound at start (--port 0), for tests and local clusters.
    static std::string with_port(std::string address, uint16_t bound) {
        auto host = address.find("://");
        if (host == std::string::npos) return address;
        auto end = address.find('/', host + 3);
        if (end == std::string::npos) end = address.size();
        if (end >= host + 5 && address.compare(end - 2, 2, ":0") == 0) address.replace(end - 1, 1, std::to_string(bound));
        return address;
    }

    // With --cluster: the node is in the store before it takes its first client.
    void join_cluster() {
        if (settings.cluster.empty()) return;
        std::string error;
        ClusterConfig c;
        c.store = *parse_redis_url(settings.cluster, error);
        c.node_id = settings.node_id;
        if (c.node_id.empty()) {
            char host[256] = {};
            gethostname(host, sizeof host - 1);
            c.node_id = std::string(host) + "-" + std::to_string(getpid());
        }
        c.public_address = with_port(settings.public_address, port);
        c.secret = settings.cluster_secret;
        c.heartbeat_ms = settings.cluster_heartbeat_ms;
        c.expiry_ms = settings.cluster_expiry_ms;
        c.holds_rooms = !settings.cluster_entry_only;
        auto store = c.store;
        const int timeout = c.store_timeout_ms;
        shared.cluster = std::make_unique<ClusterNode>(c, shared.directory, [store, timeout] {
            return connect_redis(store, timeout);
        });
        shared.directory.attach(shared.cluster.get());
        log::notice("cluster: node " + log::quote(c.node_id) + " at " + c.public_address + " store " + c.store.text());
        shared.cluster->start();
    }

    void shutdown() {
        if (shared.shutting_down.exchange(true)) return;
        // Before the clients hear of it: no node may send anyone here any more.
        if (shared.cluster) shared.cluster->leave();
        log::notice("shutting down: telling clients");
        error_code ec;
        if (acceptor) acceptor->close(ec);
        for (auto& l : shared.loops) asio::post(l->ctx, [lp = l.get()] { lp->begin_shutdown(); });
        // Clients that do not read their notice are not waited for beyond the grace time.
        auto grace = std::make_shared<asio::steady_timer>(shared.loops[0]->ctx);
        grace->expires_after(std::chrono::milliseconds(settings.shutdown_grace_ms + 500));
        grace->async_wait([this, grace](error_code) {
            for (auto& l : shared.loops) l->ctx.stop();
        });
    }
};

Server::Server(const Settings& settings) : impl_(std::make_unique<Impl>(settings)) {}
Server::~Server() = default;

std::optional<std::string> Server::listen() {
    auto& i = *impl_;
    error_code ec;
    auto addr = asio::ip::make_address(i.settings.bind, ec);
    std::string where = i.settings.bind + ":" + std::to_string(i.settings.port);
    if (ec) return "cannot listen on " + where + ": '" + i.settings.bind + "' is not an IP address";
    tcp::endpoint ep(addr, i.settings.port);
    i.acceptor.emplace(i.shared.loops[0]->ctx);
    i.acceptor->open(ep.protocol(), ec);
    if (ec) return "cannot listen on " + where + ": " + ec.message();
    i.acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    i.acceptor->bind(ep, ec);
    if (ec) return "cannot listen on " + where + ": " + ec.message();
    i.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return "cannot listen on " + where + ": " + ec.message();
    i.port = i.acceptor->local_endpoint().port();
    return std::nullopt;
}

uint16_t Server::port() const { return impl_->port; }
int Server::loop_count() const { return static_cast<int>(impl_->shared.loops.size()); }

void Server::stop() {
    asio::post(impl_->shared.loops[0]->ctx, [this] { impl_->shutdown(); });
}

int Server::run() {
    auto& i = *impl_;
    Loop& l0 = *i.shared.loops[0];
    asio::signal_set signals(l0.ctx, SIGTERM, SIGINT);
    signals.async_wait([&i](error_code ec, int sig) {
        if (ec) return;
        log::notice(std::string("signal ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
        i.shutdown();
    });
    i.join_cluster();
    i.accept();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    bool pin = sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
               static_cast<int>(i.shared.loops.size()) <= CPU_COUNT(&allowed) && i.shared.loops.size() > 1;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && pin; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    for (size_t k = 0; k < i.shared.loops.size(); ++k) {
        Loop& l = *i.shared.loops[k];
        l.start();
        if (k == 0) continue;
        l.thread = std::thread([&l] {
            auto guard = asio::make_work_guard(l.ctx);
            l.ctx.run();
        });
        if (pin) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpus[k], &one);
            pthread_setaffinity_np(l.thread.native_handle(), sizeof one, &one);
        }
    }
    if (pin) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[0], &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    {
        auto guard = asio::make_work_guard(l0.ctx);
        l0.ctx.run();
    }
    for (auto& l : i.shared.loops) {
        l->ctx.stop();
        if (l->thread.joinable()) l->thread.join();
    }
    log::notice("stopped");
    return 0;
}

}  // namespace quellmir::server
