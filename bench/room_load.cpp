// Load tool for quellmir-server: R rooms of N clients on loopback. Every client sends one
// 24-byte state update (its player's stream) `rate` times a second and the server relays it
// to the other N-1 clients of its room.
//
//   room_load --port 7350 --rooms 50 [--clients 20] [--rate 20] [--seconds 10] [--warmup 3]
//             [--procs 1] [--threads 4] [--server-pid PID[,PID...]] [--server-log FILE] [--tag load]
//             [--metrics-ports PORT[,PORT...]] [--redis-port PORT] [--read-every-us 0]
//
// Against a cluster, --port is the entry node every client connects to; a create or join it
// answers with a Redirect is followed as the game's transport does (a new connection to the
// named node, Hello, the ticket). --server-pid then lists every node, --metrics-ports every
// node's port (their counters are summed) and --redis-port the store, whose commands over the
// window are counted (INFO commandstats).
//
// Every update carries its sender, a sequence number and a CLOCK_MONOTONIC stamp (sender and
// receiver share the clock on one machine). Each receiver checks every update it counts: the
// frame and payload layout, that the sender is another member of its own room and that the
// server stamped it with that member's actor and view, and whether this sequence number from
// this sender was seen before (duplicate), is older than one already seen (out of order) or is
// new. Updates stamped inside the measured window give the share delivered once, the losses
// (the server's latest-wins replacements among them), the duplicates and the latency.
//
// Clients are plain non-blocking sockets on `--threads` epoll threads in each of `--procs`
// processes (rooms are dealt out to the processes, so a room's members share a process). Each
// thread sleeps until its next send is due or a socket has data; it never spins. With
// `--read-every-us T` a thread does not sleep on its sockets at all: it wakes for its sends and
// every T microseconds, and takes what has come. On loopback the server's send runs the
// receiver's side too, and a reader asleep on the socket makes that send wake it, an
// interrupt to another core (a VM exit under virtualisation) billed to the server; over a
// network that wake happens on the client's machine. Reading on a tick, as a game reading
// its sockets once a frame does, leaves it off the server's bill; the tick adds up to T to the
// latencies measured. The parent
// process only coordinates: it starts the window in every child at the same moment, samples
// the server's and its own children's threads from /proc (CPU and time spent waiting for a
// core) and sums what the children found.
//
// Output: one line of key=value figures, then "note:" lines for what could not be measured or
// what makes a figure suspect (the tool near its own saturation, threads starved of a core).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/protocol/codec.h"
#include "platform/wire/wire.h"

namespace {

namespace net = quellmir::platform::net;
namespace wire = quellmir::platform::wire;
namespace msg = net::msg;

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleep_until_ns(int64_t t) {
    timespec ts{static_cast<time_t>(t / 1000000000), static_cast<long>(t % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

struct Options {
    uint16_t port = 7350;
    std::vector<int> server_pids;
    std::vector<uint16_t> metrics_ports;  // empty: the entry's
    uint16_t redis_port = 0;
    std::string server_log;
    int rooms = 1;
    int clients = 20;
    double rate = 20;
    double seconds = 10;
    double warmup = 3;
    int procs = 1;
    int threads = 4;
    std::string tag = "load";
    int64_t read_every_ns = 0;  // 0: sleep on the sockets
};

// Microseconds in 10 µs buckets up to 2 s; later ones land in the last bucket and are counted.
struct Histogram {
    static constexpr int kBucketUs = 10, kBuckets = 200000;
    std::vector<uint64_t> b = std::vector<uint64_t>(kBuckets + 1, 0);
    uint64_t n = 0;
    void add(int64_t us) {
        int64_t i = std::clamp<int64_t>(us / kBucketUs, 0, kBuckets);
        ++b[static_cast<size_t>(i)];
        ++n;
    }
    void merge(const Histogram& o) {
        for (size_t i = 0; i < b.size(); ++i) b[i] += o.b[i];
        n += o.n;
    }
    uint64_t over_range() const { return b.back(); }
    double percentile_ms(double p) const {
        if (n == 0) return NAN;
        uint64_t want = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(p * static_cast<double>(n))));
        uint64_t seen = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            seen += b[i];
            if (seen >= want) return (static_cast<double>(i) + 0.5) * kBucketUs / 1000.0;
        }
        return NAN;
    }
};

// What a receiver has seen from one sender: the highest sequence number and which of the
// kWindow below it arrived, so that a repeat is told from a late first arrival.
struct SeqTrack {
    static constexpr int64_t kWindow = 1024;  // 51 s at 20 Hz: longer than any run
    int64_t highest = -1;
    uint64_t bits[kWindow / 64] = {};
    bool test(int64_t s) const { return (bits[(s % kWindow) / 64] >> (s % 64)) & 1; }
    void set(int64_t s) { bits[(s % kWindow) / 64] |= uint64_t(1) << (s % 64); }
    void clear(int64_t s) { bits[(s % kWindow) / 64] &= ~(uint64_t(1) << (s % 64)); }
};

struct Client {
    int fd = -1;
    int index = 0;  // global: room * clients + member
    int room = 0;
    int32_t actor = 0;
    int32_t view = 0;
    bool open = true;
    std::string in, out;
    int32_t seq = 0;
    std::vector<SeqTrack> from;  // by member index of the sender
    uint16_t node_port = 0;      // the node this connection is to
    bool redirected = false;     // on the node a Redirect named: its Welcome starts nothing
    uint32_t conn_gen = 0;       // bumped when the connection is replaced
};

// Counts of one worker; summed over threads and processes. Plain integers, so a child can hand
// them to the parent as bytes.
struct Counts {
    uint64_t sent_in_window = 0, sent_total = 0;
    uint64_t delivered = 0;     // first arrival of an update stamped inside the window
    uint64_t duplicates = 0;    // an arrival of an update this receiver already had (window)
    uint64_t out_of_order = 0;  // first arrival older than one already seen (window; also in delivered)
    uint64_t too_old = 0;       // older than the receiver's memory: could not be classed
    uint64_t received_total = 0;
    uint64_t bad_payload = 0, wrong_sender = 0, bad_frame = 0, undecodable = 0;
    uint64_t refused = 0, closed = 0;  // Error / OperationFailed answers; connections that closed
    uint64_t redirects = 0, redirects_failed = 0;  // followed; could not be followed
    uint64_t bytes_in = 0, bytes_out = 0;  // window
    void add(const Counts& o) {
        const uint64_t* src = reinterpret_cast<const uint64_t*>(&o);
        uint64_t* dst = reinterpret_cast<uint64_t*>(this);
        for (size_t i = 0; i < sizeof(Counts) / sizeof(uint64_t); ++i) dst[i] += src[i];
    }
};

struct ShardState {
    Options opt;
    int shard = 0;
    std::vector<int> rooms;  // the rooms of this process
    int members = 0;         // clients of this process
    std::atomic<int> joined{0}, created{0}, failed{0};
    std::atomic<bool> go{false}, stop{false};
    std::atomic<int64_t> window_start{INT64_MAX}, window_end{INT64_MAX};
    // Actor of every client of this process by global index, for checking the server's stamp.
    std::vector<std::atomic<int32_t>> actor_of;
    std::mutex log_mu;
    int logged = 0;
    void note(const std::string& s) {
        std::lock_guard lock(log_mu);
        if (++logged <= 10) std::fprintf(stderr, "room_load[%d]: %s\n", shard, s.c_str());
    }
};

std::string frame(const std::string& payload, std::mt19937& rng, uint8_t opcode = 0x2) {
    std::string f;
    f.push_back(static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
        f.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(payload.size() >> 8));
        f.push_back(static_cast<char>(payload.size()));
    }
    uint32_t k = rng();
    char key[4];
    std::memcpy(key, &k, 4);
    f.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i) f.push_back(static_cast<char>(payload[i] ^ key[i & 3]));
    return f;
}

