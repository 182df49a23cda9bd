// The word for the time of day under the world clock, at each phase's edges, and following the
// room master's clock on a peer that only receives it.
#include "bots/WorldClockLabel.h"

#include <gtest/gtest.h>

#include "bot_room.h"

using namespace quellmir;
using quellmir::testing::BotRoom;
using platform::Object;
using platform::Runtime;
using Phase = WorldClockLabel::Phase;

TEST(WorldClockLabel, NamesEachPhaseAndCountsDownToTheNext) {
    struct Case {
        float clock;
        bool sun_up;
        const char* label;
    } cases[] = {
        {350, true, "Day \u00b7 dusk in 5:00"},     // a room's first cycle starts in daylight
        {350, false, "Night \u00b7 dawn in 0:50"},  // later cycles start at night
        {300.01f, false, "Night \u00b7 dawn in 0:01"},
        {300, false, "Dawn \u00b7 day in 0:50"},
        {250.5f, true, "Dawn \u00b7 day in 0:01"},
        {250, true, "Day \u00b7 dusk in 3:20"},
        {50.01f, true, "Day \u00b7 dusk in 0:01"},
        {50, true, "Dusk \u00b7 night in 0:50"},
        {0.01f, false, "Dusk \u00b7 night in 0:01"},
        {0, false, "Night \u00b7 dawn in 0:56"},  // the wait at zero, then 50 s more of night
        {-0.02f, false, "Night \u00b7 dawn in 0:56"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorldClockLabel::label(WorldClockLabel::read(c.clock, c.sun_up)), c.label) << c.clock;
    EXPECT_NE(WorldClockLabel::colour_of(Phase::Night), WorldClockLabel::colour_of(Phase::Day));
}

TEST_F(BotRoom, TheLabelFollowsTheMastersClockOnEveryPeer) {
    add_peer();
    add_peer();
    into_room();
    auto label_on = [&](size_t i) -> platform::ui::Text& {
        Runtime::Scope s(rt(i));
        Object& o = rt(i).create("Txt_DayPhase", rt(i).find("Txt_Clock"));
        auto& t = o.add<platform::ui::Text>();
        o.add<WorldClockLabel>().text = &t;
        return t;
    };
    platform::ui::Text& master = label_on(0);
    platform::ui::Text& other = label_on(1);
    {
        Runtime::Scope s(rt(0));
        director(0).Time_moster = 20;
        director(0).light->intensity = 0.1f;
    }
    ASSERT_TRUE(step_until([&] { return other.text.rfind("Dusk", 0) == 0; }, 2)) << other.text;
    EXPECT_EQ(master.text.substr(0, 4), "Dusk");
    EXPECT_EQ(other.color, WorldClockLabel::colour_of(Phase::Dusk));
}
