// The only translation unit that includes Beast and Asio: their compile cost stays here.
#include <utility>  // before Asio: its headers use std::exchange without including it

#include "http_server.h"
#include "refusal_log.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "client_address.h"
#include "platform/log/log.h"

namespace quellmir::leaderboard_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
namespace log = platform::log;

using AnyExecutor = beast::tcp_stream::executor_type;

}  // namespace

struct AnswerBatch::Held {
    std::vector<std::pair<AnyExecutor, std::function<void()>>> answers;
};

namespace {

thread_local AnswerBatch::Held* held_answers = nullptr;

std::string_view trim_newline(std::string_view s) {
    while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    return s;
}

struct Shared {
    Shared(HttpConfig c, HttpHandler h)
        : config(std::move(c)), handler(std::move(h)), refusals(std::chrono::milliseconds(config.refusal_window_ms)) {}
    HttpConfig config;
    HttpHandler handler;
    std::atomic<size_t> connections{0};   // in the main table
    std::atomic<size_t> reserve_used{0};  // in the reserved slots
    server_common::TrustedProxies proxies;
    server_common::AddressCounts per_address, reserve_per_address;
    RefusalLog refusals;
};

// Where a connection stands against the limits, decided at accept.
struct Admission {
    std::string address;        // canonical, as the socket shows it
    bool counted = false;       // counted in per_address
    bool reserve = false;       // a reserved slot: /healthz only
    bool over_address = false;  // reserved because its address is at its limit (else: the table is full)
};

// An answer on its way out: alive until its write completes.
struct Outgoing {
    std::string head, body;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<Shared> shared, Admission admission)
        : stream_(std::move(socket)), shared_(std::move(shared)), admission_(std::move(admission)) {
        peer_ = admission_.address;
        boost::system::error_code ec;
        stream_.socket().set_option(tcp::no_delay(true), ec);
    }
    ~Session() {
        if (admission_.reserve) {
            shared_->reserve_per_address.release(admission_.address);
            --shared_->reserve_used;
        } else {
            --shared_->connections;
        }
        if (admission_.counted) shared_->per_address.release(admission_.address);
        if (!forwarded_.empty()) shared_->per_address.release(forwarded_);
    }

    void start() { read_request(); }

private:
    // Between requests a keep-alive connection may wait the idle timeout for its next one; once
    // a request has begun it must be complete within the request deadline, so half-sent
    // requests give their slots back long before idle connections do.
    void read() {
        if (buffer_.size() > 0) return read_request();  // pipelined: the next one is here already
        stream_.expires_after(std::chrono::seconds(shared_->config.idle_timeout_s));
        stream_.async_read_some(buffer_.prepare(shared_->config.max_header_bytes),
                                [self = shared_from_this()](beast::error_code ec, size_t n) {
                                    if (ec) return self->close();
                                    self->buffer_.commit(n);
                                    self->read_request();
                                });
    }

    void read_request() {
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(shared_->config.max_header_bytes));
        parser_->body_limit(shared_->config.max_body_bytes);
        // A reserved slot is for a health check, which asks at once: one held open by a
        // half-sent request is cut within a second, so the few slots keep turning over.
        const int ms = admission_.reserve ? std::min(shared_->config.request_timeout_ms, 1000)
                                          : shared_->config.request_timeout_ms;
        stream_.expires_after(std::chrono::milliseconds(ms));
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    // A reserved slot answers /healthz only; a trusted proxy's connection counts against the
    // client its first request names. Returns false when it answered instead.
    bool admitted(const bhttp::request<bhttp::string_body>& req, std::string_view target) {
        if (admission_.reserve) {
            if (target.substr(0, target.find('?')) == "/healthz") return true;
            if (admission_.over_address) send(429, "too many connections from this address\n", false);
            else send(503, "the server is full\n", false);
            return false;
        }
        if (served_ || !shared_->proxies.trusts(admission_.address)) return true;
        auto xff = req["X-Forwarded-For"];
        std::string client = shared_->proxies.client_of(admission_.address, std::string_view(xff.data(), xff.size()));
        if (client == admission_.address) return true;
        if (!shared_->per_address.acquire(client, shared_->config.max_connections_per_address)) {
            shared_->refusals.write("leaderboard: 429 to " + client + " via " + admission_.address +
                                    ": over --max-connections-per-address");
            send(429, "too many connections from this address\n", false);
            return false;
        }
        forwarded_ = client;
        peer_ = client + " via " + admission_.address;
        return true;
    }

