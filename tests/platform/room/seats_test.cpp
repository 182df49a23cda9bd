// Seats held after a dropped connection, through the room rules and a recording output: who
// sees what when a player drops, comes back within the grace time, comes back too late, or
// someone else tries to take the seat. The real process's side (sockets cut, the log) is in
// tests/server/room/seats_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/protocol/codec.h"
#include "platform/room/quote.h"
#include "platform/room/recording_output.h"
#include "platform/room/seat_token.h"

namespace quellmir::testing {
namespace {

using namespace net::msg;
using net::ErrorCode;

// Plays whole room sessions against a room loop with a hand-set clock. A Seats object fills one
// room with three clients; a test then drops, rejoins or sends on their behalf and reads back the
// messages recorded for each client. Time moves when a test calls wait(), which also ticks the
// loop, or adds to now, which does not, so a test can act past a deadline that no tick has noticed
// yet. A seat's token is read with token() from the client that got it and presented by rejoin()
// on a new connection.
constexpr int32_t kBoxA = 1001, kBoxB = 2001;

// The id is sent as given, so a test can also ask for one the room punishes: the kick row below
// sends 3 * kViewsPerActor + 1 as player 1 and expects to be closed for it.
Spawn box(int32_t id) {
    Spawn s;
    s.view_id = id;
    s.path = "T/Box";
    s.data = net::encode_values({});
    return s;
}

// Room "s" for three: a (player 1, master, box 1001), b (player 2, box 2001), c (player 3).
// The server holds a dropped seat for 2 s unless the room says otherwise.
struct Seats {
    // In seconds, like now and wait(); the room limits take milliseconds, so 2.0 becomes 2000
    // below.
    static constexpr double kGrace = 2.0;
    // Filled in by a lambda at its declaration because directory and loop, declared further down,
    // are built from it. Members are initialised in declaration order, so it has to stay above
    // them.
    room::Limits limits = [] {
        room::Limits l;
        l.rejoin_grace_ms = static_cast<int>(kGrace * 1000);
        return l;
    }();
    room::Directory directory{limits.max_rooms};
    room::Counters counters;
    RecordingOutput out;
    room::Loop loop{0, limits, directory, counters, out};
    // Holds pointers, not clients, so that the references a, b, c and those handed out by fresh()
    // stay good when the vector grows.
    std::vector<std::unique_ptr<room::Client>> clients;
    double now = 10;
    // These run fresh() while the object is still being built, and fresh() uses clients, loop and
    // now. They must therefore stay declared after those members.
    room::Client &a = fresh(), &b = fresh(), &c = fresh();