// The 24-byte update: one segment of five values: the send time (two halves), the sender's
// global index, its sequence number, and a flag.
std::string update(int64_t t, int32_t who, int32_t seq) {
    return net::encode_segments({{static_cast<int32_t>(t >> 32), static_cast<int32_t>(t & 0xffffffff), who, seq, true}});
}

struct Stamped {
    int64_t t;
    int32_t who, seq;
};

// Checks every byte of the layout `update` writes; nullopt when anything differs.
std::optional<Stamped> parse_update(std::string_view p) {
    static const std::string kShape = update(0, 0, 0);
    if (p.size() != kShape.size()) return std::nullopt;
    for (size_t at : {size_t(0), size_t(1), size_t(2), size_t(7), size_t(12), size_t(17), size_t(22), size_t(23)})
        if (p[at] != kShape[at]) return std::nullopt;
    auto i32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(p[at + static_cast<size_t>(k)])) << (8 * k);
        return v;
    };
    Stamped s;
    s.t = (int64_t(i32(3)) << 32) | int64_t(i32(8));
    s.who = static_cast<int32_t>(i32(13));
    s.seq = static_cast<int32_t>(i32(18));
    return s;
}

class Worker {
public:
    Worker(ShardState& s, std::vector<Client> clients, int id)
        : s_(s), clients_(std::move(clients)), rng_(static_cast<uint32_t>(id * 7919 + 1)) {}

    void run();
    Histogram latency, lateness;
    Counts counts;
    std::atomic<pid_t> tid{0};
    std::vector<std::pair<int, uint16_t>> creator_ports;  // room, local port
    std::vector<std::pair<int, uint16_t>> holders;        // room, port of the node that holds it

private:
    bool connect_all();
    bool open_conn(Client& c, size_t i, uint16_t port);
    void follow(Client& c, const wire::Redirect& r);
    void on_readable(Client& c);
    void on_packet(Client& c, std::string_view payload);
    void on_update(Client& c, const net::msg::ViewUpdate& u, int64_t now);
    void send(Client& c, const wire::ClientMessage& m);
    void flush(Client& c);
    bool in_window(int64_t t) const {
        return t >= s_.window_start.load(std::memory_order_relaxed) && t < s_.window_end.load(std::memory_order_relaxed);
    }

    ShardState& s_;
    std::vector<Client> clients_;
    std::mt19937 rng_;
    int ep_ = -1;
    std::vector<wire::ServerMessage> msgs_;
    std::vector<char> rbuf_ = std::vector<char>(256 * 1024);
};

bool Worker::connect_all() {
    ep_ = epoll_create1(0);
    for (size_t i = 0; i < clients_.size(); ++i) {
        Client& c = clients_[i];
        c.from.resize(static_cast<size_t>(s_.opt.clients));
        if (!open_conn(c, i, s_.opt.port)) return false;
        send(c, msg::Hello{"quellmir", "1", "eu"});
    }
    return true;
}

// A blocking connect and upgrade, then non-blocking in the worker's epoll set. Blocking is
// fine here: it happens only while clients join, before any window.
bool Worker::open_conn(Client& c, size_t i, uint16_t port) {
    c.fd = socket(AF_INET, SOCK_STREAM, 0);
    c.node_port = port;
    ++c.conn_gen;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (c.fd < 0 || ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        s_.note(std::string("connect: ") + std::strerror(errno));
        return false;
    }
    if (c.index % s_.opt.clients == 0) {
        sockaddr_in me{};
        socklen_t len = sizeof me;
        getsockname(c.fd, reinterpret_cast<sockaddr*>(&me), &len);
        auto it = std::find_if(creator_ports.begin(), creator_ports.end(), [&](auto& p) { return p.first == c.room; });
        if (it != creator_ports.end()) it->second = ntohs(me.sin_port);
        else creator_ports.emplace_back(c.room, ntohs(me.sin_port));
    }
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string req =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (::write(c.fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return false;
    std::string head;
    char b[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c.fd, b, sizeof b);
        if (n <= 0) {
            s_.note("the server closed during the upgrade");
            return false;
        }
        head.append(b, static_cast<size_t>(n));
    }
    if (head.rfind("HTTP/1.1 101", 0) != 0) {
        s_.note("upgrade refused: " + head.substr(0, head.find("\r\n")));
        return false;
    }
    c.in = head.substr(head.find("\r\n\r\n") + 4);
    c.out.clear();
    int flags = fcntl(c.fd, F_GETFL, 0);
    fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
    return true;
}

// The port of "ws://127.0.0.1:PORT/" (or localhost); nullopt for anything else. This tool
// measures on loopback only, so a redirect elsewhere is a fault of the setup, not followed.
std::optional<uint16_t> loopback_port(std::string_view address) {
    for (std::string_view host : {"ws://127.0.0.1:", "ws://localhost:"}) {
        if (address.substr(0, host.size()) != host) continue;
        std::string_view rest = address.substr(host.size());
        if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        if (rest.empty() || rest.size() > 5) return std::nullopt;
        uint32_t port = 0;
        for (char ch : rest) {
            if (ch < '0' || ch > '9') return std::nullopt;
            port = port * 10 + static_cast<uint32_t>(ch - '0');
        }
        if (port == 0 || port > 65535) return std::nullopt;
        return static_cast<uint16_t>(port);
    }
    return std::nullopt;
}

// As the game's transport: leave the entry node, connect to the node named, Hello, the ticket.
void Worker::follow(Client& c, const wire::Redirect& r) {
    const size_t i = static_cast<size_t>(&c - clients_.data());
    auto port = loopback_port(r.address);
    epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    c.fd = -1;  // its number may be handed to another client's socket
    if (!port || !open_conn(c, i, *port)) {
        ++counts.redirects_failed;
        c.open = false;
        ++c.conn_gen;
        s_.note("client " + std::to_string(c.index) + ": could not follow the redirect to " + r.address.substr(0, 80));
        s_.failed.fetch_add(1);
        return;
    }
    ++counts.redirects;
    c.redirected = true;
    send(c, msg::Hello{"quellmir", "1", "eu"});
    send(c, wire::UseTicket{r.ticket});
}

void Worker::send(Client& c, const wire::ClientMessage& m) {
    c.out += frame(wire::encode_packet(m), rng_);
    flush(c);
}

void Worker::flush(Client& c) {
    while (!c.out.empty()) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        if (in_window(now_ns())) counts.bytes_out += static_cast<uint64_t>(n);
        c.out.erase(0, static_cast<size_t>(n));
    }
}

