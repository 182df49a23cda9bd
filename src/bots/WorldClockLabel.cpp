/*
 * Turns the director's countdown into a phase, a line of text and a tint, once per frame. on_frame
 * gives the clock and the sun to read, then builds both text and colour from the one Reading, so
 * the two agree. The functions it calls keep no state.
 */
#include "bots/WorldClockLabel.h"

#include <cmath>
#include <cstdio>

#include "bots/NetworkMoveBots.h"

namespace quellmir {

namespace {

// The clock's phases, as the director fades the sky (seconds left on the clock).
constexpr float kDawnFrom_s = 300, kDayFrom_s = 250, kDuskFrom_s = 50;
// At zero the clock waits 5 to 6 s before it starts again from 350.
constexpr float kResetWait_s = 5.5f;

}  // namespace

// The limits are tested from lowest to highest, so each branch relies on the ones before it. A
// clock of 200 is Day, with 150 s left until dusk at 50.
WorldClockLabel::Reading WorldClockLabel::read(float t, bool sun_up) {
    float start = NetworkMoveBots::kClockStart_s;
    // A NaN would fail each comparison below and reach the int cast in label, so a non-finite
    // clock reads as a fresh cycle.
    if (!std::isfinite(t)) t = start;
    if (t <= 0) return {Phase::Night, kResetWait_s + (start - kDawnFrom_s)};
    if (t <= kDuskFrom_s) return {Phase::Dusk, t};
    if (t <= kDayFrom_s) return {Phase::Day, t - kDuskFrom_s};
    if (t <= kDawnFrom_s) return {Phase::Dawn, t - kDayFrom_s};
    if (sun_up) return {Phase::Day, t - kDuskFrom_s};
    return {Phase::Night, t - kDawnFrom_s};
}

const char* WorldClockLabel::name_of(Phase p) {
    switch (p) {
        case Phase::Day: return "Day";
        case Phase::Dusk: return "Dusk";
        case Phase::Night: return "Night";
        case Phase::Dawn: return "Dawn";
    }
    return "";
}

std::string WorldClockLabel::label(const Reading& r) {
    const char* next = r.phase == Phase::Day ? "dusk" : r.phase == Phase::Dusk ? "night"
                       : r.phase == Phase::Night ? "dawn" : "day";
    // Rounded up, so 0:00 shows only when nothing is left: 149.2 becomes 150 and prints as 2:30.
    int s = static_cast<int>(std::ceil(std::max(r.next_in_s, 0.0f)));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s \u00b7 %s in %d:%02d", name_of(r.phase), next, s / 60, s % 60);
    return buf;
}

Vec4 WorldClockLabel::colour_of(Phase p) {
    switch (p) {
        case Phase::Day: return {1.0f, 0.93f, 0.55f, 1};
        case Phase::Dusk: return {1.0f, 0.65f, 0.35f, 1};
        case Phase::Night: return {0.6f, 0.75f, 1.0f, 1};
        case Phase::Dawn: return {1.0f, 0.75f, 0.8f, 1};
    }
    return {1, 1, 1, 1};
}

void WorldClockLabel::on_frame() {
    auto* t = text.get();
    NetworkMoveBots* d = NetworkMoveBots::In();
    if (!t || !d) return;
    auto* sun = d->light.get();
    // With no sun wired, a clock above 300 reads as Night.
    Reading r = read(d->Time_moster, sun && sun->intensity > 0.5f);
    t->text = label(r);
    t->color = colour_of(r.phase);
}

}  // namespace quellmir
