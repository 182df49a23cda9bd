/*
 * Builds each sound effect as 16-bit mono samples from sine waves, pulses and filtered noise. A
 * clip function sets up its own seeded noise and filters and hands make() a formula of time;
 * make() runs it once per sample in order, smooths the end or the loop seam, and scales the
 * result. The formulas carry state from sample to sample, so the order and number of noise draws
 * are part of the sound. As no state is shared between clips, one can be changed or moved without
 * altering another.
 */
#include "app/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace quellmir::app::audio {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source (xorshift), so clips are identical on every machine.
struct Noise {
    uint32_t s;
    // Xorshift never leaves zero, so a zero seed is replaced by 1.
    explicit Noise(uint32_t seed) : s(seed ? seed : 1) {}
    double next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The state runs from 1 to 4294967295, so the result lies just above -1 up to 1.
        return static_cast<double>(s) / 2147483647.5 - 1.0;
    }
};

// One-pole low-pass: cutoff in Hz.
struct LowPass {
    double y = 0, a;
    // The share of the gap to the input closed at each sample. A 900 Hz cutoff gives 1 -
    // exp(-0.256), about 0.23; a lower cutoff gives a smaller step and a duller sound.
    explicit LowPass(double cutoff) : a(1.0 - std::exp(-2 * kPi * cutoff / kSampleRate)) {}
    double operator()(double x) { return y += a * (x - y); }
};

