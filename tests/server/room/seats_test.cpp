// Seats held after a dropped connection, on a real quellmir-server: a client whose socket is
// cut comes back on a new one with its token; the others see it go inactive and return, never
// a new player; the token never reaches the server's log. The rules themselves are in
// tests/platform/room/seats_test.cpp.
#include <gtest/gtest.h>

#include <memory>

#include "server/server_process.h"

namespace quellmir::test {
namespace {

using namespace std::chrono_literals;
namespace msg = platform::net::msg;

using Client = std::unique_ptr<WsClient>;

Client hello(uint16_t port) {
    auto c = std::make_unique<WsClient>();
    EXPECT_TRUE(c->hello(port)) << "no Welcome from the server";
    return c;
}

// Creates (first) or joins a room and waits for the seat token after the replay; the token.
std::string enter(WsClient& c, const std::string& room, bool create, net::RoomOptions options = {}) {
    if (create)
        c.send(msg::CreateRoom{room, options, {"lobby_quellmir1.1", net::LobbyType::Default}, "p"});
    else
        c.send(msg::JoinRoom{room, "p"});
    auto t = c.wait_for<msg::SeatToken>();
    return t ? t->token : std::string();
}

msg::Spawn box(int32_t view) {
    msg::Spawn s;
    s.view_id = view;
    s.path = "Player_";
    s.data = net::encode_values({int32_t{1}});
    return s;
}

double metric(uint16_t port, const std::string& name) {
    std::string page = http_get(port, "/metrics").body;
    auto at = page.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stod(page.substr(at + name.size() + 2));
}

// Every form in which a log line could carry the token: raw, hex, or escaped as the server
// quotes bytes it does not print.
std::vector<std::string> forms_of(const std::string& token) {
    static const char* lower = "0123456789abcdef";
    static const char* upper = "0123456789ABCDEF";
    std::string hex_l, hex_u, escaped;
    for (unsigned char c : token) {
        hex_l += lower[c >> 4], hex_l += lower[c & 15];
        hex_u += upper[c >> 4], hex_u += upper[c & 15];
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            escaped += static_cast<char>(c);
        else
            escaped += std::string("\\x") + lower[c >> 4] + lower[c & 15];
    }
    return {token.substr(0, 8), hex_l.substr(0, 12), hex_u.substr(0, 12), escaped};
}

TEST(RoomServerSeats, ACutClientTakesItsSeatBackOnANewSocket) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "2"});  // not quiet: the log is checked
    ASSERT_TRUE(server.ok()) << server.log();
    Client a = hello(server.port()), b = hello(server.port());
    ASSERT_FALSE(enter(*a, "seats", true).empty());
    const std::string token = enter(*b, "seats", false);
    ASSERT_EQ(token.size(), 16u);
    b->send(box(2001));
    ASSERT_TRUE(a->wait_for<msg::Spawned>([](auto& m) { return m.view_id == 2001; }));

    b->close();  // no Goodbye: as a network that went away
    auto gone = a->wait_for<msg::PlayerLeft>();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->actor, 2);
    EXPECT_TRUE(gone->inactive) << "the seat is held";
    EXPECT_EQ(metric(server.port(), "quellmir_held_seats"), 1);

    // A wrong guess first, on the same new connection: refused, and the connection stays.
    Client back = hello(server.port());
    back->send(msg::RejoinRoom{"seats", 2, std::string(16, '\x01')});
    auto wrong = back->wait_for<msg::OperationFailed>();
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->op, msg::Operation::Rejoin);
    EXPECT_EQ(wrong->message, "wrong token");

    back->send(msg::RejoinRoom{"seats", 2, token});
    auto j = back->wait_for<msg::RoomJoined>();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->local_actor, 2);
    EXPECT_FALSE(j->created);
    EXPECT_EQ(j->master, 1);
    auto replay = back->wait_for<msg::Spawned>();
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->view_id, 2001);
    EXPECT_EQ(replay->owner, 2) << "still its owner";
    auto fresh = back->wait_for<msg::SeatToken>();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->token, token);

    auto returned = a->wait_for<msg::PlayerReturned>();
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->actor, 2);
    EXPECT_EQ(a->count<msg::PlayerEntered>(), 1u) << "b entered once; its return is no new player";
    EXPECT_EQ(a->count<msg::Destroyed>(), 0u);

    // Its object is its own again.
    back->send(msg::Streams{{{2001, 0, net::encode_segments({{3.0f}})}}});
    auto s = a->wait_for<msg::Streams>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->updates.at(0).sender, 2);
    EXPECT_EQ(metric(server.port(), "quellmir_held_seats"), 0);
    EXPECT_EQ(metric(server.port(), "quellmir_rejoins_total"), 1);
    EXPECT_EQ(metric(server.port(), "quellmir_rejoins_refused_total"), 1);

    // The token in force is refused once used; none of them is ever logged.
    Client stale = hello(server.port());
    stale->send(msg::RejoinRoom{"seats", 2, token});
    ASSERT_TRUE(stale->wait_for<msg::OperationFailed>());
    ASSERT_TRUE(server.log_contains("rejoin conn="));
    ASSERT_TRUE(server.log_contains("message=\"wrong token\"", kPatience));
    const std::string log = server.log();
    for (const std::string& t : {token, fresh->token})
        for (const std::string& form : forms_of(t)) EXPECT_EQ(log.find(form), std::string::npos) << form;
}

