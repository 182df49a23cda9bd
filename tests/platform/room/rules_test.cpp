// The room rules of one loop, driven message by message through a recording output: every
// refusal, failure and kick the real server and the loopback share. What only a process shows
// (framing, loops, slow readers, signals, sockets) is in tests/server/room.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/protocol/codec.h"
#include "platform/room/recording_output.h"

namespace quellmir::testing {
namespace {

using namespace net::msg;
using net::ErrorCode;
using net::kViewsPerActor;
using wire::Refusal;

constexpr int32_t kBox = kViewsPerActor + 1;  // a's object, fixed to a

Spawn spawn(int32_t id, std::string path = "T/Box", bool room_owned = false,
            net::Bytes data = net::encode_values({})) {
    Spawn s;
    s.view_id = id;
    s.path = std::move(path);
    s.data = std::move(data);
    s.room_owned = room_owned;
    return s;
}

// a (player 1, master) and b (player 2) in room "r" with a's box; c said Hello and nothing
// more; d is connected and has not said Hello.
struct World {
    static room::Limits small() {
        room::Limits l;
        l.room_object_templates = {"T/Bot"};
        l.max_objects_per_room = 1;
        return l;
    }
    room::Limits limits = small();
    room::Directory directory{limits.max_rooms};
    room::Counters counters;
    RecordingOutput out;
    room::Loop loop{0, limits, directory, counters, out};
    room::Client a, b, c, d;
    double now = 10;

