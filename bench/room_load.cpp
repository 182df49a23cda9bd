// Load tool for quellmir-server: R rooms of N clients on loopback. Every client sends one
// 24-byte state update (its player's stream) `rate` times a second and the server relays it
// to the other N-1 clients of its room. Reports deliveries per second and the share
// delivered, server CPU (from /proc) and CPU per delivery, one-way latency percentiles,
// bytes per client per second and server memory.
//
//   room_load --port 7350 --server-pid PID --rooms 50 [--clients 20] [--rate 20]
//             [--seconds 10] [--warmup 3] [--threads 4]
//
// Clients are plain non-blocking sockets on a few epoll threads; the tool masks its frames
// as any WebSocket client must. Latency is measured with CLOCK_MONOTONIC stamps carried in
// the update itself: sender and receiver share the clock on one machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/codec.h"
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

struct Options {
    uint16_t port = 7350;
    int server_pid = 0;
    int rooms = 1;
    int clients = 20;
    double rate = 20;
    double seconds = 10;
    double warmup = 3;
    int threads = 4;
    std::string tag = "load";
};

// One-way latency in microseconds, 10 µs buckets up to 2 s.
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
    double percentile_ms(double p) const {
        if (n == 0) return NAN;
        uint64_t want = static_cast<uint64_t>(std::ceil(p * static_cast<double>(n)));
        uint64_t seen = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            seen += b[i];
            if (seen >= want) return (static_cast<double>(i) + 0.5) * kBucketUs / 1000.0;
        }
        return NAN;
    }
};

struct Client {
    int fd = -1;
    int index = 0;  // global
    int room = 0;
    int32_t actor = 0;
    int32_t view = 0;
    bool joined = false;
    std::string in, out;
    int64_t next_send = 0;
};

struct Shared {
    Options opt;
    std::atomic<int> joined{0};
    std::atomic<int> created{0};
    std::atomic<bool> go{false}, stop{false};
    std::atomic<int64_t> window_start{0}, window_end{0};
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

// The 24-byte update: one segment of five values, the send time first.
std::string update(int64_t t, int32_t who) {
    std::string p = net::encode_segments(
        {{static_cast<int32_t>(t >> 32), static_cast<int32_t>(t & 0xffffffff), who, 1.5f, true}});
    return p;
}

int64_t stamp_of(const std::string& payload) {
    // segments: count, list count, then tag+4 bytes twice.
    if (payload.size() != 24) return -1;
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, payload.data() + at, 4);
        return v;
    };
    return (int64_t(u32(3)) << 32) | int64_t(u32(8));
}

class Worker {
public:
    Worker(Shared& s, std::vector<Client> clients, int id) : s_(s), clients_(std::move(clients)), rng_(id * 7919 + 1) {}

    void run();
    Histogram hist;
    uint64_t sent_in_window = 0, received_in_window = 0, received_total = 0, sent_total = 0;
    uint64_t bytes_in_window = 0, bytes_out_window = 0;

private:
    bool connect_all();
    void on_readable(Client& c);
    void on_packet(Client& c, std::string_view payload);
    void send(Client& c, const wire::ClientMessage& m);
    void flush(Client& c);
    bool in_window() const {
        int64_t t = now_ns();
        return t >= s_.window_start.load(std::memory_order_relaxed) && t < s_.window_end.load(std::memory_order_relaxed);
    }

    Shared& s_;
    std::vector<Client> clients_;
    std::mt19937 rng_;
    int ep_ = -1;
    std::vector<wire::ServerMessage> msgs_;
};

bool Worker::connect_all() {
    ep_ = epoll_create1(0);
    for (size_t i = 0; i < clients_.size(); ++i) {
        Client& c = clients_[i];
        c.fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(s_.opt.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("connect");
            return false;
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
            if (n <= 0) return false;
            head.append(b, static_cast<size_t>(n));
        }
        c.in = head.substr(head.find("\r\n\r\n") + 4);
        int flags = fcntl(c.fd, F_GETFL, 0);
        fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
        send(c, msg::Hello{"quellmir", "1", "eu"});
    }
    return true;
}

void Worker::send(Client& c, const wire::ClientMessage& m) {
    c.out += frame(wire::encode_packet(m), rng_);
    flush(c);
}

void Worker::flush(Client& c) {
    while (!c.out.empty()) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        if (in_window()) bytes_out_window += static_cast<uint64_t>(n);
        c.out.erase(0, static_cast<size_t>(n));
    }
}

