#pragma once
// Counters of one event loop. Each loop writes only its own (relaxed atomics, one cache line
// apart), the metrics page sums them; rates per second come from the sampler that runs once a
// second on the first loop.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/room/client.h"

namespace quellmir::server {

// The rules count messages and bytes in, refusals, drops and faults (platform::room::Counters).
struct alignas(64) LoopCounters : platform::room::Counters {
    std::atomic<uint64_t> connections{0};  // open now
    std::atomic<uint64_t> accepted{0};
    std::atomic<uint64_t> messages_out{0};  // every delivered message, each relayed stream update counted
    std::atomic<uint64_t> bytes_out{0};
    std::atomic<uint64_t> writes{0};        // socket writes: messages_out / writes is the batching
    std::atomic<uint64_t> slow_readers{0};   // connections dropped for reading too slowly
    std::atomic<int64_t> pending_out{0};     // bytes accepted for sending and not yet sent (gauge)

    using Counters::add;
};

struct Totals {
    uint64_t connections = 0, accepted = 0, messages_in = 0, bytes_in = 0, messages_out = 0, bytes_out = 0, writes = 0,
             dropped = 0, faults = 0, refusals = 0, slow_readers = 0, rejoins = 0, rejoins_refused = 0;
    int64_t pending_out = 0, held_seats = 0;
};
Totals sum(const std::vector<LoopCounters*>& loops);

// Keeps the last one-second difference of the totals for the per-second gauges.
class RateSampler {
public:
    void sample(const Totals& now, double t_s);
    Totals per_second() const;

private:
    mutable std::mutex mu_;
    Totals last_{}, rate_{};
    double last_t_ = -1;
};

struct ClusterView;
// The cluster's part of the page (with --cluster).
std::string cluster_metrics_page(const ClusterView& v);

// The Prometheus text page.
std::string metrics_page(const Totals& t, const Totals& per_s, size_t rooms, size_t players, double uptime_s);

}  // namespace quellmir::server
