// Seat tickets and the store address, without a process: what a ticket must survive (and not)
// on its way from one node through a client to another.
#include <gtest/gtest.h>

#include "redis_client.h"
#include "seat_ticket.h"

namespace quellmir::server {
namespace {

// Checks two pieces of pure logic by plain calls, with the clock passed in as a number. One book
// issues a sealed ticket and another, built on the same secret, redeems it; the tests expect every
// field checked to come through, and a reason for each refusal. The store address parser is run
// over a table of good and bad URLs.
constexpr int64_t kNow = 1'800'000'000'000;
const std::string kSecret = "a secret of the cluster, 32 bytes";

// The node given here is the one that may redeem the ticket, whichever book issues it.
room::SeatTicket ticket_for(const std::string& node) {
    room::SeatTicket t;
    t.op = room::SeatTicket::Op::CreateRoom;
    t.node = node;
    t.region = "eu";
    t.version = "1";
    t.room = "far\nroom";  // any byte survives
    t.nickname = "ann";
    t.options.max_players = 7;
    t.options.is_visible = false;
    t.options.rejoin_grace_ms = 4000;
    t.actor = 3;
    // The length 10 counts the zero byte in the middle (4 + 1 + 5); without it the string would
    // end at "seat".
    t.token = std::string("seat\0token", 10);
    return t;
}

TEST(SeatTicket, ATicketSeatsOnceOnItsNodeBeforeItExpires) {
    TicketBook c(kSecret, "c", 10000);
    TicketBook issuer(kSecret, "a", 10000);
    const std::string good = issuer.issue(ticket_for("c"), kNow);

    // One short of the lifetime of 10000, so still valid. This redeem also spends the ticket,
    // which the "used again" case below relies on.
    auto r = c.redeem(good, kNow + 9999);
    ASSERT_TRUE(r.ticket) << r.error;
    EXPECT_EQ(r.ticket->room, "far\nroom");
    EXPECT_EQ(r.ticket->options.max_players, 7);
    EXPECT_FALSE(r.ticket->options.is_visible);
    EXPECT_EQ(r.ticket->options.rejoin_grace_ms, 4000);
    EXPECT_EQ(r.ticket->actor, 3);
    EXPECT_EQ(r.ticket->token, std::string("seat\0token", 10));
    EXPECT_EQ(r.ticket->op, room::SeatTicket::Op::CreateRoom);

    // A fresh ticket, so that the refusal comes from the changed byte and not from an earlier use.
    // The room sits readable in the sealed text: "far" becomes "bar" at the same length.
    std::string altered_room = issuer.issue(ticket_for("c"), kNow);
    altered_room[altered_room.find("far")] = 'b';
    std::string altered_seal = issuer.issue(ticket_for("c"), kNow);
    altered_seal.back() ^= 1;
    // Same node name and lifetime as the issuer, so only the secret differs.
    TicketBook stranger("another secret, also long enough", "a", 10000);
    struct Case {
        const char* name;
        std::string sealed;
        int64_t at;
        const char* error;
    } cases[] = {
        {"used again", good, kNow + 1, "used already"},
        {"expired", issuer.issue(ticket_for("c"), kNow), kNow + 10001, "expired"},
        {"for another node", issuer.issue(ticket_for("b"), kNow), kNow, "another server"},
        {"room altered", altered_room, kNow, "forged"},
        {"seal altered", altered_seal, kNow, "forged"},
        {"sealed with another secret", stranger.issue(ticket_for("c"), kNow), kNow, "forged"},
        {"not a ticket", "short", kNow, "not a seat ticket"},
        {"empty", "", kNow, "not a seat ticket"},
    };
    // All cases go to the same book that redeemed the good ticket, since it must remember the use.
    // Errors are matched by a part of their text.
    for (const Case& k : cases) {
        auto x = c.redeem(k.sealed, k.at);
        EXPECT_FALSE(x.ticket) << k.name;
        EXPECT_NE(x.error.find(k.error), std::string::npos) << k.name << ": " << x.error;
    }
}

TEST(SeatTicket, TwoTicketsForOnePlayerAreTwoSeats) {
    TicketBook c(kSecret, "c", 10000);
    auto first = c.issue(ticket_for("c"), kNow), second = c.issue(ticket_for("c"), kNow);
    // Content and time are the same, yet the sealed texts must differ, or redeeming the first
    // would use up the second.
    EXPECT_NE(first, second);
    EXPECT_TRUE(c.redeem(first, kNow).ticket);
    EXPECT_TRUE(c.redeem(second, kNow).ticket);
}

TEST(RedisUrl, ReadsHostPortAndDatabaseOrSaysWhatIsWrong) {
    // A missing port reads as 6379 and a missing database as 0. The refused ports lie just outside
    // 1 to 65535.
    struct Case {
        const char* url;
        const char* host;  // nullptr: refused
        uint16_t port;
        int db;
    } cases[] = {
        {"redis://127.0.0.1:6380/2", "127.0.0.1", 6380, 2},
        {"redis://store", "store", 6379, 0},
        {"redis://store:7000", "store", 7000, 0},
        {"redis://store:7000/", "store", 7000, 0},
        {"http://store:7000", nullptr, 0, 0},
        {"redis://:7000", nullptr, 0, 0},
        {"redis://user:pw@store:7000", nullptr, 0, 0},
        {"redis://store:0", nullptr, 0, 0},
        {"redis://store:65536", nullptr, 0, 0},
        {"redis://store:70x", nullptr, 0, 0},
        {"redis://store:7000/x", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        // New for each URL, so an earlier message cannot pass for this one's.
        std::string error;
        auto e = parse_redis_url(c.url, error);
        if (!c.host) {
            EXPECT_FALSE(e) << c.url;
            EXPECT_FALSE(error.empty()) << c.url;
            continue;
        }
        // Stops the test here on failure, before the empty result is read below.
        ASSERT_TRUE(e) << c.url << ": " << error;
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, c.port) << c.url;
        EXPECT_EQ(e->db, c.db) << c.url;
    }
}

}  // namespace
}  // namespace quellmir::server
