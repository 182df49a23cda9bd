#pragma once
// How long a loop lets relayed state wait before writing it. Each write costs the loop far more
// than the updates it carries (on loopback a send also runs the reader's side), so a loop short
// of its core is better off writing less often: its queue, not the wait, would otherwise set
// the latency. Up to half busy a loop waits the configured interval; from there the wait grows
// in step with how busy it is, to one and a half times the interval for a loop busy all the
// time (measured at 1,000 clients on one loop: 10 ms kept the loop 95 % busy with a p99 of 22
// to 28 ms, 15 ms 77 % busy with 18 to 19 ms, 20 ms 72 % with 22 ms).
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quellmir::server {

class FlushPace {
public:
    explicit FlushPace(int base_ms) : base_ms_(base_ms), interval_ms_(base_ms) {}

    // The loop's thread spent `cpu_ns` on a core over the last `wall_ns`.
    void sample(int64_t cpu_ns, int64_t wall_ns) {
        if (wall_ns <= 0 || cpu_ns < 0) return;
        double busy = std::min(1.0, static_cast<double>(cpu_ns) / static_cast<double>(wall_ns));
        busy_ = 0.5 * busy_ + 0.5 * busy;  // a few samples' memory, so one busy moment does not swing it
        double stretch = 1.0 + std::clamp(busy_ - 0.5, 0.0, 0.5);
        interval_ms_ = static_cast<int>(std::lround(base_ms_ * stretch));
    }
    int interval_ms() const { return interval_ms_; }
    double busy() const { return busy_; }

private:
    int base_ms_;
    int interval_ms_;
    double busy_ = 0;
};

}  // namespace quellmir::server
