// Fingers from browser events to per-frame touches: quick taps, several fingers, lost events.
#include <gtest/gtest.h>

#include <vector>

#include "app/web/touch_tracker.h"

using quellmir::Vec2;
using quellmir::app::web::TouchTracker;
using quellmir::platform::input::Touch;
using quellmir::platform::input::TouchPhase;

namespace {

// Feeds finger events to a TouchTracker by hand and reads them back frame by frame. Events collect
// between polls, and each poll, made through frame(), reports the current touches and moves them
// on a phase. The number of frame() calls therefore matters even where the result is thrown away.
// A finger reported as Ended or Canceled is gone from the next poll.
std::vector<Touch> frame(TouchTracker& t) {
    std::vector<Touch> out;
    t.poll(out);
    return out;
}

}  // namespace

TEST(TouchTracker, AFingerBeginsMovesStaysAndEnds) {
    TouchTracker t;
    EXPECT_FALSE(t.any_seen());
    t.begin(7, {10, 20});
    auto f1 = frame(t);
    ASSERT_EQ(f1.size(), 1u);
    EXPECT_EQ(f1[0].phase, TouchPhase::Began);
    // The browser's id 7 is replaced by a small one, counted from 0.
    EXPECT_EQ(f1[0].id, 0);
    EXPECT_EQ(f1[0].position, Vec2(10, 20));
    t.move(7, {15, 20});
    EXPECT_EQ(frame(t)[0].phase, TouchPhase::Moved);
    // Nothing happened since the last poll, so the phase settles to Stationary.
    EXPECT_EQ(frame(t)[0].phase, TouchPhase::Stationary);
    t.move(7, {15, 20});
    EXPECT_EQ(frame(t)[0].phase, TouchPhase::Stationary) << "a move to the same place is no move";
    t.end(7, {16, 21});
    auto last = frame(t);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].phase, TouchPhase::Ended);
    EXPECT_EQ(last[0].position, Vec2(16, 21));
    EXPECT_TRUE(frame(t).empty());
    EXPECT_TRUE(t.any_seen());
}

TEST(TouchTracker, ATapWithinOneFrameBeginsThenEndsInTheNext) {
    TouchTracker t;
    t.begin(1, {5, 5});
    // Both events arrive before any poll. The end is held back a frame, or the tap would never be
    // seen to begin.
    t.end(1, {5, 5});
    auto a = frame(t);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].phase, TouchPhase::Began);
    auto b = frame(t);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].phase, TouchPhase::Ended);
    EXPECT_TRUE(frame(t).empty());
}

TEST(TouchTracker, FingersGetTheLowestFreeSmallIds) {
    TouchTracker t;
    t.begin(1000001, {0, 0});
    t.begin(1000002, {1, 1});
    frame(t);
    t.end(1000001, {0, 0});
    frame(t);  // id 0 is free again
    t.begin(1000003, {2, 2});
    auto f = frame(t);
    ASSERT_EQ(f.size(), 2u);
    // The list keeps the order in which fingers came down, not the order of ids, so the older
    // finger with id 1 comes first.
    EXPECT_EQ(f[0].id, 1);
    EXPECT_EQ(f[0].phase, TouchPhase::Stationary);
    EXPECT_EQ(f[1].id, 0);
    EXPECT_EQ(f[1].phase, TouchPhase::Began);
}

TEST(TouchTracker, UnknownEndsAndMovesAreIgnoredAndFingersAreCapped) {
    TouchTracker t;
    t.move(3, {1, 1});
    t.end(4, {1, 1});
    t.cancel(5);
    EXPECT_TRUE(frame(t).empty());
    // The five fingers beyond the cap are dropped.
    for (int i = 0; i < TouchTracker::kMaxFingers + 5; ++i) t.begin(i, {0, 0});
    EXPECT_EQ(frame(t).size(), static_cast<size_t>(TouchTracker::kMaxFingers));
}

TEST(TouchTracker, CancelAndALostEndAreReportedSoNothingStaysHeld) {
    TouchTracker t;
    t.begin(1, {0, 0});
    t.begin(2, {9, 9});
    frame(t);
    t.cancel_all();  // the page lost the focus
    auto c = frame(t);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].phase, TouchPhase::Canceled);
    EXPECT_EQ(c[1].phase, TouchPhase::Canceled);
    EXPECT_TRUE(frame(t).empty());

    t.begin(8, {0, 0});
    frame(t);
    t.begin(8, {4, 4});  // its end never arrived
    auto again = frame(t);
    // The stale finger is replaced, not joined by a second touch.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].phase, TouchPhase::Began);
    EXPECT_EQ(again[0].position, Vec2(4, 4));
}