    // The order of the first three sends fixes the numbers the tests rely on: the creator is
    // player 1 and master, then bob is 2 and cy is 3. Both boxes are in the room before a test's
    // first step, ready to be replayed to a rejoiner.
    explicit Seats(net::RoomOptions options = three()) {
        send(a, CreateRoom{"s", options, {}, "ann"});
        send(b, JoinRoom{"s", "bob"});
        send(c, JoinRoom{"s", "cy"});
        send(a, box(kBoxA));
        send(b, box(kBoxB));
    }
    // Static because the constructor's default argument calls it with no object at hand. With a
    // maximum of three, the room is full as soon as the constructor is done.
    static net::RoomOptions three() {
        net::RoomOptions o;
        o.max_players = 3;
        return o;
    }
    // A new connection that has said Hello: how a client comes back.
    room::Client& fresh() {
        auto& x = *clients.emplace_back(std::make_unique<room::Client>());
        // Taken after the insertion, so ids start at 1 and do not repeat, as nothing is removed
        // from clients. They name connections, not players: the first client to come back has id
        // 4, whichever seat it takes.
        x.id = clients.size();
        loop.open(x, now);
        send(x, Hello{"", "1", "eu"});
        return x;
    }
    // A packet that admit_packet turns away is dropped here without a sign, so a missing reply in
    // a test can mean that the message did not reach handle().
    void send(room::Client& x, const wire::ClientMessage& m) {
        if (loop.admit_packet(x, 16, now)) loop.handle(x, {m}, 0, now);
    }
    // The client stays in clients and its recorded messages stay readable after the drop. The
    // clock does not move, so the grace time counts from the present now.
    void drop(room::Client& x) { loop.closed(x, "connection lost", now); }
    // Makes one jump and one tick however long s is: wait(4) is a single tick four seconds on, not
    // a run of small ones.
    void wait(double s) {
        now += s;
        loop.tick(now);
    }
    std::vector<wire::ServerMessage>& got(room::Client& x) { return out.of(x).got; }
    // Searches back from the newest message and gives null if the client got none of type T. It
    // covers the whole history, so a hit may be older than the step under test. The pointer leads
    // into the recorded vector and may dangle once that client gets another message.
    template <class T>
    const T* last(room::Client& x) {
        auto& g = got(x);
        for (auto it = g.rbegin(); it != g.rend(); ++it)
            if (auto* m = std::get_if<T>(&*it)) return m;
        return nullptr;
    }
    // Counts over the client's whole history too. T has to be named by the caller, since it cannot
    // be deduced from a lambda passed as a std::function.
    template <class T>
    size_t count(room::Client& x, std::function<bool(const T&)> pred = [](const T&) { return true; }) {
        size_t n = 0;
        for (auto& m : got(x))
            if (auto* t = std::get_if<T>(&m); t && pred(*t)) ++n;
        return n;
    }
    std::string token(room::Client& x) {
        auto* t = last<SeatToken>(x);
        return t ? t->token : std::string();
    }
    // x's seat taken back on a new connection with `tok`; the new connection.
    room::Client& rejoin(int32_t actor, const std::string& tok, const std::string& room = "s") {
        // The client comes back whether or not the room let it in; the caller looks for RoomJoined
        // or OperationFailed. Its history is new, so whatever it holds after Welcome is the answer
        // to this rejoin.
        room::Client& n = fresh();
        send(n, RejoinRoom{room, actor, tok});
        return n;
    }
};

// A dropped player can leave twice: first with inactive set, while its seat is held, then without
// it when the seat is given up. Tests must say which of the two they mean.
bool left(const PlayerLeft& m, int32_t actor, bool inactive) { return m.actor == actor && m.inactive == inactive; }

TEST(Seats, ADroppedPlayerIsHeldAndTakesItsOwnSeatBack) {
    Seats w;
    const std::string old_token = w.token(w.a);
    ASSERT_EQ(old_token.size(), room::kSeatTokenBytes) << "every join hands out a token";
    w.drop(w.a);
    for (room::Client* x : {&w.b, &w.c}) {
        EXPECT_EQ(w.count<PlayerLeft>(*x, [](auto& m) { return left(m, 1, true); }), 1u);
        ASSERT_TRUE(w.last<MasterChanged>(*x));
        EXPECT_EQ(w.last<MasterChanged>(*x)->actor, 2) << "the role passes on at once";
        EXPECT_EQ(w.count<Destroyed>(*x), 0u) << "its objects stay";
    }
    EXPECT_EQ(w.counters.held_seats.load(), 1);

    // One second of two: the tick runs while the seat is held and must not end it.
    w.wait(Seats::kGrace / 2);
    // The drop has already put a MasterChanged into b's history. The loop further down starts
    // here, to look at what the rejoin alone caused.
    const size_t b_before = w.got(w.b).size();
    room::Client& back = w.rejoin(1, old_token);

    // RoomJoined, the cached spawns with their owners of now, then a new token.
    auto& g = w.got(back);
    // Indexes 0 to 4 are read below, so a shorter history has to stop the test here.
    ASSERT_GE(g.size(), 5u);
    auto* j = std::get_if<RoomJoined>(&g[1]);  // g[0] is Welcome
    ASSERT_TRUE(j);
    EXPECT_FALSE(j->created);
    EXPECT_EQ(j->local_actor, 1) << "the same number";
    EXPECT_EQ(j->master, 2) << "the role is not moved back";
    ASSERT_EQ(j->players.size(), 3u);
    EXPECT_FALSE(j->players[0].inactive);
    EXPECT_EQ(j->players[0].nickname, "ann");
    auto* s1 = std::get_if<Spawned>(&g[2]);
    auto* s2 = std::get_if<Spawned>(&g[3]);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s1->view_id, kBoxA);
    EXPECT_EQ(s1->owner, 1) << "still its owner";
    EXPECT_EQ(s2->view_id, kBoxB);
    auto* t = std::get_if<SeatToken>(&g[4]);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->token.size(), room::kSeatTokenBytes);
    EXPECT_NE(t->token, old_token) << "a token is good for one rejoin";

