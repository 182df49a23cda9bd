// Real multiplayer across processes: quellmir-headless clients in automation mode go through the
// game's own scenes into one game room on a local quellmir-server and play their players with
// the scripted keyboard and mouse. Each sees the others' players move, their chat lines and the
// buildings they place; a client killed outright is away for its seat's grace time, then gone
// with its objects, and when the master leaves the next player takes over. A gathering bot
// chops and mines, and its score
// reaches a real quellmir-leaderboard through the save pass. Without a reachable server the
// client says so and keeps running.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "server/redis_process.h"
#include "server/server_process.h"

namespace quellmir::test {
namespace {

using namespace std::chrono_literals;

class HeadlessMultiplayer : public ::testing::Test {
public:
    void SetUp() override {
        data_ = std::filesystem::temp_directory_path() / ("quellmir-auto-" + std::to_string(getpid()));
        std::filesystem::remove_all(data_);
    }
    void TearDown() override {
        c_.clear();  // the clients end (killed when still running) before their folders go
        std::error_code ec;
        std::filesystem::remove_all(data_, ec);
    }

    std::unique_ptr<ChildProcess> bot(uint16_t port, const std::string& room, const std::string& name, int players) {
        return std::make_unique<ChildProcess>(
            QUELLMIR_HEADLESS_BIN,
            std::vector<std::string>{"--server", "127.0.0.1:" + std::to_string(port), "--room", room, "--name", name,
                                     "--bot", "wander", "--wait-players", std::to_string(players), "--data-dir",
                                     data_ + "/" + name});
    }

    // The clients join one after another, so their numbers (and the master) are known.
    void start(uint16_t port, const std::string& room, const std::vector<std::string>& names) {
        start(std::vector<uint16_t>(names.size(), port), room, names);
    }
    // Each client through the server at its own port.
    void start(const std::vector<uint16_t>& ports, const std::string& room, const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            c_.push_back(bot(ports[i], room, names[i], static_cast<int>(names.size())));
            ASSERT_TRUE(c_.back()->wait_for("auto: joined room=" + room + " actor=" + std::to_string(i + 1), kPatience))
                << c_.back()->output();
        }
        EXPECT_NE(c_[0]->output().find("master=1 players=1"), std::string::npos) << c_[0]->output();
    }

