// What a redirect costs a player: the time from sending JoinRoom to RoomJoined, for a room held
// by the node the client is connected to, and through another node of the cluster (which sends
// the client on: a new connection, Hello, the ticket). The client is the game's own WebSocket
// transport. bench/cluster_join.sh starts the cluster and runs this.
//   cluster_join --holder ws://HOST:PORT/ --entry ws://HOST:PORT/ [--joins N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_ws/backend_ws.h"

using namespace quellmir::platform::net;
using Clock = std::chrono::steady_clock;

namespace {

template <class T>
bool wait_for(WebSocketTransport& t, std::vector<msg::ServerMessage>& got, std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        t.poll(got);
        for (auto& m : got)
            if (std::holds_alternative<T>(m)) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
}

// One joiner's join time in microseconds; -1 when it failed.
double join_us(const WebSocketConfig& where, const std::string& room, int n) {
    WebSocketTransport t(where);
    std::vector<msg::ServerMessage> got;
    t.open(msg::Hello{"quellmir", "1", ""});
    if (!wait_for<msg::Welcome>(t, got, std::chrono::seconds(10))) return -1;
    got.clear();
    auto start = Clock::now();
    t.send(msg::JoinRoom{room, "joiner" + std::to_string(n)});
    if (!wait_for<msg::RoomJoined>(t, got, std::chrono::seconds(10))) {
        for (auto& m : got)
            if (auto* f = std::get_if<msg::OperationFailed>(&m)) std::fprintf(stderr, "cluster_join: %s\n", f->message.c_str());
        return -1;
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    t.send(msg::LeaveRoom{false});
    t.send(msg::Goodbye{});
    t.close();
    return us;
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    std::printf("%-28s joins=%zu median=%.0f us p90=%.0f us p99=%.0f us\n", what, v.size(), at(0.5), at(0.9), at(0.99));
}

}  // namespace

int main(int argc, char** argv) {
    std::string holder, entry;
    int joins = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--holder") holder = argv[i + 1];
        else if (a == "--entry") entry = argv[i + 1];
        else if (a == "--joins") joins = std::atoi(argv[i + 1]);
    }
    auto h = parse_server_address(holder), e = parse_server_address(entry);
    if (!h || !e || joins < 1) {
        std::fprintf(stderr, "usage: cluster_join --holder ws://HOST:PORT/ --entry ws://HOST:PORT/ [--joins N]\n");
        return 2;
    }
    // The room stays open for the whole run: its maker is still in it.
    WebSocketTransport maker(*h);
    std::vector<msg::ServerMessage> got;
    maker.open(msg::Hello{"quellmir", "1", ""});
    const std::string room = "bench-" + std::to_string(::getpid());
    maker.send(msg::CreateRoom{room, {}, {}, "maker"});
    if (!wait_for<msg::RoomJoined>(maker, got, std::chrono::seconds(10))) {
        std::fprintf(stderr, "cluster_join: the room could not be made on %s\n", holder.c_str());
        return 1;
    }
    // The entry node hears of the room at its next heartbeat (or asks the store).
    std::vector<double> direct, redirected;
    for (int i = 0; i < joins; ++i) {
        double d = join_us(*h, room, i), r = join_us(*e, room, i);
        if (d < 0 || r < 0) {
            std::fprintf(stderr, "cluster_join: join %d %s failed\n", i, d < 0 ? "on the holding node" : "through the other node");
            return 1;
        }
        direct.push_back(d);
        redirected.push_back(r);
    }
    report("on the holding node", direct);
    report("through another node", redirected);
    return 0;
}