    World() {
        for (room::Client* x : {&a, &b, &c, &d}) loop.open(*x, now);
        for (room::Client* x : {&a, &b, &c}) send(*x, Hello{"", "1", "eu"});
        send(a, CreateRoom{"r", {}, {}, "ann"});
        send(b, JoinRoom{"r", "bob"});
        send(a, spawn(kBox));
    }
    void send(room::Client& x, const wire::ClientMessage& m) {
        if (loop.admit_packet(x, 16, now)) loop.handle(x, {m}, 0, now);
    }
    RecordingOutput::Record& rec(room::Client& x) { return out.of(x); }
    template <class T>
    const T* last(room::Client& x) {
        auto& got = rec(x).got;
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (auto* m = std::get_if<T>(&*it)) return m;
        return nullptr;
    }
};

enum class Outcome { Kicked, Refused, Failed };

struct Row {
    const char* name;
    int who;  // 0: a, 1: b, 2: c, 3: d
    std::function<void(World&, room::Client& me)> act;
    Outcome outcome;
    int code;            // the Refusal or ErrorCode; unused for kicks
    const char* detail;  // part of the kick reason or the refusal text
};

void check(const Row& row) {
    World w;
    room::Client* clients[] = {&w.a, &w.b, &w.c, &w.d};
    room::Client& me = *clients[row.who];
    size_t others_before[4];
    for (int i = 0; i < 4; ++i) others_before[i] = w.rec(*clients[i]).got.size();
    const size_t mine_before = w.rec(me).got.size();
    row.act(w, me);
    auto& r = w.rec(me);
    switch (row.outcome) {
        case Outcome::Kicked:
            ASSERT_TRUE(r.closed) << row.name;
            EXPECT_EQ(r.cause, net::DisconnectCause::Kicked) << row.name;
            EXPECT_NE(r.reason.find(row.detail), std::string::npos) << row.name << ": " << r.reason;
            return;
        case Outcome::Refused: {
            EXPECT_FALSE(r.closed) << row.name << ": " << r.reason;
            const wire::Error* e = nullptr;
            for (size_t i = mine_before; i < r.got.size(); ++i)
                if (auto* x = std::get_if<wire::Error>(&r.got[i])) e = x;
            ASSERT_TRUE(e) << row.name << ": no Error";
            EXPECT_EQ(e->code, static_cast<Refusal>(row.code)) << row.name << ": " << e->message;
            EXPECT_NE(e->message.find(row.detail), std::string::npos) << row.name << ": " << e->message;
            break;
        }
        case Outcome::Failed: {
            EXPECT_FALSE(r.closed) << row.name;
            auto* f = w.last<OperationFailed>(me);
            ASSERT_TRUE(f && r.got.size() > mine_before) << row.name << ": no OperationFailed";
            EXPECT_EQ(f->code, static_cast<ErrorCode>(row.code)) << row.name << ": " << f->message;
            EXPECT_NE(f->message.find(row.detail), std::string::npos) << row.name << ": " << f->message;
            break;
        }
    }
    for (int i = 0; i < 4; ++i)
        if (clients[i] != &me) {
            EXPECT_EQ(w.rec(*clients[i]).got.size(), others_before[i]) << row.name << ": others saw it";
        }
}

TEST(RoomRules, MalformedOrHostileInputClosesTheSenderWithAReason) {
    const Row rows[] = {
        {"a message before Hello", 3, [](World& w, room::Client& me) { w.send(me, JoinLobby{}); },
         Outcome::Kicked, 0, "JoinLobby before Hello"},
        {"a second Hello", 2,
         [](World& w, room::Client& me) {
             w.send(me, Hello{"", "1", "eu"});
         },
         Outcome::Kicked, 0, "second Hello"},
        {"a spawn in another's id block", 1,
         [](World& w, room::Client& me) { w.send(me, spawn(3 * kViewsPerActor + 1)); }, Outcome::Kicked, 0,
         "outside the sender's block"},
        {"a spawn of a live id", 0, [](World& w, room::Client& me) { w.send(me, spawn(kBox)); },
         Outcome::Kicked, 0, "already live"},
        {"a spawn without a path", 1,
         [](World& w, room::Client& me) { w.send(me, spawn(2 * kViewsPerActor + 1, "")); }, Outcome::Kicked,
         0, "path empty"},
        {"spawn data that is no value list", 1,
         [](World& w, room::Client& me) {
             w.send(me, spawn(2 * kViewsPerActor + 1, "T/Box", false, "\x05\x09zz"));
         },
         Outcome::Kicked, 0, "spawn data"},
        {"a stream payload that is no segment list", 0,
         [](World& w, room::Client& me) {
             w.send(me, Streams{{ViewUpdate{kBox, 0, "\xff\xff\xff"}}});
         },
         Outcome::Kicked, 0, "stream update"},
        {"more stream updates than a message may hold", 0,
         [](World& w, room::Client& me) {
             w.send(me, Streams{std::vector<ViewUpdate>(w.limits.max_updates_per_message + 1,
                                                        ViewUpdate{kBox, 0, net::encode_segments({})})});
         },
         Outcome::Kicked, 0, "updates"},
        {"call arguments that are no value list", 1,
         [](World& w, room::Client& me) {
             w.send(me, Call{kBox, "Chat", net::CallTarget::All, "\x01\x04\xff\xff\xff"});
         },
         Outcome::Kicked, 0, "arguments of call"},
        {"a call without a name", 1,
         [](World& w, room::Client& me) {
             w.send(me, Call{kBox, "", net::CallTarget::All, net::encode_values({})});
         },
         Outcome::Kicked, 0, "call name"},
        {"twice the message burst at once", 2,
         [](World& w, room::Client& me) {
             std::vector<wire::ClientMessage> flood(static_cast<size_t>(2 * w.limits.max_message_burst) + 2,
                                                    LeaveLobby{});
             w.loop.handle(me, flood, 0, w.now);
         },
         Outcome::Kicked, 0, "messages per second"},
    };
    for (const Row& r : rows) check(r);
}

TEST(RoomRules, RefusedMessagesGetAnErrorAndReachNobody) {
    const auto code = [](Refusal r) { return static_cast<int>(r); };
    const Row rows[] = {
        {"a leave outside a room", 2, [](World& w, room::Client& me) { w.send(me, LeaveRoom{}); },
         Outcome::Refused, code(Refusal::NotInRoom), "outside a room"},
        {"a spawn outside a room", 2,
         [](World& w, room::Client& me) { w.send(me, spawn(kViewsPerActor + 5)); }, Outcome::Refused,
         code(Refusal::NotInRoom), "outside a room"},
        {"a nickname over the limit", 2,
         [](World& w, room::Client& me) {
             w.send(me, SetNickname{std::string(w.limits.max_name_bytes + 1, 'n')});
         },
         Outcome::Refused, code(Refusal::BadArgument), "too long"},
        {"the role taken by a player who is not master", 1,
         [](World& w, room::Client& me) { w.send(me, SetMaster{2}); }, Outcome::Refused,
         code(Refusal::NotMaster), "not the master"},
        {"the role handed to nobody", 0, [](World& w, room::Client& me) { w.send(me, SetMaster{9}); },
         Outcome::Refused, code(Refusal::BadArgument), "not active"},
        {"a room object by a player who is not master", 1,
         [](World& w, room::Client& me) {
             w.send(me, spawn(2 * kViewsPerActor + 1, "T/Bot", true));
             EXPECT_TRUE(w.last<Destroyed>(me)) << "its copy is taken down";
         },
         Outcome::Refused, code(Refusal::NotMaster), "not master"},
        {"a room object of a template that is none", 0,
         [](World& w, room::Client& me) { w.send(me, spawn(kViewsPerActor + 2, "T/Box", true)); },
         Outcome::Refused, code(Refusal::BadArgument), "not a room object"},
        {"a spawn past the room's object limit", 0,
         [](World& w, room::Client& me) { w.send(me, spawn(kViewsPerActor + 2)); }, Outcome::Refused,
         code(Refusal::TooManyObjects), "limit"},
        {"a destroy of a scene object", 0, [](World& w, room::Client& me) { w.send(me, Destroy{1}); },
         Outcome::Refused, code(Refusal::BadArgument), "scene objects"},
        {"a destroy by a player who does not own it", 1,
         [](World& w, room::Client& me) {
             w.send(me, Destroy{kBox});
             EXPECT_TRUE(w.last<Spawned>(me)) << "its copy comes back";
         },
         Outcome::Refused, code(Refusal::NotOwner), "does not own"},
        {"a takeover of an object whose template fixes its owner", 1,
         [](World& w, room::Client& me) { w.send(me, TakeOwnership{kBox}); }, Outcome::Refused,
         code(Refusal::TakeoverDenied), "fixes its owner"},
        {"a takeover of nothing", 1, [](World& w, room::Client& me) { w.send(me, TakeOwnership{kBox + 7}); },
         Outcome::Refused, code(Refusal::NoSuchObject), "does not hold"},
        {"a stream of another's object", 1,
         [](World& w, room::Client& me) {
             w.send(me, Streams{{ViewUpdate{kBox, 0, net::encode_segments({})}}});
         },
         Outcome::Refused, code(Refusal::NotOwner), "does not own"},
        {"a scene stream by a player who is not master", 1,
         [](World& w, room::Client& me) {
             w.send(me, Streams{{ViewUpdate{3, 0, net::encode_segments({})}}});
         },
         Outcome::Refused, code(Refusal::NotOwner), "does not own"},
        {"a call on a view the room does not hold", 1,
         [](World& w, room::Client& me) {
             w.send(me, Call{kBox + 9, "Chat", net::CallTarget::All, net::encode_values({})});
         },
         Outcome::Refused, code(Refusal::NoSuchObject), "does not hold"},
        {"a little over the message burst", 2,
         [](World& w, room::Client& me) {
             std::vector<wire::ClientMessage> burst(static_cast<size_t>(w.limits.max_message_burst) + 5,
                                                    LeaveLobby{});
             w.loop.handle(me, burst, 0, w.now);
         },
         Outcome::Refused, code(Refusal::RateLimited), "message rate"},
    };
    for (const Row& r : rows) check(r);
}

TEST(RoomRules, FailedOperationsSayWhy) {
    const auto code = [](ErrorCode c) { return static_cast<int>(c); };
    const Row rows[] = {
        {"a room name with a control character", 2,
         [](World& w, room::Client& me) {
             w.send(me, CreateRoom{"r\x07", {}, {}, "c"});
         },
         Outcome::Failed, code(ErrorCode::InvalidArgument), "room name"},
        {"a room name over the limit", 2,
         [](World& w, room::Client& me) {
             w.send(me, CreateRoom{std::string(w.limits.max_name_bytes + 1, 'r'), {}, {}, ""});
         },
         Outcome::Failed, code(ErrorCode::InvalidArgument), "too long"},
        {"a negative room option", 2,
         [](World& w, room::Client& me) {
             net::RoomOptions o;
             o.player_ttl_ms = -1;
             w.send(me, CreateRoom{"s", o, {}, ""});
         },
         Outcome::Failed, code(ErrorCode::InvalidArgument), "negative"},
        {"a taken name", 2,
         [](World& w, room::Client& me) {
             w.send(me, CreateRoom{"r", {}, {}, ""});
         },
         Outcome::Failed, code(ErrorCode::NameTaken), "exists"},
        {"a join of no room", 2,
         [](World& w, room::Client& me) {
             w.send(me, JoinRoom{"nowhere", ""});
         },
         Outcome::Failed, code(ErrorCode::NoSuchRoom), "does not exist"},
        {"a create from inside a room", 0,
         [](World& w, room::Client& me) {
             w.send(me, CreateRoom{"t", {}, {}, ""});
         },
         Outcome::Failed, code(ErrorCode::NotReady), "already in a room"},
        {"a random join with nothing open", 2,
         [](World& w, room::Client& me) {
             net::TypedLobby other;
             other.name = "elsewhere";
             w.send(me, JoinRandom{other, ""});
         },
         Outcome::Failed, code(ErrorCode::NoMatch), "no open room"},
    };
    for (const Row& r : rows) check(r);
}

TEST(RoomRules, WhatIsAcceptedIsCleanedCappedAndStamped) {
    World w;
    // Nicknames lose what would break the others' screens.
    w.send(w.b, SetNickname{"b\x1b"
                            "o\xe2\x80\xae"
                            "b"});
    ASSERT_TRUE(w.last<PlayerRenamed>(w.a));
    EXPECT_EQ(w.last<PlayerRenamed>(w.a)->nickname, "bob");
    EXPECT_FALSE(w.last<PlayerRenamed>(w.b)) << "the renamer is not told";

    // Room options are capped rather than refused.
    net::RoomOptions o;
    o.player_ttl_ms = o.empty_room_ttl_ms = 1 << 30;
    o.max_players = 1000;
    w.send(w.c, CreateRoom{"capped", o, {}, ""});
    auto* j = w.last<RoomJoined>(w.c);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->options.player_ttl_ms, w.limits.max_ttl_ms);
    EXPECT_EQ(j->options.empty_room_ttl_ms, w.limits.max_ttl_ms);
    EXPECT_EQ(j->options.max_players, w.limits.max_players_per_room);