void Worker::on_packet(Client& c, std::string_view payload) {
    msgs_.clear();
    if (wire::decode_server_packet(payload, msgs_)) {
        std::fprintf(stderr, "client %d: undecodable packet\n", c.index);
        return;
    }
    int64_t now = now_ns();
    for (auto& m : msgs_) {
        if (auto* st = std::get_if<msg::Streams>(&m)) {
            for (auto& u : st->updates) {
                ++received_total;
                int64_t t = stamp_of(u.payload);
                if (t >= s_.window_start.load(std::memory_order_relaxed) &&
                    t < s_.window_end.load(std::memory_order_relaxed)) {
                    ++received_in_window;
                    hist.add((now - t) / 1000);
                }
            }
        } else if (auto* j = std::get_if<msg::RoomJoined>(&m)) {
            c.actor = j->local_actor;
            c.view = c.actor * net::kViewsPerActor + 1;
            c.joined = true;
            msg::Spawn sp;
            sp.view_id = c.view;
            sp.path = "Player_";
            sp.data = net::encode_values({int32_t{0}});
            send(c, sp);
            if (j->created) s_.created.fetch_add(1);
            s_.joined.fetch_add(1);
        } else if (auto* w = std::get_if<msg::Welcome>(&m)) {
            (void)w;
            // The first client of each room makes it; the others join once it exists.
            if (c.index % s_.opt.clients == 0)
                send(c, msg::CreateRoom{s_.opt.tag + "-" + std::to_string(c.room), {}, {"lobby_load", net::LobbyType::Default}, "c" + std::to_string(c.index)});
        } else if (auto* f = std::get_if<msg::OperationFailed>(&m)) {
            std::fprintf(stderr, "client %d: operation failed: %s\n", c.index, f->message.c_str());
        } else if (auto* e = std::get_if<wire::Error>(&m)) {
            std::fprintf(stderr, "client %d: refused: %s\n", c.index, e->message.c_str());
        } else if (auto* cl = std::get_if<msg::Closed>(&m)) {
            std::fprintf(stderr, "client %d: closed: %s\n", c.index, cl->reason.c_str());
        }
    }
}

void Worker::on_readable(Client& c) {
    char b[65536];
    for (;;) {
        ssize_t n = ::read(c.fd, b, sizeof b);
        if (n <= 0) break;
        if (in_window()) bytes_in_window += static_cast<uint64_t>(n);
        c.in.append(b, static_cast<size_t>(n));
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
            for (int i = 0; i < 8; ++i) len = (len << 8) | uint8_t(c.in[pos + 2 + i]);
            head = 10;
        }
        if (c.in.size() - pos < head + len) break;
        std::string_view payload(c.in.data() + pos + head, static_cast<size_t>(len));
        uint8_t op = b0 & 0x0f;
        if (op == 0x2) on_packet(c, payload);
        else if (op == 0x9) {
            c.out += frame(std::string(payload), rng_, 0xA);
            flush(c);
        }
        pos += head + static_cast<size_t>(len);
    }
    c.in.erase(0, pos);
}

void Worker::run() {
    if (!connect_all()) {
        std::fprintf(stderr, "worker: connecting failed\n");
        s_.stop = true;
        return;
    }
    const int64_t period = static_cast<int64_t>(1e9 / s_.opt.rate);
    using Due = std::pair<int64_t, size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    bool scheduled = false;
    std::vector<epoll_event> evs(256);
    bool waiting_for_creators = true;
    while (!s_.stop) {
        int timeout = 1;
        if (!due.empty()) timeout = static_cast<int>(std::clamp<int64_t>((due.top().first - now_ns()) / 1000000, 0, 5));
        int n = epoll_wait(ep_, evs.data(), static_cast<int>(evs.size()), timeout);
        for (int i = 0; i < n; ++i) on_readable(clients_[evs[static_cast<size_t>(i)].data.u64]);
        // Joiners go once their room's creator is in (all creators in first keeps it simple).
        if (waiting_for_creators && s_.created.load() >= s_.opt.rooms) {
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
            send(c, msg::Streams{{{c.view, 0, update(stamp, c.index)}}});
            ++sent_total;
            if (stamp >= s_.window_start.load(std::memory_order_relaxed) &&
                stamp < s_.window_end.load(std::memory_order_relaxed))
                ++sent_in_window;
            // Keep the cadence: a late send does not shift the next one.
            due.emplace(t + period, i);
        }
    }
    for (auto& c : clients_) ::close(c.fd);
}