    for (room::Client* x : {&w.b, &w.c}) {
        EXPECT_EQ(w.count<PlayerReturned>(*x, [](auto& m) { return m.actor == 1; }), 1u);
        EXPECT_EQ(w.count<PlayerEntered>(*x, [](auto& m) { return m.player.actor == 1; }), 0u)
            << "never a new player";
    }
    for (size_t i = b_before; i < w.got(w.b).size(); ++i)
        EXPECT_FALSE(std::holds_alternative<MasterChanged>(w.got(w.b)[i]));
    // held_seats goes up and down with the seats held now, while rejoins counts events and stays
    // at 1.
    EXPECT_EQ(w.counters.held_seats.load(), 0);
    EXPECT_EQ(w.counters.rejoins.load(), 1u);

    // It controls its object again: its stream reaches the others, stamped with its number.
    w.send(back, Streams{{ViewUpdate{kBoxA, 0, net::encode_segments({{1.0f}})}}});
    ASSERT_TRUE(w.last<Streams>(w.b));
    EXPECT_EQ(w.last<Streams>(w.b)->updates.at(0).sender, 1);
    EXPECT_FALSE(w.last<wire::Error>(back));
    // And the seat, held for nobody now, does not expire under it.
    w.wait(Seats::kGrace * 2);
    // Five seconds have passed since the drop, one before the rejoin and four after, against a
    // grace of two. A deadline left over from the drop would have ended the seat by now.
    EXPECT_EQ(w.count<PlayerLeft>(w.b, [](auto& m) { return m.actor == 1 && !m.inactive; }), 0u);
}

// Refused rejoins: what the rejoiner is told, and what the room does with the seat.
TEST(Seats, RefusedRejoinsSayWhyAndTheSeatFollowsTheClock) {
    struct Row {
        const char* name;
        // Brings the seat of a (player 1) into the row's state; returns the token to present.
        std::function<std::string(Seats&)> before;
        std::string room;
        ErrorCode code;
        const char* message;
        bool seat_held_after;  // b sees no final PlayerLeft of player 1
    };
    const Row rows[] = {
        {"a wrong token",
         [](Seats& w) {
             w.drop(w.a);
             // Right length, wrong bytes: the refusal has to come from comparing the contents, not
             // from a length check.
             return std::string(room::kSeatTokenBytes, 'x');
         },
         "s", ErrorCode::InvalidArgument, "wrong token", true},
        {"a token cut short",
         [](Seats& w) {
             std::string t = w.token(w.a);
             w.drop(w.a);
             // The bytes that remain are all correct, so a comparison that stopped at the end of
             // the shorter string would let this one in.
             return t.substr(0, t.size() - 1);
         },
         "s", ErrorCode::InvalidArgument, "wrong token", true},
        {"a token used once already",
         [](Seats& w) {
             std::string t = w.token(w.a);
             w.drop(w.a);
             room::Client& first = w.rejoin(1, t);
             EXPECT_TRUE(w.last<RoomJoined>(first));
             // Dropping the successful rejoiner leaves the seat held again, now under a newer
             // token. The refusal can then only be about the old token, not about a missing seat.
             w.drop(first);
             return t;
         },
         "s", ErrorCode::InvalidArgument, "wrong token", true},
        {"at the end of the grace time, before the tick that would end it",
         [](Seats& w) {
             std::string t = w.token(w.a);
             w.drop(w.a);
             // The clock goes from 10 to 12, exactly the deadline, with no tick. The seat is still
             // on the books, so the rejoin itself has to notice that it ran out, hence a message
             // of its own.
             w.now += Seats::kGrace;
             return t;
         },
         "s", ErrorCode::NoSuchRoom, "seat expired", false},
        {"after the grace time",
         [](Seats& w) {
             std::string t = w.token(w.a);
             w.drop(w.a);
             // Same moment as in the row above, but the tick has removed the seat first, so the
             // answer is that there is no such seat.
             w.wait(Seats::kGrace);
             return t;
         },
         "s", ErrorCode::NoSuchRoom, "no such seat", false},
        {"after an explicit leave",
         [](Seats& w) {
             std::string t = w.token(w.a);
             w.send(w.a, LeaveRoom{false});
             return t;
         },
         "s", ErrorCode::NoSuchRoom, "no such seat", false},
        {"after a goodbye in a room that keeps nobody inactive",
         [](Seats& w) {
             std::string t = w.token(w.a);
             w.send(w.a, Goodbye{});
             return t;
         },
         "s", ErrorCode::NoSuchRoom, "no such seat", false},
        {"after a kick",
         [](Seats& w) {
             std::string t = w.token(w.a);
             // The room answers this view id by closing the sender. That is a removal and not a
             // lost connection, so no seat is held afterwards.
             w.send(w.a, box(3 * net::kViewsPerActor + 1));
             EXPECT_TRUE(w.out.of(w.a).closed);
             return t;
         },
         "s", ErrorCode::NoSuchRoom, "no such seat", false},
        {"into a room that is not there (the server restarted)",
         [](Seats& w) {
             std::string t = w.token(w.a);
             w.drop(w.a);
             return t;
         },
         "gone", ErrorCode::NoSuchRoom, "no such room", true},
    };
    for (const Row& row : rows) {
        Seats w;
        const std::string tok = row.before(w);
        // One row has already let a real rejoin through in before(), so b may hold an older
        // PlayerReturned. Messages from here on are the ones that count.
        const size_t b_before = w.got(w.b).size();
        room::Client& n = w.rejoin(1, tok, row.room);
        auto* f = w.last<OperationFailed>(n);
        ASSERT_TRUE(f) << row.name;
        EXPECT_EQ(f->op, Operation::Rejoin) << row.name;
        EXPECT_EQ(f->code, row.code) << row.name << ": " << f->message;
        EXPECT_EQ(f->message, row.message) << row.name;
        EXPECT_FALSE(w.last<RoomJoined>(n)) << row.name;
        EXPECT_FALSE(w.out.of(n).closed) << row.name << ": one refusal is no flood";
        for (size_t i = b_before; i < w.got(w.b).size(); ++i)
            EXPECT_FALSE(std::holds_alternative<PlayerReturned>(w.got(w.b)[i])) << row.name;
        // Compares two truths: no final leave of player 1 seen must equal a seat still held. The
        // whole history is searched because in several rows the seat ended inside before().
        EXPECT_EQ(w.count<PlayerLeft>(w.b, [](auto& m) { return left(m, 1, false); }) == 0, row.seat_held_after)
            << row.name;
        if (!row.seat_held_after) {
            EXPECT_EQ(w.count<Destroyed>(w.b, [](auto& m) { return m.view_id == kBoxA; }), 1u)
                << row.name << ": a seat that is gone takes its objects";
        }
        EXPECT_EQ(w.counters.rejoins_refused.load(), 1u) << row.name;
        EXPECT_EQ(w.counters.held_seats.load(), row.seat_held_after ? 1 : 0) << row.name;
    }
}