    // The sender's identity comes from the connection; nobody gets its own updates back.
    w.send(w.a, Streams{{ViewUpdate{kBox, 2, net::encode_segments({{1.0f}})}}});
    auto* s = w.last<Streams>(w.b);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->updates.at(0).sender, 1);
    EXPECT_FALSE(w.last<Streams>(w.a));
}

TEST(RoomRules, AFloodOfBytesIsRefusedThenClosed) {
    World w;
    const auto packet = static_cast<size_t>(w.limits.max_byte_burst / 4);
    int admitted = 0;
    for (int i = 0; i < 4; ++i) admitted += w.loop.admit_packet(w.c, packet, w.now);
    EXPECT_EQ(admitted, 3) << "the burst, less what Hello spent";
    ASSERT_TRUE(w.last<wire::Error>(w.c));
    EXPECT_EQ(w.last<wire::Error>(w.c)->code, Refusal::RateLimited);
    EXPECT_FALSE(w.rec(w.c).closed) << "first an Error";
    for (int i = 0; i < 6 && !w.rec(w.c).closed; ++i) w.loop.admit_packet(w.c, packet, w.now);
    EXPECT_TRUE(w.rec(w.c).closed) << "then, past the burst, the sender is closed";
    EXPECT_NE(w.rec(w.c).reason.find("bytes per second"), std::string::npos) << w.rec(w.c).reason;
}