    void on_read(beast::error_code ec) {
        if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            close();
            return;
        }
        if (ec) {
            // Malformed or oversized: answer once with the reason, then drop the connection,
            // since the rest of the byte stream can no longer be framed.
            int status = 400;
            if (ec == bhttp::error::header_limit) status = 431;
            if (ec == bhttp::error::body_limit) status = 413;
            shared_->refusals.write("leaderboard: " + std::to_string(status) + " to " + peer_ + ": " +
                                    ec.message());
            send(status, ec.message() + "\n", false);
            return;
        }
        auto& req = parser_->get();
        bool keep = req.keep_alive() && !admission_.reserve;
        std::string_view target(req.target().data(), req.target().size());
        if (!admitted(req, target)) return;
        served_ = true;
        if (req.method() != bhttp::verb::get) {
            send(405, "only GET is served\n", keep, true);
            return;
        }
        // The answer may come from another thread: back onto this connection's strand. The
        // request (and so `target`) stays in parser_ until the next read, after the answer.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto reply = [self = shared_from_this(), target, keep, answered](HttpReply r) {
            answered->store(true);
            auto answer = [self, target, keep, r = std::move(r)]() mutable {
                self->respond(target, std::move(r), keep);
            };
            if (held_answers)
                held_answers->answers.emplace_back(self->stream_.get_executor(), std::move(answer));
            else
                asio::dispatch(self->stream_.get_executor(), std::move(answer));
        };
        try {
            shared_->handler(target, reply);
        } catch (const std::exception& e) {
            log::error(std::string("leaderboard: request failed: ") + e.what());
            if (!answered->load()) reply({500, "internal error\n"});
        }
    }

    void respond(std::string_view target, HttpReply reply, bool keep) {
        if (reply.status >= 400 && reply.status != 404) {
            shared_->refusals.write("leaderboard: " + std::to_string(reply.status) + " to " + peer_ + ": " +
                                    log::sample(trim_newline(reply.body), 60) + " for " +
                                    log::sample(target, 120));
        }
        send(reply.status, std::move(reply.body), keep);
    }

    // The header is written out by hand: every answer carries the same few fields, and a field
    // container costs an allocation per field on every request. The origin was checked when the
    // command line was read.
    void send(int status, std::string body, bool keep, bool allow_get = false) {
        auto out = std::make_shared<Outgoing>();
        std::string& h = out->head;
        h.reserve(224);
        h += "HTTP/1.1 ";
        h += std::to_string(status);
        h += ' ';
        auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
        h.append(reason.data(), reason.size());
        h += "\r\nServer: quellmir-leaderboard\r\nContent-Type: text/plain; charset=utf-8\r\n"
             "Cache-Control: no-store\r\n";
        // The browser build may be served from another origin; boards are public and posts
        // carry their own proof, so by default any page may read the answers.
        if (!shared_->config.cors_origin.empty()) {
            h += "Access-Control-Allow-Origin: ";
            h += shared_->config.cors_origin;
            h += "\r\n";
        }
        if (allow_get) h += "Allow: GET\r\n";
        if (!keep) h += "Connection: close\r\n";
        h += "Content-Length: ";
        h += std::to_string(body.size());
        h += "\r\n\r\n";
        out->body = std::move(body);
        stream_.expires_after(std::chrono::seconds(shared_->config.idle_timeout_s));
        std::array<asio::const_buffer, 2> buffers{asio::buffer(out->head), asio::buffer(out->body)};
        asio::async_write(stream_, buffers, [self = shared_from_this(), out, keep](beast::error_code ec, size_t) {
            if (ec || !keep) {
                self->close();
                return;
            }
            self->read();
        });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::shared_ptr<Shared> shared_;
    Admission admission_;
    std::string peer_;
    std::string forwarded_;  // the client a trusted proxy named, counted in per_address
    bool served_ = false;
};

class BeastServer : public HttpServer {
public:
    // One event loop per serving thread, each connection on one of them for its whole life:
    // no strands, no hand-over of a connection between threads, fewer wake-ups per request.
    // Accepting and signals have a loop of their own.
    BeastServer(const HttpConfig& config, HttpHandler handler) : ioc_(1), acceptor_(ioc_), signals_(ioc_) {
        shared_ = std::make_shared<Shared>(config, std::move(handler));
        shared_->proxies = server_common::TrustedProxies(config.trusted_proxies);
        for (int i = 0; i < std::max(1, config.threads); ++i)
            workers_.push_back(std::make_unique<asio::io_context>(1));
    }

    bool open(std::string& error) {
        std::string where = shared_->config.bind + ":" + std::to_string(shared_->config.port);
        boost::system::error_code ec;
        auto addr = asio::ip::make_address(shared_->config.bind, ec);
        if (ec) {
            error = "cannot listen on " + where + ": not an IP address";
            return false;
        }
        tcp::endpoint ep(addr, shared_->config.port);
        acceptor_.open(ep.protocol(), ec);
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(ep, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            error = "cannot listen on " + where + ": " + ec.message();
            return false;
        }
        port_ = acceptor_.local_endpoint(ec).port();
        return true;
    }