TEST(Seats, OneInstantBeforeTheDeadlineTheSeatIsStillThere) {
    Seats w;
    const std::string t = w.token(w.a);
    w.drop(w.a);
    w.now += Seats::kGrace - 0.001;
    room::Client& n = w.rejoin(1, t);
    ASSERT_TRUE(w.last<RoomJoined>(n));
    EXPECT_EQ(w.last<RoomJoined>(n)->local_actor, 1);
}

// The first rejoin replaces the token, so the second fails as a wrong token even though someone
// now sits in the seat. The call at the end shows which connection the room treats as player 2.
TEST(Seats, OfTwoRejoinsWithOneTokenTheFirstWins) {
    Seats w;
    const std::string t = w.token(w.b);
    w.drop(w.b);
    room::Client& first = w.rejoin(2, t);
    room::Client& second = w.rejoin(2, t);
    ASSERT_TRUE(w.last<RoomJoined>(first));
    ASSERT_TRUE(w.last<OperationFailed>(second));
    EXPECT_EQ(w.last<OperationFailed>(second)->message, "wrong token");
    EXPECT_FALSE(w.out.of(first).closed) << "the loser does not take the seat from the winner";
    w.send(w.a, Call{kBoxA, "Chat", net::CallTarget::Others, net::encode_values({})});
    EXPECT_TRUE(w.last<CallReceived>(first));
    EXPECT_FALSE(w.last<CallReceived>(second));
}

TEST(Seats, AHeldSeatCountsTowardsTheRoomsMaximum) {
    Seats w;
    const std::string t = w.token(w.c);
    w.drop(w.c);
    room::Client& d = w.fresh();
    w.send(d, JoinRoom{"s", "dee"});
    ASSERT_TRUE(w.last<OperationFailed>(d));
    EXPECT_EQ(w.last<OperationFailed>(d)->code, ErrorCode::RoomFull);
    // A random join must pass over the full room as well. last() takes the newest failure, so
    // without a new reply the check below would still see RoomFull and fail.
    w.send(d, JoinRandom{{}, "dee"});
    ASSERT_TRUE(w.last<OperationFailed>(d));
    EXPECT_EQ(w.last<OperationFailed>(d)->code, ErrorCode::NoMatch);
    room::Client& back = w.rejoin(3, t);
    ASSERT_TRUE(w.last<RoomJoined>(back)) << "so the room cannot fill up under a held seat";
    EXPECT_EQ(w.last<RoomJoined>(back)->room.player_count, 3);
}