void Worker::on_update(Client& c, const net::msg::ViewUpdate& u, int64_t now) {
    ++counts.received_total;
    auto st = parse_update(u.payload);
    if (!st) {
        if (++counts.bad_payload <= 3) s_.note("client " + std::to_string(c.index) + ": malformed update");
        return;
    }
    const int base = c.room * s_.opt.clients;
    const int member = st->who - base;
    const int32_t actor = member >= 0 && member < s_.opt.clients ? s_.actor_of[static_cast<size_t>(st->who)].load() : -1;
    if (member < 0 || member >= s_.opt.clients || st->who == c.index || u.sender != actor ||
        u.view_id != actor * net::kViewsPerActor + 1 || st->seq < 0) {
        if (++counts.wrong_sender <= 3)
            s_.note("client " + std::to_string(c.index) + ": update from " + std::to_string(st->who) + " stamped actor " +
                    std::to_string(u.sender) + " view " + std::to_string(u.view_id) + " does not match a member of its room");
        return;
    }
    const bool window = in_window(st->t);
    SeqTrack& tr = c.from[static_cast<size_t>(member)];
    const int64_t s = st->seq;
    bool fresh;
    if (s > tr.highest) {
        for (int64_t k = std::max(tr.highest + 1, s - SeqTrack::kWindow + 1); k < s; ++k) tr.clear(k);
        tr.set(s);
        tr.highest = s;
        fresh = true;
    } else if (tr.highest - s >= SeqTrack::kWindow) {
        ++counts.too_old;
        return;
    } else if (tr.test(s)) {
        fresh = false;
    } else {
        tr.set(s);
        fresh = true;
        if (window) ++counts.out_of_order;
    }
    if (!window) return;
    if (!fresh) {
        ++counts.duplicates;
        return;
    }
    ++counts.delivered;
    latency.add((now - st->t) / 1000);
}

void Worker::on_packet(Client& c, std::string_view payload) {
    msgs_.clear();
    if (wire::decode_server_packet(payload, msgs_)) {
        if (++counts.undecodable <= 3) s_.note("client " + std::to_string(c.index) + ": undecodable packet");
        return;
    }
    int64_t now = now_ns();
    for (auto& m : msgs_) {
        if (auto* st = std::get_if<msg::Streams>(&m)) {
            for (auto& u : st->updates) on_update(c, u, now);
        } else if (auto* j = std::get_if<msg::RoomJoined>(&m)) {
            c.actor = j->local_actor;
            c.view = c.actor * net::kViewsPerActor + 1;
            s_.actor_of[static_cast<size_t>(c.index)] = c.actor;
            msg::Spawn sp;
            sp.view_id = c.view;
            sp.path = "Player_";
            sp.data = net::encode_values({int32_t{0}});
            send(c, sp);
            if (c.index % s_.opt.clients == 0) holders.emplace_back(c.room, c.node_port);
            if (j->created) s_.created.fetch_add(1);
            s_.joined.fetch_add(1);
        } else if (auto* r = std::get_if<wire::Redirect>(&m)) {
            follow(c, *r);
            return;  // the rest of the packet is the old node's
        } else if (std::get_if<msg::Welcome>(&m)) {
            // The first client of each room makes it; the others join once it exists.
            if (c.index % s_.opt.clients == 0 && !c.redirected) {
                msg::CreateRoom cr;
                cr.name = s_.opt.tag + "-" + std::to_string(c.room);
                cr.lobby.name = "lobby_load";
                cr.nickname = "c" + std::to_string(c.index);
                send(c, cr);
            }
        } else if (auto* f = std::get_if<msg::OperationFailed>(&m)) {
            ++counts.refused;
            s_.note("client " + std::to_string(c.index) + ": operation failed: " + f->message);
        } else if (auto* e = std::get_if<wire::Error>(&m)) {
            ++counts.refused;
            s_.note("client " + std::to_string(c.index) + ": refused: " + e->message);
        } else if (auto* cl = std::get_if<msg::Closed>(&m)) {
            s_.note("client " + std::to_string(c.index) + ": closed: " + cl->reason);
        }
    }
}

void Worker::on_readable(Client& c) {
    for (;;) {
        ssize_t n = ::read(c.fd, rbuf_.data(), rbuf_.size());
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            c.open = false;
            ++counts.closed;
            epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
            if (!s_.stop) s_.note("client " + std::to_string(c.index) + ": connection closed by the server");
            break;
        }
        if (n < 0) break;
        if (in_window(now_ns())) counts.bytes_in += static_cast<uint64_t>(n);
        c.in.append(rbuf_.data(), static_cast<size_t>(n));
        // A short read drained the socket; epoll reports anything that came since.
        if (static_cast<size_t>(n) < rbuf_.size()) break;
    }
    size_t pos = 0;
    while (c.in.size() - pos >= 2) {
        auto b0 = static_cast<uint8_t>(c.in[pos]), b1 = static_cast<uint8_t>(c.in[pos + 1]);
        uint64_t len = b1 & 0x7f;
        size_t head = 2;
        if (len == 126) {
            if (c.in.size() - pos < 4) break;
            len = (uint64_t(uint8_t(c.in[pos + 2])) << 8) | uint8_t(c.in[pos + 3]);
            head = 4;
        } else if (len == 127) {
            if (c.in.size() - pos < 10) break;
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | uint8_t(c.in[pos + 2 + static_cast<size_t>(i)]);
            head = 10;
        }
        if (c.in.size() - pos < head + len) break;
        std::string_view payload(c.in.data() + pos + head, static_cast<size_t>(len));
        const uint8_t op = b0 & 0x0f;
        const uint32_t gen = c.conn_gen;
        // A server's frames are final and unmasked; this server never fragments.
        if ((b0 & 0x80) == 0 || (b1 & 0x80) != 0 || (op != 0x2 && op != 0x8 && op != 0x9 && op != 0xA)) {
            if (++counts.bad_frame <= 3) s_.note("client " + std::to_string(c.index) + ": unexpected frame header");
        } else if (op == 0x2) {
            on_packet(c, payload);
            if (c.conn_gen != gen) return;  // followed a redirect: `in` is the new connection's
        } else if (op == 0x9) {
            c.out += frame(std::string(payload), rng_, 0xA);
            flush(c);
        }
        pos += head + static_cast<size_t>(len);
    }
    c.in.erase(0, pos);
}