    uint16_t port() const override { return port_; }

    void run(bool catch_signals) override {
        if (catch_signals) {
            signals_.add(SIGINT);
            signals_.add(SIGTERM);
            signals_.async_wait([this](beast::error_code ec, int) {
                if (!ec) stop();
            });
        }
        accept();
        std::vector<std::thread> serving;
        for (auto& w : workers_) {
            serving.emplace_back([&w] {
                auto busy = asio::make_work_guard(*w);
                w->run();
            });
        }
        ioc_.run();
        for (auto& t : serving) t.join();
    }

    void stop() override {
        asio::post(ioc_, [this] {
            beast::error_code ec;
            acceptor_.close(ec);
            signals_.cancel(ec);
            retry_.cancel();
            for (auto& w : workers_) w->stop();
            ioc_.stop();
        });
    }

private:
    void accept() {
        asio::io_context& worker = *workers_[next_worker_++ % workers_.size()];
        acceptor_.async_accept(worker, [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                if (auto admission = admit(socket)) {
                    std::make_shared<Session>(std::move(socket), shared_, std::move(*admission))->start();
                } else {
                    // Over every cap: refuse at once rather than let one client starve the rest.
                    beast::error_code ignored;
                    socket.close(ignored);
                }
            } else {
                // Out of descriptors or memory: back off instead of spinning on the error.
                log::error("leaderboard: accept failed: " + ec.message());
                retry_.expires_after(std::chrono::milliseconds(100));
                retry_.async_wait([this](beast::error_code wait_ec) {
                    if (!wait_ec && acceptor_.is_open()) accept();
                });
                return;
            }
            if (acceptor_.is_open()) accept();
        });
    }

    // A slot in the main table while it has room and the address is under its limit; else one
    // of the reserved slots, which answer /healthz only; else none.
    std::optional<Admission> admit(tcp::socket& socket) {
        const HttpConfig& c = shared_->config;
        beast::error_code ec;
        auto ep = socket.remote_endpoint(ec);
        if (ec) return std::nullopt;
        Admission a;
        a.address = server_common::canonical_address(ep.address().to_string()).value_or("?");
        const bool proxy = shared_->proxies.trusts(a.address);
        if (++shared_->connections <= c.max_connections) {
            if (proxy || shared_->per_address.acquire(a.address, c.max_connections_per_address)) {
                a.counted = !proxy;
                return a;
            }
            a.over_address = true;
        }
        --shared_->connections;
        a.reserve = true;
        if (++shared_->reserve_used <= c.reserved_http_slots &&
            shared_->reserve_per_address.acquire(a.address, std::max<size_t>(1, c.reserved_http_slots / 4)))
            return a;
        --shared_->reserve_used;
        shared_->refusals.write("leaderboard: refused a connection from " + a.address + ": over --max-connections" +
                                std::string(a.over_address ? "-per-address" : ""));
        return std::nullopt;
    }

    asio::io_context ioc_;
    std::vector<std::unique_ptr<asio::io_context>> workers_;
    size_t next_worker_ = 0;
    tcp::acceptor acceptor_;
    asio::signal_set signals_;
    asio::steady_timer retry_{ioc_};
    std::shared_ptr<Shared> shared_;
    uint16_t port_ = 0;
};

}  // namespace

AnswerBatch::AnswerBatch() {
    if (held_answers) return;
    held_ = new Held;
    held_answers = held_;
}

AnswerBatch::~AnswerBatch() {
    if (!held_) return;
    held_answers = nullptr;
    std::vector<std::pair<AnyExecutor, std::function<void()>>>& all = held_->answers;
    std::vector<bool> sent(all.size(), false);
    // One handler per serving thread, holding that thread's answers in the order given.
    for (size_t i = 0; i < all.size(); ++i) {
        if (sent[i]) continue;
        auto& context = asio::query(all[i].first, asio::execution::context);
        std::vector<std::function<void()>> mine;
        for (size_t j = i; j < all.size(); ++j) {
            if (sent[j] || &asio::query(all[j].first, asio::execution::context) != &context) continue;
            mine.push_back(std::move(all[j].second));
            sent[j] = true;
        }
        asio::post(all[i].first, [mine = std::move(mine)]() mutable {
            for (auto& answer : mine) answer();
        });
    }
    delete held_;
}

std::unique_ptr<HttpServer> HttpServer::listen(const HttpConfig& config, HttpHandler handler,
                                               std::string& error) {
    auto s = std::make_unique<BeastServer>(config, std::move(handler));
    if (!s->open(error)) return nullptr;
    return s;
}

}  // namespace quellmir::leaderboard_server