TEST(Seats, ARejoinWhileTheOldConnectionIsStillAttachedTakesTheSeatOver) {
    Seats w;
    room::Client& n = w.rejoin(3, w.token(w.c));  // c's socket is half open: the server never heard it go
    ASSERT_TRUE(w.last<RoomJoined>(n));
    EXPECT_EQ(w.last<RoomJoined>(n)->local_actor, 3);
    auto& old = w.out.of(w.c);
    EXPECT_TRUE(old.closed);
    EXPECT_EQ(old.cause, net::DisconnectCause::Kicked);
    EXPECT_NE(old.reason.find("taken back on another connection"), std::string::npos) << old.reason;
    EXPECT_EQ(w.count<PlayerLeft>(w.b), 0u) << "to the others it never left";
    EXPECT_EQ(w.count<PlayerReturned>(w.b), 1u) << "but is told to catch up as one who did";
    // The closing message may be part of the old history, so the size is taken after the takeover
    // and compared once a call has gone to the others.
    const size_t old_got = old.got.size();
    w.send(w.a, Call{kBoxA, "Chat", net::CallTarget::Others, net::encode_values({})});
    EXPECT_TRUE(w.last<CallReceived>(n));
    EXPECT_EQ(old.got.size(), old_got) << "the old connection hears nothing more";
    // The close arrives for client c, while seat 3 now belongs to n. It must not be taken as
    // player 3 leaving.
    w.loop.closed(w.c, "closed by the peer", w.now);  // its socket finally closes
    EXPECT_EQ(w.count<PlayerLeft>(w.b), 0u) << "and that does not take the seat from the new one";
}

TEST(Seats, TheFirstBackIntoARoomEveryoneDroppedFromIsMaster) {
    Seats w;
    const std::string ta = w.token(w.a), tb = w.token(w.b);
    for (room::Client* x : {&w.a, &w.b, &w.c}) w.drop(*x);
    ASSERT_EQ(w.loop.room_count(), 1u) << "held seats keep the room";
    // Player 2 comes back before player 1, so a master of 2 shows that the first one back gets the
    // role, not the lowest number.
    room::Client& b2 = w.rejoin(2, tb);
    ASSERT_TRUE(w.last<RoomJoined>(b2));
    EXPECT_EQ(w.last<RoomJoined>(b2)->master, 2);
    room::Client& a2 = w.rejoin(1, ta);
    ASSERT_TRUE(w.last<RoomJoined>(a2));
    EXPECT_EQ(w.last<RoomJoined>(a2)->master, 2) << "not moved back to the first player";
    // The clock reaches 12, when the grace of all three drops would end. Seats 1 and 2 are taken
    // again, so c's alone runs out.
    w.wait(Seats::kGrace);
    EXPECT_EQ(w.count<PlayerLeft>(b2, [](auto& m) { return left(m, 3, false); }), 1u) << "c never came back";
    w.drop(a2);
    w.drop(b2);
    w.wait(Seats::kGrace);
    EXPECT_EQ(w.loop.room_count(), 0u) << "the room ends with its last held seat";
    EXPECT_EQ(w.counters.held_seats.load(), 0);
}

TEST(Seats, GuessingTokensIsAFloodThatGetsTheGuesserClosed) {
    Seats w;
    w.drop(w.a);
    room::Client& guesser = w.fresh();
    int tries = 0;
    // All guesses come from one connection, unlike rejoin(), which opens a new one each time. The
    // bound of 100 ends the loop if the guesser is never closed; tries ends up as the number of
    // guesses sent.
    for (; tries < 100 && !w.out.of(guesser).closed; ++tries)
        w.send(guesser, RejoinRoom{"s", 1, std::string(room::kSeatTokenBytes, static_cast<char>(tries))});
    EXPECT_TRUE(w.out.of(guesser).closed);
    EXPECT_LE(tries, 10) << "a handful of guesses, not a rate limit's worth";
    EXPECT_NE(w.out.of(guesser).reason.find("wrong seat tokens"), std::string::npos) << w.out.of(guesser).reason;
    EXPECT_EQ(w.count<PlayerLeft>(w.b, [](auto& m) { return left(m, 1, false); }), 0u) << "the seat stays held";
}