void Worker::run() {
    tid = static_cast<pid_t>(gettid());
    if (!connect_all()) {
        s_.note("connecting failed");
        s_.stop = true;
        return;
    }
    const int64_t period = static_cast<int64_t>(1e9 / s_.opt.rate);
    using Due = std::pair<int64_t, size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    bool scheduled = false;
    std::vector<epoll_event> evs(256);
    bool waiting_for_creators = true;
    const int64_t read_every = s_.opt.read_every_ns;
    int64_t next_read = 0;
    while (!s_.stop) {
        // Sleep to the next due send (to the nanosecond: a wait rounded down to whole
        // milliseconds would return at once and spin), or briefly while nothing is scheduled.
        int64_t wait_ns = 5'000'000;
        if (!due.empty()) wait_ns = std::clamp<int64_t>(due.top().first - now_ns(), 0, 20'000'000);
        if (read_every > 0) {
            // Never in the sockets' wait queue: sleep to the earlier of the next send and the
            // next read, then take whatever is ready without waiting.
            int64_t now = now_ns();
            if (next_read <= now) next_read = now + read_every;
            sleep_until_ns(std::min(now + wait_ns, next_read));
            wait_ns = 0;
        }
        timespec ts{static_cast<time_t>(wait_ns / 1000000000), static_cast<long>(wait_ns % 1000000000)};
        int n = epoll_pwait2(ep_, evs.data(), static_cast<int>(evs.size()), &ts, nullptr);
        while (n > 0) {
            for (int i = 0; i < n; ++i) {
                Client& c = clients_[evs[static_cast<size_t>(i)].data.u64];
                if (c.open) on_readable(c);
            }
            if (read_every == 0 || n < static_cast<int>(evs.size())) break;
            timespec zero{};
            n = epoll_pwait2(ep_, evs.data(), static_cast<int>(evs.size()), &zero, nullptr);
        }
        // Joiners go once their room's creator is in (all creators in first keeps it simple).
        if (waiting_for_creators && s_.created.load() >= static_cast<int>(s_.rooms.size())) {
            waiting_for_creators = false;
            for (auto& c : clients_)
                if (c.index % s_.opt.clients != 0)
                    send(c, msg::JoinRoom{s_.opt.tag + "-" + std::to_string(c.room), "c" + std::to_string(c.index)});
        }
        if (s_.go && !scheduled) {
            scheduled = true;
            int64_t t0 = now_ns();
            std::uniform_int_distribution<int64_t> phase(0, period - 1);
            for (size_t i = 0; i < clients_.size(); ++i) due.emplace(t0 + phase(rng_), i);
        }
        int64_t now = now_ns();
        while (!due.empty() && due.top().first <= now) {
            auto [t, i] = due.top();
            due.pop();
            Client& c = clients_[i];
            int64_t stamp = now_ns();
            if (c.open) {
                send(c, msg::Streams{{{c.view, 0, update(stamp, c.index, c.seq++)}}});
                ++counts.sent_total;
                if (in_window(stamp)) {
                    ++counts.sent_in_window;
                    lateness.add((stamp - t) / 1000);
                }
            }
            // Keep the cadence: a late send does not shift the next one.
            due.emplace(t + period, i);
        }
    }
    for (auto& c : clients_)
        if (c.fd >= 0) ::close(c.fd);
}

// ---- /proc sampling ----

struct ThreadSample {
    std::string name;
    double cpu_s = 0;   // on a core
    double wait_s = 0;  // runnable but waiting for a core (schedstat)
};

std::string read_all(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::map<int, ThreadSample> sample_threads(int pid) {
    std::map<int, ThreadSample> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        int tid = std::atoi(e->d_name);
        std::string base = dir + "/" + e->d_name;
        ThreadSample s;
        s.name = read_all(base + "/comm");
        while (!s.name.empty() && s.name.back() == '\n') s.name.pop_back();
        std::string line = read_all(base + "/stat");
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(line.substr(close + 2));
        std::vector<std::string> f;
        for (std::string x; in >> x;) f.push_back(x);
        // Fields after the command: state is index 0, utime 11, stime 12.
        if (f.size() > 12) s.cpu_s = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
        // schedstat's time on a core is exact where utime and stime may be sampled at ticks.
        std::istringstream sch(read_all(base + "/schedstat"));
        double run_ns = 0, wait_ns = 0;
        if (sch >> run_ns >> wait_ns) {
            s.cpu_s = run_ns / 1e9;
            s.wait_s = wait_ns / 1e9;
        }
        out[tid] = s;
    }
    closedir(d);
    return out;
}

double rss_mb(int pid) {
    std::istringstream status(read_all("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return NAN;
}

struct ThreadUse {
    std::string name;
    double cpu = 0, wait = 0;  // shares of the window
};

// Per-thread use over the window; threads born or gone inside the window are left out.
std::vector<ThreadUse> thread_use(const std::map<int, ThreadSample>& a, const std::map<int, ThreadSample>& b, double secs) {
    std::vector<ThreadUse> out;
    for (auto& [tid, s1] : b) {
        auto it = a.find(tid);
        if (it == a.end()) continue;
        out.push_back({s1.name, (s1.cpu_s - it->second.cpu_s) / secs, (s1.wait_s - it->second.wait_s) / secs});
    }
    return out;
}

// ---- the server's own counters ----

// A blocking connection to a loopback port whose reads give up after 2 s, or -1.
int connect_loopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::map<std::string, double> fetch_metrics(uint16_t port) {
    std::map<std::string, double> m;
    int fd = connect_loopback(port);
    if (fd < 0) return m;
    const std::string req = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
        ::close(fd);
        return m;
    }
    std::string body;
    char b[4096];
    for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) body.append(b, static_cast<size_t>(n));
    ::close(fd);
    std::istringstream in(body.substr(std::min(body.size(), body.find("\r\n\r\n") + 4)));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        auto sp = line.find(' ');
        if (sp != std::string::npos) m[line.substr(0, sp)] = std::atof(line.c_str() + sp + 1);
    }
    return m;
}

