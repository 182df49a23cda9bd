// Where new rooms live when a server has several loops: a room stays on the loop that made it,
// so a create goes to the loop with the fewest rooms (then players) before the room is made.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/room/recording_output.h"

namespace quellmir::testing {
namespace {

using namespace net::msg;

struct TwoLoops {
    room::Limits limits;
    room::Directory directory{limits.max_rooms};
    room::Counters counters;
    RecordingOutput out;
    std::array<room::Loop, 2> loops{room::Loop{0, limits, directory, counters, out},
                                    room::Loop{1, limits, directory, counters, out}};
    double now = 10;

    TwoLoops() { directory.set_loops(2); }

    void connect(room::Client& c, int loop) {
        loops[static_cast<size_t>(loop)].open(c, now);
        send(c, Hello{"", "1", "eu"});
    }
    // Delivers one message as the server does: a move hands the client and the message on.
    void send(room::Client& c, const wire::ClientMessage& m) {
        std::vector<wire::ClientMessage> ms{m};
        size_t from = 0;
        for (int hops = 0; hops < 4; ++hops) {
            room::Loop& l = loops[static_cast<size_t>(c.loop)];
            out.of(c).moved_to = -1;
            from = l.handle(c, ms, from, now);
            int to = out.of(c).moved_to;
            if (from == ms.size() || to < 0) return;
            l.depart(c);
            loops[static_cast<size_t>(to)].arrive(c);
        }
        FAIL() << "a create bounced between loops";
    }
    int loop_of(const std::string& room) {
        auto e = directory.find(room::room_key("eu", "1", room));
        return e ? e->shard : -1;
    }
};

TEST(RoomPlacement, ANewRoomIsMadeOnTheQuietestLoop) {
    TwoLoops w;
    room::Client a, b, c, d, e;
    // Accepted onto loop 0 in a row, as a burst of arrivals can be.
    for (room::Client* x : {&a, &b, &c, &d}) w.connect(*x, 0);
    w.connect(e, 1);

    w.send(a, CreateRoom{"r1", {}, {}, "ann"});
    EXPECT_EQ(w.loop_of("r1"), 0) << "both loops empty: the room stays where its creator is";
    w.send(b, CreateRoom{"r2", {}, {}, "bob"});
    EXPECT_EQ(w.loop_of("r2"), 1) << "loop 0 has a room, loop 1 none";
    EXPECT_EQ(b.loop, 1);
    ASSERT_NE(b.room, nullptr);

    // A join goes to its room's loop whatever the loads: the room's players share a loop.
    w.send(c, JoinRoom{"r2", "cat"});
    EXPECT_EQ(c.loop, 1);
    ASSERT_NE(c.room, nullptr);
    // One room each, loop 1's with two players: the next room goes to loop 0, from either loop.
    w.send(e, CreateRoom{"r3", {}, {}, "eve"});
    EXPECT_EQ(w.loop_of("r3"), 0);
    EXPECT_EQ(e.loop, 0);
    // Two players each; loop 1 has them in one room, loop 0 in two: the fewer rooms decide.
    w.send(d, CreateRoom{"r4", {}, {}, "dan"});
    EXPECT_EQ(w.loop_of("r4"), 1);

    // Leaving gives the load back: with its players gone, loop 1 is the quiet one again.
    w.send(b, LeaveRoom{});
    w.send(c, LeaveRoom{});
    room::Client f;
    w.connect(f, 0);
    w.send(f, CreateRoom{"r5", {}, {}, "fay"});
    EXPECT_EQ(w.loop_of("r5"), 1);
}

// Creators that decide before the first of them arrives spread out instead of all taking the
// loop that was quiet, and one that is closed on the way gives its booking back.
TEST(RoomPlacement, ABurstOfCreatesSpreadsAndABookingIsGivenBack) {
    TwoLoops w;
    room::Client a, b, c, d, e;
    for (room::Client* x : {&a, &b, &c, &d, &e}) w.connect(*x, 0);
    w.send(a, CreateRoom{"r1", {}, {}, "ann"});  // loop 0: one player

    auto decide = [&](room::Client& x, const std::string& room) {  // handled, not yet moved
        w.out.of(x).moved_to = -1;
        return w.loops[0].handle(x, {CreateRoom{room, {}, {}, x.nickname}}, 0, w.now) == 0
                   ? w.out.of(x).moved_to
                   : 0;
    };
    EXPECT_EQ(decide(b, "r2"), 1);
    EXPECT_EQ(decide(c, "r3"), 0) << "loop 1 is booked by b: level with loop 0";
    EXPECT_EQ(w.loop_of("r3"), 0);
    // b arrives and makes its room; then a booking of d's, and d is closed before it arrives.
    w.loops[0].depart(b);
    w.loops[1].arrive(b);
    w.send(b, CreateRoom{"r2", {}, {}, "bob"});
    EXPECT_EQ(w.loop_of("r2"), 1);
    EXPECT_EQ(decide(d, "r4"), 1);
    w.loops[0].closed(d, "closed by the peer", w.now);
    // Loop 0 holds two rooms, loop 1 one: e goes there, which it would not if d's booking
    // were still counted.
    EXPECT_EQ(decide(e, "r5"), 1);
}

TEST(RoomPlacement, OneLoopNeverMoves) {
    room::Limits limits;
    room::Directory directory{limits.max_rooms};
    room::Counters counters;
    RecordingOutput out;
    room::Loop loop{0, limits, directory, counters, out};
    room::Client a, b;
    for (room::Client* x : {&a, &b}) {
        loop.open(*x, 10);
        loop.handle(*x, {Hello{"", "1", "eu"}}, 0, 10);
    }
    loop.handle(a, {CreateRoom{"r1", {}, {}, "ann"}}, 0, 10);
    loop.handle(b, {CreateRoom{"r2", {}, {}, "bob"}}, 0, 10);
    EXPECT_EQ(out.of(b).moved_to, -1);
    EXPECT_NE(b.room, nullptr);
    EXPECT_EQ(directory.room_count(), 2u);
}

}  // namespace
}  // namespace quellmir::testing
