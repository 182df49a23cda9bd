// A load tool for quellmir-leaderboard: many keep-alive connections on loopback, driven by a
// few threads (--threads), for a bounded time. Every answer's body is checked; only answers that pass count.
// Prints requests per second, latency percentiles and, with --server-pid, the server's CPU
// time per request.
//
//   leaderboard_load --port 8081 --mode page --connections 50 --seconds 5 --key qm7 --players 10000
//
// Everything goes to the board without game, the one the game's own board screen reads. The
// board is expected to hold players p1..pN (N = --players) with the scores and names
// leaderboard_fill gives them (see expected_score), so every mode knows what each answer must be.
// Modes:
//   fresh    posts of players not on the board: every post stores a new best
//   improve  posts that beat the player's previous best: every post stores a new best
//   repeat   the player's kept score again under the same name (the game's repost every ten
//            seconds): no post stores anything
//   page     the game's board page, top ten of all time
//   deep     a page of ten at the bottom of the board (num = players - 10)
//   board    a windowed board, top ten of the last 7 days
//   rank     a random player's rank of all time; rank7 the same in the last 7 days
// Only loopback addresses are accepted: this tool is never pointed at another machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "leaderboard_players.h"
#include "platform/digest/md5.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Config {
    std::string host = "127.0.0.1";
    int port = 8081;
    std::string mode = "page";
    int connections = 50;
    double seconds = 5;
    std::string key = "qm7";
    int players = 10000;
    int server_pid = 0;
    int threads = 4;
    // Set at start from the clock: every run's new players are new to a board that earlier runs
    // posted to, so none of them is answered as a repeat.
    std::string fresh_tag;
};

using quellmir::bench::expected_score;
using quellmir::bench::player_id;

class Conn {
public:
    explicit Conn(const Config& c) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(c.port));
        ::inet_pton(AF_INET, c.host.c_str(), &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Conn() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // One request and its whole response; the status code (0 when the connection failed),
    // with the body in `body`.
    int request(const std::string& target, std::string& body) {
        std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
        buf_.clear();
        size_t head_end = std::string::npos, need = 0;
        char tmp[16384];
        for (;;) {
            ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) return 0;
            buf_.append(tmp, static_cast<size_t>(n));
            if (head_end == std::string::npos) {
                head_end = buf_.find("\r\n\r\n");
                if (head_end == std::string::npos) continue;
                auto cl = buf_.find("Content-Length: ");
                if (cl == std::string::npos || cl > head_end) return 0;
                need = head_end + 4 + std::strtoul(buf_.c_str() + cl + 16, nullptr, 10);
            }
            if (buf_.size() >= need) break;
        }
        body.assign(buf_, head_end + 4, need - head_end - 4);
        return std::atoi(buf_.c_str() + 9);
    }

private:
    int fd_ = -1;
    std::string buf_;
};

std::string add_target(const Config& c, const std::string& uuid, int score) {
    std::string s = std::to_string(score);
    std::string name = quellmir::bench::player_name(uuid);
    return "/leaderboard/addscore.php?f=addscore&name=" + name + "&score=" + s + "&uuid=" + uuid +
           "&hash=" + quellmir::platform::digest::md5_hex(name + s + uuid + c.key);
}