TEST(RoomServerSeats, AHalfOpenConnectionIsReplacedByTheRejoin) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(server.ok());
    Client a = hello(server.port()), b = hello(server.port());
    enter(*a, "half", true);
    const std::string token = enter(*b, "half", false);
    // b's network moved on without a word to the server: its old socket is still open.
    Client back = hello(server.port());
    back->send(msg::RejoinRoom{"half", 2, token});
    auto j = back->wait_for<msg::RoomJoined>();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->local_actor, 2);
    auto closed = b->wait_for<msg::Closed>();
    ASSERT_TRUE(closed);
    EXPECT_NE(closed->reason.find("taken back on another connection"), std::string::npos) << closed->reason;
    EXPECT_TRUE(b->wait_closed());
    ASSERT_TRUE(a->wait_for<msg::PlayerReturned>());
    EXPECT_EQ(a->count<msg::PlayerLeft>(), 0u) << "to the others it never left";
    a->send(msg::Call{1, "Chat", net::CallTarget::Others, net::encode_values({})});
    EXPECT_TRUE(back->wait_for<msg::CallReceived>());
}

TEST(RoomServerSeats, PastTheGraceTimeOrAfterARestartTheSeatIsGone) {
    std::string token;
    {
        ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet", "--rejoin-grace-ms", "300"});
        ASSERT_TRUE(server.ok());
        Client a = hello(server.port()), b = hello(server.port());
        enter(*a, "short", true);
        token = enter(*b, "short", false);
        b->send(box(2001));
        ASSERT_TRUE(a->wait_for<msg::Spawned>());
        b->close();
        ASSERT_TRUE(a->wait_for<msg::PlayerLeft>([](auto& m) { return m.actor == 2 && m.inactive; }));
        ASSERT_TRUE(a->wait_for<msg::PlayerLeft>([](auto& m) { return m.actor == 2 && !m.inactive; }))
            << "the grace time ends";
        EXPECT_TRUE(a->wait_for<msg::Destroyed>([](auto& m) { return m.view_id == 2001; }));
        Client late = hello(server.port());
        late->send(msg::RejoinRoom{"short", 2, token});
        auto f = late->wait_for<msg::OperationFailed>();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->message, "no such seat");
        EXPECT_EQ(f->code, net::ErrorCode::NoSuchRoom);
    }
    // Seats live in the server's memory: a new process knows no room of the old one.
    ServerProcess restarted(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(restarted.ok());
    Client again = hello(restarted.port());
    again->send(msg::RejoinRoom{"short", 2, token});
    auto f = again->wait_for<msg::OperationFailed>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "no such room");
}

}  // namespace
}  // namespace quellmir::test
