/*
 * Every frame goes into two running sums, one for the current window and one for the whole run,
 * and text lines are made from them as averages. The caller adds frames, asks whether a second has
 * passed and then takes the line, which restarts the window sum but leaves the total alone.
 */
#include "app/desktop/frame_stats.h"

#include <algorithm>
#include <cstdio>

namespace quellmir::app {

void FrameStatsMeter::add(Sum& s, double sim_ms, double render_ms, uint32_t draws) {
    ++s.frames;
    s.sim_ms += sim_ms;
    s.render_ms += render_ms;
    s.draws += draws;
    s.max_draws = std::max(s.max_draws, draws);
}

void FrameStatsMeter::add_frame(double sim_ms, double render_ms, uint32_t draw_calls, double now_s) {
    if (window_start_s_ < 0) window_start_s_ = now_s;
    if (first_s_ < 0) first_s_ = now_s;
    last_s_ = now_s;
    add(window_, sim_ms, render_ms, draw_calls);
    add(total_, sim_ms, render_ms, draw_calls);
}

bool FrameStatsMeter::second_elapsed(double now_s) const {
    return window_start_s_ >= 0 && now_s - window_start_s_ >= 1.0 && window_.frames > 0;
}

std::string FrameStatsMeter::format(const char* label, const Sum& s, double seconds) {
    if (s.frames == 0) return std::string(label) + ": no frames\n";
    double n = static_cast<double>(s.frames);
    // A lone frame spans no time, so its rate prints as 0 instead of dividing by zero.
    double fps = seconds > 0 ? n / seconds : 0;
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%s: fps %.1f cpu %.2f ms (sim %.2f render %.2f) draws %.0f (max %u) frames %llu\n", label,
                  fps, (s.sim_ms + s.render_ms) / n, s.sim_ms / n, s.render_ms / n,
                  static_cast<double>(s.draws) / n, s.max_draws, static_cast<unsigned long long>(s.frames));
    return buf;
}

std::string FrameStatsMeter::take_line() {
    std::string line = format("stats", window_, last_s_ - window_start_s_);
    window_ = {};
    // The next window starts at the last frame's time, so consecutive windows join without a gap.
    window_start_s_ = last_s_;
    return line;
}

std::string FrameStatsMeter::summary_line() const { return format("stats total", total_, last_s_ - first_s_); }

}  // namespace quellmir::app