std::vector<std::string> pieces(const std::string& body) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : body) {
        if (ch == '\t' || ch == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A board answer: `want` whole records, best first.
bool board_ok(const std::string& body, size_t want) {
    if (body.empty() || body.back() != '\n') return want == 0 && body.empty();
    auto p = pieces(body);
    if (p.size() != want * 3) return false;
    double last = 1e300;
    for (size_t i = 0; i < p.size(); i += 3) {
        double s = std::strtod(p[i + 1].c_str(), nullptr);
        if (!(s > 0) || s > last || p[i + 2].empty()) return false;
        last = s;
    }
    return true;
}

bool rank_ok(const std::string& body, const std::string& uuid, const std::string* score = nullptr) {
    auto p = pieces(body);
    if (p.size() != 4 || std::atoll(p[0].c_str()) < 1 || p[3] != uuid) return false;
    return !score || p[2] == *score;
}

// One connection's share of the players, for the modes that track what each player holds.
struct Owned {
    std::vector<int> ids;
    std::vector<int> best;  // what the board holds for each, as far as this connection knows
    size_t next = 0;
};

// One keep-alive connection driven from an epoll loop: one request in flight, its answer
// checked against what the board must hold.
struct Client {
    size_t index = 0;
    int fd = -1;
    std::mt19937 rng;
    Owned own;
    std::vector<uint32_t> lat;
    uint64_t errors = 0, bad_bodies = 0, new_bests = 0, fresh = 0;
    std::string first_bad;
    // The request in flight.
    std::string in, uuid;
    size_t slot = 0;
    int score = 0;
    bool answered = false;
    Clock::time_point sent;

    bool connect(const Config& c) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(c.port));
        ::inet_pton(AF_INET, c.host.c_str(), &a.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
            return false;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    void send_next(const Config& c, int deep_num, bool posting) {
        std::string target;
        if (c.mode == "fresh") {
            // Appended: g++ 12 warns falsely (-Wrestrict) on string literals here at -O2.
            uuid.assign(1, 'f');
            uuid += c.fresh_tag;
            uuid += 'x';
            uuid += std::to_string(index);
            uuid += 'x';
            uuid += std::to_string(++fresh);
            score = static_cast<int>(rng() % 1000000) + 1;
            target = add_target(c, uuid, score);
        } else if (posting) {
            slot = own.next++ % own.ids.size();
            uuid = player_id(own.ids[slot]);
            score = c.mode == "improve" ? own.best[slot] + 1 + static_cast<int>(rng() % 3) : own.best[slot];
            target = add_target(c, uuid, score);
        } else if (c.mode == "page") {
            target = "/leaderboard/addscore.php?f=BoardAll&num=0&numcount=10";
        } else if (c.mode == "deep") {
            target = "/leaderboard/addscore.php?f=BoardAll&num=" + std::to_string(deep_num) + "&numcount=10";
        } else if (c.mode == "board") {
            target = "/leaderboard/addscore.php?f=BoardAll&num=10&day=6";
        } else {
            uuid = player_id(static_cast<int>(rng() % static_cast<uint32_t>(c.players)) + 1);
            target = "/leaderboard/addscore.php?f=BoardUserMaxAll&uuid=" + uuid +
                     (c.mode == "rank7" ? "&day=6" : "");
        }
        std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        in.clear();
        answered = false;
        sent = Clock::now();
        // Requests are a few hundred bytes: one send, or the connection counts as failed.
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) ++errors;
    }

    // False when the connection failed.
    bool on_readable(const Config& c, bool posting) {
        char tmp[16384];
        ssize_t got = ::recv(fd, tmp, sizeof tmp, 0);
        if (got <= 0) {
            ++errors;
            return false;
        }
        in.append(tmp, static_cast<size_t>(got));
        size_t head_end = in.find("\r\n\r\n");
        if (head_end == std::string::npos) return true;
        auto cl = in.find("Content-Length: ");
        if (cl == std::string::npos || cl > head_end) {
            ++errors;
            return false;
        }
        size_t need = head_end + 4 + std::strtoul(in.c_str() + cl + 16, nullptr, 10);
        if (in.size() < need) return true;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
        answered = true;
        int status = std::atoi(in.c_str() + 9);
        std::string body = in.substr(head_end + 4, need - head_end - 4);
        if (status != 200) {
            ++errors;
            if (first_bad.empty()) first_bad = std::to_string(status) + " " + body;
            return true;
        }
        bool good;
        if (posting)
            good = body == "OK\n";
        else if (c.mode == "rank" || c.mode == "rank7")
            good = rank_ok(body, uuid);
        else
            good = board_ok(body, 10);
        if (!good) {
            ++bad_bodies;
            if (first_bad.empty()) first_bad = body.substr(0, 200);
            return true;
        }
        if (c.mode == "fresh") ++new_bests;
        if (c.mode == "improve" && score > own.best[slot]) {
            own.best[slot] = score;
            ++new_bests;
        }
        lat.push_back(static_cast<uint32_t>(us));
        return true;
    }
};

bool loopback(const std::string& host) {
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

// User plus system CPU time of a process, in seconds; negative when it cannot be read.
double cpu_seconds(int pid) {
    if (pid <= 0) return -1;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields after the command: state is field 3, utime 14, stime 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size() && fields.size() < 13) {
        size_t sp = stat.find(' ', at);
        fields.push_back(stat.substr(at, sp - at));
        at = sp == std::string::npos ? stat.size() : sp + 1;
    }
    if (fields.size() < 13) return -1;
    double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

const char* kModes[] = {"fresh", "improve", "repeat", "page", "deep", "board", "rank", "rank7"};

int usage() {
    std::fprintf(stderr,
                 "usage: leaderboard_load [--host 127.x.x.x] --port N [--mode fresh|improve|repeat|page|deep|"
                 "board|rank|rank7]\n"
                 "       [--connections 50] [--threads 4] [--seconds 5] [--key K] [--players 10000] "
                 "[--server-pid PID]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Config c;
    c.fresh_tag = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    for (int i = 1; i < argc; ++i) {
        std::string f = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (f == "--host")
            c.host = v;
        else if (f == "--port")
            c.port = std::atoi(v.c_str());
        else if (f == "--mode")
            c.mode = v;
        else if (f == "--connections")
            c.connections = std::clamp(std::atoi(v.c_str()), 1, 1000);
        else if (f == "--seconds")
            c.seconds = std::clamp(std::atof(v.c_str()), 0.1, 120.0);
        else if (f == "--key")
            c.key = v;
        else if (f == "--players")
            c.players = std::max(20, std::atoi(v.c_str()));
        else if (f == "--threads")
            c.threads = std::clamp(std::atoi(v.c_str()), 1, 64);
        else if (f == "--server-pid")
            c.server_pid = std::atoi(v.c_str());
        else
            return usage();
    }
    if (!loopback(c.host)) {
        std::fprintf(stderr, "leaderboard_load: %s is not a loopback address; refusing\n", c.host.c_str());
        return 2;
    }
    if (std::find_if(std::begin(kModes), std::end(kModes), [&](const char* m) { return c.mode == m; }) ==
        std::end(kModes))
        return usage();
    const bool posting = c.mode == "fresh" || c.mode == "improve" || c.mode == "repeat";
    // Ten players from the bottom: a page as deep as the board goes.
    const int deep_num = std::min(c.players - 10, 1000000);

    std::atomic<bool> stop{false};
    const size_t n = static_cast<size_t>(c.connections);
    std::vector<Client> clients(n);
    for (size_t i = 0; i < n; ++i) {
        Client& cl = clients[i];
        cl.index = i;
        cl.rng.seed(static_cast<uint32_t>(i) * 7919u + 17u);
        for (int p = static_cast<int>(i) + 1; p <= c.players; p += c.connections) {
            cl.own.ids.push_back(p);
            cl.own.best.push_back(expected_score(p));
        }
        cl.lat.reserve(1 << 16);
    }
    // A few threads, each driving its share of the connections from one epoll set with one
    // request in flight per connection (as redis-benchmark does), so that the server is not
    // charged for waking a sleeping thread per answer more than Redis is.
    std::vector<std::thread> threads;
    double cpu0 = cpu_seconds(c.server_pid);
    auto t0 = Clock::now();
    for (int t = 0; t < c.threads; ++t) {
        threads.emplace_back([&, t] {
            int ep = ::epoll_create1(0);
            std::vector<Client*> mine;
            for (size_t i = static_cast<size_t>(t); i < n; i += static_cast<size_t>(c.threads)) {
                Client& cl = clients[i];
                if (!cl.connect(c)) {
                    ++cl.errors;
                    continue;
                }
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.ptr = &cl;
                ::epoll_ctl(ep, EPOLL_CTL_ADD, cl.fd, &ev);
                mine.push_back(&cl);
                cl.send_next(c, deep_num, posting);
            }
            epoll_event events[64];
            // After the stop, the answers still under way are read (a post may have been stored,
            // and the read-back below must know it), for at most ten seconds.
            Clock::time_point drain_until{};
            for (;;) {
                if (stop.load(std::memory_order_relaxed)) {
                    if (drain_until == Clock::time_point{})
                        drain_until = Clock::now() + std::chrono::seconds(10);
                    bool waiting = false;
                    for (Client* cl : mine) waiting |= cl->fd >= 0 && !cl->answered;
                    if (!waiting || Clock::now() > drain_until) break;
                }
                int k = ::epoll_wait(ep, events, 64, 100);
                for (int e = 0; e < k; ++e) {
                    auto* cl = static_cast<Client*>(events[e].data.ptr);
                    if (cl->fd < 0) continue;
                    if (!cl->on_readable(c, posting)) {
                        ::epoll_ctl(ep, EPOLL_CTL_DEL, cl->fd, nullptr);
                        ::close(cl->fd);
                        cl->fd = -1;
                        continue;
                    }
                    if (cl->answered && !stop.load(std::memory_order_relaxed))
                        cl->send_next(c, deep_num, posting);
                }
            }
            for (Client* cl : mine)
                if (cl->fd >= 0) ::close(cl->fd);
            ::close(ep);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    stop = true;
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu1 = cpu_seconds(c.server_pid);

    std::vector<uint32_t> all;
    uint64_t errs = 0, bads = 0, bests = 0;
    std::string sample;
    for (const Client& cl : clients) {
        all.insert(all.end(), cl.lat.begin(), cl.lat.end());
        errs += cl.errors;
        bads += cl.bad_bodies;
        bests += cl.new_bests;
        if (sample.empty()) sample = cl.first_bad;
    }

    // After posting: the board must hold what the answers promised, for a sample of players.
    int verified = 0, checked = 0;
    if (posting && c.mode != "fresh") {
        Conn conn(c);
        std::string body;
        for (size_t i = 0; i < n && checked < 200; ++i) {
            const Owned& own = clients[i].own;
            for (size_t k = 0; k < own.ids.size() && k < 4; ++k, ++checked) {
                std::string uuid = player_id(own.ids[k]), score = std::to_string(own.best[k]);
                if (conn.ok() &&
                    conn.request("/leaderboard/addscore.php?f=BoardUserMaxAll&uuid=" + uuid, body) == 200 &&
                    rank_ok(body, uuid, &score))
                    ++verified;
                else if (sample.empty())
                    sample = "read back " + uuid + ": wanted score " + score + ", got '" + body + "'";
            }
        }
    }

    std::sort(all.begin(), all.end());
    auto pct = [&](double p) -> unsigned {
        if (all.empty()) return 0;
        return all[std::min(all.size() - 1, static_cast<size_t>(p * static_cast<double>(all.size())))];
    };
    char cpu[64] = "cpu_us_per_req=unmeasured";
    if (cpu0 >= 0 && cpu1 >= 0 && !all.empty())
        std::snprintf(cpu, sizeof cpu, "cpu_us_per_req=%.1f",
                      (cpu1 - cpu0) * 1e6 / static_cast<double>(all.size()));
    std::printf(
        "mode=%s connections=%d seconds=%.1f requests=%zu rps=%.0f p50_us=%u p99_us=%u max_us=%u %s "
        "errors=%llu "
        "bad_bodies=%llu",
        c.mode.c_str(), c.connections, elapsed, all.size(), static_cast<double>(all.size()) / elapsed,
        pct(0.50), pct(0.99), all.empty() ? 0u : all.back(), cpu, static_cast<unsigned long long>(errs),
        static_cast<unsigned long long>(bads));
    if (posting) std::printf(" new_bests=%llu", static_cast<unsigned long long>(bests));
    if (checked) std::printf(" verified=%d/%d", verified, checked);
    std::printf("\n");
    if (!sample.empty()) std::fprintf(stderr, "leaderboard_load: first failed answer: %s\n", sample.c_str());
    return errs || bads || verified != checked ? 1 : 0;
}