    // The view id of the building a client placed, read from its own report.
    static std::string placed_view(const ChildProcess& c) {
        std::smatch m;
        std::string o = c.output();
        return std::regex_search(o, m, std::regex("auto: placed view=([0-9]+) item=")) ? m[1].str() : "";
    }
    // Where one client saw another actor's player, report by report.
    static std::vector<std::string> positions_of(const ChildProcess& c, int actor) {
        std::vector<std::string> out;
        std::regex re("auto: sees actor=" + std::to_string(actor) + " view=[0-9]+ at=([-0-9.,]+)");
        std::string o = c.output();
        for (std::sregex_iterator it(o.begin(), o.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
        return out;
    }

    // Every client sees every other one: its player (moving), its chat line and its building.
    void expect_everyone_sees_everyone(const std::vector<std::string>& names) {
        std::vector<std::string> placed;
        for (size_t i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(c_[i]->wait_for("auto: placed view=", kPatience)) << names[i] << ":\n" << c_[i]->output();
            placed.push_back(placed_view(*c_[i]));
        }
        for (size_t i = 0; i < names.size(); ++i) {
            for (size_t j = 0; j < names.size(); ++j) {
                if (i == j) continue;
                const std::string who = names[i] + " about " + names[j];
                const std::string actor = std::to_string(j + 1);
                EXPECT_TRUE(c_[i]->wait_for("auto: sees actor=" + actor + " view=", kPatience)) << who;
                EXPECT_TRUE(c_[i]->wait_for("auto: chat line=" + names[j] + ":hello from " + names[j], kPatience))
                    << who << ":\n" << c_[i]->output();
                EXPECT_TRUE(c_[i]->wait_for("auto: sees placed view=" + placed[j] + " item=", kPatience)) << who;
            }
        }
        // The others' players walk once their chat and building are done: the next few reports
        // are not all in one place.
        auto sighting = [&](size_t i) {
            return "auto: sees actor=" + std::to_string((i + 1) % names.size() + 1) + " view=";
        };
        std::vector<size_t> before;
        for (size_t i = 0; i < names.size(); ++i) before.push_back(c_[i]->count(sighting(i)));
        for (size_t i = 0; i < names.size(); ++i) {
            int other = static_cast<int>((i + 1) % names.size()) + 1;
            // A player walking into a rock stands still until it turns: a few reports of grace.
            bool moved = false;
            for (size_t n = 2; n <= 8 && !moved; ++n) {
                ASSERT_TRUE(c_[i]->wait_for(sighting(i), kPatience, before[i] + n));
                auto seen = positions_of(*c_[i], other);
                moved = std::set<std::string>(seen.end() - static_cast<long>(n), seen.end()).size() > 1;
            }
            EXPECT_TRUE(moved) << names[i] << " never saw " << names[other - 1] << " move:\n" << c_[i]->output();
        }
    }

    std::string data_;
    std::vector<std::unique_ptr<ChildProcess>> c_;
};

TEST_F(HeadlessMultiplayer, TwoClientsSeeEachOtherPlay) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    const std::vector<std::string> names{"ana", "bob"};
    start(server.port(), "duo", names);
    expect_everyone_sees_everyone(names);
    EXPECT_TRUE(c_[0]->wait_for("auto: entered actor=2 nick=bob", kPatience));
}

// A cluster of three servers is one server to its players: each enters through another node
// and all three play in the one room that one node holds.
TEST_F(HeadlessMultiplayer, ThreeClientsThroughThreeNodesOfAClusterSeeEachOtherPlay) {
    if (!redis_server_binary()) GTEST_SKIP() << "redis-server is not installed (scripts/deps.sh installs it)";
    ClusterProcesses cluster(QUELLMIR_SERVER_BIN);
    ASSERT_TRUE(cluster.ok()) << cluster.redis().output();
    std::string why;
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(cluster.start(id, {}, why)) << why;
    const std::vector<std::string> names{"ana", "bob", "cyd"};
    start({cluster.port("a"), cluster.port("b"), cluster.port("c")}, "trio", names);
    expect_everyone_sees_everyone(names);
    // bob and cyd were sent on to the node that holds the room.
    for (const char* id : {"b", "c"}) {
        std::string page = http_get(cluster.port(id), "/metrics").body;
        EXPECT_NE(page.find("\nquellmir_cluster_redirects_total 1\n"), std::string::npos) << id << ":\n" << page;
    }
}

TEST_F(HeadlessMultiplayer, ThreeClientsThenOneIsKilledAndTheMasterLeaves) {
    // A killed client's seat is held for the grace time, as for any dropped connection: a short one.
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "2", "--quiet", "--rejoin-grace-ms", "1000"});
    ASSERT_TRUE(server.ok()) << server.log();
    const std::vector<std::string> names{"ana", "bob", "cyd"};
    start(server.port(), "trio", names);
    expect_everyone_sees_everyone(names);
    const std::string cyd_building = placed_view(*c_[2]);

    // Killed outright: the others see it away, then, with its seat run out, leave; its player
    // and building go.
    c_[2]->signal(SIGKILL);
    EXPECT_EQ(c_[2]->wait_exit(kPatience), -1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(c_[i]->wait_for("auto: inactive actor=3", kPatience)) << names[i];
        EXPECT_TRUE(c_[i]->wait_for("auto: left actor=3", kPatience)) << names[i];
        EXPECT_TRUE(c_[i]->wait_for("auto: gone view=3001", kPatience)) << names[i] << ":\n" << c_[i]->output();
        EXPECT_TRUE(c_[i]->wait_for("auto: gone view=" + cyd_building, kPatience)) << names[i];
    }

