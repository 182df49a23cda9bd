#pragma once
// Refusals are logged, but a client sending garbage in a loop must not fill the disk: at most
// kLinesPerWindow lines a window (a second unless set otherwise), then, with the first refusal
// of a later window, one line saying how many were left out.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "platform/log/log.h"

namespace quellmir::leaderboard_server {

class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kLinesPerWindow = 20;

    // `now` reads the time; tests pass a clock of their own.
    explicit RefusalLog(std::chrono::milliseconds window = std::chrono::seconds(1),
                        std::function<Clock::time_point()> now = Clock::now)
        : window_(window), now_(std::move(now)) {}

    void write(const std::string& line) {
        std::lock_guard lock(mutex_);
        auto now = now_();
        if (!started_ || now - window_start_ >= window_) {
            if (suppressed_ > 0)
                platform::log::error("leaderboard: " + std::to_string(suppressed_) + " more refusals not logged");
            started_ = true;
            window_start_ = now;
            written_ = 0;
            suppressed_ = 0;
        }
        if (written_ < kLinesPerWindow) {
            ++written_;
            platform::log::error(line);
        } else {
            ++suppressed_;
        }
    }

private:
    std::mutex mutex_;
    const std::chrono::milliseconds window_;
    const std::function<Clock::time_point()> now_;
    bool started_ = false;
    Clock::time_point window_start_{};
    int written_ = 0;
    long suppressed_ = 0;
};

}  // namespace quellmir::leaderboard_server
