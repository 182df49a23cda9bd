// A dropped connection across processes, the real thing: two quellmir-headless clients in one
// room on a local quellmir-server, one of them through a TCP relay that cuts its line (both
// directions, sockets dropped, both processes running) and lets it through again. A short cut
// puts the client back into its seat: the same player number and player object, the same bag,
// and the other client saw it away and back, never leave. A cut longer than the seat's grace
// time ends on the name scene, and the other client saw it leave for good.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>

#include "server/server_process.h"
#include "server/tcp_relay.h"

namespace quellmir::test {
namespace {

using namespace std::chrono_literals;

// One "auto: me ..." report of a client's own player.
struct Me {
    std::string view, x, z, score, bag;
};

std::vector<Me> reports_of_me(const ChildProcess& c) {
    std::vector<Me> out;
    static const std::regex re(
        "auto: me view=([0-9]+) at=([-0-9.]+),[-0-9.]+,([-0-9.]+) food=[-0-9]+ tool=[-0-9]+ hp=[-0-9]+ "
        "score=([-0-9]+) bag=([0-9a-f:]+)");
    std::string o = c.output();
    for (std::sregex_iterator it(o.begin(), o.end(), re), end; it != end; ++it)
        out.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4], (*it)[5]});
    return out;
}

class HeadlessRejoin : public ::testing::Test {
public:
    void SetUp() override {
        data_ = std::filesystem::temp_directory_path() / ("quellmir-rejoin-" + std::to_string(getpid()));
        std::filesystem::remove_all(data_);
    }
    void TearDown() override {
        stay_.reset();
        away_.reset();
        std::error_code ec;
        std::filesystem::remove_all(data_, ec);
    }

    std::unique_ptr<ChildProcess> client(uint16_t port, const std::string& name) {
        return std::make_unique<ChildProcess>(
            QUELLMIR_HEADLESS_BIN, std::vector<std::string>{"--server", "127.0.0.1:" + std::to_string(port), "--room",
                                                            "seat", "--name", name, "--data-dir", data_ + "/" + name});
    }

    // "stay" plays on the server itself, "away" through the relay; both in room "seat", away's
    // player landed and reported, and seen by stay.
    void start(const ServerProcess& server, TcpRelay& relay) {
        stay_ = client(server.port(), "stay");
        ASSERT_TRUE(stay_->wait_for("auto: joined room=seat actor=1", kPatience)) << stay_->output();
        away_ = client(relay.port(), "away");
        ASSERT_TRUE(away_->wait_for("auto: joined room=seat actor=2", kPatience)) << away_->output();
        ASSERT_TRUE(stay_->wait_for("auto: sees actor=2 view=2001", kPatience)) << stay_->output();
        // Settled: two reports of the player in one place.
        for (size_t n = 2;; ++n) {
            ASSERT_TRUE(away_->wait_for("auto: me view=2001", kPatience, n)) << away_->output();
            auto me = reports_of_me(*away_);
            if (me.size() >= 2 && me[me.size() - 1].x == me[me.size() - 2].x &&
                me[me.size() - 1].z == me[me.size() - 2].z)
                break;
            ASSERT_LT(n, 60u) << "the player never came to rest:\n" << away_->output();
        }
    }

    std::string data_;
    std::unique_ptr<ChildProcess> stay_, away_;
};

TEST_F(HeadlessRejoin, AShortCutPutsTheClientBackIntoItsSeat) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    TcpRelay relay(server.port());
    ASSERT_TRUE(relay.ok());
    start(server, relay);
    const Me before = reports_of_me(*away_).back();

    relay.cut();
    ASSERT_TRUE(away_->wait_for("auto: reconnecting seconds=", kPatience)) << away_->output();
    ASSERT_TRUE(stay_->wait_for("auto: inactive actor=2", kPatience)) << stay_->output();
    // The line stays down for three of the client's once-a-second reports: the game goes on
    // meanwhile, in the same room.
    const size_t reports = away_->count("auto: me view=");
    ASSERT_TRUE(away_->wait_for("auto: me view=", kPatience, reports + 3)) << away_->output();
    EXPECT_EQ(relay.connections(), 1) << "nothing got through the cut";
    relay.resume();

    ASSERT_TRUE(away_->wait_for("auto: rejoined room=seat actor=2", kPatience)) << away_->output();
    EXPECT_TRUE(stay_->wait_for("auto: returned actor=2", kPatience)) << stay_->output();
    // Reported after the rejoin: the same player object, where it was, with the same bag.
    const size_t now = away_->count("auto: me view=");
    ASSERT_TRUE(away_->wait_for("auto: me view=", kPatience, now + 1));
    const Me after = reports_of_me(*away_).back();
    EXPECT_EQ(after.view, before.view);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.z, before.z);
    EXPECT_EQ(after.score, before.score);
    EXPECT_EQ(after.bag, before.bag) << away_->output();
    // The other client still sees that same object, and never saw the player leave or enter.
    const size_t seen = stay_->count("auto: sees actor=2 view=2001");
    EXPECT_TRUE(stay_->wait_for("auto: sees actor=2 view=2001", kPatience, seen + 1));
    EXPECT_EQ(stay_->count("auto: left actor=2"), 0u) << stay_->output();
    EXPECT_EQ(stay_->count("auto: entered actor=2"), 1u) << stay_->output();
    EXPECT_EQ(stay_->count("auto: gone view=2001"), 0u) << stay_->output();
    // The client never went back through the menus nor spawned a second player.
    EXPECT_EQ(away_->count("auto: scene room_name"), 1u) << away_->output();
    EXPECT_EQ(away_->count("auto: joined room="), 1u);
    EXPECT_EQ(away_->count("auto: disconnected"), 0u);
    EXPECT_EQ(away_->count("auto: me view=2002"), 0u);
}

TEST_F(HeadlessRejoin, ACutLongerThanTheGraceEndsOnTheNameScene) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet", "--rejoin-grace-ms", "2000"});
    ASSERT_TRUE(server.ok()) << server.log();
    TcpRelay relay(server.port());
    ASSERT_TRUE(relay.ok());
    start(server, relay);

    relay.cut();
    ASSERT_TRUE(away_->wait_for("auto: reconnecting seconds=2", kPatience)) << away_->output();
    EXPECT_TRUE(stay_->wait_for("auto: inactive actor=2", kPatience)) << stay_->output();
    // The seat runs out with the line still down: back to the name scene, the specified way.
    EXPECT_TRUE(away_->wait_for("auto: disconnected cause=ConnectionLost", kPatience)) << away_->output();
    EXPECT_TRUE(away_->wait_for("auto: scene room_name", kPatience, 2)) << away_->output();
    EXPECT_TRUE(stay_->wait_for("auto: left actor=2", kPatience)) << stay_->output();
    EXPECT_TRUE(stay_->wait_for("auto: gone view=2001", kPatience)) << stay_->output();
    EXPECT_EQ(away_->count("auto: rejoined"), 0u);
    EXPECT_EQ(stay_->count("auto: returned actor=2"), 0u);
}

}  // namespace
}  // namespace quellmir::test
