#pragma once
// Frame figures for --stats: frames per second, CPU per frame split into simulation and render
// submission, and draw calls, averaged over about a second.
#include <cstdint>
#include <string>

namespace quellmir::app {

class FrameStatsMeter {
public:
    void add_frame(double sim_ms, double render_ms, uint32_t draw_calls, double now_s);
    // True once a second of frames has been gathered since the last take_line.
    bool second_elapsed(double now_s) const;
    // The line for the gathered window ("fps 60.0 cpu 1.20 ms (sim 0.40 render 0.80) draws 42"),
    // then starts a new window.
    std::string take_line();
    // Averages over every frame so far, for the end of a run.
    std::string summary_line() const;

private:
    struct Sum {
        uint64_t frames = 0;
        double sim_ms = 0, render_ms = 0;
        uint64_t draws = 0;
        uint32_t max_draws = 0;
    };
    static std::string format(const char* label, const Sum& s, double seconds);
    void add(Sum& s, double sim_ms, double render_ms, uint32_t draws);
    Sum window_, total_;
    double window_start_s_ = -1, first_s_ = -1, last_s_ = 0;
};

}  // namespace quellmir::app