TEST(Seats, TokensAreFreshForEverySeatAndNeverLogged) {
    Seats w;
    std::vector<std::string> tokens{w.token(w.a), w.token(w.b), w.token(w.c)};
    w.drop(w.c);
    room::Client& back = w.rejoin(3, tokens[2]);
    // Read from back, because c's own history still ends with the token it was given on joining.
    tokens.push_back(w.token(back));
    w.rejoin(3, tokens[2]);  // a stale one, refused
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].size(), room::kSeatTokenBytes);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(tokens[i], tokens[j]);
    }
    ASSERT_FALSE(w.out.lines.empty());
    for (const std::string& line : w.out.lines)
        for (const std::string& t : tokens) {
            // A token could reach the log raw or escaped, so both forms are looked for. The first
            // six raw bytes also catch a shortened token, and the substr drops the quote marks at
            // either end.
            const std::string quoted = room::quote(t);  // as the log writes bytes it does not print
            for (const std::string& part : {t.substr(0, 6), quoted.substr(1, quoted.size() - 2)})
                EXPECT_EQ(line.find(part), std::string::npos) << line;
        }
}

TEST(Seats, TheGraceIsARoomOptionAndTheLongerOfItAndThePlayerTimeToLiveHoldsADrop) {
    struct Row {
        const char* name;
        int32_t grace_ms, ttl_ms;
        // The room reports the value it settled on, not the one asked for: the server default
        // reads 2000 and 1 << 30 is cut to 300000.
        int32_t room_grace_ms;  // what the room says it keeps
        double held_s;          // how long a dropped player stays inactive; 0: gone at once
    };
    const Row rows[] = {
        {"the server's default", net::RoomOptions::kUseServerGrace, 0, 2000, 2.0},
        {"a room's own", 500, 0, 500, 0.5},
        {"none: gone at once as before seats were held", 0, 0, 0, 0},
        {"a player time-to-live longer than the grace", 500, 1500, 500, 1.5},
        {"a grace over the cap", 1 << 30, 0, 300000, 300.0},
    };
    for (const Row& row : rows) {
        net::RoomOptions o = Seats::three();
        o.rejoin_grace_ms = row.grace_ms;
        o.player_ttl_ms = row.ttl_ms;
        Seats w(o);
        auto* j = w.last<RoomJoined>(w.b);
        ASSERT_TRUE(j) << row.name;
        EXPECT_EQ(j->options.rejoin_grace_ms, row.room_grace_ms) << row.name;
        w.drop(w.a);
        // With neither a grace nor a time-to-live there is no inactive phase, so the first and
        // only leave is the final one.
        if (row.held_s == 0) {
            EXPECT_EQ(w.count<PlayerLeft>(w.b, [](auto& m) { return left(m, 1, false); }), 1u) << row.name;
            continue;
        }
        EXPECT_EQ(w.count<PlayerLeft>(w.b, [](auto& m) { return left(m, 1, true); }), 1u) << row.name;
        constexpr double kStep = 1.0 / 64;  // exact in binary, so the deadline is hit exactly
        // For the 0.5 s row the clock goes from 10 to 10.484375, where the seat must still be
        // held, and then to 10.5, where the tick must end it.
        w.wait(row.held_s - kStep);
        EXPECT_EQ(w.count<PlayerLeft>(w.b, [](auto& m) { return left(m, 1, false); }), 0u) << row.name;
        w.wait(kStep);
        EXPECT_EQ(w.count<PlayerLeft>(w.b, [](auto& m) { return left(m, 1, false); }), 1u) << row.name;
    }

    // Asking to stay inactive is not a drop: only the player time-to-live holds it.
    Seats w;
    w.send(w.a, LeaveRoom{true});
    EXPECT_EQ(w.count<PlayerLeft>(w.b, [](auto& m) { return left(m, 1, false); }), 1u);

    net::RoomOptions bad = Seats::three();
    bad.rejoin_grace_ms = -2;
    room::Client& x = w.fresh();
    w.send(x, CreateRoom{"bad", bad, {}, ""});
    ASSERT_TRUE(w.last<OperationFailed>(x));
    EXPECT_EQ(w.last<OperationFailed>(x)->code, ErrorCode::InvalidArgument);
}

}  // namespace
}  // namespace quellmir::testing
