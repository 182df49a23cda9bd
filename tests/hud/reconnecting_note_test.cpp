// The note of a dropped connection: its words, its count of the seconds the seat is held, and
// when it goes.
#include "hud/reconnecting_note.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/net/network.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/graphics.h"

namespace quellmir::testing {
namespace {

using platform::scene::Runtime;

TEST(ReconnectingNote, WordsCountWholeSecondsUp) {
    struct Case {
        double left;
        const char* words;
    };
    // The count rounds up, so 17.0 stays 17 while 16.01 already reads 17, and 0.2 still reads 1
    // because the seat is held a little longer. Zero shows only once nothing is left; a negative
    // or NaN time also ends there.
    const Case cases[] = {{20, "Reconnecting... 20 s"}, {17.0, "Reconnecting... 17 s"}, {16.01, "Reconnecting... 17 s"},
                          {0.2, "Reconnecting... 1 s"}, {0, "Reconnecting... 0 s"},     {-3, "Reconnecting... 0 s"},
                          {NAN, "Reconnecting... 0 s"}};
    for (const Case& c : cases) EXPECT_EQ(hud::ReconnectingNote::words(c.left), c.words) << c.left;
}

struct NoteOnCanvas {
    Runtime rt{3};
    // Declared after rt, so the scope ends before the runtime it refers to is destroyed.
    Runtime::Scope scope{rt};
    hud::ReconnectingNote* note = nullptr;
    NoteOnCanvas() {
        note = &hud::make_reconnecting_note(platform::ui::build::canvas(rt, "Canvas_HUD"), {0, 0, 0, 1});
        rt.tick(1.0 / 60);
    }
    std::string text() const { return note->text ? note->text->text : "<none>"; }
    void run(double seconds) {
        // Adding 0.5 rounds to the nearest whole number of ticks: 2.5 s gives 150.5, cut to 150.
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) rt.tick(1.0 / 60);
    }
};

TEST(ReconnectingNote, CountsDownWhileTheSeatIsHeldAndGoesWhenItIsBackOrLost) {
    for (bool back : {true, false}) {
        SCOPED_TRACE(back ? "rejoined" : "seat lost");
        NoteOnCanvas c;
        EXPECT_FALSE(c.note->shown());
        c.note->on_reconnecting(17);
        EXPECT_TRUE(c.note->shown());
        EXPECT_EQ(c.text(), "Reconnecting... 17 s");
        c.run(2.5);
        // 17 - 2.5 leaves 14.5 s, which rounds up to 15.
        EXPECT_EQ(c.text(), "Reconnecting... 15 s");
        // A new word from the service counts from what it says is left.
        c.note->on_reconnecting(9);
        c.run(0.5);
        EXPECT_EQ(c.text(), "Reconnecting... 9 s");
        // Far longer than the 8.5 s left: the count stops at 0 and the note stays up, since only a
        // rejoin or a disconnect takes it down.
        c.run(30);
        EXPECT_EQ(c.text(), "Reconnecting... 0 s");
        if (back)
            c.note->on_rejoined();
        else
            c.note->on_disconnected(platform::net::DisconnectCause::ConnectionLost);
        EXPECT_FALSE(c.note->shown());
    }
}

}  // namespace
}  // namespace quellmir::testing