struct ProcSample {
    double cpu_s = 0;
    double rss_mb = 0;
};

ProcSample sample_proc(int pid) {
    ProcSample s;
    if (pid <= 0) return s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream in(line.substr(close + 2));
        std::vector<std::string> f;
        for (std::string x; in >> x;) f.push_back(x);
        // Fields after the command: state is index 0, utime 11, stime 12.
        if (f.size() > 12) s.cpu_s = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) s.rss_mb = std::stod(line.substr(6)) / 1024.0;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--port") o.port = static_cast<uint16_t>(std::stoi(v));
        else if (k == "--server-pid") o.server_pid = std::stoi(v);
        else if (k == "--rooms") o.rooms = std::stoi(v);
        else if (k == "--clients") o.clients = std::stoi(v);
        else if (k == "--rate") o.rate = std::stod(v);
        else if (k == "--seconds") o.seconds = std::stod(v);
        else if (k == "--warmup") o.warmup = std::stod(v);
        else if (k == "--threads") o.threads = std::stoi(v);
        else if (k == "--tag") o.tag = v;
        else {
            std::fprintf(stderr, "room_load: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);

    Shared s;
    s.opt = o;
    const int total = o.rooms * o.clients;
    std::vector<std::vector<Client>> parts(static_cast<size_t>(o.threads));
    for (int i = 0; i < total; ++i) {
        Client c;
        c.index = i;
        c.room = i / o.clients;
        parts[static_cast<size_t>(i % o.threads)].push_back(c);
    }
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < o.threads; ++t) workers.push_back(std::make_unique<Worker>(s, std::move(parts[static_cast<size_t>(t)]), t));
    s.window_start = INT64_MAX;
    s.window_end = INT64_MAX;
    std::vector<std::thread> threads;
    for (auto& w : workers) threads.emplace_back([&w] { w->run(); });

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (s.joined.load() < total && std::chrono::steady_clock::now() < deadline && !s.stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (s.joined.load() < total) {
        std::fprintf(stderr, "room_load: only %d of %d clients joined\n", s.joined.load(), total);
        s.stop = true;
        for (auto& t : threads) t.join();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // spawns reach everyone
    s.go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
    ProcSample p0 = sample_proc(o.server_pid);
    int64_t t0 = now_ns();
    s.window_start = t0;
    s.window_end = t0 + static_cast<int64_t>(o.seconds * 1e9);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    ProcSample p1 = sample_proc(o.server_pid);
    int64_t t1 = now_ns();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // late deliveries of the window
    s.stop = true;
    for (auto& t : threads) t.join();

    Histogram h;
    uint64_t sent = 0, got = 0, bin = 0, bout = 0;
    for (auto& w : workers) {
        h.merge(w->hist);
        sent += w->sent_in_window;
        got += w->received_in_window;
        bin += w->bytes_in_window;
        bout += w->bytes_out_window;
    }
    const double secs = static_cast<double>(t1 - t0) / 1e9;
    const double expected = static_cast<double>(sent) * (o.clients - 1);
    const double delivered_per_s = static_cast<double>(got) / secs;
    const double cpu = p1.cpu_s - p0.cpu_s;
    std::printf(
        "rooms=%d clients=%d rate_hz=%.0f sent_per_s=%.0f delivered_per_s=%.0f delivered_share=%.4f "
        "server_cpu_pct=%.1f cpu_us_per_delivery=%.3f p50_ms=%.2f p99_ms=%.2f p999_ms=%.2f "
        "bytes_in_per_client_s=%.0f bytes_out_per_client_s=%.0f server_rss_mb=%.1f\n",
        o.rooms, total, o.rate, static_cast<double>(sent) / secs, delivered_per_s,
        expected > 0 ? static_cast<double>(got) / expected : 0.0, 100.0 * cpu / secs,
        got > 0 ? cpu * 1e6 / static_cast<double>(got) : 0.0, h.percentile_ms(0.50), h.percentile_ms(0.99),
        h.percentile_ms(0.999), static_cast<double>(bin) / total / secs, static_cast<double>(bout) / total / secs,
        p1.rss_mb);
    return 0;
}
