#pragma once
// Fingers on the page, from the browser's touch events to the per-frame touches the game
// reads. Events arrive between frames in any number; poll() reports each finger once per
// frame with the phase it went through, so a tap shorter than a frame still begins in one
// frame and ends in the next. Browser touch identifiers can be any number (some browsers
// count up for ever); the game sees small ids from 0, the lowest one free.
#include <cstdint>
#include <vector>

#include "platform/input/backend.h"

namespace quellmir::app::web {

class TouchTracker {
public:
    static constexpr int kMaxFingers = 10;  // more fingers than this are not followed

    void begin(int64_t browser_id, Vec2 position);
    void move(int64_t browser_id, Vec2 position);
    void end(int64_t browser_id, Vec2 position);
    void cancel(int64_t browser_id);
    // Appends this frame's touches to `out`; fingers that ended are forgotten afterwards.
    void poll(std::vector<platform::input::Touch>& out);
    // Every finger is let go (the page lost the focus): each reports Canceled once.
    void cancel_all();
    bool any_seen() const { return seen_; }
    size_t fingers() const { return fingers_.size(); }

private:
    struct Finger {
        int64_t browser_id = 0;
        int id = 0;
        Vec2 position{0, 0};
        bool reported = false;  // its Began went out
        bool moved = false;
        bool ending = false;
        bool canceled = false;
        bool done = false;  // its Ended or Canceled went out
    };
    Finger* find(int64_t browser_id);
    int free_id() const;

    std::vector<Finger> fingers_;
    bool seen_ = false;
};

}  // namespace quellmir::app::web
