#pragma once
// A curve of (time, value) keys, evaluated piecewise linearly and held flat beyond the first
// and last key. Authored tuning (a torque by speed, a steering response) lives in these, so
// a value at a key is exactly the key's value.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/math.h"

namespace quellmir::platform {

struct CurveKey {
    float time = 0;
    float value = 0;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    AnimationCurve(std::initializer_list<CurveKey> keys) : keys_(keys) { sort(); }

    // A straight line from (t0, v0) to (t1, v1).
    static AnimationCurve linear(float t0, float v0, float t1, float v1) { return {{t0, v0}, {t1, v1}}; }

    void add_key(float time, float value) {
        keys_.push_back({time, value});
        sort();
    }
    const std::vector<CurveKey>& keys() const { return keys_; }

    // No keys: 0. Not-a-number in: the first key's value, so a bad input never spreads.
    float evaluate(float t) const {
        if (keys_.empty()) return 0;
        if (!(t > keys_.front().time)) return keys_.front().value;
        if (t >= keys_.back().time) return keys_.back().value;
        auto hi = std::upper_bound(keys_.begin(), keys_.end(), t,
                                   [](float x, const CurveKey& k) { return x < k.time; });
        auto lo = hi - 1;
        float span = hi->time - lo->time;
        if (span <= 0) return hi->value;
        return lo->value + (hi->value - lo->value) * ((t - lo->time) / span);
    }
    float operator()(float t) const { return evaluate(t); }

private:
    void sort() {
        std::stable_sort(keys_.begin(), keys_.end(),
                         [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
    }
    std::vector<CurveKey> keys_;
};

}  // namespace quellmir::platform