TEST(RoomRules, APlayerWhoLeavesAsInactiveStaysForItsTimeToLiveOnly) {
    World w;
    net::RoomOptions o;
    o.player_ttl_ms = 2000;
    w.send(w.c, CreateRoom{"ttl", o, {}, "cy"});
    w.send(w.d, Hello{"", "1", "eu"});
    w.send(w.d, JoinRoom{"ttl", "dee"});
    w.send(w.c, LeaveRoom{true});
    ASSERT_TRUE(w.last<PlayerLeft>(w.d));
    EXPECT_TRUE(w.last<PlayerLeft>(w.d)->inactive);
    w.now += 1.9;
    w.loop.tick(w.now);
    EXPECT_TRUE(w.last<PlayerLeft>(w.d)->inactive);
    w.now += 0.2;
    w.loop.tick(w.now);
    EXPECT_FALSE(w.last<PlayerLeft>(w.d)->inactive) << "the time-to-live is over";
}

TEST(RoomObjectTemplates, APathOrAPrefixEndingInAStar) {
    struct Case {
        std::vector<std::string> templates;
        const char* path;
        bool allowed;
    };
    const Case cases[] = {
        {{"AI/Mos0", "AI/Mos1", "AI/Mos2"}, "AI/Mos2", true},
        {{"AI/Mos0", "AI/Mos1", "AI/Mos2"}, "AI/Mos3", false},
        {{"AI/Mos0", "AI/Mos1", "AI/Mos2"}, "AI/Mos", false},
        {{"AI/Mos0", "AI/Mos1", "AI/Mos2"}, "Player_", false},
        {{"AI/*"}, "AI/Mos1", true},
        {{"AI/*"}, "AI/", true},
        {{"AI/*"}, "AI", false},
        {{"AI/*"}, "Ai/Mos1", false},
        {{"*"}, "Player_", true},
        {{}, "AI/Mos0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(room::room_object_allowed(c.templates, c.path), c.allowed) << c.path;
    EXPECT_TRUE(room::room_object_allowed(room::Limits{}.room_object_templates, "AI/Mos0"))
        << "the game's bots by default";
}

}  // namespace
}  // namespace quellmir::testing
