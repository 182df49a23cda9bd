#pragma once
// The one seedable uniform generator of a runtime. Integer draws exclude the upper bound;
// float draws include both ends. Same seed, same draws, on every platform (no std
// distributions, whose results differ between standard libraries).
#include <cstdint>

namespace quellmir::platform::scene {

class Random {
public:
    explicit Random(uint64_t seed = 0x5eed) { set_seed(seed); }
    void set_seed(uint64_t seed);
    uint32_t next_u32();
    // Uniform integer in [lo, hi); returns lo when hi <= lo.
    int32_t range(int32_t lo, int32_t hi);
    // Uniform float in [lo, hi], both ends included.
    float range(float lo, float hi);
    float value() { return range(0.0f, 1.0f); }

private:
    uint64_t state_ = 0;
    uint64_t inc_ = 0;
};

}  // namespace quellmir::platform::scene
