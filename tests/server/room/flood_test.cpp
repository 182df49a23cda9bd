// The flood rule of the room logic on its own clock: a steady sender is simulated for many
// seconds of clock time in a few milliseconds of test time. The real process's flood test is
// in room_server_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "directory.h"
#include "metrics.h"
#include "session.h"
#include "settings.h"
#include "shard.h"

namespace quellmir::server {
namespace {

struct RecordingLink : Link {
    bool closed = false;
    std::string reason;
    void wake(bool) override {}
    void migrate(int) override {}
    void close(net::DisconnectCause, const std::string& why) override {
        closed = true;
        reason = why;
    }
};

struct Sender {
    double per_s;         // packets a second, one message each
    size_t packet_bytes;  // as counted against the byte budget
    double seconds;
    int window_ms;
    double burst_first;   // messages sent at once before the steady part
};

// The clock time at which the sender was dropped, or -1; `refused` counts refused messages.
double run(const Sender& f, uint64_t& refused, std::string& reason) {
    Settings settings;
    settings.flood_window_ms = f.window_ms;
    Directory directory(settings.max_rooms);
    LoopCounters counters;
    Shard shard(0, settings, directory, counters);
    RecordingLink link;
    Session s;
    s.link = &link;
    shard.set_now(100.0);
    shard.open(s);
    const std::vector<wire::ClientMessage> hello{net::msg::Hello{"quellmir", "1", "eu"}};
    const std::vector<wire::ClientMessage> ping{wire::Ping{7}};
    shard.admit_packet(s, 16);
    shard.handle(s, hello, 0);
    std::vector<wire::ClientMessage> burst(static_cast<size_t>(f.burst_first), wire::ClientMessage{wire::Ping{1}});
    if (!burst.empty() && shard.admit_packet(s, 16 * burst.size())) shard.handle(s, burst, 0);
    const auto n = static_cast<long>(f.per_s * f.seconds);
    for (long i = 1; i <= n && !link.closed; ++i) {
        shard.set_now(100.0 + static_cast<double>(i) / f.per_s);
        if (shard.admit_packet(s, f.packet_bytes)) shard.handle(s, ping, 0);
    }
    refused = counters.refusals.load() + counters.dropped.load();
    reason = link.reason;
    return link.closed ? shard.now() - 100.0 : -1;
}

TEST(FloodRule, ASteadyFloodIsDroppedAndASteadySenderIsNot) {
    // Defaults: 200 messages a second with a burst of 400, 256 KiB a second with a burst of
    // 512 KiB, refusals forgiven at a burst per 10 s.
    struct Case {
        const char* name;
        Sender sender;
        double dropped_within;  // seconds of clock; 0: never dropped
        bool refused;
    };
    const Case cases[] = {
        {"1,000 messages a second", {1000, 16, 10, 10000, 0}, 2.0, true},
        {"2,000 messages a second", {2000, 16, 10, 10000, 0}, 1.0, true},
        {"300 a second: over by more than a burst per window", {300, 16, 60, 10000, 0}, 15.0, true},
        {"300 a second, forgiven within a one-second window", {300, 16, 60, 1000, 0}, 0, true},
        {"1 MiB a second in 16 KiB packets", {64, 16384, 10, 10000, 0}, 2.0, true},
        {"190 a second for two minutes", {190, 16, 120, 10000, 0}, 0, false},
        {"a burst of 500 at once, then the rate", {200, 16, 60, 10000, 500}, 0, true},
    };
    for (const Case& c : cases) {
        uint64_t refused = 0;
        std::string reason;
        double at = run(c.sender, refused, reason);
        if (c.dropped_within > 0) {
            EXPECT_GE(at, 0) << c.name << ": never dropped";
            EXPECT_LE(at, c.dropped_within) << c.name;
            EXPECT_NE(reason.find("flood"), std::string::npos) << c.name << ": " << reason;
        } else {
            EXPECT_LT(at, 0) << c.name << ": dropped after " << at << " s: " << reason;
        }
        EXPECT_EQ(refused > 0, c.refused) << c.name << ": " << refused << " refused";
    }
}

}  // namespace
}  // namespace quellmir::server
