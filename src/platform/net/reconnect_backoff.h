#pragma once
// The waits between attempts to reach the server again after a dropped connection: 0.25 s,
// doubling up to 4 s, each stretched or shrunk by up to a fifth at random, so that the clients
// a failing network dropped together do not all knock again in the same instant.
#include <algorithm>
#include <cstdint>
#include <random>

namespace quellmir::platform::net {

class ReconnectBackoff {
public:
    static constexpr double kFirstWaitS = 0.25;
    static constexpr double kLongestWaitS = 4;
    static constexpr double kJitter = 0.2;  // a share of the wait, either way

    void reset(uint32_t seed) {
        attempts_ = 0;
        rng_.seed(seed ? seed : 1);
    }
    // The wait before the next attempt; each call counts one attempt.
    double next_wait_s() {
        double base = kFirstWaitS;
        for (int i = 0; i < attempts_ && base < kLongestWaitS; ++i) base *= 2;
        base = std::min(base, kLongestWaitS);
        ++attempts_;
        double u = std::uniform_real_distribution<double>(-kJitter, kJitter)(rng_);
        return base * (1 + u);
    }
    int attempts() const { return attempts_; }

private:
    int attempts_ = 0;
    std::minstd_rand rng_{1};
};

}  // namespace quellmir::platform::net