// Rises in a straight line from 0 to 1 over attack seconds, then decays exponentially; decay is
// the time to fall to about 37%. With 0.004 and 0.035, the level is 0.37 at t = 0.039.
double env_ad(double t, double attack, double decay) {
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

Clip make(const char* name, double seconds, bool loop, const std::function<double(double t, int i)>& f) {
    Clip c;
    c.name = name;
    c.loop = loop;
    size_t n = static_cast<size_t>(seconds * kSampleRate);
    std::vector<double> buf(n);
    // Starts above zero so that a clip of pure silence does not divide by zero when the gain is
    // worked out.
    double peak = 1e-9;
    for (size_t i = 0; i < n; ++i) {
        // f keeps its filter and noise state between calls, so it must be called exactly once per
        // sample, in ascending order.
        buf[i] = f(static_cast<double>(i) / kSampleRate, static_cast<int>(i));
        peak = std::max(peak, std::abs(buf[i]));
    }
    if (loop) {
        // Cross-fade the last 50 ms into the first so the seam does not click.
        size_t fade = std::min(n / 4, static_cast<size_t>(0.05 * kSampleRate));
        for (size_t i = 0; i < fade; ++i) {
            double w = static_cast<double>(i) / fade;
            // At i = 0 the weight is 0, so the clip begins with buf[n - fade], the very sample
            // that would have followed the last one kept. The blended tail is then cut: a 6 s loop
            // has 132300 samples, loses 1102 and lasts about 5.95 s.
            buf[i] = buf[i] * w + buf[n - fade + i] * (1 - w);
        }
        buf.resize(n - fade);
    } else {
        // Fade the last 30 ms out so a clip that ends loud does not click.
        size_t fade = std::min(n / 4, static_cast<size_t>(0.03 * kSampleRate));
        // Counts back from the end, so the last sample is multiplied by 0 and earlier ones by
        // steadily more.
        for (size_t i = 0; i < fade; ++i) buf[n - 1 - i] *= static_cast<double>(i) / fade;
    }
    // Normalise to a common loudness, leaving head room for mixing.
    double gain = 0.8 / peak;
    c.samples.resize(buf.size());
    for (size_t i = 0; i < buf.size(); ++i)
        c.samples[i] = static_cast<int16_t>(std::lround(std::clamp(buf[i] * gain, -1.0, 1.0) * 32767));
    return c;
}

Clip footstep() {
    Noise nz(11);
    LowPass lp(900);
    // The capture copies the noise and filter, and mutable lets those copies advance from call to
    // call.
    return make(clips::kFootstep, 0.16, false, [=](double t, int) mutable {
        return lp(nz.next()) * env_ad(t, 0.004, 0.035) + 0.3 * std::sin(2 * kPi * 90 * t) * env_ad(t, 0.002, 0.03);
    });
}

Clip tool_hit() {
    Noise nz(23);
    LowPass lp(2500);
    return make(clips::kToolHit, 0.35, false, [=](double t, int) mutable {
        // The pitch heard is the slope of the phase, 160 - 160t, so the thud slides from 160 Hz to
        // 104 Hz at 0.35 s.
        double thud = std::sin(2 * kPi * (160 - 80 * t) * t) * env_ad(t, 0.002, 0.08);
        double crack = lp(nz.next()) * env_ad(t, 0.001, 0.025);
        return thud + 0.8 * crack;
    });
}

Clip shot() {
    Noise nz(37);
    LowPass lp(3500), tail(600);
    return make(clips::kShot, 0.6, false, [=](double t, int) mutable {
        // Drawn once and fed to both filters, so the sharp crack and the duller, longer tail come
        // from the same noise.
        double n = nz.next();
        return lp(n) * env_ad(t, 0.0008, 0.03) + 0.6 * tail(n) * env_ad(t, 0.002, 0.18) +
               0.5 * std::sin(2 * kPi * 70 * t) * env_ad(t, 0.001, 0.06);
    });
}

Clip zombie_growl() {
    Noise nz(41);
    LowPass lp(700);
    return make(clips::kZombieGrowl, 1.4, false, [=](double t, int) mutable {
        // A rough low voice: a wobbling saw through a dull filter, with breath noise.
        double f = 85 + 12 * std::sin(2 * kPi * 3.1 * t) + 6 * std::sin(2 * kPi * 7.3 * t);
        double phase = std::fmod(f * t, 1.0);
        double saw = 2 * phase - 1;
        // Half a sine over the clip: silent at both ends and loudest at 0.7 s.
        double amp = std::sin(kPi * std::min(t / 1.4, 1.0));
        return lp(saw * 0.7 + nz.next() * 0.5) * amp;
    });
}

Clip night_ambience() {
    Noise nz(53);
    LowPass wind(250);
    return make(clips::kNightAmbience, 6.0, true, [=](double t, int) mutable {
        double w = wind(nz.next()) * (0.6 + 0.4 * std::sin(2 * kPi * 0.17 * t));
        // Crickets: short bursts of a high tone, four times a second.
        double burst = std::fmod(t * 4.0, 1.0) < 0.12 ? 1.0 : 0.0;
        double cricket = burst * std::sin(2 * kPi * 4200 * t) * 0.15;
        return w + cricket;
    });
}

Clip day_ambience() {
    Noise nz(67);
    LowPass wind(400);
    return make(clips::kDayAmbience, 6.0, true, [=](double t, int) mutable {
        double w = wind(nz.next()) * (0.7 + 0.3 * std::sin(2 * kPi * 0.11 * t));
        // A bird now and then: a falling chirp at fixed times in the loop.
        double bird = 0;
        for (double at : {0.7, 2.9, 4.4}) {
            double u = t - at;
            // The half-sine envelope is 0 at both ends of the 0.18 s chirp, so it starts and stops
            // without a click. The pitch falls from 3200 Hz to 1400 Hz. The three times keep clear
            // of the cross-faded ends of the loop.
            if (u > 0 && u < 0.18) bird += std::sin(2 * kPi * (3200 - 5000 * u) * u) * std::sin(kPi * u / 0.18);
        }
        return w + 0.25 * bird;
    });
}

double engine_tone(double t, double rpm_hz, Noise& nz, LowPass& lp) {
    double phase = std::fmod(rpm_hz * t, 1.0);
    double pulse = phase < 0.3 ? 1.0 : -0.4;
    return lp(pulse + 0.3 * nz.next());
}

Clip engine_start() {
    Noise nz(71);
    LowPass lp(900);
    return make(clips::kEngineStart, 1.2, false, [=](double t, int) mutable {
        // Cranking, then the engine catches and settles to idle.
        double hz = t < 0.5 ? 12 + 6 * std::sin(2 * kPi * 8 * t) : 30 + 25 * std::exp(-(t - 0.5) * 4);
        return engine_tone(t, hz, nz, lp) * std::min(1.0, t * 8);
    });
}

Clip engine_roll() {
    Noise nz(73);
    LowPass lp(1100);
    // The samples blended at the seam are 42998 apart, almost exactly 78 cycles at 40 Hz, so the
    // pulses line up. Another length or rate can put them out of step.
    return make(clips::kEngineRoll, 2.0, true, [=](double t, int) mutable { return engine_tone(t, 40, nz, lp); });
}

Clip engine_stop() {
    Noise nz(79);
    LowPass lp(800);
    return make(clips::kEngineStop, 0.9, false, [=](double t, int) mutable {
        // Falls from 45 Hz to about 9 Hz by the end, while the volume drops to about 7%.
        double hz = 40 * std::exp(-t * 2.5) + 5;
        return engine_tone(t, hz, nz, lp) * std::exp(-t * 3);
    });
}

Clip boost() {
    Noise nz(83);
    LowPass lp(3000);
    return make(clips::kBoost, 0.8, false, [=](double t, int) mutable {
        double whoosh = lp(nz.next()) * std::sin(kPi * t / 0.8);
        // The phase is 200t + 600t², so the pitch climbs from 200 Hz to 1160 Hz at 0.8 s.
        double rise = std::sin(2 * kPi * (200 + 600 * t) * t) * 0.3 * std::sin(kPi * t / 0.8);
        return whoosh + rise;
    });
}

Clip car_hit() {
    Noise nz(89);
    LowPass lp(1800);
    return make(clips::kCarHit, 0.5, false, [=](double t, int) mutable {
        // Multiplying the two sines yields tones at their difference and sum, 160 and 780 Hz,
        // which gives the clank its metallic ring.
        double clank = std::sin(2 * kPi * 310 * t) * std::sin(2 * kPi * 470 * t) * env_ad(t, 0.001, 0.12);
        return clank + lp(nz.next()) * env_ad(t, 0.001, 0.05);
    });
}

}  // namespace

std::vector<Clip> synthesise_all() {
    return {footstep(),    tool_hit(),   shot(),        zombie_growl(), night_ambience(), day_ambience(),
            engine_start(), engine_roll(), engine_stop(), boost(),        car_hit()};
}

// Builds every clip to return one, so a caller that needs several does better to keep the result
// of synthesise_all().
Clip synthesise(std::string_view name) {
    for (Clip& c : synthesise_all())
        if (c.name == name) return c;
    return {};
}

}  // namespace quellmir::app::audio