    // The master leaves (its input closes and it ends its run): the next player takes over.
    c_[0]->close_stdin();
    EXPECT_EQ(c_[0]->wait_exit(kPatience), 0) << c_[0]->output();
    EXPECT_TRUE(c_[1]->wait_for("auto: left actor=1", kPatience));
    EXPECT_TRUE(c_[1]->wait_for("auto: master actor=2 (me)", kPatience)) << c_[1]->output();
}

// The score a board lists for `name` (its first page), or -1 while it lists none.
int board_score(uint16_t port, const std::string& name) {
    HttpReply r = http_get(port, "/leaderboard/addscore.php?f=BoardAll&num=0&numcount=10");
    std::smatch m;
    if (r.status == 200 && std::regex_search(r.body, m, std::regex("(^|\n)" + name + "\t([0-9]+)\t")))
        return std::stoi(m[2]);
    return -1;
}

// Chopping and mining score; every save pass (each 10 s in the room) posts the score, so the
// player's name and a positive score are on the board within 30 s of play.
TEST_F(HeadlessMultiplayer, AGatheringBotPutsItsNameAndScoreOnTheLeaderboard) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    std::filesystem::create_directories(data_);
    ServerProcess board(QUELLMIR_LEADERBOARD_BIN, {"--db", data_ + "/lb.sqlite3", "--key", "g7k"});
    ASSERT_TRUE(board.ok()) << board.log();
    ChildProcess c(QUELLMIR_HEADLESS_BIN,
                   {"--server", "127.0.0.1:" + std::to_string(server.port()), "--room", "woods", "--name", "gatherer",
                    "--bot", "gather", "--leaderboard-url", "127.0.0.1:" + std::to_string(board.port()),
                    "--leaderboard-key", "g7k", "--data-dir", data_ + "/gatherer"});
    ASSERT_TRUE(c.wait_for("auto: joined room=woods", 60s)) << c.output();
    auto joined = std::chrono::steady_clock::now();
    // Wood first (the starter axe), then ore once a pick is made from it. On a slow machine the
    // score of a blow and the wood it gives may be reported in different frames, so the first
    // gain line need not name the wood.
    // A busy machine plays slower than real time: the waits count the game's own seconds.
    ASSERT_TRUE(c.wait_for_game("auto: gain score=1", 60)) << c.output();
    EXPECT_TRUE(c.wait_for_game("Item_Wood+1", 60)) << c.output();
    int score = -1;
    const size_t played = c.count("auto: me view=");
    for (auto wall_end = std::chrono::steady_clock::now() + 420s;
         score <= 0 && c.count("auto: me view=") - played < 90 && std::chrono::steady_clock::now() < wall_end;) {
        score = board_score(board.port(), "gatherer");
        if (score <= 0) std::this_thread::sleep_for(200ms);
    }
    ASSERT_GT(score, 0) << c.output() << board.log();
    std::printf("on the board after %.1f s in the room, score %d\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - joined).count(), score);
    EXPECT_EQ(c.count("auto: disconnected"), 0u) << c.output();
    // Then the pick from the chopped wood, and ore from the rock.
    ASSERT_TRUE(c.wait_for_game("auto: crafted item=Tool_Dig0", 60)) << c.output();
    const std::regex ore("auto: gain score=[0-9]+[^\\n]* Item_(Stone|IronSteel|IronGold|IronDimon)\\+");
    bool mined = false;
    const size_t digging = c.count("auto: me view=");
    for (auto end = std::chrono::steady_clock::now() + 420s;
         !mined && c.count("auto: me view=") - digging < 90 && std::chrono::steady_clock::now() < end;) {
        std::string out = c.output();
        mined = std::regex_search(out.substr(out.find("auto: crafted item=Tool_Dig0")), ore);
        if (!mined) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(mined) << "the pick mines nothing:\n" << c.output();
}

// A player alone in a room hears no game data: the connection lives on pings alone. It stays for
// many times the client's server timeout while the server answers, and ends soon after the
// server stops answering (frozen with SIGSTOP: the socket stays open, nothing comes back): it
// tries to get its seat back for the grace time, then gives up.
TEST_F(HeadlessMultiplayer, APlayerAloneStaysUntilTheServerStopsAnswering) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet", "--rejoin-grace-ms", "2000"});
    ASSERT_TRUE(server.ok());
    ChildProcess c(QUELLMIR_HEADLESS_BIN,
                   {"--server", "127.0.0.1:" + std::to_string(server.port()), "--room", "alone", "--name", "solo",
                    "--server-timeout-ms", "1500", "--data-dir", data_ + "/solo"});
    ASSERT_TRUE(c.wait_for("auto: joined room=alone actor=1", 15s)) << c.output();
    EXPECT_FALSE(c.wait_for("auto: disconnected", 6s)) << c.output();
    EXPECT_EQ(c.count("auto: joined room="), 1u) << c.output();

    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    EXPECT_TRUE(c.wait_for("auto: reconnecting seconds=2", 10s)) << c.output();
    EXPECT_TRUE(c.wait_for("auto: disconnected cause=ConnectionLost", 10s)) << c.output();
    ::kill(server.pid(), SIGCONT);
}

