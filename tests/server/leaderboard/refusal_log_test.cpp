// The refusal log's line limit on a clock the test moves: a window's worth of lines, then one
// report of how many were left out, with the first refusal of a later window.
#include <gtest/gtest.h>

#include "platform/log/log.h"
#include "refusal_log.h"

using namespace std::chrono_literals;
using quellmir::leaderboard_server::RefusalLog;
namespace log = quellmir::platform::log;

TEST(RefusalLog, AWindowsWorthOfLinesThenOneReportOfTheRest) {
    RefusalLog::Clock::time_point now{1h};
    RefusalLog refusals(1000ms, [&] { return now; });
    log::set_quiet(true);
    log::Capture cap;
    for (int i = 0; i < 80; ++i) refusals.write("refusal " + std::to_string(i));
    EXPECT_EQ(cap.lines().size(), 20u);
    EXPECT_TRUE(cap.contains("refusal 19"));
    EXPECT_FALSE(cap.contains("refusal 20"));

    now += 999ms;  // still the same window
    refusals.write("late");
    EXPECT_EQ(cap.lines().size(), 20u);

    now += 1ms;
    refusals.write("next window");
    ASSERT_EQ(cap.lines().size(), 22u);
    EXPECT_EQ(cap.lines()[20].text, "leaderboard: 61 more refusals not logged");
    EXPECT_EQ(cap.lines()[20].level, log::Level::Error);
    EXPECT_EQ(cap.lines()[21].text, "next window");

    // A window with nothing left out ends without a report.
    now += 1000ms;
    refusals.write("quiet window");
    EXPECT_EQ(cap.lines().back().text, "quiet window");
    EXPECT_EQ(cap.count("leaderboard: 61 more refusals not logged"), 1u);
    EXPECT_EQ(cap.lines().size(), 23u);
    log::set_quiet(false);
}

TEST(RefusalLog, TheWindowIsASetting) {
    RefusalLog::Clock::time_point now{1h};
    RefusalLog refusals(50ms, [&] { return now; });
    log::set_quiet(true);
    log::Capture cap;
    for (int i = 0; i < 21; ++i) refusals.write("r");
    now += 50ms;
    refusals.write("r");
    EXPECT_TRUE(cap.contains("leaderboard: 1 more refusals not logged"));
    log::set_quiet(false);
}