// Loop of each of our rooms from the server's log ("join ... room="NAME" ... created=1 ...
// loop=N"): the loop that made the room, which holds it from then on.
std::vector<int> rooms_per_loop(const std::string& log, const std::string& tag,
                                const std::vector<std::pair<int, uint16_t>>& creators) {
    std::map<std::string, int> loop_of_room;
    std::istringstream in(read_all(log));
    for (std::string line; std::getline(in, line);) {
        auto r = line.find(" room=\"");
        auto l = line.find(" loop=");
        if (line.find(" join ") == std::string::npos || line.find(" created=1 ") == std::string::npos ||
            r == std::string::npos || l == std::string::npos)
            continue;
        auto close = line.find('"', r + 7);
        if (close == std::string::npos) continue;
        loop_of_room[line.substr(r + 7, close - r - 7)] = std::atoi(line.c_str() + l + 6);
    }
    std::vector<int> per(64, 0);
    for (auto& [room, port] : creators) {
        auto it = loop_of_room.find(tag + "-" + std::to_string(room));
        if (it != loop_of_room.end() && it->second >= 0 && it->second < 64) ++per[static_cast<size_t>(it->second)];
    }
    return per;
}

// ---- the store's counters ----

// One INFO section of a Redis server as key -> value, or empty if it did not answer in time.
std::map<std::string, std::string> redis_info(uint16_t port, const std::string& section) {
    std::map<std::string, std::string> out;
    int fd = connect_loopback(port);
    if (fd < 0) return out;
    const std::string req = "*2\r\n$4\r\nINFO\r\n$" + std::to_string(section.size()) + "\r\n" + section + "\r\n";
    if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
        ::close(fd);
        return out;
    }
    // A bulk reply: "$LEN\r\n" then LEN bytes and "\r\n".
    std::string got;
    char b[4096];
    size_t want = std::string::npos;
    for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) {
        got.append(b, static_cast<size_t>(n));
        auto eol = got.find("\r\n");
        if (want == std::string::npos && eol != std::string::npos) {
            if (got[0] != '$') break;
            want = eol + 2 + std::strtoull(got.c_str() + 1, nullptr, 10);
        }
        if (want != std::string::npos && got.size() >= want) break;
    }
    ::close(fd);
    if (want == std::string::npos || got.size() < want) return out;
    std::istringstream in(got.substr(got.find("\r\n") + 2, want));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
        out[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return out;
}

// What the store has done so far: commands by name (from commandstats, "calls=N,..."), and its CPU.
struct StoreSample {
    bool ok = false;
    std::map<std::string, double> calls;
    double cpu_s = 0;
};
StoreSample sample_store(uint16_t port) {
    StoreSample st;
    auto cmds = redis_info(port, "commandstats");
    auto cpu = redis_info(port, "cpu");
    if (cpu.empty()) return st;
    st.ok = true;
    for (auto& [k, v] : cmds)
        if (k.rfind("cmdstat_", 0) == 0 && v.rfind("calls=", 0) == 0) st.calls[k.substr(8)] = std::atof(v.c_str() + 6);
    st.cpu_s = std::atof(cpu["used_cpu_sys"].c_str()) + std::atof(cpu["used_cpu_user"].c_str());
    return st;
}
// Commands between two samples, without the INFO calls of this tool.
double store_ops(const StoreSample& a, const StoreSample& b) {
    double n = 0;
    for (auto& [k, v] : b.calls) {
        if (k == "info") continue;
        auto it = a.calls.find(k);
        n += v - (it == a.calls.end() ? 0 : it->second);
    }
    return n;
}

std::vector<int> int_list(const std::string& v) {
    std::vector<int> out;
    std::stringstream in(v);
    for (std::string x; std::getline(in, x, ',');) {
        size_t used = 0;
        out.push_back(std::stoi(x, &used));
        if (used != x.size()) throw std::invalid_argument(x);
    }
    if (out.empty()) throw std::invalid_argument(v);
    return out;
}

// ---- parent and children ----