// The headless client's background: "pause" on its input hands the master role on, as a
// minimised window or a hidden page does; "resume" leaves it where it is; other lines are
// refused with a message.
TEST_F(HeadlessMultiplayer, PausingTheMasterHandsTheRoleOn) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "1", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    for (const char* name : {"first", "second"}) {
        c_.push_back(std::make_unique<ChildProcess>(
            QUELLMIR_HEADLESS_BIN, std::vector<std::string>{"--server", "127.0.0.1:" + std::to_string(server.port()),
                                                            "--room", "hold", "--name", name, "--data-dir",
                                                            data_ + "/" + name}));
        ASSERT_TRUE(c_.back()->wait_for("auto: joined room=hold actor=" + std::to_string(c_.size()), 15s))
            << c_.back()->output();
    }
    c_[0]->write_stdin("dance\n");
    EXPECT_TRUE(c_[0]->wait_for("'dance' is not a command (pause, resume)", 5s)) << c_[0]->output();
    c_[0]->write_stdin("pause\n");
    EXPECT_TRUE(c_[1]->wait_for("auto: master actor=2 (me)", 10s)) << c_[1]->output();
    EXPECT_TRUE(c_[0]->wait_for("auto: master actor=2", 5s));
    c_[0]->write_stdin("resume\n");
    EXPECT_TRUE(c_[0]->wait_for("headless: resumed", 5s));
    c_[1]->write_stdin("pause\n");
    EXPECT_TRUE(c_[0]->wait_for("auto: master actor=1 (me)", 10s)) << c_[0]->output();
}

// Nothing listens on port 1: the lobby says it cannot reach the server, tries again, and the
// client goes on running until its input closes.
TEST_F(HeadlessMultiplayer, AnUnreachableServerIsReportedAndTheClientKeepsRunning) {
    ChildProcess c(QUELLMIR_HEADLESS_BIN, {"--region-servers", "eu=ws://127.0.0.1:1", "--room", "r", "--data-dir",
                                           data_ + "/alone"});
    ASSERT_TRUE(c.wait_for("Rm_Lobby: cannot reach the room server at ws://127.0.0.1:1 (region eu)", kPatience))
        << c.output();
    ASSERT_TRUE(c.wait_for("auto: disconnected cause=ConnectFailed", kPatience, 2)) << "it tries again";
    EXPECT_EQ(c.count("Rm_Lobby: cannot reach the room server"), 1u);
    c.close_stdin();
    EXPECT_EQ(c.wait_exit(kPatience), 0) << c.output();
}

}  // namespace
}  // namespace quellmir::test
