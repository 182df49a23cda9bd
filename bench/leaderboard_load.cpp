// A load tool for quellmir-leaderboard: many keep-alive connections on loopback, each in its
// own thread, for a bounded time. Prints requests per second and latency percentiles.
//
//   leaderboard_load --port 8081 --mode add --connections 50 --seconds 5 --key qm7
//
// Modes: add (score posts spread over --players identifiers), page (the game's board page,
// top ten of all time), board (a windowed board, the last 7 days), rank (one player's rank).
// --preload N first posts N distinct players so reads run against a table of that size.
// Only loopback addresses are accepted: this tool is never pointed at another machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
    int preload = 0;
};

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

    // One request and its whole response; the status code, or 0 when the connection failed.
    int request(const std::string& target) {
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
        return std::atoi(buf_.c_str() + 9);
    }

private:
    int fd_ = -1;
    std::string buf_;
};

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string at -O2.
std::string player_id(int i) {
    std::string s = "p";
    s += std::to_string(i);
    return s;
}

std::string add_target(const Config& c, const std::string& uuid, int score) {
    std::string s = std::to_string(score);
    std::string name = "Load";
    name.append(uuid, 1, std::string::npos);
    return "/leaderboard/addscore.php?f=addscore&name=" + name + "&score=" + s + "&game=qel&uuid=" + uuid +
           "&hash=" + quellmir::platform::digest::md5_hex(name + s + "qel" + uuid + c.key);
}

std::string target_for(const Config& c, std::mt19937& rng) {
    std::uniform_int_distribution<int> player(1, c.players);
    if (c.mode == "add") {
        std::uniform_int_distribution<int> score(1, 1000000);
        return add_target(c, player_id(player(rng)), score(rng));
    }
    if (c.mode == "board") return "/leaderboard/addscore.php?f=BoardAll&game=qel&num=10&day=6";
    if (c.mode == "rank")
        return "/leaderboard/addscore.php?f=BoardUserMaxAll&game=qel&uuid=" + player_id(player(rng));
    return "/leaderboard/addscore.php?f=BoardAll&game=qel&num=0&numcount=10";
}

bool loopback(const std::string& host) {
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

int usage() {
    std::fprintf(stderr,
                 "usage: leaderboard_load [--host 127.x.x.x] --port N [--mode add|page|board|rank]\n"
                 "       [--connections 50] [--seconds 5] [--key K] [--players 10000] [--preload N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Config c;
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
            c.players = std::max(1, std::atoi(v.c_str()));
        else if (f == "--preload")
            c.preload = std::max(0, std::atoi(v.c_str()));
        else
            return usage();
    }
    if (!loopback(c.host)) {
        std::fprintf(stderr, "leaderboard_load: %s is not a loopback address; refusing\n", c.host.c_str());
        return 2;
    }
    if (c.mode != "add" && c.mode != "page" && c.mode != "board" && c.mode != "rank") return usage();

    if (c.preload > 0) {
        // Distinct players, spread over a few connections, so reads see a table of that size.
        std::vector<std::thread> loaders;
        std::atomic<int> next{1}, failed{0};
        for (int t = 0; t < 8; ++t) {
            loaders.emplace_back([&] {
                Conn conn(c);
                if (!conn.ok()) {
                    ++failed;
                    return;
                }
                std::mt19937 rng(std::random_device{}());
                for (int i; (i = next++) <= c.preload;) {
                    if (conn.request(add_target(c, player_id(i), static_cast<int>(rng() % 1000000) + 1)) !=
                        200)
                        ++failed;
                }
            });
        }
        for (auto& t : loaders) t.join();
        if (failed) {
            std::fprintf(stderr, "leaderboard_load: %d preload posts failed (wrong --key?)\n", failed.load());
            return 1;
        }
    }

    std::atomic<bool> stop{false};
    std::vector<std::vector<uint32_t>> lat(static_cast<size_t>(c.connections));
    std::vector<uint64_t> errors(static_cast<size_t>(c.connections), 0);
    std::vector<std::thread> threads;
    auto t0 = Clock::now();
    for (int i = 0; i < c.connections; ++i) {
        threads.emplace_back([&, i] {
            Conn conn(c);
            if (!conn.ok()) {
                ++errors[static_cast<size_t>(i)];
                return;
            }
            std::mt19937 rng(static_cast<uint32_t>(i) * 7919u + 17u);
            auto& mine = lat[static_cast<size_t>(i)];
            mine.reserve(1 << 16);
            while (!stop.load(std::memory_order_relaxed)) {
                std::string target = target_for(c, rng);
                auto s = Clock::now();
                int status = conn.request(target);
                auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - s).count();
                if (status != 200) {
                    ++errors[static_cast<size_t>(i)];
                    if (status == 0) return;
                    continue;
                }
                mine.push_back(static_cast<uint32_t>(us));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    stop = true;
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

    std::vector<uint32_t> all;
    uint64_t errs = 0;
    for (size_t i = 0; i < lat.size(); ++i) {
        all.insert(all.end(), lat[i].begin(), lat[i].end());
        errs += errors[i];
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) -> unsigned {
        if (all.empty()) return 0;
        return all[std::min(all.size() - 1, static_cast<size_t>(p * static_cast<double>(all.size())))];
    };
    std::printf(
        "mode=%s connections=%d seconds=%.1f requests=%zu rps=%.0f p50_us=%u p99_us=%u max_us=%u "
        "errors=%llu\n",
        c.mode.c_str(), c.connections, elapsed, all.size(), static_cast<double>(all.size()) / elapsed,
        pct(0.50), pct(0.99), all.empty() ? 0u : all.back(), static_cast<unsigned long long>(errs));
    return errs ? 1 : 0;
}
