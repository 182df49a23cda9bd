// Real multiplayer across processes: quellmir-headless clients in automation mode join one
// room on a local quellmir-server, see each other move, hear each other's calls and see each
// other's placed objects; a client killed outright disappears with its objects, and when the
// master leaves the next player takes over.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>

#include "server/server_process.h"

namespace quellmir::test {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> bot(uint16_t port, const std::string& room, const std::string& name,
                                  const std::string& data_dir) {
    return std::make_unique<ChildProcess>(
        QUELLMIR_HEADLESS_BIN, std::vector<std::string>{"--server", "127.0.0.1:" + std::to_string(port), "--room", room,
                                                        "--bot", "wander", "--name", name, "--data-dir", data_dir});
}

// The positions a client reported for another actor's bot, in order.
std::vector<std::string> positions_of(const ChildProcess& c, int actor) {
    std::vector<std::string> out;
    std::regex re("auto: sees actor=" + std::to_string(actor) + " view=[0-9]+ at=([-0-9.,]+)");
    std::string o = c.output();
    for (std::sregex_iterator it(o.begin(), o.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

TEST(HeadlessMultiplayer, ThreeClientsShareARoomAcrossProcesses) {
    ServerProcess server(QUELLMIR_SERVER_BIN, {"--threads", "2", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    const std::string data = std::filesystem::temp_directory_path() / ("quellmir-auto-" + std::to_string(getpid()));
    const std::string names[] = {"ana", "bob", "cyd"};
    std::vector<std::unique_ptr<ChildProcess>> c;
    for (int i = 0; i < 3; ++i) {
        c.push_back(bot(server.port(), "trio", names[i], data + "/" + names[i]));
        // One after another, so the numbers (and the master) are known.
        ASSERT_TRUE(c.back()->wait_for("auto: joined room=trio actor=" + std::to_string(i + 1), 10s))
            << c.back()->output();
    }
    EXPECT_NE(c[0]->output().find("master=1"), std::string::npos);

    for (int i = 0; i < 3; ++i) {
        for (int other = 1; other <= 3; ++other) {
            if (other == i + 1) continue;
            const std::string peer = names[other - 1];
            ASSERT_TRUE(c[i]->wait_for("auto: sees actor=" + std::to_string(other), 5s)) << names[i];
            ASSERT_TRUE(c[i]->wait_for("sees crate view=" + std::to_string(other * 1000 + 2), 8s))
                << names[i] << " never saw " << peer << "'s placed object";
            ASSERT_TRUE(c[i]->wait_for("auto: said actor=" + std::to_string(other) + " nick=" + peer, 8s))
                << names[i] << " never heard " << peer;
        }
    }
    // The others' players move: a few reports, and they are not all in one place.
    ASSERT_TRUE(c[0]->wait_for("auto: sees actor=2", 6s, 3));
    auto seen = positions_of(*c[0], 2);
    EXPECT_GT(std::set<std::string>(seen.begin(), seen.end()).size(), 1u) << c[0]->output();

    // A client killed outright: the others see it leave and its bot and crate go.
    c[2]->signal(SIGKILL);
    EXPECT_EQ(c[2]->wait_exit(3s), -1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(c[i]->wait_for("auto: left actor=3", 5s)) << names[i];
        EXPECT_TRUE(c[i]->wait_for("auto: gone view=3001", 5s)) << names[i];
        EXPECT_TRUE(c[i]->wait_for("auto: gone view=3002", 5s)) << names[i];
    }

    // The master leaves (its input closes, it ends its run): the next player takes over.
    c[0]->close_stdin();
    EXPECT_EQ(c[0]->wait_exit(5s), 0) << c[0]->output();
    EXPECT_TRUE(c[1]->wait_for("auto: left actor=1", 5s));
    EXPECT_TRUE(c[1]->wait_for("auto: master actor=2 (me)", 5s)) << c[1]->output();
    std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace quellmir::test