bool write_all(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t k = ::write(fd, c, n);
        if (k <= 0) return false;
        c += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool read_exact(int fd, void* p, size_t n) {
    char* c = static_cast<char*>(p);
    while (n > 0) {
        ssize_t k = ::read(fd, c, n);
        if (k <= 0) return false;
        c += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

struct Go {
    int64_t window_start, window_end;
};

// Rooms held by the node at `port`, as the creators found out where their create landed.
struct PortCount {
    uint32_t port;
    int32_t rooms;
};

// A child's report: counts, rooms per loop, then the non-empty buckets of both histograms.
void write_report(int fd, const Counts& c, const std::vector<int>& per_loop, const std::vector<PortCount>& per_node,
                  const Histogram& lat, const Histogram& late) {
    write_all(fd, &c, sizeof c);
    write_all(fd, per_loop.data(), per_loop.size() * sizeof(int));
    uint64_t nodes = per_node.size();
    write_all(fd, &nodes, sizeof nodes);
    write_all(fd, per_node.data(), per_node.size() * sizeof per_node[0]);
    for (const Histogram* h : {&lat, &late}) {
        std::vector<std::pair<uint32_t, uint64_t>> nz;
        for (size_t i = 0; i < h->b.size(); ++i)
            if (h->b[i]) nz.emplace_back(static_cast<uint32_t>(i), h->b[i]);
        uint64_t k = nz.size();
        write_all(fd, &k, sizeof k);
        write_all(fd, nz.data(), nz.size() * sizeof nz[0]);
    }
}

bool read_report(int fd, Counts& c, std::vector<int>& per_loop, std::map<uint16_t, int>& per_node, Histogram& lat,
                 Histogram& late) {
    Counts got;
    std::vector<int> pl(64);
    if (!read_exact(fd, &got, sizeof got) || !read_exact(fd, pl.data(), pl.size() * sizeof(int))) return false;
    uint64_t nodes = 0;
    if (!read_exact(fd, &nodes, sizeof nodes) || nodes > 65536) return false;
    std::vector<PortCount> pn(nodes);
    if (!read_exact(fd, pn.data(), pn.size() * sizeof pn[0])) return false;
    for (auto& n : pn) per_node[n.port] += n.rooms;
    for (Histogram* h : {&lat, &late}) {
        uint64_t k = 0;
        if (!read_exact(fd, &k, sizeof k)) return false;
        std::vector<std::pair<uint32_t, uint64_t>> nz(k);
        if (!read_exact(fd, nz.data(), nz.size() * sizeof nz[0])) return false;
        for (auto& [i, v] : nz) {
            if (i >= h->b.size()) return false;
            h->b[i] += v;
            h->n += v;
        }
    }
    c.add(got);
    for (size_t i = 0; i < pl.size(); ++i) per_loop[i] += pl[i];
    return true;
}

// One process's share of the rooms. Tells the parent "joined" (one byte), waits for the window,
// runs it and one second of grace for late deliveries, then reports.
int run_child(const Options& o, int shard, int to_parent, int from_parent) {
    ShardState s;
    s.opt = o;
    s.shard = shard;
    for (int r = shard; r < o.rooms; r += o.procs) s.rooms.push_back(r);
    s.actor_of = std::vector<std::atomic<int32_t>>(static_cast<size_t>(o.rooms * o.clients));
    for (auto& a : s.actor_of) a = -1;
    std::vector<std::vector<Client>> parts(static_cast<size_t>(o.threads));
    size_t k = 0;
    for (int r : s.rooms)
        for (int m = 0; m < o.clients; ++m) {
            Client c;
            c.index = r * o.clients + m;
            c.room = r;
            parts[k++ % parts.size()].push_back(std::move(c));
            ++s.members;
        }
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < o.threads; ++t)
        workers.push_back(std::make_unique<Worker>(s, std::move(parts[static_cast<size_t>(t)]), shard * 1000 + t));
    std::vector<std::thread> threads;
    for (auto& w : workers) threads.emplace_back([&w] { w->run(); });
    auto finish = [&](int rc) {
        s.stop = true;
        for (auto& t : threads) t.join();
        return rc;
    };

    const int64_t deadline = now_ns() + 90'000'000'000;
    while (s.joined.load() + s.failed.load() < s.members && now_ns() < deadline && !s.stop) usleep(20000);
    char ok = s.joined.load() == s.members ? 'J' : 'F';
    if (ok != 'J') s.note("only " + std::to_string(s.joined.load()) + " of " + std::to_string(s.members) + " clients joined");
    write_all(to_parent, &ok, 1);
    if (ok != 'J') return finish(1);
    Go go;
    if (!read_exact(from_parent, &go, sizeof go)) return finish(1);
    s.window_start = go.window_start;
    s.window_end = go.window_end;
    s.go = true;
    sleep_until_ns(go.window_end + 1'000'000'000);  // late deliveries of the window
    finish(0);

    Counts c;
    Histogram lat, late;
    std::vector<std::pair<int, uint16_t>> creators;
    std::map<uint16_t, int> holder_count;
    for (auto& w : workers) {
        for (auto& [room, port] : w->holders) ++holder_count[port];
        c.add(w->counts);
        lat.merge(w->latency);
        late.merge(w->lateness);
        creators.insert(creators.end(), w->creator_ports.begin(), w->creator_ports.end());
    }
    std::vector<int> per_loop(64, 0);
    if (!o.server_log.empty()) per_loop = rooms_per_loop(o.server_log, o.tag, creators);
    std::vector<PortCount> per_node;
    for (auto& [port, n] : holder_count) per_node.push_back({port, n});
    write_report(to_parent, c, per_loop, per_node, lat, late);
    return 0;
}

struct Use {
    double total = 0, max = 0, wait = 0, max_wait = 0;
    int n = 0;
};
Use summarize(const std::vector<ThreadUse>& v, bool busy_only) {
    Use u;
    for (auto& t : v) {
        if (busy_only && t.cpu < 0.01) continue;
        u.total += t.cpu;
        u.max = std::max(u.max, t.cpu);
        u.wait += t.wait;
        u.max_wait = std::max(u.max_wait, t.wait);
        ++u.n;
    }
    return u;
}

std::string pct_list(const std::vector<ThreadUse>& v, bool wait) {
    std::string s;
    char b[32];
    for (auto& t : v) {
        if (t.cpu < 0.01 && t.wait < 0.01) continue;
        std::snprintf(b, sizeof b, "%s%.0f", s.empty() ? "" : "/", 100 * (wait ? t.wait : t.cpu));
        s += b;
    }
    return s.empty() ? "-" : s;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        std::string k = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "room_load: %s needs a value\n", k.c_str());
            return 2;
        }
        std::string v = argv[i + 1];
        try {
            if (k == "--port") o.port = static_cast<uint16_t>(std::stoi(v));
            else if (k == "--server-pid") o.server_pids = int_list(v);
            else if (k == "--metrics-ports") {
                for (int port : int_list(v)) {
                    if (port < 1 || port > 65535) throw std::invalid_argument(v);
                    o.metrics_ports.push_back(static_cast<uint16_t>(port));
                }
            } else if (k == "--redis-port") {
                int port = std::stoi(v);
                if (port < 1 || port > 65535) throw std::invalid_argument(v);
                o.redis_port = static_cast<uint16_t>(port);
            }
            else if (k == "--server-log") o.server_log = v;
            else if (k == "--rooms") o.rooms = std::stoi(v);
            else if (k == "--clients") o.clients = std::stoi(v);
            else if (k == "--rate") o.rate = std::stod(v);
            else if (k == "--seconds") o.seconds = std::stod(v);
            else if (k == "--warmup") o.warmup = std::stod(v);
            else if (k == "--procs") o.procs = std::stoi(v);
            else if (k == "--threads") o.threads = std::stoi(v);
            else if (k == "--tag") o.tag = v;
            else if (k == "--read-every-us") {
                int us = std::stoi(v);
                if (us < 0 || us > 100'000) throw std::invalid_argument(v);
                o.read_every_ns = int64_t{us} * 1000;
            }
            else {
                std::fprintf(stderr, "room_load: unknown option %s\n", k.c_str());
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "room_load: bad value for %s: %s\n", k.c_str(), v.c_str());
            return 2;
        }
    }
    if (o.rooms < 1 || o.clients < 2 || o.rate <= 0 || o.seconds <= 0 || o.warmup < 0 || o.threads < 1 || o.procs < 1) {
        std::fprintf(stderr, "room_load: rooms >= 1, clients >= 2, rate > 0, seconds > 0, threads and procs >= 1\n");
        return 2;
    }
    o.procs = std::min(o.procs, o.rooms);
    if (o.metrics_ports.empty()) o.metrics_ports.push_back(o.port);
    const int64_t t_start = now_ns();
    const StoreSample store_start = o.redis_port ? sample_store(o.redis_port) : StoreSample{};
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);

    struct Child {
        pid_t pid;
        int from, to;
    };
    std::vector<Child> children;
    for (int i = 0; i < o.procs; ++i) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) {
            std::perror("room_load: pipe");
            return 1;
        }
        pid_t pid = fork();
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            for (auto& c : children) ::close(c.from), ::close(c.to);
            _exit(run_child(o, i, up[1], down[0]));
        }
        ::close(up[1]);
        ::close(down[0]);
        children.push_back({pid, up[0], down[1]});
    }
    auto reap = [&] {
        for (auto& c : children) ::close(c.to);
        int worst = 0;
        for (auto& c : children) {
            int st = 0;
            waitpid(c.pid, &st, 0);
            if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) worst = 1;
        }
        return worst;
    };
    for (auto& c : children) {
        char b = 0;
        if (!read_exact(c.from, &b, 1) || b != 'J') {
            std::fprintf(stderr, "room_load: a process could not join its clients\n");
            for (auto& k : children) ::close(k.to);  // a child waiting for the window gives up
            reap();
            return 1;
        }
    }
    const int64_t t_joined = now_ns();
    usleep(500000);  // spawns reach everyone
    const int64_t t_go = now_ns();
    Go go{t_go + static_cast<int64_t>(o.warmup * 1e9), 0};
    go.window_end = go.window_start + static_cast<int64_t>(o.seconds * 1e9);
    for (auto& c : children) write_all(c.to, &go, sizeof go);

    std::vector<std::map<int, ThreadSample>> srvp0, srvp1;  // by server process
    auto sample_all = [&](std::map<int, ThreadSample>& server, std::vector<std::map<int, ThreadSample>>& per,
                          std::vector<std::map<int, ThreadSample>>& tool) {
        server.clear();
        per.clear();
        for (int pid : o.server_pids) {
            per.push_back(sample_threads(pid));
            server.insert(per.back().begin(), per.back().end());
        }
        tool.clear();
        for (auto& c : children) tool.push_back(sample_threads(c.pid));
    };
    std::map<int, ThreadSample> srv0, srv1;
    std::vector<std::map<int, ThreadSample>> tool0, tool1;
    // Each node's counters summed; a node that did not answer leaves its name out of the sum.
    auto metrics_all = [&] {
        std::map<std::string, double> sum;
        for (uint16_t port : o.metrics_ports) {
            auto m = fetch_metrics(port);
            if (!m.count("quellmir_messages_out_total")) return std::map<std::string, double>{};
            for (auto& [k, v] : m) sum[k] += v;
        }
        return sum;
    };
    sleep_until_ns(go.window_start);
    sample_all(srv0, srvp0, tool0);
    const StoreSample store0 = o.redis_port ? sample_store(o.redis_port) : StoreSample{};
    const int64_t t0 = now_ns();
    auto m0 = metrics_all();  // a saturated server may take a while to answer
    sleep_until_ns(go.window_end);
    sample_all(srv1, srvp1, tool1);
    const StoreSample store1 = o.redis_port ? sample_store(o.redis_port) : StoreSample{};
    const int64_t t1 = now_ns();
    auto m1 = metrics_all();
    double server_rss = o.server_pids.empty() ? NAN : 0.0;
    for (int pid : o.server_pids) server_rss += rss_mb(pid);

    Counts c;
    Histogram lat, late;
    std::vector<int> per_loop(64, 0);
    std::map<uint16_t, int> per_node;
    bool reports_ok = true;
    for (auto& ch : children) reports_ok = read_report(ch.from, c, per_loop, per_node, lat, late) && reports_ok;
    int rc = reap();
    if (!reports_ok) {
        std::fprintf(stderr, "room_load: a process did not report\n");
        return 1;
    }

    const int total = o.rooms * o.clients;
    const double secs = static_cast<double>(t1 - t0) / 1e9;
    const double window_s = o.seconds;
    const uint64_t expected = c.sent_in_window * static_cast<uint64_t>(o.clients - 1);
    const uint64_t lost = expected > c.delivered ? expected - c.delivered : 0;
    const double share = expected > 0 ? static_cast<double>(c.delivered) / static_cast<double>(expected) : 0.0;

    std::vector<ThreadUse> srv_use = thread_use(srv0, srv1, secs);
    std::vector<ThreadUse> tool_use;
    for (size_t i = 0; i < tool1.size() && i < tool0.size(); ++i) {
        auto u = thread_use(tool0[i], tool1[i], secs);
        tool_use.insert(tool_use.end(), u.begin(), u.end());
    }
    Use su = summarize(srv_use, false), tu = summarize(tool_use, true);
    const bool have_server = !o.server_pids.empty() && !srv_use.empty();
    const bool have_metrics = m0.count("quellmir_messages_out_total") && m1.count("quellmir_messages_out_total");
    const double srv_out = have_metrics ? m1["quellmir_messages_out_total"] - m0["quellmir_messages_out_total"] : NAN;
    const double srv_dropped = have_metrics ? m1["quellmir_dropped_frames_total"] - m0["quellmir_dropped_frames_total"] : NAN;
    const double srv_writes = have_metrics ? m1["quellmir_writes_total"] - m0["quellmir_writes_total"] : NAN;
    std::string loops;
    int nloops = 0;
    for (size_t i = 0; i < per_loop.size(); ++i)
        if (per_loop[i] > 0) nloops = static_cast<int>(i) + 1;
    for (int i = 0; i < nloops; ++i) loops += (i ? "/" : "") + std::to_string(per_loop[static_cast<size_t>(i)]);

    std::printf(
        "rooms=%d clients=%d rate_hz=%.0f procs=%d sent_per_s=%.0f expected_per_s=%.0f delivered_per_s=%.0f "
        "delivered_share=%.4f lost=%llu duplicates=%llu out_of_order=%llu "
        "p50_ms=%.2f p99_ms=%.2f p999_ms=%.2f send_late_p99_ms=%.2f "
        "server_cpu_pct=%.1f server_wait_pct=%.1f cpu_us_per_delivery=%.3f server_loops_cpu_pct=%s "
        "server_loops_wait_pct=%s rooms_per_loop=%s server_out_per_s=%.0f server_dropped_per_s=%.0f "
        "server_writes_per_s=%.0f tool_cpu_pct=%.1f tool_max_thread_pct=%.1f tool_wait_pct=%.1f "
        "bytes_in_per_client_s=%.0f bytes_out_per_client_s=%.0f server_rss_mb=%.1f ",
        o.rooms, total, o.rate, o.procs, static_cast<double>(c.sent_in_window) / window_s,
        static_cast<double>(expected) / window_s, static_cast<double>(c.delivered) / window_s, share,
        static_cast<unsigned long long>(lost), static_cast<unsigned long long>(c.duplicates),
        static_cast<unsigned long long>(c.out_of_order), lat.percentile_ms(0.50), lat.percentile_ms(0.99),
        lat.percentile_ms(0.999), late.percentile_ms(0.99), have_server ? 100.0 * su.total : NAN,
        have_server ? 100.0 * su.wait : NAN,
        have_server && c.delivered ? su.total * secs * 1e6 / static_cast<double>(c.delivered) : NAN,
        pct_list(srv_use, false).c_str(), pct_list(srv_use, true).c_str(), loops.empty() ? "-" : loops.c_str(),
        srv_out / secs, srv_dropped / secs, srv_writes / secs, 100.0 * tu.total, 100.0 * tu.max, 100.0 * tu.wait,
        static_cast<double>(c.bytes_in) / total / window_s, static_cast<double>(c.bytes_out) / total / window_s,
        server_rss);

    // The cluster's side: redirects followed, where the rooms landed, each node's CPU, the store.
    std::string nodes_cpu, nodes_wait, rooms_per_node;
    char nb[64];
    for (size_t i = 0; i < srvp1.size() && i < srvp0.size(); ++i) {
        Use u = summarize(thread_use(srvp0[i], srvp1[i], secs), false);
        std::snprintf(nb, sizeof nb, "%s%.0f", i ? "/" : "", 100 * u.total);
        nodes_cpu += nb;
        std::snprintf(nb, sizeof nb, "%s%.0f", i ? "/" : "", 100 * u.wait);
        nodes_wait += nb;
    }
    for (auto& [port, n] : per_node) rooms_per_node += (rooms_per_node.empty() ? "" : "/") + std::to_string(port) + ":" + std::to_string(n);
    const bool have_store = store0.ok && store1.ok;
    const double store_window = have_store ? store_ops(store0, store1) : NAN;
    const double join_s = static_cast<double>(t_joined - t_start) / 1e9;
    std::string store_cmds;
    if (have_store) {
        std::vector<std::pair<double, std::string>> by;
        for (auto& [k, v] : store1.calls) {
            auto it = store0.calls.find(k);
            double d = v - (it == store0.calls.end() ? 0 : it->second);
            if (k != "info" && d > 0) by.emplace_back(d, k);
        }
        std::sort(by.rbegin(), by.rend());
        for (auto& [d, k] : by) {
            std::snprintf(nb, sizeof nb, "%s%s:%.1f", store_cmds.empty() ? "" : "/", k.c_str(), d / secs);
            store_cmds += nb;
        }
    }
    std::printf(
        "redirects=%llu redirects_failed=%llu join_s=%.2f rooms_per_node=%s server_procs=%zu server_procs_cpu_pct=%s "
        "server_procs_wait_pct=%s store_ops_per_s=%.1f store_ops_per_node_s=%.1f store_cpu_pct=%.1f "
        "store_join_ops_per_s=%.1f store_cmds_per_s=%s\n",
        static_cast<unsigned long long>(c.redirects), static_cast<unsigned long long>(c.redirects_failed), join_s,
        rooms_per_node.empty() ? "-" : rooms_per_node.c_str(), o.server_pids.size(), nodes_cpu.empty() ? "-" : nodes_cpu.c_str(),
        nodes_wait.empty() ? "-" : nodes_wait.c_str(), store_window / secs,
        store_window / secs / static_cast<double>(o.metrics_ports.size()),
        have_store ? 100.0 * (store1.cpu_s - store0.cpu_s) / secs : NAN,
        have_store && store_start.ok ? store_ops(store_start, store0) / (static_cast<double>(t0 - t_start) / 1e9) : NAN,
        store_cmds.empty() ? "-" : store_cmds.c_str());

    // What the figures above could not see, or where they may mislead.
    auto note = [](const std::string& s) { std::printf("note: %s\n", s.c_str()); };
    if (!have_server) note("server CPU not measured (no --server-pid, or its /proc was unreadable)");
    if (!have_metrics) note("server counters not read (/metrics of a node did not answer)");
    if (o.redis_port && !have_store) note("the store's counters not read (INFO did not answer)");
    if (c.redirects_failed)
        note(std::to_string(c.redirects_failed) + " redirects could not be followed (see stderr): those clients never joined");
    if (o.server_log.empty() && c.redirects == 0) note("rooms per loop not measured (no --server-log)");
    if (c.closed) note(std::to_string(c.closed) + " client connections closed during the run: their updates count as lost");
    if (c.refused) note(std::to_string(c.refused) + " messages refused by the server (see stderr)");
    if (c.bad_payload + c.wrong_sender + c.bad_frame + c.undecodable)
        note("answers that failed the checks: " + std::to_string(c.bad_payload) + " malformed updates, " +
             std::to_string(c.wrong_sender) + " with a wrong sender, " + std::to_string(c.bad_frame) + " bad frames, " +
             std::to_string(c.undecodable) + " undecodable packets (not counted as delivered)");
    if (c.too_old) note(std::to_string(c.too_old) + " updates too old to tell a repeat from a late arrival (not counted)");
    if (lat.over_range()) note(std::to_string(lat.over_range()) + " deliveries took 2 s or more (percentiles clamp there)");
    note("an update still in flight 1 s after the window counts as lost");
    char b[256];
    if (tu.max > 0.8) {
        std::snprintf(b, sizeof b,
                      "the load tool is near its own limit (busiest thread %.0f %% of a core, p99 send %.1f ms late): "
                      "latency and losses include its own delay; give it more --procs or cores",
                      100 * tu.max, late.percentile_ms(0.99));
        note(b);
    } else if (late.percentile_ms(0.99) > 2.0) {
        std::snprintf(b, sizeof b,
                      "sends were late (p99 %.1f ms) though no tool thread passed %.0f %% of a core: its threads "
                      "waited for a core (other processes on the tool's cores)",
                      late.percentile_ms(0.99), 100 * tu.max);
        note(b);
    }
    if (have_server && su.max_wait > 0.1) {
        std::snprintf(b, sizeof b,
                      "server threads waited for a core up to %.0f %% of the window (run queue, /proc schedstat): "
                      "other processes on its cores took that time",
                      100 * su.max_wait);
        note(b);
    }
    if (tu.max_wait > 0.1) {
        std::snprintf(b, sizeof b, "tool threads waited for a core up to %.0f %% of the window", 100 * tu.max_wait);
        note(b);
    }
    if (have_metrics && srv_dropped > 0)
        note("the server replaced " + std::to_string(static_cast<uint64_t>(srv_dropped)) +
             " updates by newer ones (latest wins) in the window: most of the losses");
    if (share < 0.999 && c.sent_in_window == 0) note("nothing was sent in the window");
    return rc;
}
