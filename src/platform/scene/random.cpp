/*
 * Produces a repeatable stream of 32-bit draws and shapes them into integer and float ranges. Both
 * ranges draw through next_u32, which advances the state, so equal results need the same seed and
 * the same order of calls. An empty integer range returns without drawing.
 */
#include "platform/scene/random.h"

namespace quellmir::platform::scene {

void Random::set_seed(uint64_t seed) {
    state_ = 0;
    inc_ = (seed << 1u) | 1u;
    next_u32();
    state_ += seed;
    next_u32();
}

uint32_t Random::next_u32() {
    // PCG32 (XSH RR).
    uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + inc_;
    auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rot = static_cast<uint32_t>(old >> 59u);
    // The mask turns the left shift into 0 when rot is 0, since shifting by 32 is undefined.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int32_t Random::range(int32_t lo, int32_t hi) {
    if (hi <= lo) return lo;
    auto span = static_cast<uint32_t>(static_cast<int64_t>(hi) - lo);
    // Lemire's multiply-and-reject: unbiased for every span.
    uint64_t m = static_cast<uint64_t>(next_u32()) * span;
    auto low = static_cast<uint32_t>(m);
    if (low < span) {
        // This is 2^32 mod span, the number of low values to redraw: 6 for a span of 10.
        uint32_t threshold = (0u - span) % span;
        while (low < threshold) {
            m = static_cast<uint64_t>(next_u32()) * span;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<int32_t>(static_cast<int64_t>(lo) + static_cast<int64_t>(m >> 32));
}

float Random::range(float lo, float hi) {
    // Dividing by 2^32 - 1 makes both 0 and 1 reachable.
    double u = static_cast<double>(next_u32()) / 4294967295.0;
    return static_cast<float>(lo + (static_cast<double>(hi) - lo) * u);
}

}  // namespace quellmir::platform::scene
